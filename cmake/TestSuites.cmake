cmake_minimum_required(VERSION 3.25)
# Writes the ctest file of a GoogleTest program: one test per test suite, run as
# --gtest_filter=<suite>.*, with the given labels, and `concurrency` for the listed suites.
#   cmake -D PROGRAM=<path> -D OUTPUT=<file> -D WORKING_DIRECTORY=<folder> -D LABELS=<a|b>
#         -D CONCURRENCY_SUITES=<A|B> -P TestSuites.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env VETRIX_TEST=1 ${PROGRAM} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIRECTORY} OUTPUT_VARIABLE listing ERROR_VARIABLE errors
  RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}${errors}")
endif()
string(REPLACE "|" ";" labels "${LABELS}")
string(REPLACE "|" ";" concurrency "${CONCURRENCY_SUITES}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # A suite line is "Suite." (or "Prefix/Suite/0.  # TypeParam = ..."); test lines are indented.
  if(NOT line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    continue()
  endif()
  set(suite ${CMAKE_MATCH_1})
  set(suite_labels ${labels})
  string(REGEX REPLACE "^[^/]+/|/[0-9]+$" "" bare "${suite}")
  if(bare IN_LIST concurrency)
    list(APPEND suite_labels concurrency)
  endif()
  # The verdict table's suite runs every row in a process of its own and takes minutes on two
  # loaded cores; fifteen leave it room and still stop a hung suite well inside CI's time.
  string(APPEND script
    "add_test([==[${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES LABELS [==[${suite_labels}]==]"
    " ENVIRONMENT VETRIX_TEST=1 TIMEOUT 900 WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
endforeach()
file(WRITE ${OUTPUT} "${script}")
