# The command line, and a plug-in that cannot be loaded or misbehaves.
# FAKE_PLUGIN is a plug-in that breaks the host's checks (fake_plugin.c),
# PARTIAL_PLUGIN one that lacks VornStop and VornHandleRavelDisruption.
include(${CMAKE_CURRENT_LIST_DIR}/tool.cmake)

set(see " (see tskelvar-host --help)\n")

# expect_refusal(<name> <expected stderr> <arguments>...): status 2, nothing
# on standard output.
function(expect_refusal name stderr)
  run_tool(refusal ARGS ${ARGN})
  expect_same("${name}: standard error" "${refusal_ERR}" "${stderr}")
  expect_same("${name}: standard output" "${refusal_OUT}" "")
  expect_status("${name}" "${refusal_STATUS}" 2)
endfunction()

# --help lists every command and succeeds.
run_tool(help ARGS --help)
expect_status("--help" "${help_STATUS}" 0)
foreach(command "[--plugin PATH] [--expect OUT]\n" "[--plugin PATH] run [--expect OUT] FILE...\n"
                "steps " "json [--depth N] FILE|- "
                "json --explain [--format F] [--depth N] FILE|-...\n"
                "--help " "--version ")
  string(FIND "${help_OUT}" "\n  tskelvar-host ${command}" found)
  if(found EQUAL -1)
    message(SEND_ERROR "--help does not list \"${command}\":\n${help_OUT}")
  endif()
endforeach()

# --help says what json's print-out is: the writer's form of the tree read,
# with what it keeps and drops.
foreach(words "the plug-in's JSON writer's form of the tree" "sees U+FFFD"
              "six\nsignificant ones (4.94066e-324")
  string(FIND "${help_OUT}" "${words}" found)
  if(found EQUAL -1)
    message(SEND_ERROR "--help does not say \"${words}\"")
  endif()
endforeach()

# --version: the project's version.
run_tool(version ARGS --version)
expect_same("--version" "${version_OUT}" "tskelvar-host ${VERSION}\n")
expect_status("--version" "${version_STATUS}" 0)
# Like every command, they refuse what they do not take.
expect_refusal("--version with more" "tskelvar-host: --version takes no other argument${see}"
               --version extra)
expect_refusal("--help with more" "tskelvar-host: --help takes no other argument${see}"
               run --help)
expect_refusal("steps with more" "tskelvar-host: steps takes no file${see}" steps extra)

# steps lists every step that the sessions use, and each field with its kind
# and default, nested fields by their dotted names.
run_tool(steps ARGS steps)
expect_status("steps" "${steps_STATUS}" 0)
file(GLOB sessions "${SOURCE}/sessions/*.jsonl")
foreach(session IN LISTS sessions)
  file(STRINGS "${session}" lines REGEX "\"step\": \"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".*\"step\": \"([^\"]+)\".*" "\\1" step "${line}")
    if(NOT steps_OUT MATCHES "\n${step}(  \\(no fields\\))?\n")
      message(SEND_ERROR "steps does not list ${step}")
    endif()
  endforeach()
endforeach()
foreach(block [[

VornGetWorkingDir
  bufsize  whole number, 0 to 1048576; default 260
  buffer   true or false; default true
]] [[
  policy.BeaconConfig                   object or null; default null
  policy.BeaconConfig.SendLogs          true or false; must be given
]] [[

VornStart  (no fields)
]])
  string(FIND "${steps_OUT}" "${block}" found)
  if(found EQUAL -1)
    message(SEND_ERROR "steps does not show:\n${block}\nIt shows:\n${steps_OUT}")
  endif()
endforeach()

# --expect: a stored transcript that differs in one line and lacks the last
# one gives a unified diff and status 1; a stored transcript that cannot be
# read is refused before anything runs.
file(READ "${SOURCE}/sessions/lifecycle.out" stored)
string(REPLACE "\nVornUninit -> 1\n" "\nVornUninit -> 0\n" stored "${stored}")
string(REGEX REPLACE "VornSwgPidUpdate -> 0\n$" "" stored "${stored}")
file(WRITE "${WORK}/stored.out" "${stored}")
file(COPY "${SOURCE}/sessions/lifecycle.jsonl" DESTINATION "${WORK}")
run_tool(differs IN "${WORK}" ARGS run --expect stored.out lifecycle.jsonl)
expect_same("--expect, differing: diff" "${differs_OUT}" [[
--- stored.out
+++ this run
@@ -33,4 +33,5 @@
 VornSwgPidUpdate -> 0
 core.Uninit
 VornUninit -> 5
-VornUninit -> 0
+VornUninit -> 1
+VornSwgPidUpdate -> 0
]])
expect_same("--expect, differing: standard error" "${differs_ERR}" "")
expect_status("--expect, differing" "${differs_STATUS}" 1)
expect_refusal("--expect, absent" "tskelvar-host: cannot open absent.out: No such file or directory\n"
               run --expect absent.out sessions/lifecycle.jsonl)

