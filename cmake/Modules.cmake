# Helpers shared by every module's CMakeLists.txt.
#
# platform_layer(<layer> [DEPS targets...] [PRIVATE_DEPS targets...])
#   One shared library `platform_<layer>` from the .cpp files of the calling folder.
#   Each layer is its own shared library, so that every process-wide object (main queue,
#   user defaults, notification centre, log) exists once in a process.
#
# object_module(<target> [EXCLUDE files...] [DEPS ...] [PRIVATE_DEPS ...])
#   An object library from the calling folder's .cpp files (less those named by EXCLUDE, such as
#   a program's main.cpp); deliverables are linked from these.
#
# module_test(<target> [LIBS ...] [LABELS ...] [CONCURRENCY files...])
#   A GoogleTest executable from the calling folder's .cpp files; each of its test suites is a
#   ctest test.
#   CONCURRENCY names the files whose tests are about threads, queues, locks or the clock: their
#   tests carry the label `concurrency`, and under the thread sanitizer the executable is built
#   from them alone (with the folder's files that define no test, its fixtures), and a module
#   without them is not built at all.  The aggregate target `concurrency_tests` builds them all.
#
# module_benchmark(<target> [LIBS ...])
#   A Google Benchmark program from the calling folder's .cpp files.  Where tests are built, one
#   short run of it is a test too, so that a benchmark that crashes (or trips a sanitizer) fails.

function(_module_sources out)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

function(platform_layer layer)
  cmake_parse_arguments(L "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  _module_sources(srcs)
  add_library(platform_${layer} SHARED ${srcs})
  target_include_directories(platform_${layer} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(platform_${layer} PUBLIC ${L_DEPS} Threads::Threads PRIVATE ${L_PRIVATE_DEPS})
endfunction()

function(object_module target)
  cmake_parse_arguments(L "" "" "EXCLUDE;DEPS;PRIVATE_DEPS" ${ARGN})
  _module_sources(srcs)
  foreach(name IN LISTS L_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endforeach()
  add_library(${target} OBJECT ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
endfunction()

# The test suites a test source defines (TEST, TEST_F and TEST_P), in `out`.
function(_test_suites file out)
  file(STRINGS ${file} lines REGEX "^(TEST|TEST_F|TEST_P)\\([A-Za-z0-9_]+,")
  set(suites "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^TEST(_F|_P)?\\(([A-Za-z0-9_]+),.*" "\\2" suite "${line}")
    list(APPEND suites ${suite})
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(${out} ${suites} PARENT_SCOPE)
endfunction()

function(module_test target)
  cmake_parse_arguments(L "" "" "LIBS;LABELS;CONCURRENCY" ${ARGN})
  _module_sources(srcs)
  set(concurrency_suites "")
  foreach(name IN LISTS L_CONCURRENCY)
    set(file ${CMAKE_CURRENT_SOURCE_DIR}/${name})
    if(NOT file IN_LIST srcs)
      message(FATAL_ERROR "${target}: CONCURRENCY names ${name}, which is not a source of this folder")
    endif()
    _test_suites(${file} suites)
    list(APPEND concurrency_suites ${suites})
  endforeach()
  if(VETRIX_SANITIZE MATCHES "thread")
    if(NOT L_CONCURRENCY)
      return()
    endif()
    # The listed files and the fixtures: every file that defines no test.
    set(kept "")
    foreach(file IN LISTS srcs)
      get_filename_component(name ${file} NAME)
      _test_suites(${file} suites)
      if(name IN_LIST L_CONCURRENCY OR NOT suites)
        list(APPEND kept ${file})
      endif()
    endforeach()
    set(srcs ${kept})
  endif()
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${L_LIBS} test_support GTest::gtest GTest::gmock)
  add_dependencies(${target} stage_resources)
  if(TARGET trelmo_seed_store)
    add_dependencies(${target} trelmo_seed_store)
  endif()
  # The first folder under tests/ (platform, framework, app) is the label and names an
  # aggregate target, so that one area can be built and run on its own.
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX MATCH "^[^/]+" area "${rel}")
  # One ctest test per test suite (`Suite`, run as --gtest_filter=Suite.*), found by listing the
  # built program's tests after each link: most of a short test's time under the sanitizers is
  # the start of the program, so a process per suite rather than per test.  The program's own
  # test main resets the process-wide objects between its tests.  Suites of the CONCURRENCY
  # files also carry the label `concurrency`.
  set(labels ${area} ${L_LABELS})
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  string(REPLACE ";" "|" label_list "${labels}")
  string(REPLACE ";" "|" suite_list "${concurrency_suites}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${target}> -D OUTPUT=${suites_file}
            -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR} "-D LABELS=${label_list}"
            "-D CONCURRENCY_SUITES=${suite_list}" -P ${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake
    BYPRODUCTS ${suites_file}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${suites_file}\")\n"
    "  include(\"${suites_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  if(L_CONCURRENCY)
    if(NOT TARGET concurrency_tests)
      add_custom_target(concurrency_tests)
    endif()
    add_dependencies(concurrency_tests ${target})
  endif()
  if(NOT TARGET ${area}_tests)
    add_custom_target(${area}_tests)
  endif()
  add_dependencies(${area}_tests ${target})
endfunction()

function(module_benchmark target)
  cmake_parse_arguments(L "" "" "LIBS;LABELS" ${ARGN})
  _module_sources(srcs)
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${L_LIBS} benchmark::benchmark benchmark::benchmark_main)
  if(VETRIX_TESTS)
    add_dependencies(${target} stage_resources)
    add_test(NAME ${target}.smoke COMMAND ${target} --benchmark_min_time=0.001)
    set_tests_properties(${target}.smoke PROPERTIES LABELS benchmark TIMEOUT 300 ENVIRONMENT "VETRIX_TEST=1")
  endif()
endfunction()
