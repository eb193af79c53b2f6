# Shared build rules: warnings, sanitizers, tests and fuzz targets.

set(LS_WARNINGS -Wall -Wextra -Wpedantic)
if(LS_WERROR)
  list(APPEND LS_WARNINGS -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${LS_WARNINGS}>")

if(LS_SANITIZE AND LS_TSAN)
  message(FATAL_ERROR "LS_SANITIZE and LS_TSAN cannot be combined")
endif()
if(LS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(LS_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Shared libraries must resolve every symbol at link time.
set(LS_SHARED_LINK_OPTIONS -Wl,--no-undefined)

# libFuzzer needs clang; with another compiler the fuzz targets are built with a
# small driver that replays the seed corpus and a burst of random inputs.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(LS_HAVE_LIBFUZZER ON)
else()
  set(LS_HAVE_LIBFUZZER OFF)
endif()

function(ls_add_subdirectory_if_present dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# ls_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [ENV ...])
# One GoogleTest executable, one CTest entry, bounded in time.
function(ls_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT LS_BUILD_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                                          Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
                       ENVIRONMENT "LS_BIN_DIR=${CMAKE_BINARY_DIR}/bin;LS_SOURCE_DIR=${PROJECT_SOURCE_DIR};${T_ENV}")
endfunction()

# ls_add_fuzzer(NAME name SOURCES ... [LIBS ...] [CORPUS dir] [SECONDS n])
# Builds a libFuzzer target and runs it briefly as a test.
function(ls_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT LS_BUILD_TESTS)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 10)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(LS_HAVE_LIBFUZZER)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set(args -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -print_final_stats=0)
  else()
    target_sources(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/common/fuzz/replay_driver.cpp)
    set(args --runs=20000)
  endif()
  if(F_CORPUS)
    # libFuzzer writes new inputs into the first corpus folder: give it a scratch copy.
    set(scratch ${CMAKE_BINARY_DIR}/fuzz/${F_NAME}_corpus)
    add_test(NAME ${F_NAME}
             COMMAND ${CMAKE_COMMAND} -E env ${CMAKE_COMMAND} -DSCRATCH=${scratch}
                     -DSEEDS=${F_CORPUS} -DFUZZER=$<TARGET_FILE:${F_NAME}> "-DARGS=${args}"
                     -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  else()
    add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${args})
  endif()
  set_tests_properties(${F_NAME} PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()
