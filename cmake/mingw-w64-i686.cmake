# The 32-bit Windows stub: as mingw-w64-x86_64.cmake, for i686 (compiles and links; it is not
# run here).
set(SFX_MINGW_TRIPLET i686-w64-mingw32 CACHE STRING "MinGW-w64 target triplet")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
set(CMAKE_SYSTEM_PROCESSOR x86)