expect_refusal("unknown command" "tskelvar-host: unknown command \"frobnicate\"${see}" frobnicate)
expect_refusal("unknown option" "tskelvar-host: unknown option \"--verbose\"${see}" --verbose)
expect_refusal("unknown run option" "tskelvar-host: unknown option \"-x\"${see}"
               run -x sessions/lifecycle.jsonl)
expect_refusal("--depth outside json" "tskelvar-host: unknown option \"--depth\"${see}"
               run --depth 3 sessions/lifecycle.jsonl)
expect_refusal("--plugin for json"
               "tskelvar-host: json does not load the plug-in: --plugin does not apply${see}"
               --plugin x json -)
expect_refusal("--expect for json"
               "tskelvar-host: json runs no session: --expect does not apply${see}"
               --expect x.out json -)
expect_refusal("--plugin for steps"
               "tskelvar-host: steps does not load the plug-in: --plugin does not apply${see}"
               --plugin x steps)
expect_refusal("steps with a file" "tskelvar-host: steps takes no file${see}" steps x.jsonl)
expect_refusal("--explain outside json" "tskelvar-host: unknown option \"--explain\"${see}"
               run --explain sessions/lifecycle.jsonl)
expect_refusal("--expect without a file"
               "tskelvar-host: --expect needs the file of the expected transcript${see}" run --expect)
expect_refusal("--plugin without a path" "tskelvar-host: --plugin needs a path${see}" run --plugin)
expect_refusal("run without files"
               "tskelvar-host: run needs at least one scenario file (or - for standard input)${see}"
               run)
expect_refusal("missing scenario"
               "tskelvar-host: cannot open sessions/absent.jsonl: No such file or directory\n"
               run sessions/lifecycle.jsonl sessions/absent.jsonl)

# A library that is not there: named, with the system's reason.
run_tool(absent ARGS --plugin no/such/plugin.so run sessions/lifecycle.jsonl)
expect_status("absent plug-in" "${absent_STATUS}" 2)
expect_same("absent plug-in: standard output" "${absent_OUT}" "")
if(NOT absent_ERR MATCHES "^tskelvar-host: cannot load the plug-in no/such/plugin\\.so: .+\n$")
  message(SEND_ERROR "absent plug-in: unexpected message: ${absent_ERR}")
endif()

# A library without two of the ten exports: both are named.
expect_refusal("missing exports"
               "tskelvar-host: the plug-in ${PARTIAL_PLUGIN} does not export VornStop, VornHandleRavelDisruption\n"
               --plugin "${PARTIAL_PLUGIN}" run sessions/lifecycle.jsonl)

# A plug-in that hands the host a foreign context and a null text: both are
# reported in the transcript, the run goes on to its last step, status 1.
file(WRITE "${WORK}/misbehaving.jsonl" [[
{"step": "VornInit"}
{"step": "VornStart"}
{"step": "VornUninit"}
]])
run_tool(fake IN "${WORK}" ARGS --plugin "${FAKE_PLUGIN}" run misbehaving.jsonl)
expect_same("misbehaving plug-in: transcript" "${fake_OUT}" [[
VornInit -> 0
host.protectionStateChanged {}
error: host.protectionStateChanged received a foreign context
error: host.upgradeDetailsChanged received a null text
VornStart -> 0
VornUninit -> 0
]])
expect_same("misbehaving plug-in: standard error" "${fake_ERR}" "")
expect_status("misbehaving plug-in" "${fake_STATUS}" 1)
# A stored transcript with the same error lines still matches, and the
# status still says that a check failed.
file(WRITE "${WORK}/misbehaving.out" "${fake_OUT}")
run_tool(fake IN "${WORK}" ARGS --plugin "${FAKE_PLUGIN}" run --expect misbehaving.out misbehaving.jsonl)
expect_same("misbehaving plug-in, --expect: diff" "${fake_OUT}" "")
expect_same("misbehaving plug-in, --expect: standard error" "${fake_ERR}"
            "tskelvar-host: the transcript matches misbehaving.out, but a check failed: see its \"error:\" lines\n")
expect_status("misbehaving plug-in, --expect" "${fake_STATUS}" 1)
