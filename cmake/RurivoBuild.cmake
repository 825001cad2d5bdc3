# Shared build rules: warnings, text tables and test registration.
include_guard(GLOBAL)

# The Windows build's own preparations (OpenSSL, resources); nothing on Linux.
include(RurivoWindows)

set(RURIVO_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations -Werror)

# GCC 12's optimiser reports out-of-bounds copies inside libstdc++'s own
# string and vector code that cannot happen (GCC bugs 105329, 105651). They
# stay warnings in optimised builds; the debug and sanitizer builds, where
# the tests run, keep every warning an error.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND RURIVO_WARNINGS
    $<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict -Wno-error=array-bounds -Wno-error=stringop-overflow>)
endif()

# Applies the project's warnings to a target of our own (never to imported code).
function(rurivo_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${RURIVO_WARNINGS}>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wpedantic -Werror>)
endfunction()

# The system's Korean texts are CP949 bytes. They live in a few text-table
# sources, written in UTF-8 and compiled into CP949 strings. GCC converts them
# itself; clang (used for the fuzz build) cannot, so the source is converted
# with iconv first and its bytes pass through unchanged. Either way a character
# that CP949 cannot hold stops the build.
function(rurivo_text_table target source)
  get_filename_component(abs_source ${source} ABSOLUTE)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_sources(${target} PRIVATE ${abs_source})
    set_source_files_properties(${abs_source} TARGET_DIRECTORY ${target} PROPERTIES
      COMPILE_OPTIONS "-finput-charset=UTF-8;-fexec-charset=CP949")
  else()
    get_filename_component(name ${source} NAME)
    set(converted ${CMAKE_CURRENT_BINARY_DIR}/cp949/${name})
    add_custom_command(OUTPUT ${converted}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/cp949
      COMMAND iconv -f UTF-8 -t CP949 ${abs_source} -o ${converted}
      DEPENDS ${abs_source}
      COMMENT "Converting text table ${name} to CP949")
    target_sources(${target} PRIVATE ${converted})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    set_source_files_properties(${converted} TARGET_DIRECTORY ${target} PROPERTIES
      COMPILE_OPTIONS "-Wno-invalid-source-encoding")
  endif()
endfunction()

# A GoogleTest executable registered with CTest, one CTest entry per test.
# Tests that start the project's programs find them with
# testing_support::ToolsDir() (tests/support).
function(rurivo_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  rurivo_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # Each property is a name and one value, so LABELS appears only when given.
  # (The tests find the tools and the sources through rurivo_test_support.)
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  # The ThreadSanitizer run builds the programs whose tests it selects by
  # this label (see rurivo_concurrency_tests_target).
  if("concurrency" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY RURIVO_CONCURRENCY_TESTS ${name})
  endif()
endfunction()

# `concurrency_tests` builds every test program labelled "concurrency" (and,
# through their dependencies, the tools they start). It is made once all
# directories are read, when every rurivo_gtest has recorded its program.
function(rurivo_concurrency_tests_target)
  get_property(programs GLOBAL PROPERTY RURIVO_CONCURRENCY_TESTS)
  if(NOT programs)
    return()
  endif()
  add_custom_target(concurrency_tests)
  add_dependencies(concurrency_tests ${programs})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL rurivo_concurrency_tests_target)

# A libFuzzer target (fuzz build only). Everything in that build is compiled
# with coverage, AddressSanitizer and UndefinedBehaviorSanitizer.
function(rurivo_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  rurivo_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY RURIVO_FUZZERS ${name})
endfunction()
