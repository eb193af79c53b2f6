# The search view, playback, record actions, the File menu's record commands, the
# settings dialog and the log viewer, over linescribe_widgets; the main window
# (linescribe_gui) shows them. The player decodes recordings with libsndfile and keeps
# the pitch at other speeds with SoundTouch.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LS_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(LS_SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
find_package(Qt6 REQUIRED COMPONENTS PrintSupport)

add_library(linescribe_search STATIC
  search/recording_decoder.cpp
  search/playback_stream.cpp
  search/recording_player.cpp
  search/result_columns.cpp
  search/result_model.cpp
  search/record_actions.cpp
  search/search_panel.cpp
  search/waveform_strip.cpp
  search/search_view.cpp
  search/column_chooser.cpp
  search/record_property_dialog.cpp
  shell/file_commands.cpp
  dialogs/log_viewer.cpp
  settings/settings_rules.cpp
  settings/settings_dialog.cpp)
target_include_directories(linescribe_search PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(linescribe_search PUBLIC linescribe_widgets Qt6::PrintSupport
                      PRIVATE PkgConfig::LS_SNDFILE PkgConfig::LS_SOUNDTOUCH)
ls_qt_strict(linescribe_search)
# The main window shows the search view, the settings dialog and the log viewer.
target_link_libraries(linescribe_gui PUBLIC linescribe_search)
set_target_properties(linescribe_search PROPERTIES AUTOMOC ON)

if(LS_BUILD_TESTS)
  ls_add_recorder_test(NAME search_player_test SOURCES tests/search_player_test.cpp
                       LIBS linescribe_search PkgConfig::LS_SNDFILE TIMEOUT 60)
  ls_add_recorder_test(NAME search_view_test SOURCES tests/search_view_test.cpp
                       LIBS linescribe_search TIMEOUT 60)
  # The toolbars and the grid fit at 200 % scaling too.
  if(TARGET search_view_test)
    add_test(NAME search_view_scaled_test COMMAND search_view_test toolbarsAndColumnsFit)
    set_tests_properties(search_view_scaled_test PROPERTIES TIMEOUT 60 ENVIRONMENT
      "LS_BIN_DIR=${CMAKE_BINARY_DIR}/bin;LS_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2")
  endif()
  ls_add_recorder_test(NAME search_log_viewer_test SOURCES tests/search_log_viewer_test.cpp
                       LIBS linescribe_search TIMEOUT 60)
  ls_add_recorder_test(NAME gui_language_test SOURCES tests/gui_language_test.cpp
                       LIBS linescribe_search TIMEOUT 60)
  ls_add_recorder_test(NAME settings_dialog_test SOURCES tests/settings_dialog_test.cpp
                       LIBS linescribe_search TIMEOUT 60)
  ls_add_recorder_test(NAME search_screenshot_test SOURCES tests/search_screenshot_test.cpp
                       LIBS linescribe_search TIMEOUT 60)
  ls_add_screenshot_xvfb_tests(search_screenshot_test)
  ls_add_recorder_test(NAME search_results_test SOURCES tests/search_results_test.cpp
                       LIBS linescribe_search TIMEOUT 60)
endif()
