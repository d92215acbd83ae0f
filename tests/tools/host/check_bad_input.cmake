# Bad scenario input, end to end: the whole input is read before anything
# runs, so a mistake anywhere prints "FILE:LINE:COLUMN: what is wrong" (or
# "tskelvar-host: ..." for an input that cannot be read) on standard error,
# runs no step at all and exits with status 2. Every kind of bad line, with
# its place, is in scenario_reader_test.cpp; these are the cases that need
# the program.
include(${CMAKE_CURRENT_LIST_DIR}/tool.cmake)

# bad_run(<name> <standard error> [STDIN <file>] <arguments>...)
function(bad_run name stderr)
  cmake_parse_arguments(ARG "" "STDIN" "" ${ARGN})
  run_tool(bad IN "${WORK}" STDIN "${ARG_STDIN}" ARGS ${ARG_UNPARSED_ARGUMENTS})
  expect_same("${name}: standard error" "${bad_ERR}" "${stderr}")
  expect_same("${name}: transcript" "${bad_OUT}" "")
  expect_status("${name}" "${bad_STATUS}" 2)
endfunction()

# An unknown step on line 3: lines 1 and 2 do not run either.
file(WRITE "${WORK}/third.jsonl" [[
{"step": "VornInit"}
{"step": "VornStart"}
{"step": "VornRestart"}
]])
bad_run("unknown step on line 3" "third.jsonl:3:10: unknown step \"VornRestart\"\n" run third.jsonl)

# Several files are one session: a mistake in the second stops the first too.
file(WRITE "${WORK}/first.jsonl" "{\"step\": \"VornSwgPidUpdate\"}\n")
file(WRITE "${WORK}/second.jsonl" "\n{\"step\": \"VornSwgPidUpdate\", \"pdi\": null}\n")
bad_run("second file" "second.jsonl:2:30: VornSwgPidUpdate: unknown field \"pdi\"\n"
        run first.jsonl second.jsonl first.jsonl)

# Two steps on one line, a key given twice, a byte-order mark (as some
# editors write on Windows), through standard input.
file(WRITE "${WORK}/two.jsonl" "{\"step\": \"VornInit\"}{\"step\": \"VornStart\"}\n")
bad_run("two objects on one line" "standard input:1:21: text after the object: one step per line\n"
        run - STDIN "${WORK}/two.jsonl")
file(WRITE "${WORK}/twice.jsonl" "{\"step\": \"VornSwgPidUpdate\", \"pid\": \"1\", \"pid\": \"2\"}\n")
bad_run("repeated key" "twice.jsonl:1:42: \"pid\" is given twice in one object\n" run twice.jsonl)
string(ASCII 239 187 191 bom)
file(WRITE "${WORK}/bom.jsonl" "${bom}{\"step\": \"VornInit\"}\n")
bad_run("byte-order mark"
        "bom.jsonl:1:1: a UTF-8 byte-order mark: save the scenario as UTF-8 without one\n"
        run bom.jsonl)

# A buffer the stand-in host will not allocate is refused before the run.
file(WRITE "${WORK}/huge.jsonl" "{\"step\": \"VornInit\"}\n{\"step\": \"VornGetWorkingDir\", \"bufsize\": 4294967295}\n")
bad_run("huge bufsize"
        "huge.jsonl:2:42: VornGetWorkingDir: \"bufsize\" is out of range (0 to 1048576): the stand-in host allocates a buffer of that size\n"
        run huge.jsonl)

# Inputs without a step, and inputs that cannot be read: each with the
# system's reason.
file(WRITE "${WORK}/empty.jsonl" "")
bad_run("empty file" "empty.jsonl: the input is empty; a scenario holds at least one step\n"
        run empty.jsonl)
file(WRITE "${WORK}/comments.jsonl" "# nothing here yet\n\n")
bad_run("only comments"
        "comments.jsonl: no step, only blank lines and comments; a scenario holds at least one step\n"
        run first.jsonl comments.jsonl)
bad_run("empty standard input"
        "standard input: the input is empty; a scenario holds at least one step\n"
        run - STDIN "${WORK}/empty.jsonl")
bad_run("a directory" "tskelvar-host: cannot read .: Is a directory\n" run first.jsonl .)
bad_run("an absent file" "tskelvar-host: cannot open absent.jsonl: No such file or directory\n"
        run first.jsonl absent.jsonl)
# A file that opens but fails to read: on Linux, a process's own memory at
# offset 0 answers EIO, even to root, for whom no file mode forbids reading.
if(NOT EMULATOR AND CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux" AND EXISTS /proc/self/mem)
  bad_run("a read that fails" "tskelvar-host: cannot read /proc/self/mem: Input/output error\n"
          run first.jsonl /proc/self/mem)
endif()
