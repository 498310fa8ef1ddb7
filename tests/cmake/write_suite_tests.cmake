# Run by ctest before the tests (see suite_tests.cmake): lists a test
# program's tests and writes one ctest entry per suite, so a suite's tests
# share one process start instead of paying one each. Suites named by SOLO
# get an entry per test and start first: they are long, and split they keep
# every processor busy to the end. Only tests whose full name matches
# SELECT are kept (empty: all).
#
# tz_write_suite_tests(EXE file OUT file WORKDIR dir RESULTS dir
#                      [SOLO regex] [SELECT regex] [EMULATOR args...])
function(tz_write_suite_tests)
  cmake_parse_arguments(A "" "EXE;OUT;WORKDIR;RESULTS;SOLO;SELECT" "EMULATOR" ${ARGN})
  execute_process(COMMAND ${A_EMULATOR} "${A_EXE}" --gtest_list_tests
                  WORKING_DIRECTORY "${A_WORKDIR}" TIMEOUT 120
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc)
  get_filename_component(program "${A_EXE}" NAME)
  if(NOT rc EQUAL 0)
    # A program that cannot list its tests fails as a test of its own.
    file(WRITE "${A_OUT}" "add_test([==[${program}_CANNOT_LIST_TESTS]==] ${A_EMULATOR} [==[${A_EXE}]==] --gtest_list_tests)\n")
    return()
  endif()
  # Parameter comments may hold list separators; only names are needed.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set("tests_${suite}")
    elseif(line MATCHES "^  ([^ ]+)" AND DEFINED suite)
      set(test "${CMAKE_MATCH_1}")
      if(NOT A_SELECT)
        list(APPEND "tests_${suite}" "${test}")
      elseif("${suite}.${test}" MATCHES "${A_SELECT}")
        list(APPEND "tests_${suite}" "${test}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)

  set(content "")
  set(command ${A_EMULATOR} "${A_EXE}")
  list(JOIN command "]==] [==[" command)
  foreach(suite IN LISTS suites)
    set(tests ${tests_${suite}})
    list(LENGTH tests count)
    if(count EQUAL 0)
      continue()
    endif()
    string(REPLACE "/" "_" file "${suite}")
    if(A_SOLO AND suite MATCHES "${A_SOLO}")
      foreach(test IN LISTS tests)
        string(APPEND content
          "add_test([==[${suite}.${test}]==] [==[${command}]==] [==[--gtest_filter=${suite}.${test}]==] "
          "--gtest_also_run_disabled_tests [==[--gtest_output=xml:${A_RESULTS}/${file}.${test}.xml]==])\n"
          "set_tests_properties([==[${suite}.${test}]==] PROPERTIES WORKING_DIRECTORY [==[${A_WORKDIR}]==] "
          "TIMEOUT 900 COST 1000)\n")
      endforeach()
    else()
      if(A_SELECT)
        list(TRANSFORM tests PREPEND "${suite}.")
        list(JOIN tests ":" filter)
      else()
        set(filter "${suite}.*")
      endif()
      string(APPEND content
        "add_test([==[${suite}]==] [==[${command}]==] [==[--gtest_filter=${filter}]==] "
        "--gtest_also_run_disabled_tests [==[--gtest_output=xml:${A_RESULTS}/${file}.xml]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${A_WORKDIR}]==] "
        "TIMEOUT 900 COST ${count})\n")
    endif()
  endforeach()
  file(WRITE "${A_OUT}" "${content}")
endfunction()
