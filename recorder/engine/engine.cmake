# The recording engine: event processing, recording control, file naming, call
# completion, the desktop clients' side, the disk watch and crash recovery.
target_sources(linescribe_core PRIVATE
  engine/alarm_mail.cpp
  engine/async_call_log.cpp
  engine/box_events.cpp
  engine/call_completion.cpp
  engine/client_commands.cpp
  engine/crash_recovery.cpp
  engine/disk_watch.cpp
  engine/library_ports.cpp
  engine/line_call.cpp
  engine/line_digits.cpp
  engine/line_events.cpp
  engine/recorder_runtime.cpp
  engine/recorder_session.cpp
  engine/recording_engine.cpp
  engine/recording_control.cpp
  engine/recording_journal.cpp
  engine/recording_rules.cpp
  engine/wav_repair.cpp
)
find_package(CURL REQUIRED)
target_link_libraries(linescribe_core PUBLIC vbx_net chanpub CURL::libcurl)
# Only the libraries' public headers; their folders hold internal headers too.
set_source_files_properties(engine/library_ports.cpp PROPERTIES INCLUDE_DIRECTORIES
  "${PROJECT_SOURCE_DIR}/chanpub;${PROJECT_SOURCE_DIR}/sdk/libvbx_net")
# The device library's event codes, parameter ids and recording modes.
set_source_files_properties(engine/box_events.cpp engine/line_events.cpp
  engine/recording_control.cpp engine/recording_engine.cpp
  PROPERTIES INCLUDE_DIRECTORIES "${PROJECT_SOURCE_DIR}/sdk/libvbx_net")
# Those and the channel-state server's event types and command layout.
set_source_files_properties(engine/client_commands.cpp engine/recording_rules.cpp
  PROPERTIES INCLUDE_DIRECTORIES "${PROJECT_SOURCE_DIR}/chanpub;${PROJECT_SOURCE_DIR}/sdk/libvbx_net")
# Crash repair asks the device library's codec table about a file's format:
# linked in (hidden in the shared library), its headers for this file only.
target_link_libraries(linescribe_core PRIVATE $<LINK_ONLY:vbx_media_core>)
set_source_files_properties(engine/wav_repair.cpp PROPERTIES INCLUDE_DIRECTORIES
  "${PROJECT_SOURCE_DIR}/sdk/libvbx_net/media")

ls_add_recorder_test(NAME engine_rules_test SOURCES tests/engine_rules_test.cpp)
ls_add_recorder_test(NAME engine_core_test SOURCES tests/engine_core_test.cpp)
# One test file per engine module.
foreach(module line_events line_digits box_events recording_control call_completion disk_watch
        client_commands crash_recovery)
  ls_add_recorder_test(NAME engine_${module}_test SOURCES tests/engine_${module}_test.cpp)
endforeach()
if(TARGET engine_line_events_test)
  target_include_directories(engine_line_events_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/libvbx_net)
endif()
# Its call log worker runs on a thread of its own (the ThreadSanitizer run).
ls_add_recorder_test(NAME engine_store_test SOURCES tests/engine_store_test.cpp LABELS threads)
ls_add_recorder_test(NAME engine_alarm_mail_test SOURCES tests/engine_alarm_mail_test.cpp TIMEOUT 60)

# Crash repair of recordings, checked with libsndfile.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
ls_add_recorder_test(NAME engine_wav_repair_test SOURCES tests/engine_wav_repair_test.cpp
  LIBS PkgConfig::SNDFILE vbx_media_core)
ls_add_recorder_test(NAME engine_recording_disks_test SOURCES tests/engine_recording_disks_test.cpp)

# End to end against vbxsim, the real libraries and a real call log (vbxsim_testing
# comes from tools/, configured later; targets are linked by name).
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
foreach(family voltage modes process)
  ls_add_recorder_test(NAME engine_e2e_${family}_test
    SOURCES tests/engine_e2e_${family}_test.cpp
    LIBS vbxsim_testing PkgConfig::SNDFILE TIMEOUT 90)
  if(TARGET engine_e2e_${family}_test)
    add_dependencies(engine_e2e_${family}_test vbxsim chanpub-client linescribe)
  endif()
endforeach()

ls_add_fuzzer(NAME engine_client_command_fuzz SOURCES tests/engine_client_command_fuzz.cpp
              LIBS linescribe_core CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/client_command_corpus
              SECONDS 10)
if(TARGET engine_client_command_fuzz)
  ls_qt_strict(engine_client_command_fuzz)
endif()
