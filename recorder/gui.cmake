# The windows of linescribe, over linescribe_core, in two layers without a cycle:
# linescribe_widgets holds the pieces every window uses (language texts, icons,
# log panel, beeper), the lines view with its line property dialog and the
# small dialogs; linescribe_gui holds the main window, which shows them and the
# search and settings windows (linescribe_search, search.cmake). Tests run as
# real Qt windows on the offscreen platform.
find_package(Qt6 REQUIRED COMPONENTS Widgets Multimedia)
find_package(ALSA REQUIRED)

add_library(linescribe_widgets STATIC
  shell/gui_texts.cpp
  shell/gui_icons.cpp
  shell/icons/tango.qrc
  shell/log_panel.cpp
  shell/beeper.cpp
  monitor/channel_view_model.cpp
  monitor/board_list_model.cpp
  monitor/channel_controller.cpp
  monitor/state_frame.cpp
  monitor/line_prop_dialog.cpp
  dialogs/message_dialogs.cpp
  dialogs/progress_dialog.cpp
  dialogs/about_dialog.cpp
  dialogs/lang_select_dialog.cpp
  dialogs/disk_volumes.cpp
  dialogs/disk_dialog.cpp
  dialogs/sound_mixer.cpp)
target_include_directories(linescribe_widgets PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# The About box shows the project's version.
set_source_files_properties(dialogs/about_dialog.cpp PROPERTIES COMPILE_DEFINITIONS
  "LS_VERSION=\"${PROJECT_VERSION}\"")
target_link_libraries(linescribe_widgets PUBLIC linescribe_core Qt6::Widgets Qt6::Multimedia
                      PRIVATE ALSA::ALSA)
ls_qt_strict(linescribe_widgets)
set_target_properties(linescribe_widgets PROPERTIES AUTOMOC ON AUTORCC ON)

add_library(linescribe_gui STATIC
  shell/main_window.cpp
  shell/windowed_main.cpp)
target_link_libraries(linescribe_gui PUBLIC linescribe_widgets)
ls_qt_strict(linescribe_gui)
# Only the libraries' public headers; their folders hold internal headers too.
set_source_files_properties(monitor/channel_controller.cpp PROPERTIES INCLUDE_DIRECTORIES
  "${PROJECT_SOURCE_DIR}/chanpub;${PROJECT_SOURCE_DIR}/sdk/libvbx_net")
set_target_properties(linescribe_gui PROPERTIES AUTOMOC ON)

# The English language file goes beside the program, in its Lang folder.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/lang/English.ini ${CMAKE_BINARY_DIR}/bin/Lang/English.ini
               COPYONLY)

# A screenshot test again on a real X server (Xvfb, xcb platform): at 100 % on a
# large screen and at 200 % (QT_SCALE_FACTOR=2 on 2200x1440, the default window's
# logical size). Without xvfb-run, the 200 % run on the offscreen platform.
find_program(LS_XVFB_RUN xvfb-run)
function(ls_add_screenshot_xvfb_tests target)
  if(NOT TARGET ${target})
    return()
  endif()
  set(env "LS_BIN_DIR=${CMAKE_BINARY_DIR}/bin;LS_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  set(lsan "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/recorder/tests/gui_lsan.supp")
  string(REGEX REPLACE "_test$" "" base ${target})
  if(NOT LS_XVFB_RUN)
    add_test(NAME ${base}_scaled_test COMMAND ${target})
    set_tests_properties(${base}_scaled_test PROPERTIES TIMEOUT 120 ENVIRONMENT
      "${env};QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2")
    return()
  endif()
  add_test(NAME ${base}_xvfb_test
           COMMAND ${LS_XVFB_RUN} -a -s "-screen 0 1600x1200x24" $<TARGET_FILE:${target}>)
  set_tests_properties(${base}_xvfb_test PROPERTIES TIMEOUT 120 ENVIRONMENT
    "${env};QT_QPA_PLATFORM=xcb;${lsan}")
  add_test(NAME ${base}_xvfb_scaled_test
           COMMAND ${LS_XVFB_RUN} -a -s "-screen 0 2200x1440x24" $<TARGET_FILE:${target}>)
  set_tests_properties(${base}_xvfb_scaled_test PROPERTIES TIMEOUT 120 ENVIRONMENT
    "${env};QT_QPA_PLATFORM=xcb;QT_SCALE_FACTOR=2;${lsan}")
endfunction()

if(LS_BUILD_TESTS)
  ls_add_recorder_test(NAME gui_channel_view_test SOURCES tests/gui_channel_view_test.cpp
                       LIBS linescribe_gui TIMEOUT 60)
  ls_add_recorder_test(NAME gui_line_prop_test SOURCES tests/gui_line_prop_test.cpp
                       LIBS linescribe_gui TIMEOUT 60)
  ls_add_recorder_test(NAME gui_dialogs_test SOURCES tests/gui_dialogs_test.cpp
                       LIBS linescribe_gui TIMEOUT 60)
  if(TARGET gui_dialogs_test)
    target_compile_definitions(gui_dialogs_test PRIVATE LS_VERSION="${PROJECT_VERSION}")
  endif()
  ls_add_recorder_test(NAME gui_main_window_test SOURCES tests/gui_main_window_test.cpp
                       LIBS linescribe_gui vbxsim_testing TIMEOUT 120)
  ls_add_recorder_test(NAME gui_screenshot_test SOURCES tests/gui_screenshot_test.cpp
                       LIBS linescribe_gui vbxsim_testing TIMEOUT 60)
  ls_add_screenshot_xvfb_tests(gui_screenshot_test)
endif()
