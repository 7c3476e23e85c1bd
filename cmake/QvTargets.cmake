# qv_library(NAME SOURCES... [DEPS ...]): one static library per folder, its code held to no warnings.
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QV_PRODUCTION_OPTIONS})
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

# The code that runs only when a library loads (static initialisers) kept
# together: scattered through the code, each touched page brings its
# neighbours into the host's memory.
set(QV_STARTUP_CODE_APART -Wl,-z,keep-text-section-prefix)

# qv_extension(NAME SOURCES... [DEPS ...] [PLATFORM SHARED...]): a service
# library lib<NAME>.so that qvhost loads. It exports only the three entry
# points: what it links statically (its own service code and the web, SOAP
# and REST layers, whose registries and pools are each library's own) stays
# its own copy. PLATFORM names the shared platform libraries
# (qv_platform_library) that it links instead of its own copies of their
# code, first, so that nothing of theirs is copied in again. The sources
# define qv::web::ExtensionStartup().
function(qv_extension name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PLATFORM" ${ARGN})
  set(map ${PROJECT_SOURCE_DIR}/platform/web/extension.map)
  add_library(${name} SHARED ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/platform/web/ExtensionEntry.cpp)
  target_compile_options(${name} PRIVATE ${QV_PRODUCTION_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_PLATFORM} ${ARG_DEPS} qv_platform_web)
  target_link_options(${name} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined ${QV_STARTUP_CODE_APART})
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map})
  if(ARG_PLATFORM)
    set_target_properties(${name} PROPERTIES QV_SHARED_PLATFORM ON)
  endif()
endfunction()

# qv_platform_library(NAME LIBS ... [PLATFORM SHARED...]): a shared library
# lib<NAME>.so made of every object of the static libraries LIBS, linked by
# the service libraries in place of their own copies, so that a host serving
# several services maps the platform's code once. PLATFORM: the shared
# platform libraries below it, linked first. Its own calls bind inside it.
function(qv_platform_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;PLATFORM" ${ARGN})
  set(objects)
  foreach(lib IN LISTS ARG_LIBS)
    list(APPEND objects $<TARGET_OBJECTS:${lib}>)
  endforeach()
  add_library(${name} SHARED ${objects})
  # The libraries themselves bring their outside dependencies; their objects
  # are all in already, so the linker takes none of them again.
  target_link_libraries(${name} PRIVATE ${ARG_PLATFORM} ${ARG_LIBS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,-Bsymbolic-functions ${QV_STARTUP_CODE_APART})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX QV_SHARED_PLATFORM ON)
endfunction()

# What a library links as a whole where it is linked statically (its objects
# register themselves when they load); a target on the shared platform has
# them in the platform library already.
function(qv_whole_archive_unless_shared out lib)
  set(${out} "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:QV_SHARED_PLATFORM>>>:$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>>"
      PARENT_SCOPE)
endfunction()
