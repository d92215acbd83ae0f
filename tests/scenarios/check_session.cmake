# One session through tskelvar-host: its transcript must equal EXPECTED (a
# file) byte for byte, with nothing on standard error and exit status 0.
# ARGS holds the tool's arguments joined by "|"; STDIN, if set, is fed to it.
include(${CMAKE_CURRENT_LIST_DIR}/tool.cmake)

string(REPLACE "|" ";" arguments "${ARGS}")
run_tool(session STDIN "${STDIN}" ARGS ${arguments})
file(READ "${EXPECTED}" expected)
expect_same("transcript" "${session_OUT}" "${expected}")
expect_same("standard error" "${session_ERR}" "")
expect_status("session" "${session_STATUS}" 0)
