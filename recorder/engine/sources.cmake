# The channel and board tables of the recording engine.
target_sources(linescribe_core PRIVATE
  engine/channel_tables.cpp
)

ls_add_recorder_test(NAME tables_channel_tables_test
  SOURCES tests/tables_channel_tables_test.cpp)
