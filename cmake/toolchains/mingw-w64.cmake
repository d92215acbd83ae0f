# The part of the Windows cross builds that both architectures share. Included
# by mingw-x86_64.cmake and mingw-i686.cmake after they name the target triple.
#
# TSKELVAR_MINGW_COMPILER picks the compiler:
#   clang (the default, and what a release ships) clang and lld 16 on
#         mingw-w64's own headers, libraries and libstdc++, the ones its GCC
#         uses. They write CodeView debug info into a PDB beside each module,
#         which WinDbg, Visual Studio and symbol servers read; GCC cannot.
#   gcc   mingw-w64's GCC, DWARF debug info only. Its modules and clang's
#         share the one C++ runtime and ABI: a core built by it runs with a
#         clang-built plug-in (tests/windows checks that pair).
# Both use the -posix builds: Debian's default mingw-w64 compilers use the
# win32 thread model, which has no std::mutex, std::recursive_mutex or
# std::thread. Programs built here run under Wine, through wine-run.sh, in a
# prefix of their own under the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TSKELVAR_MINGW_PROCESSOR})

set(TSKELVAR_MINGW_COMPILER clang CACHE STRING "The Windows cross compiler: clang or gcc")
set_property(CACHE TSKELVAR_MINGW_COMPILER PROPERTY STRINGS clang gcc)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TSKELVAR_MINGW_COMPILER)

# The GCC whose C++ runtime every module links, whichever compiler builds it.
set(TSKELVAR_MINGW_GCC ${TSKELVAR_MINGW_TRIPLE}-g++-posix)
# mingw-w64's binutils read the DLLs' tables for the checks and strip GCC's
# runtime DLLs, whichever compiler builds ours. TSKELVAR_MINGW_OBJCOPY strips
# the modules that the compiler links: LLVM's objcopy for lld's, as it keeps
# their CodeView record and hashed time stamp where GNU objcopy would write a
# time of its own (and it cannot read GCC's libstdc++-6.dll).
set(CMAKE_RC_COMPILER ${TSKELVAR_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${TSKELVAR_MINGW_TRIPLE}-objdump)
set(CMAKE_OBJCOPY ${TSKELVAR_MINGW_TRIPLE}-objcopy)
set(TSKELVAR_MINGW_OBJCOPY ${CMAKE_OBJCOPY})
if(TSKELVAR_MINGW_COMPILER STREQUAL "gcc")
  set(CMAKE_C_COMPILER ${TSKELVAR_MINGW_TRIPLE}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${TSKELVAR_MINGW_GCC})
elseif(TSKELVAR_MINGW_COMPILER STREQUAL "clang")
  set(CMAKE_C_COMPILER clang-16)
  set(CMAKE_CXX_COMPILER clang++-16)
  set(CMAKE_C_COMPILER_TARGET ${TSKELVAR_MINGW_TRIPLE})
  set(CMAKE_CXX_COMPILER_TARGET ${TSKELVAR_MINGW_TRIPLE})
  set(TSKELVAR_MINGW_OBJCOPY llvm-objcopy-16)
  # GCC's own folder (lib/gcc/TRIPLE/12-posix) holds libstdc++ and libgcc;
  # clang cannot find it by itself, as "12-posix" is no version to it.
  execute_process(COMMAND ${TSKELVAR_MINGW_GCC} -print-libgcc-file-name
                  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  get_filename_component(gcc_dir "${libgcc}" DIRECTORY)
  set(cxx_dir ${gcc_dir}/include/c++)
  # libstdc++'s headers, on compile lines only.
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
      ${cxx_dir} ${cxx_dir}/${TSKELVAR_MINGW_TRIPLE} ${cxx_dir}/backward)
  # Each module's CodeView debug info (CMakeLists.txt asks for it) goes into
  # NAME.pdb beside it, which the module names by its file name alone, with
  # its sources under a fixed folder: both the same from any build folder
  # (/Brepro: the GUID and the time stamp are hashes of the contents). lld
  # writes no symbol table into a module with a PDB, but keeps the DWARF that
  # GCC's static libraries bring (lld 16 has no switch against it): the
  # install strips it.
  # -B: GCC's crtbegin.o and crtend.o, which register a 32-bit module's
  # DWARF unwind tables with libgcc; mingw-w64's own, which clang takes
  # otherwise, do not, and then no exception finds its handler. -pthread:
  # winpthread, which GCC's -posix builds link by themselves.
  set(link "-fuse-ld=lld-16 -B${gcc_dir} -L${gcc_dir} -pthread -Wl,--pdb= -Wl,-Xlink=-pdbaltpath:%_PDB%")
  string(APPEND link " -Wl,-Xlink=-pdbsourcepath:C:/tskelvar -Wl,-Xlink=-Brepro")
  foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "${link}")
  endforeach()
else()
  message(FATAL_ERROR "TSKELVAR_MINGW_COMPILER is clang or gcc, not ${TSKELVAR_MINGW_COMPILER}")
endif()

# Libraries, headers and packages come from the cross toolchain's own root
# only: the build machine's are for another system.
set(CMAKE_FIND_ROOT_PATH /usr/${TSKELVAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${TSKELVAR_WINEARCH} ${CMAKE_BINARY_DIR}/wineprefix)
