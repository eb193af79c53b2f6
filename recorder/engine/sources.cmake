# The channel and board tables of the recording engine.
target_sources(linescribe_core PRIVATE
  engine/channel_tables.cpp
)
