# The program linescribe. For now it runs the engine without windows
# (--headless); the windows will add Qt Widgets here.
add_executable(linescribe shell/main.cpp shell/headless_recorder.cpp)
target_link_libraries(linescribe PRIVATE linescribe_core)
ls_qt_strict(linescribe)
set_target_properties(linescribe PROPERTIES AUTOMOC ON
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                      BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
