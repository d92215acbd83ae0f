# The compiler runtime that a build's modules link, and the runtime DLLs a
# host ships beside tskelvar.dll for it: TSKELVAR_RUNTIME_DLLS holds their full
# paths (empty where the build ships none), installed with the binaries when
# the install rules are made, and TSKELVAR_RUNTIME_LICENSES the licence texts
# that go with them.
#
# Exceptions thrown in tskelvarcore.dll must reach the plug-in's guard in
# tskelvar.dll, which turns them into result codes.
#   - 64-bit Windows unwinds through the tables Windows itself keeps for every
#     module (SEH), so each module links libgcc, libstdc++ and winpthread
#     statically and imports nothing but Windows' own DLLs.
#   - 32-bit mingw-w64 unwinds with DWARF tables, and each copy of libgcc knows
#     only the tables of the modules that registered with it: with a static
#     libgcc in each DLL, an exception thrown in the core finds no handler
#     and ends the host's process. There every module links the one shared
#     runtime (one unwinder, one libstdc++, one winpthread), whose DLLs ship
#     beside the plug-in.
#   - Elsewhere the system's own shared runtime serves.
include(GNUInstallDirs)

set(TSKELVAR_RUNTIME_DLLS "")
set(TSKELVAR_RUNTIME_LICENSES "")
if(MINGW AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  # g++ links the shared libgcc already, gcc (for C modules) a static one:
  # every module takes the one runtime. clang links it into every DLL and
  # C++ program by itself; its C programs, which throw nothing, keep a static
  # copy.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_link_options(-shared-libgcc)
  endif()
  # The DLLs of the GCC whose runtime the modules link: its thread model
  # (posix or win32) and version each have their own.
  foreach(name libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${TSKELVAR_MINGW_GCC} -print-file-name=${name}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    # An unknown name comes back unchanged, without a folder.
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "${TSKELVAR_MINGW_GCC} has no ${name}: the 32-bit Windows build "
                          "ships the compiler's runtime DLLs beside the plug-in")
    endif()
    list(APPEND TSKELVAR_RUNTIME_DLLS "${path}")
  endforeach()
elseif(MINGW)
  add_link_options(-static)
endif()

# The runtime's licences, as the compiler's packages install them, shipped
# with the 32-bit DLLs and, since the 64-bit DLLs hold a static copy of the
# runtime, with those too: libgcc and libstdc++ are GPL 3 with the GCC Runtime
# Library Exception (in GCC's copyright file), libwinpthread is under the
# terms in mingw-w64's.
if(MINGW)
  foreach(entry
          /usr/share/doc/gcc-mingw-w64-base/copyright|gcc-copyright.txt
          /usr/share/common-licenses/GPL-3|GPL-3.txt
          /usr/share/doc/mingw-w64-common/copyright|mingw-w64-copyright.txt)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 source)
    list(GET entry 1 name)
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "${source} is missing: the Windows build ships the licences of the "
                          "compiler's runtime with its DLLs")
    endif()
    configure_file("${source}" "${PROJECT_BINARY_DIR}/runtime-licenses/${name}" COPYONLY)
    list(APPEND TSKELVAR_RUNTIME_LICENSES "${PROJECT_BINARY_DIR}/runtime-licenses/${name}")
  endforeach()
endif()

if(TSKELVAR_RUNTIME_DLLS)
  # Copied beside the build's DLLs and programs, where Windows looks for them
  # first: the tests and the stand-in host run from there.
  add_custom_target(tskelvar_runtime_dlls ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TSKELVAR_RUNTIME_DLLS} $<TARGET_FILE_DIR:tskelvar>
    COMMENT "Copying the compiler's runtime DLLs beside the plug-in"
    VERBATIM)
  if(TSKELVAR_INSTALL)
    # With the plug-in, and in the try kit with tskelvar-host, which needs them too.
    foreach(component runtime standin)
      install(FILES ${TSKELVAR_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR}
              COMPONENT ${component})
    endforeach()
  endif()
endif()
