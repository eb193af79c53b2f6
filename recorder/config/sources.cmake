# Settings files, language texts and the operation log of the recorder.
target_sources(linescribe_core PRIVATE
  config/language_file.cpp
  config/language_table.cpp
  config/operation_log.cpp
  config/program_folder.cpp
  config/ini_access.cpp
  config/system_settings.cpp
  config/line_properties.cpp
  config/text_format.cpp
)

ls_add_recorder_test(NAME config_operation_log_test
  SOURCES tests/config_operation_log_test.cpp)

ls_add_recorder_test(NAME config_settings_test
  SOURCES tests/config_settings_test.cpp)

ls_add_recorder_test(NAME config_line_properties_test
  SOURCES tests/config_line_properties_test.cpp)

# Applying a language file is checked on real widgets; the library itself needs
# only Qt Core.
if(LS_BUILD_TESTS AND LS_BUILD_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  ls_add_recorder_test(NAME config_language_test
    SOURCES tests/config_language_test.cpp LIBS Qt6::Widgets)
endif()

ls_add_recorder_test(NAME config_program_folder_test
  SOURCES tests/config_program_folder_test.cpp)

ls_add_fuzzer(NAME config_files_fuzz SOURCES tests/fuzz/config_files_fuzz.cpp
  LIBS linescribe_core CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/config_corpus SECONDS 10)
if(TARGET config_files_fuzz)
  ls_qt_strict(config_files_fuzz)
endif()
