# Runs the example host HOST on the plug-in PLUGIN from the empty folder WORK,
# through EMULATOR ("|"-joined, may be empty), and checks what it printed.
# VERSION is the version the header must name.
#
# Without SESSION the stand-in core plays nothing: every export answers 0 and
# the protection report arrives with the web gateway enabled. With SESSION
# ("default" or a scenario file, handed to the stand-in core as its setting
# TSKELVAR_STANDIN_SESSION; PLAYED=ON alone when the session lies beside the
# core already), each of the four host functions must have been called, and
# RESULTS ("|"-joined
# "EXPORT -> CODE" lines, all 0 when not given) must be what the exports
# answered, STATUS the exit status. Either way the working directory is the
# one VornInit gave.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(setting "")
if(SESSION)
  set(setting ${CMAKE_COMMAND} -E env "TSKELVAR_STANDIN_SESSION=${SESSION}")
  set(PLAYED ON)
endif()
execute_process(COMMAND ${setting} ${emulator} "${HOST}" "${PLUGIN}"
                WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REPLACE "\r\n" "\n" out "${out}")
message(STATUS "example host on ${PLUGIN}:\n${out}${err}")
if(NOT DEFINED STATUS)
  set(STATUS 0)
endif()
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "the example host exited with ${status}, not ${STATUS}")
endif()
if(NOT RESULTS)
  set(RESULTS "VornInit -> 0|VornStart -> 0|VornVpnStateChanged -> 0|VornSwgRunStateChanged -> 0|VornStop -> 0|VornUninit -> 0")
endif()
string(REPLACE "|" ";" expected "${RESULTS}")
list(TRANSFORM expected APPEND "\n")
list(PREPEND expected "built with tskelvar.h ${VERSION}\n")
list(APPEND expected "working directory: \"example-host/work\"\n")
if(PLAYED)
  list(APPEND expected "\nprotectionStateChanged: { " "\nchangeDnsRedirection: { "
       "\nupgradeDetailsChanged: { " "\nswgConfigChanged orgId: ")
else()
  list(APPEND expected "\nprotectionStateChanged: { \"version\": 1, ")
endif()
foreach(text IN LISTS expected)
  string(FIND "${out}" "${text}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the example host did not print: ${text}")
  endif()
endforeach()
if(NOT PLAYED AND NOT out MATCHES "\nprotectionStateChanged: {[^\n]* \"swg\": { \"enabled\": true, ")
  message(FATAL_ERROR "the protection report does not show the web gateway enabled")
endif()
