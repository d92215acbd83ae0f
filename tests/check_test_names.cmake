# Checks that every test docs/testing.md cites exists, so that the document
# never names a test that is gone or was renamed. Run as
#   cmake -DDOC=<docs/testing.md> -DBUILD_DIR=<build folder> -DBIN_DIR=<its bin/>
#         -DFUZZ_LIST=<fuzz/CMakeLists.txt> -P tests/check_test_names.cmake
#
# The last cell of each row of every table in DOC lists tests, each name in
# backticks, read in order:
#   - a CTest test of this build (`ctest -N`): `plugin_test`, `scenario.text`;
#   - `Suite.Name` or `Suite.*`: a GoogleTest case, or at least one case of
#     the suite, of the last CTest test named before it, which is an
#     executable of BIN_DIR (`--gtest_list_tests`);
#   - `NAME_fuzzer`: a libFuzzer target of FUZZ_LIST.
# Text in parentheses is a comment and is not read. Any other name fails.
cmake_minimum_required(VERSION 3.25)

foreach(variable DOC BUILD_DIR BIN_DIR FUZZ_LIST)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${BUILD_DIR}" -N
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed in ${BUILD_DIR}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" entries "${listing}")
set(ctest_names "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${entry}")
  list(APPEND ctest_names "${name}")
endforeach()

file(READ "${FUZZ_LIST}" fuzz_list)

# The cases of GoogleTest executable `exe` as Suite.Name, into `result`; a
# parameterised suite or case is listed under its own name as well
# ("Memory/OutOfMemorySweep." gives OutOfMemorySweep, "Exports/ComesBack_Short"
# gives Exports).
function(cases_of exe result)
  execute_process(COMMAND "${BIN_DIR}/${exe}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(${result} "" PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(cases "")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)\\.$")
      string(REPLACE "/" ";" suites "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ /]+)")
      foreach(suite IN LISTS suites)
        list(APPEND cases "${suite}.${CMAKE_MATCH_1}")
      endforeach()
    endif()
  endforeach()
  set(${result} "${cases}" PARENT_SCOPE)
endfunction()

file(STRINGS "${DOC}" rows REGEX "^\\|.*\\|$")
set(problems "")
set(checked 0)
foreach(row IN LISTS rows)
  if(row MATCHES "^\\|[- |]*\\|$")
    continue()  # a table's rule
  endif()
  string(REGEX REPLACE "^.*\\|([^|]*)\\|$" "\\1" cell "${row}")
  string(REGEX REPLACE "\\([^()]*\\)" "" cell "${cell}")
  string(REGEX MATCHALL "`[^`]+`" names "${cell}")
  set(exe "")
  set(cases "")
  foreach(quoted IN LISTS names)
    string(REGEX REPLACE "^`(.*)`$" "\\1" name "${quoted}")
    math(EXPR checked "${checked} + 1")
    if(name IN_LIST ctest_names)
      set(exe "${name}")
      set(cases "")
      if(EXISTS "${BIN_DIR}/${name}")
        cases_of("${name}" cases)
      endif()
    elseif(name MATCHES "^[A-Za-z0-9_]+_fuzzer$")
      set(exe "")
      if(NOT fuzz_list MATCHES "tskelvar_fuzzer\\(${name} ")
        list(APPEND problems "`${name}` is no fuzz target")
      endif()
    elseif(name MATCHES "^([A-Za-z0-9_]+)\\.([A-Za-z0-9_]+|\\*)$")
      set(suite "${CMAKE_MATCH_1}")
      set(case "${CMAKE_MATCH_2}")
      if(exe STREQUAL "")
        list(APPEND problems "`${name}` follows no test executable")
      elseif(case STREQUAL "*")
        set(in_suite "${cases}")
        list(FILTER in_suite INCLUDE REGEX "^${suite}\\.")
        if(NOT in_suite)
          list(APPEND problems "`${exe}` has no case of the suite ${suite}")
        endif()
      elseif(NOT name IN_LIST cases)
        list(APPEND problems "`${exe}` has no case `${name}`")
      endif()
    else()
      set(exe "")
      list(APPEND problems "`${name}` is no test of this build")
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${DOC} cites tests that do not exist:\n${text}")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "${DOC} cites no test: its tables were not read")
endif()
message(STATUS "${checked} test names in ${DOC}, every one a test of this build")
