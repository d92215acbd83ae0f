# The part of the Windows cross builds that both architectures share. Included
# by mingw-x86_64.cmake and mingw-i686.cmake after they name the target triple.
#
# The compilers are the -posix ones: Debian's default mingw-w64 compilers use
# the win32 thread model, which has no std::mutex, std::recursive_mutex or
# std::thread. Programs built here run under Wine, through wine-run.sh, in a
# prefix of their own under the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TSKELVAR_MINGW_PROCESSOR})

set(CMAKE_C_COMPILER ${TSKELVAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TSKELVAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TSKELVAR_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the cross toolchain's own root
# only: the build machine's are for another system.
set(CMAKE_FIND_ROOT_PATH /usr/${TSKELVAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${TSKELVAR_WINEARCH} ${CMAKE_BINARY_DIR}/wineprefix)
