# The stub as a Windows GUI program (included by src/sfx/CMakeLists.txt in the Windows build):
# statically linked, so that it imports only KERNEL32, USER32, GDI32 and the C runtime; its
# icon, version information and manifest; and, after the link, the DOS program of the MZ header
# and the PE checksum (pestub.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
enable_language(RC)
set(_stub_dir ${CMAKE_SOURCE_DIR}/src/win16/win32/stub)
set(_icon ${CMAKE_CURRENT_BINARY_DIR}/generated/sfxstub.ico)
add_custom_command(
  OUTPUT ${_icon}
  COMMAND ${Python3_EXECUTABLE} ${_stub_dir}/make_icon.py ${_icon}
  DEPENDS ${_stub_dir}/make_icon.py
  COMMENT "Drawing the stub's icon")
configure_file(${_stub_dir}/sfxstub.manifest ${CMAKE_CURRENT_BINARY_DIR}/generated/sfxstub.manifest COPYONLY)
set(_rc ${CMAKE_CURRENT_BINARY_DIR}/generated/sfxstub.rc)
configure_file(${_stub_dir}/sfxstub.rc.in ${_rc} @ONLY)
set_source_files_properties(${_rc} PROPERTIES OBJECT_DEPENDS "${_icon};${_stub_dir}/sfxstub.manifest")
target_sources(sfxstub PRIVATE ${_rc})
set_target_properties(sfxstub PROPERTIES OUTPUT_NAME sfxstub SUFFIX .exe)
target_link_options(sfxstub PRIVATE -mwindows -s -static -static-libgcc -static-libstdc++
                    -Wl,--dynamicbase -Wl,--nxcompat)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  target_link_options(sfxstub PRIVATE -Wl,--high-entropy-va)
endif()
add_custom_command(TARGET sfxstub POST_BUILD
  COMMAND ${Python3_EXECUTABLE} ${_stub_dir}/pestub.py $<TARGET_FILE:sfxstub>
  COMMENT "Putting the DOS program into the stub's MZ header")

# The test-side helper that the Wine tests run beside the stub (tests/win32/probe.c).
add_executable(sfxprobe ${CMAKE_SOURCE_DIR}/tests/win32/probe.c)
target_link_options(sfxprobe PRIVATE -static)
target_link_libraries(sfxprobe PRIVATE shell32)
# The message-box probe on the layer (tests/win32/BoxProbe.cpp), beside its POSIX build.
add_executable(sfxboxprobe ${CMAKE_SOURCE_DIR}/tests/win32/BoxProbe.cpp)
target_link_libraries(sfxboxprobe PRIVATE win16)
target_link_options(sfxboxprobe PRIVATE -static)
# The planted program and library of the program-search tests (tests/win32/planted.c), built
# beside the probe.
add_executable(sfxplanted ${CMAKE_SOURCE_DIR}/tests/win32/planted.c)
target_link_options(sfxplanted PRIVATE -static)
add_library(sfxplanted_library SHARED ${CMAKE_SOURCE_DIR}/tests/win32/planted.c)
target_compile_definitions(sfxplanted_library PRIVATE PLANTED_LIBRARY)
set_target_properties(sfxplanted_library PROPERTIES PREFIX "" OUTPUT_NAME planted
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
target_link_options(sfxplanted_library PRIVATE -static)
