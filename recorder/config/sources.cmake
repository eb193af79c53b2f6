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
