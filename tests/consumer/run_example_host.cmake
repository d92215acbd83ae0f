# Runs the example host HOST on the plug-in PLUGIN from the empty folder WORK,
# through EMULATOR ("|"-joined, may be empty), and checks that it ran the
# whole cycle: every export answered 0 and the protection report arrived with
# the web gateway enabled. VERSION is the version the header must name.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} "${HOST}" "${PLUGIN}"
                WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REPLACE "\r\n" "\n" out "${out}")
message(STATUS "example host on ${PLUGIN}:\n${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the example host exited with ${status}")
endif()
set(expected
    "built with tskelvar.h ${VERSION}\n"
    "VornInit -> 0\nVornStart -> 0\n"
    "VornSwgRunStateChanged -> 0\nVornStop -> 0\nVornUninit -> 0\n"
    "protectionStateChanged: { \"version\": 1, ")
foreach(text IN LISTS expected)
  string(FIND "${out}" "${text}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the example host did not print: ${text}")
  endif()
endforeach()
if(NOT out MATCHES "\nprotectionStateChanged: {[^\n]* \"swg\": { \"enabled\": true, ")
  message(FATAL_ERROR "the protection report does not show the web gateway enabled")
endif()
