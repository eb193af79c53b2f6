# The channel and board tables of the recording engine.
target_sources(linescribe_core PRIVATE
  engine/channel_tables.cpp
)
set_source_files_properties(engine/channel_tables.cpp PROPERTIES INCLUDE_DIRECTORIES
  "${PROJECT_SOURCE_DIR}/sdk/libvbx_net")

ls_add_recorder_test(NAME tables_channel_tables_test
  SOURCES tests/tables_channel_tables_test.cpp)

# The tables built through the real device library.
if(TARGET vbx_net)
  ls_add_recorder_test(NAME tables_vbx_test SOURCES tests/tables_vbx_test.cpp LIBS vbx_net)
  if(TARGET tables_vbx_test)
    target_include_directories(tables_vbx_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/libvbx_net)
  endif()
endif()

# The same against emulated boxes that log in (tools/ comes after recorder/, so
# its targets are named here without checking for them).
if(TARGET vbx_net AND EXISTS ${PROJECT_SOURCE_DIR}/tools/vbxsim/testing/CMakeLists.txt)
  ls_add_recorder_test(NAME tables_vbxsim_test SOURCES tests/tables_vbxsim_test.cpp
    LIBS vbx_net vbxsim_testing)
  if(TARGET tables_vbxsim_test)
    target_include_directories(tables_vbxsim_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/libvbx_net)
    add_dependencies(tables_vbxsim_test vbxsim)
  endif()
endif()
