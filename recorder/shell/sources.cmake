# The program linescribe: the windows, or the engine alone with --headless.
# The signal watch needs only Qt Core; the windows' start uses it too.
target_sources(linescribe_core PRIVATE shell/session_signals.cpp)
add_executable(linescribe shell/main.cpp shell/headless_recorder.cpp)
target_link_libraries(linescribe PRIVATE linescribe_core)
if(TARGET linescribe_gui)
  target_link_libraries(linescribe PRIVATE linescribe_gui)
  target_compile_definitions(linescribe PRIVATE LS_WITH_WINDOWS)
endif()
ls_qt_strict(linescribe)
set_target_properties(linescribe PROPERTIES AUTOMOC ON
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                      BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
