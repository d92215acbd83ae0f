# What `cmake --install` puts in place: the plug-in and the core library it
# needs, the public headers, the host guide and the license, and a CMake
# package (find_package(tskelvar)) with a pkg-config file beside it. The
# install components say what each file is for, so that the Windows ZIP can
# hold exactly what a host ships (packaging.cmake):
#   runtime        the shared libraries, and with mingw-w64 their debug files
#   headers        tskelvar.h and version.h
#   documentation  the host guide and the license
#   development    import libraries, the CMake package, the pkg-config file
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TSKELVAR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tskelvar)

install(TARGETS tskelvar tskelvarcore tskelvar_headers
  EXPORT tskelvarTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  FILE_SET HEADERS COMPONENT headers
  # For consumers whose CMake predates file sets (3.23).
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(MINGW)
  # A host ships stripped DLLs. Ours keep their debug info beside them in
  # NAME.dll.debug, which a debugger finds through the DLL's debug link; the
  # compiler's runtime DLLs (32-bit only) come with debug info that nobody
  # needs in a host's folder (libstdc++-6.dll is ten times its size with it).

  # Strips the installed bin/NAME; KEEP_DEBUG keeps its debug info beside it.
  function(tskelvar_strip_on_install name keep_debug)
    install(CODE "
      set(TSKELVAR_OBJCOPY \"${CMAKE_OBJCOPY}\")
      set(TSKELVAR_DLL \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\")
      set(TSKELVAR_KEEP_DEBUG ${keep_debug})
      include(\"${PROJECT_SOURCE_DIR}/cmake/strip_dll.cmake\")"
      COMPONENT runtime)
  endfunction()
  tskelvar_strip_on_install($<TARGET_FILE_NAME:tskelvar> ON)
  tskelvar_strip_on_install($<TARGET_FILE_NAME:tskelvarcore> ON)
  foreach(path IN LISTS TSKELVAR_RUNTIME_DLLS)
    get_filename_component(name "${path}" NAME)
    tskelvar_strip_on_install(${name} OFF)
  endforeach()
endif()

install(FILES docs/host-guide.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT documentation)

install(EXPORT tskelvarTargets NAMESPACE tskelvar:: DESTINATION ${TSKELVAR_INSTALL_CMAKEDIR}
        COMPONENT development)
configure_package_config_file(cmake/tskelvarConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tskelvarConfig.cmake INSTALL_DESTINATION ${TSKELVAR_INSTALL_CMAKEDIR})
# A new minor version keeps the ten exports as they are; the version file also
# refuses a package built for another pointer size.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tskelvarConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tskelvarConfig.cmake
              ${PROJECT_BINARY_DIR}/tskelvarConfigVersion.cmake
        DESTINATION ${TSKELVAR_INSTALL_CMAKEDIR} COMPONENT development)

if(NOT WIN32)
  # The .pc file finds its prefix from where it lies, so the install can move.
  file(RELATIVE_PATH TSKELVAR_PC_TO_PREFIX
       ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" TSKELVAR_PC_TO_PREFIX "${TSKELVAR_PC_TO_PREFIX}")
  configure_file(cmake/tskelvar.pc.in ${PROJECT_BINARY_DIR}/tskelvar.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tskelvar.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)
endif()
