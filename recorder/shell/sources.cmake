# The program linescribe: the windows, or the engine alone with --headless.
# The signal watch needs only Qt Core; the windows' start uses it too.
target_sources(linescribe_core PRIVATE shell/session_signals.cpp)

# One recorder per machine: a local socket (Qt Network) both starts share.
find_package(Qt6 REQUIRED COMPONENTS Network)
add_library(linescribe_instance STATIC shell/instance_guard.cpp)
target_link_libraries(linescribe_instance PUBLIC linescribe_core Qt6::Network)
ls_qt_strict(linescribe_instance)
set_target_properties(linescribe_instance PROPERTIES AUTOMOC ON)

add_executable(linescribe shell/main.cpp shell/headless_recorder.cpp)
target_link_libraries(linescribe PRIVATE linescribe_core linescribe_instance)
if(TARGET linescribe_gui)
  target_link_libraries(linescribe PRIVATE linescribe_gui)
  target_compile_definitions(linescribe PRIVATE LS_WITH_WINDOWS)
  target_link_libraries(linescribe_gui PUBLIC linescribe_instance)
  # The program's icon, for its windows and its tray (drawn by Qt's SVG plugin);
  # main_window.cpp registers it, as the library is static.
  target_sources(linescribe_gui PRIVATE shell/icons/linescribe.qrc)
  set_target_properties(linescribe_gui PROPERTIES AUTORCC ON)
  # The tray's picture and tool tip follow the recorder's state.
  target_sources(linescribe_gui PRIVATE shell/tray_state.cpp)
endif()
ls_qt_strict(linescribe)
# "linescribe --version": the project's version, set in one place.
target_compile_definitions(linescribe PRIVATE LS_VERSION="${PROJECT_VERSION}")
set_target_properties(linescribe PROPERTIES AUTOMOC ON
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                      BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")

# The command line before any window, run as a child without a display.
if(TARGET linescribe_gui)
  ls_add_recorder_test(NAME program_command_line_test
    SOURCES tests/program_command_line_test.cpp LIBS linescribe_gui)
  if(TARGET program_command_line_test)
    target_compile_definitions(program_command_line_test PRIVATE LS_VERSION="${PROJECT_VERSION}")
    add_dependencies(program_command_line_test linescribe)
  endif()
endif()

# The tray's state, picture and tool tip, and the main window following them.
if(TARGET linescribe_gui AND LS_BUILD_TESTS)
  ls_add_recorder_test(NAME gui_tray_state_test SOURCES tests/gui_tray_state_test.cpp
                       LIBS linescribe_gui vbxsim_testing TIMEOUT 60)
endif()
