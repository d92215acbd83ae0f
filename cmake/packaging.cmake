# The packages a release hands out.
#
# Windows: `cmake --build <build> --target zips` makes, in the build folder,
# tskelvar-<version>-win64.zip (or -win32), holding what a host ships and
# what it builds, debugs and reads with (the stripped plug-in with its debug
# file, the compiler's runtime DLLs on 32-bit, the headers, the host guide,
# the changelog, whose top entry is this version, the license and the
# runtime's licences; not the import libraries or the CMake package, which
# only a build against an install uses, and not the core, which a host ships
# from its maker), and tskelvar-<version>-win64-trykit.zip, the stand-in core
# and the tools to try a host with it. Both are reproducible (make_zips.cmake).
#
# Elsewhere `cpack` makes a .tar.gz of the whole install.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TSKELVAR_ARCH win64)
  else()
    set(TSKELVAR_ARCH win32)
  endif()
  if(TARGET tskelvar-host)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_custom_target(zips
      COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DSOURCE=${PROJECT_SOURCE_DIR}
              -DNAME=tskelvar-${PROJECT_VERSION}-${TSKELVAR_ARCH} -DPYTHON=${Python3_EXECUTABLE}
              -P ${PROJECT_SOURCE_DIR}/cmake/make_zips.cmake
      COMMENT "Making the release ZIP and the try kit"
      VERBATIM)
    add_dependencies(zips tskelvar tskelvarcore tskelvar-host)
  else()
    add_custom_target(zips COMMAND ${CMAKE_COMMAND} -E false
      COMMENT "The try kit holds tskelvar-host: configure with TSKELVAR_BUILD_HOST=ON")
  endif()
else()
  set(CPACK_PACKAGE_NAME tskelvar)
  set(CPACK_PACKAGE_VENDOR tskelvar)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_PACKAGE_CHECKSUM SHA256)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  include(CPack)
endif()
