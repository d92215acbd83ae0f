# Cross-builds for 32-bit Windows with Debian's mingw-w64; tests run under 32-bit Wine.
set(TSKELVAR_MINGW_TRIPLE i686-w64-mingw32)
set(TSKELVAR_MINGW_PROCESSOR X86)
set(TSKELVAR_WINEARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
