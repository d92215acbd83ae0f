# Cross-builds for 64-bit Windows with Debian's mingw-w64; tests run under 64-bit Wine.
set(TSKELVAR_MINGW_TRIPLE x86_64-w64-mingw32)
set(TSKELVAR_MINGW_PROCESSOR AMD64)
set(TSKELVAR_WINEARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
