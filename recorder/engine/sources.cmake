# The channel and board tables of the recording engine.
target_sources(linescribe_core PRIVATE
  engine/channel_tables.cpp
)

ls_add_recorder_test(NAME tables_channel_tables_test
  SOURCES tests/tables_channel_tables_test.cpp)

# The tables built through the real device library.
if(TARGET vbx_net)
  ls_add_recorder_test(NAME tables_vbx_test SOURCES tests/tables_vbx_test.cpp LIBS vbx_net)
  if(TARGET tables_vbx_test)
    target_include_directories(tables_vbx_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/libvbx_net)
  endif()
endif()
