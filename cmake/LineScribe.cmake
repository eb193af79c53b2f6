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

# The strict Qt settings of every target built on Qt: no implicit conversions
# between QString and bytes, no Qt keywords (signals, slots, emit) as macros.
function(ls_qt_strict target)
  target_compile_definitions(${target} PRIVATE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)
endfunction()

# ls_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [ENV ...])
# One GoogleTest executable, one CTest entry, bounded in time. The target
# "threads_tests" builds the tests labelled threads (the ThreadSanitizer run).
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
  if("threads" IN_LIST T_LABELS)
    if(NOT TARGET threads_tests)
      add_custom_target(threads_tests)
    endif()
    add_dependencies(threads_tests ${T_NAME})
  endif()
endfunction()

# Coverage for the fuzz targets. libFuzzer is guided only by code compiled with
# -fsanitize=fuzzer-no-link; a harness linking plain libraries sees nothing but
# itself. So the project's libraries a fuzz target links are compiled with it.
# Every other program of the build links those libraries too: the sanitizer
# runtime gives the coverage hooks their empty defaults there. Without a
# sanitizer runtime the hooks would stay unresolved, so such builds keep the
# libraries plain; LS_FUZZ_COVERAGE=OFF keeps them plain in any build.
option(LS_FUZZ_COVERAGE "Compile the libraries the fuzz targets link for libFuzzer's coverage" ON)
if(NOT LS_HAVE_LIBFUZZER OR NOT LS_SANITIZE)
  set(LS_FUZZ_COVERAGE OFF)
endif()

# Called at the end of the configuration, when every library has its links.
function(ls_fuzz_cover_libraries target)
  set(pending ${target})
  set(seen ${target})
  while(pending)
    list(POP_FRONT pending current)
    get_target_property(direct ${current} LINK_LIBRARIES)
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS direct interface)
      # $<LINK_ONLY:lib> and $<LINK_LIBRARY:FEATURE,lib> name a library too.
      if(lib MATCHES "^\\$<LINK_ONLY:([^>]+)>$" OR lib MATCHES "^\\$<LINK_LIBRARY:[^,>]+,([^>]+)>$")
        set(lib ${CMAKE_MATCH_1})
      endif()
      if(NOT TARGET "${lib}" OR "${lib}" IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${lib})
      get_target_property(imported ${lib} IMPORTED)
      get_target_property(type ${lib} TYPE)
      if(imported OR type STREQUAL "INTERFACE_LIBRARY")
        continue()
      endif()
      list(APPEND pending ${lib})
      get_target_property(options ${lib} COMPILE_OPTIONS)
      if(NOT "-fsanitize=fuzzer-no-link" IN_LIST options)
        target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
      endif()
    endforeach()
  endwhile()
endfunction()

# fuzz/targets.txt lists every libFuzzer target (name, then its seed corpus
# folder or "-") for scripts/fuzz; ls_add_fuzzer appends to it.
file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets.txt "")

# ls_add_fuzzer(NAME name SOURCES ... [LIBS ...] [CORPUS dir] [SECONDS n])
# Builds a libFuzzer target and runs it briefly as a test (label fuzz); the
# target "fuzzers" builds them all. ThreadSanitizer builds leave them out.
function(ls_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT LS_BUILD_TESTS OR LS_TSAN)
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
    if(LS_FUZZ_COVERAGE)
      # A deferred call reads its arguments when it runs: pass the name as text.
      cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL ls_fuzz_cover_libraries [[${F_NAME}]])")
    endif()
  else()
    target_sources(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/common/fuzz/replay_driver.cpp)
    set(args --runs=20000)
  endif()

  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${F_NAME})
  if(LS_HAVE_LIBFUZZER)
    if(F_CORPUS)
      file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${F_NAME}\t${F_CORPUS}\n")
    else()
      file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${F_NAME}\t-\n")
    endif()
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
