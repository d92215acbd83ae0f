# Helpers for the end-to-end scripts (run with cmake -P): run tskelvar-host,
# through ${EMULATOR} when one is set, and compare what it wrote byte for byte.
#
# The scripts get: TOOL (the program), EMULATOR (the cross-compiling emulator,
# its list items joined by "|"), SOURCE (tests/scenarios, where the sessions
# are and the tool runs) and WORK (a scratch folder of their own).
#
# One value of a transcript depends on the clock: "last_policy_sync_time" is
# the time of the latest policy, in seconds since 1970. Every non-zero value of
# it must lie between the moments before and after the run; it is then
# replaced by SYNC_TIME, which is what the expected transcripts hold. A zero
# (no policy yet) is compared as it stands.

cmake_minimum_required(VERSION 3.25)  # the project's policies, also under cmake -P

foreach(required TOOL SOURCE WORK)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "${required} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(MAKE_DIRECTORY "${WORK}")

# Replaces every non-zero sync time in the variable `var` by SYNC_TIME; with
# FROM and TO, each must lie in [FROM, TO].
function(normalise_sync_time var)
  cmake_parse_arguments(ARG "" "FROM;TO" "" ${ARGN})
  set(text "${${var}}")
  set(pattern "\"last_policy_sync_time\": [1-9][0-9]*")
  if(DEFINED ARG_FROM)
    string(REGEX MATCHALL "${pattern}" times "${text}")
    foreach(time IN LISTS times)
      string(REGEX REPLACE ".*: " "" seconds "${time}")
      if(seconds LESS ARG_FROM OR seconds GREATER ARG_TO)
        message(SEND_ERROR "last_policy_sync_time ${seconds} is not the time of the run "
                           "(${ARG_FROM} to ${ARG_TO})")
      endif()
    endforeach()
  endif()
  string(REGEX REPLACE "${pattern}" "\"last_policy_sync_time\": SYNC_TIME" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# run_tool(<prefix> [IN <dir>] [STDIN <file>] ARGS <arguments>...)
# Runs the tool in <dir> (default SOURCE) and sets <prefix>_OUT, <prefix>_ERR
# (exactly as written, sync times normalised in _OUT) and <prefix>_STATUS.
function(run_tool prefix)
  cmake_parse_arguments(ARG "" "IN;STDIN" "ARGS" ${ARGN})
  if(NOT ARG_IN)
    set(ARG_IN "${SOURCE}")
  endif()
  set(input)
  if(ARG_STDIN)
    set(input INPUT_FILE "${ARG_STDIN}")
  endif()
  set(out "${WORK}/${prefix}.stdout")
  set(err "${WORK}/${prefix}.stderr")
  string(TIMESTAMP before "%s" UTC)
  execute_process(COMMAND ${emulator} "${TOOL}" ${ARG_ARGS}
                  WORKING_DIRECTORY "${ARG_IN}" ${input}
                  OUTPUT_FILE "${out}" ERROR_FILE "${err}" RESULT_VARIABLE status)
  string(TIMESTAMP after "%s" UTC)
  file(READ "${out}" stdout)
  file(READ "${err}" stderr)
  normalise_sync_time(stdout FROM ${before} TO ${after})
  set(${prefix}_OUT "${stdout}" PARENT_SCOPE)
  set(${prefix}_ERR "${stderr}" PARENT_SCOPE)
  set(${prefix}_STATUS "${status}" PARENT_SCOPE)
endfunction()

# Reports an error unless `actual` equals `expected` byte for byte; the
# difference is shown, and both texts are kept in WORK under `name`.
function(expect_same name actual expected)
  if("${actual}" STREQUAL "${expected}")
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${name}" file)
  file(WRITE "${WORK}/${file}.actual" "${actual}")
  file(WRITE "${WORK}/${file}.expected" "${expected}")
  find_program(DIFF diff)
  set(shown "")
  if(DIFF)
    execute_process(COMMAND "${DIFF}" -u "${file}.expected" "${file}.actual"
                    WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE shown)
  endif()
  message(SEND_ERROR "${name} differs (expected, then actual, in ${WORK}/${file}.*):\n${shown}")
endfunction()

function(expect_status name actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${name}: exit status ${actual}, expected ${expected}")
  endif()
endfunction()
