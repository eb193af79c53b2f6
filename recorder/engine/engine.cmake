# The recording engine: event processing, recording control, file naming, call
# completion, the desktop clients' side, the disk watch and crash recovery.
target_sources(linescribe_core PRIVATE
  engine/recording_engine.cpp
  engine/recording_journal.cpp
  engine/recording_rules.cpp
  engine/wav_repair.cpp
)

ls_add_recorder_test(NAME engine_rules_test SOURCES tests/engine_rules_test.cpp)
ls_add_recorder_test(NAME engine_core_test SOURCES tests/engine_core_test.cpp)
