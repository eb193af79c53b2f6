# The wire layouts of the box protocol, shared by the device library and the box
# emulator. Included by the library's CMakeLists.txt and, when the library is not
# part of the build, by tools/vbxsim.
add_library(vbx_wire STATIC ${CMAKE_CURRENT_LIST_DIR}/wire_format.cpp)
set_target_properties(vbx_wire PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(vbx_wire PUBLIC ${CMAKE_CURRENT_LIST_DIR}
                                            ${CMAKE_CURRENT_LIST_DIR}/..)

ls_add_test(NAME wire_format_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/wire_format_test.cpp
  LIBS vbx_wire)

ls_add_fuzzer(NAME wire_format_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/wire_format_fuzz.cpp
  LIBS vbx_wire
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/wire_corpus
  SECONDS 10)
