# The call log store: database files, call-log operations, search, backup,
# export and import, and the file operations they share with the engine.
target_sources(linescribe_core PRIVATE
  store/call_log_search.cpp
  store/call_log_store.cpp
  store/database.cpp
  store/file_ops.cpp
  store/recording_finder.cpp
  store/store_settings.cpp
  store/store_texts.cpp
  store/text_export.cpp
  store/transfer_backup.cpp
  store/transfer_export.cpp
  store/transfer_import.cpp
  store/transfer_progress.cpp
  store/transfer_staging.cpp
)

ls_add_recorder_test(NAME store_file_ops_test SOURCES tests/store_file_ops_test.cpp)
ls_add_recorder_test(NAME store_call_log_test SOURCES tests/store_call_log_test.cpp TIMEOUT 60)
ls_add_recorder_test(NAME store_search_test SOURCES tests/store_search_test.cpp TIMEOUT 60)
ls_add_recorder_test(NAME store_text_index_test SOURCES tests/store_text_index_test.cpp TIMEOUT 60)
ls_add_recorder_test(NAME store_transfer_backup_test SOURCES tests/store_transfer_backup_test.cpp
  TIMEOUT 60)
ls_add_recorder_test(NAME store_transfer_export_test SOURCES tests/store_transfer_export_test.cpp
  TIMEOUT 60)
ls_add_recorder_test(NAME store_transfer_import_test SOURCES tests/store_transfer_import_test.cpp
  TIMEOUT 60)
ls_add_recorder_test(NAME store_transfer_staging_test SOURCES tests/store_transfer_staging_test.cpp)

ls_add_fuzzer(NAME store_import_fuzz SOURCES tests/store_import_fuzz.cpp LIBS linescribe_core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/store/import_corpus SECONDS 10)
if(TARGET store_import_fuzz)
  ls_qt_strict(store_import_fuzz)
endif()
