# The Windows stub as part of the native build: when MinGW-w64 is installed, the native build
# cross-builds the stub (a second CMake build in <build>/windows, with this build's mkbuiltin)
# and exposes it as
#   target   sfxstub_windows   (builds it)
#   variable SFX_WINDOWS_STUB  (the path of sfxstub.exe; empty when there is no MinGW-w64)
# SFX_WINDOWS_STUB_BUILD=OFF turns it off; sanitizer and fuzzer builds leave it out.
set(SFX_WINDOWS_STUB "" CACHE INTERNAL "The Windows stub of this build (empty when not built)")
set(SFX_WINDOWS_PACK "" CACHE INTERNAL "sfxpack.exe of this build (empty when not built)")
# The Linux stub as sfxpack carries it: stripped in a release build (tools/sfxpack makes that
# file), as built otherwise. sfxpack.exe carries the same file.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$" AND CMAKE_STRIP)
  set(SFXPACK_LINUX_STUB ${CMAKE_BINARY_DIR}/tools/sfxpack/sfxstub.stripped)
else()
  set(SFXPACK_LINUX_STUB $<TARGET_FILE:sfxstub>)
endif()
set(_sfx_windows_default ON)
if(SFX_SANITIZE OR SFX_TSAN OR SFX_FUZZ)
  set(_sfx_windows_default OFF)
endif()
option(SFX_WINDOWS_STUB_BUILD "Cross-build the Windows stub with MinGW-w64 when it is installed"
       ${_sfx_windows_default})
if(NOT SFX_WINDOWS_STUB_BUILD)
  return()
endif()
find_program(SFX_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT SFX_MINGW_CXX)
  message(STATUS "Windows stub: not built (x86_64-w64-mingw32-g++-posix not found)")
  return()
endif()

include(ExternalProject)
set(_sfx_windows_dir ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(sfxstub_windows_build
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${_sfx_windows_dir}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DSFX_WERROR=${SFX_WERROR}
    -DSFX_MKBUILTIN=$<TARGET_FILE:mkbuiltin>
    -DSFXPACK_LINUX_STUB=${SFXPACK_LINUX_STUB}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${_sfx_windows_dir} --target sfxstub sfxprobe sfxboxprobe sfxpack
                sfxplanted sfxplanted_library
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${_sfx_windows_dir}/src/sfx/sfxstub.exe ${_sfx_windows_dir}/src/sfx/sfxprobe.exe
                   ${_sfx_windows_dir}/src/sfx/sfxboxprobe.exe ${_sfx_windows_dir}/tools/sfxpack/sfxpack.exe
                   ${_sfx_windows_dir}/src/sfx/sfxplanted.exe ${_sfx_windows_dir}/src/sfx/planted.dll
  USES_TERMINAL_BUILD OFF)
add_custom_target(sfxstub_windows ALL DEPENDS sfxstub_windows_build)

# The 32-bit stub as well (the Wine test runs it with Wine's 32-bit loader, package wine32):
# target sfxstub_windows_i686, file in SFX_WINDOWS_STUB_I686.
set(SFX_WINDOWS_STUB_I686 "" CACHE INTERNAL "The 32-bit Windows stub of this build (empty when not built)")
find_program(SFX_MINGW_I686_CXX i686-w64-mingw32-g++-posix)
if(SFX_MINGW_I686_CXX)
  set(_sfx_i686_dir ${CMAKE_BINARY_DIR}/windows-i686)
  ExternalProject_Add(sfxstub_windows_i686_build
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${_sfx_i686_dir}
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-i686.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DSFX_WERROR=${SFX_WERROR}
      -DSFX_MKBUILTIN=$<TARGET_FILE:mkbuiltin>
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${_sfx_i686_dir} --target sfxstub
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${_sfx_i686_dir}/src/sfx/sfxstub.exe)
  add_custom_target(sfxstub_windows_i686 ALL DEPENDS sfxstub_windows_i686_build)
  set(SFX_WINDOWS_STUB_I686 ${_sfx_i686_dir}/src/sfx/sfxstub.exe CACHE INTERNAL
      "The 32-bit Windows stub of this build (empty when not built)" FORCE)
endif()
# mkbuiltin and the Linux stub are defined later (tools/, src/sfx): the top level adds the
# dependencies on them.
set(SFX_WINDOWS_STUB ${_sfx_windows_dir}/src/sfx/sfxstub.exe CACHE INTERNAL
    "The Windows stub of this build (empty when not built)" FORCE)
message(STATUS "Windows stub: ${SFX_WINDOWS_STUB}")
# sfxpack for Windows, with the Windows stub of that build and this build's Linux stub.
set(SFX_WINDOWS_PACK ${_sfx_windows_dir}/tools/sfxpack/sfxpack.exe CACHE INTERNAL "" FORCE)
# The Wine tests' helpers, built beside the stub (tests/win32/probe.c, tests/win32/planted.c:
# sfxplanted.exe and planted.dll in the probe's folder).
set(SFX_WINDOWS_PROBE ${_sfx_windows_dir}/src/sfx/sfxprobe.exe CACHE INTERNAL "" FORCE)
# The message-box probe on the layer (tests/win32/BoxProbe.cpp).
set(SFX_WINDOWS_BOXPROBE ${_sfx_windows_dir}/src/sfx/sfxboxprobe.exe CACHE INTERNAL "" FORCE)
