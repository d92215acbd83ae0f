# What `cmake --install` puts in place: the plug-in and the core library it
# needs, the public headers, the host guide and the license, and a CMake
# package (find_package(tskelvar)) with a pkg-config file beside it. The
# install components say what each file is for, so that the Windows release
# ZIP holds what a host ships and what it builds, debugs and reads with, and
# the try kit the stand-in and the tools (packaging.cmake):
#   runtime        the plug-in, and with mingw-w64 its symbols (PDB, or
#                  with GCC a .debug file) and the compiler's runtime DLLs
#                  (32-bit only)
#   headers        tskelvar.h and version.h
#   documentation  the host guide, the changelog, the license and the runtime
#                  DLLs' licences
#   standin        the stand-in core library; on Windows also the try kit:
#                  tskelvar-host, the runtime DLLs it needs, the example
#                  host's source, the sessions and the kit's README
#   development    import libraries, the CMake package, the pkg-config file
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TSKELVAR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tskelvar)

install(TARGETS tskelvar tskelvar_headers
  EXPORT tskelvarTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  FILE_SET HEADERS COMPONENT headers
  # For consumers whose CMake predates file sets (3.23).
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The core a host ships is the real one, which is not ours: the stand-in is
# installed for building and trying, apart from what a host ships.
install(TARGETS tskelvarcore
  EXPORT tskelvarTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT standin
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT standin
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

if(MINGW)
  # A host ships stripped DLLs. Ours keep their symbols beside them: built
  # by clang, in the NAME.pdb that the linker wrote and that the DLL's
  # CodeView record names, which WinDbg, Visual Studio and symbol servers
  # read; built by GCC, in NAME.dll.debug, which gdb finds through the DLL's
  # debug link. The compiler's runtime DLLs (32-bit only) come with debug
  # info that nobody needs in a host's folder (libstdc++-6.dll is ten times
  # its size with it).

  # The objcopy for the modules that this build links (the toolchain's).
  if(NOT TSKELVAR_MINGW_OBJCOPY)
    set(TSKELVAR_MINGW_OBJCOPY ${CMAKE_OBJCOPY})
  endif()
  # Strips the installed bin/NAME of COMPONENT with OBJCOPY; KEEP_DEBUG keeps
  # its debug info beside it.
  function(tskelvar_strip_on_install name objcopy keep_debug component)
    install(CODE "
      set(TSKELVAR_OBJCOPY \"${objcopy}\")
      set(TSKELVAR_DLL \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\")
      set(TSKELVAR_KEEP_DEBUG ${keep_debug})
      include(\"${PROJECT_SOURCE_DIR}/cmake/strip_dll.cmake\")"
      COMPONENT ${component})
  endfunction()
  foreach(module tskelvar|runtime tskelvarcore|standin)
    string(REPLACE "|" ";" module "${module}")
    list(GET module 0 target)
    list(GET module 1 component)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      install(FILES $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.pdb
              DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
      tskelvar_strip_on_install($<TARGET_FILE_NAME:${target}> ${TSKELVAR_MINGW_OBJCOPY} OFF
                                ${component})
    else()
      tskelvar_strip_on_install($<TARGET_FILE_NAME:${target}> ${TSKELVAR_MINGW_OBJCOPY} ON
                                ${component})
    endif()
  endforeach()
  foreach(path IN LISTS TSKELVAR_RUNTIME_DLLS)
    get_filename_component(name "${path}" NAME)
    foreach(component runtime standin)
      tskelvar_strip_on_install(${name} ${CMAKE_OBJCOPY} OFF ${component})
    endforeach()
  endforeach()
endif()

install(FILES docs/host-guide.md CHANGELOG.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT documentation)
if(TSKELVAR_RUNTIME_LICENSES)
  foreach(component documentation standin)
    install(FILES ${TSKELVAR_RUNTIME_LICENSES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/runtime
            COMPONENT ${component})
  endforeach()
endif()

# The try kit of a Windows release: what a host maker needs to try a host
# with the stand-in core, apart from what a host ships.
if(WIN32 AND TARGET tskelvar-host)
  install(TARGETS tskelvar-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT standin)
  if(MINGW)
    tskelvar_strip_on_install($<TARGET_FILE_NAME:tskelvar-host> ${TSKELVAR_MINGW_OBJCOPY} OFF
                              standin)
  endif()
  install(FILES docs/trykit-README.md DESTINATION . RENAME README.md COMPONENT standin)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT standin)
  install(FILES examples/host/example_host.c DESTINATION example COMPONENT standin)
  install(DIRECTORY tests/scenarios/sessions/ DESTINATION sessions COMPONENT standin
          FILES_MATCHING PATTERN "*.jsonl" PATTERN "*.out")
endif()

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
