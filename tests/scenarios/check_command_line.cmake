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
foreach(command "tskelvar-host \\[--plugin PATH\\]  " "tskelvar-host \\[--plugin PATH\\] run FILE\\.\\.\\."
                "tskelvar-host json \\[--depth N\\] FILE\\|-" "tskelvar-host --help")
  if(NOT help_OUT MATCHES "\n  ${command}")
    message(SEND_ERROR "--help does not list \"${command}\":\n${help_OUT}")
  endif()
endforeach()

expect_refusal("unknown command" "tskelvar-host: unknown command \"frobnicate\"${see}" frobnicate)
expect_refusal("unknown option" "tskelvar-host: unknown option \"--verbose\"${see}" --verbose)
expect_refusal("unknown run option" "tskelvar-host: unknown option \"-x\"${see}"
               run -x sessions/lifecycle.jsonl)
expect_refusal("--depth outside json" "tskelvar-host: unknown option \"--depth\"${see}"
               run --depth 3 sessions/lifecycle.jsonl)
expect_refusal("--plugin for json"
               "tskelvar-host: json does not load the plug-in: --plugin does not apply${see}"
               --plugin x json -)
expect_refusal("--plugin without a path" "tskelvar-host: --plugin needs a path${see}" run --plugin)
expect_refusal("run without files"
               "tskelvar-host: run needs at least one scenario file (or - for standard input)${see}"
               run)
expect_refusal("missing scenario" "tskelvar-host: cannot open sessions/absent.jsonl\n"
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
