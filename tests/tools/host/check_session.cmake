# One session through tskelvar-host: its transcript must equal EXPECTED (a
# file) byte for byte, with nothing on standard error and exit status 0; and
# `run --expect EXPECTED` must find the same, printing nothing. ARGS holds the
# tool's arguments joined by "|"; STDIN, if set, is fed to it.
include(${CMAKE_CURRENT_LIST_DIR}/tool.cmake)

string(REPLACE "|" ";" arguments "${ARGS}")
run_tool(session STDIN "${STDIN}" ARGS ${arguments})
file(READ "${EXPECTED}" expected)
normalise_sync_time(expected)
expect_same("transcript" "${session_OUT}" "${expected}")
expect_same("standard error" "${session_ERR}" "")
expect_status("session" "${session_STATUS}" 0)

# --expect goes before the files; without a command it is the default
# session's. The path is relative: the tool runs in SOURCE, maybe under Wine.
file(RELATIVE_PATH stored "${SOURCE}" "${EXPECTED}")
if(arguments)
  list(INSERT arguments 1 --expect "${stored}")
else()
  set(arguments --expect "${stored}")
endif()
run_tool(expect STDIN "${STDIN}" ARGS ${arguments})
expect_same("--expect: standard output" "${expect_OUT}" "")
expect_same("--expect: standard error" "${expect_ERR}" "")
expect_status("--expect" "${expect_STATUS}" 0)
