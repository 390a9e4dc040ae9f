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
# module_test(<target> [LIBS ...] [LABELS ...])
#   A GoogleTest executable from the calling folder's .cpp files, discovered by ctest.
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

function(module_test target)
  cmake_parse_arguments(L "" "" "LIBS;LABELS" ${ARGN})
  _module_sources(srcs)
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
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS
    PROPERTIES ENVIRONMENT "VETRIX_TEST=1" LABELS "${area}" TIMEOUT 300)
  if(L_LABELS)
    # Discovery takes one value a property; further labels go on once ctest knows the tests.
    set(labels ${area} ${L_LABELS})
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${labels_file} "set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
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
