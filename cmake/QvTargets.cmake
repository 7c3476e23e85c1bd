# qv_library(NAME SOURCES... [DEPS ...]): one static library per folder.
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# qv_test(NAME SOURCES... [DEPS ...]): a GoogleTest program; every test case is
# its own ctest entry so that the suite runs in parallel.
function(qv_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # RESOURCE_LOCK keeps a program's cases from running beside each other where
  # they share outside state (the one Redis of the test servers).
  set(lock)
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${lock}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# qv_program_paths(TEST [DEFINE TARGET]...): DEFINE names the file of TARGET
# relative to TEST's folder (qv::testing::BesideProgram makes it absolute), so
# that no absolute path reaches the compile line and the compiler cache serves
# clones in other folders too.
function(qv_program_paths test)
  set(definitions)
  while(ARGN)
    list(POP_FRONT ARGN define target)
    list(APPEND definitions "${define}=\"$<PATH:RELATIVE_PATH,$<TARGET_FILE:${target}>,$<TARGET_FILE_DIR:${test}>>\"")
  endwhile()
  target_compile_definitions(${test} PRIVATE ${definitions})
endfunction()

# qv_bench(NAME SOURCES... [DEPS ...]): a Google Benchmark program (not run by ctest).
function(qv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
include(GoogleTest)

# qv_extension(NAME SOURCES... [DEPS ...]): a service library lib<NAME>.so that
# qvhost loads. It exports only the three entry points, so that each library
# keeps its own copy of everything it links (no symbol shared between services).
# The sources define qv::web::ExtensionStartup().
function(qv_extension name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(map ${PROJECT_SOURCE_DIR}/platform/web/extension.map)
  add_library(${name} SHARED ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/platform/web/ExtensionEntry.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qv_platform_web)
  target_link_options(${name} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map})
endfunction()
