# One ctest entry per test suite instead of one per test: a test program's
# start (the sanitizers' set-up, the emulator's first translation) costs as
# much as a short test, and a suite's tests run in one process as the test
# framework runs them anyway. Each process writes its results to
# RESULTS/<suite>.xml; scripts/test_summary.sh counts them and names what was
# skipped. The tests are listed when ctest runs, once per build of the program.
set(TZ_SOLO_SUITES "^(RepeatableThreads|SpeechRealEngine|GrammarBounds)$" CACHE STRING
  "Suites whose tests run one per process and first (long tests; a ctest -R expression on the suite)")
set(TZ_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/write_suite_tests.cmake)

# tz_suite_tests(target [SELECT regex]): SELECT keeps only the tests whose
# full name (Suite.Test) matches it.
function(tz_suite_tests target)
  cmake_parse_arguments(A "" "SELECT" "" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  set(results "${CMAKE_CURRENT_BINARY_DIR}/results")
  set(emulator "")
  foreach(arg ${CMAKE_CROSSCOMPILING_EMULATOR})
    string(APPEND emulator " [==[${arg}]==]")
  endforeach()
  file(GENERATE OUTPUT "${include}" CONTENT
"set(exe [==[$<TARGET_FILE:${target}>]==])
if(NOT EXISTS \"\${exe}\")
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
  return()
endif()
if(NOT EXISTS [==[${out}]==] OR NOT [==[${out}]==] IS_NEWER_THAN \"\${exe}\"
   OR NOT [==[${out}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
  include([==[${TZ_SUITE_TESTS_SCRIPT}]==])
  tz_write_suite_tests(EXE \"\${exe}\" OUT [==[${out}]==] WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]
                       RESULTS [==[${results}]==] SOLO [==[${TZ_SOLO_SUITES}]==] SELECT [==[${A_SELECT}]==]
                       EMULATOR${emulator})
endif()
include([==[${out}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()
