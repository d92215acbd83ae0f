# Bad scenario input, one kind per row: the run stops before the bad step with
# "FILE:LINE: what is wrong" on standard error and exit status 2; the steps
# before it have run, and nothing after it runs.
include(${CMAKE_CURRENT_LIST_DIR}/tool.cmake)

# bad_input(<scenario> <message> [<transcript of the steps before>])
function(bad_input scenario message)
  set(transcript "${ARGV2}")
  file(WRITE "${WORK}/case.jsonl" "${scenario}\n")
  run_tool(bad IN "${WORK}" ARGS run case.jsonl)
  expect_same("${scenario}: standard error" "${bad_ERR}" "${message}\n")
  expect_same("${scenario}: transcript" "${bad_OUT}" "${transcript}")
  expect_status("${scenario}" "${bad_STATUS}" 2)
endfunction()

# Not a step at all.
bad_input([=[[1, 2]]=] "case.jsonl:1: not a JSON object")
bad_input([[{"step": "VornStart"]] "case.jsonl:1: not a JSON object")
bad_input([["VornStart"]] "case.jsonl:1: not a JSON object")
bad_input([[{"af": 2}]] [[case.jsonl:1: missing field "step"]])
bad_input([[{"step": 5}]] [[case.jsonl:1: "step" must be text]])
bad_input([[{"step": "VornRestart"}]] [[case.jsonl:1: unknown step "VornRestart"]])
bad_input([[{"step": "vornstart"}]] [[case.jsonl:1: unknown step "vornstart"]])

# Unknown and missing fields, also inside a policy.
bad_input([[{"step": "VornStart", "force": true}]] [[case.jsonl:1: VornStart: unknown field "force"]])
bad_input([[{"step": "ApplyPolicy", "policy": {"Name": "x"}}]]
          [[case.jsonl:1: ApplyPolicy: unknown field "policy.Name"]])
bad_input([[{"step": "DnsProtectionStateChanged", "af": 2}]]
          [[case.jsonl:1: DnsProtectionStateChanged: missing field "state"]])
bad_input([[{"step": "ApplyPolicy", "policy": {"BeaconConfig": {}}}]]
          [[case.jsonl:1: ApplyPolicy: missing field "policy.BeaconConfig.SendLogs"]])
bad_input([[{"step": "core.result", "code": 1}]] [[case.jsonl:1: core.result: missing field "operation"]])
bad_input([[{"step": "core.workingDirectory"}]]
          [[case.jsonl:1: core.workingDirectory: missing field "value"]])

# Fields of the wrong type.
bad_input([[{"step": "VornVpnStateChanged", "json": {}}]]
          [[case.jsonl:1: VornVpnStateChanged: "json" must be text]])
bad_input([[{"step": "VornInit", "binarydir": null}]] [[case.jsonl:1: VornInit: "binarydir" must be text]])
bad_input([[{"step": "EffectiveUserChanged", "user": 5}]]
          [[case.jsonl:1: EffectiveUserChanged: "user" must be text or null]])
bad_input([[{"step": "VornGetWorkingDir", "buffer": "yes"}]]
          [[case.jsonl:1: VornGetWorkingDir: "buffer" must be true or false]])
bad_input([[{"step": "IpProtectionStateChanged", "af": "2", "state": 1}]]
          [[case.jsonl:1: IpProtectionStateChanged: "af" must be a whole number]])
bad_input([[{"step": "IpProtectionStateChanged", "af": 2, "state": 2.5}]]
          [[case.jsonl:1: IpProtectionStateChanged: "state" must be a whole number]])
bad_input([[{"step": "ChangeDnsRedirection", "af": 2, "whitelist": "a.example"}]]
          [[case.jsonl:1: ChangeDnsRedirection: "whitelist" must be a list]])
bad_input([[{"step": "ChangeDnsRedirection", "af": 2, "resolvers": [null, 1]}]]
          [[case.jsonl:1: ChangeDnsRedirection: "resolvers" entry 2 must be text or null]])
bad_input([[{"step": "ChangeDnsRedirection", "af": 2, "pids": [true]}]]
          [[case.jsonl:1: ChangeDnsRedirection: "pids" entry 1 must be a whole number]])
bad_input([[{"step": "ApplyPolicy", "policy": "none"}]]
          [[case.jsonl:1: ApplyPolicy: "policy" must be an object or null]])
bad_input([[{"step": "ApplyPolicy", "policy": {"BeaconConfig": true}}]]
          [[case.jsonl:1: ApplyPolicy: "policy.BeaconConfig" must be an object or null]])

# Numbers out of the range of the parameter's type.
bad_input([[{"step": "VornSwgRunStateChanged", "rs": 2147483648}]]
          [[case.jsonl:1: VornSwgRunStateChanged: "rs" is out of range (-2147483648 to 2147483647)]])
bad_input([[{"step": "SwgConfigChanged", "o_rse": -2147483649}]]
          [[case.jsonl:1: SwgConfigChanged: "o_rse" is out of range (-2147483648 to 2147483647)]])
bad_input([[{"step": "VornGetWorkingDir", "bufsize": -1}]]
          [[case.jsonl:1: VornGetWorkingDir: "bufsize" is out of range (0 to 4294967295)]])
bad_input([[{"step": "UpgradeDetailsChanged", "manifestUrl": null, "downloadUrl": null, "upgradeCheckInterval": 4294967296}]]
          [[case.jsonl:1: UpgradeDetailsChanged: "upgradeCheckInterval" is out of range (0 to 4294967295)]])
bad_input([[{"step": "ChangeDnsRedirection", "af": 2, "pids": [1, 4294967296]}]]
          [[case.jsonl:1: ChangeDnsRedirection: "pids" entry 2 is out of range (0 to 4294967295)]])
bad_input([[{"step": "host.changeDnsRedirection", "result": 1e+300}]]
          [[case.jsonl:1: host.changeDnsRedirection: "result" is out of range (-2147483648 to 2147483647)]])

# Names out of a fixed list.
bad_input([[{"step": "VornInit", "host": ["protectionStateChanged", "changeDns"]}]]
          [[case.jsonl:1: VornInit: unknown host function "changeDns" in "host"]])
bad_input([[{"step": "core.result", "operation": "GetWorkingDirectory"}]]
          [[case.jsonl:1: core.result: unknown operation "GetWorkingDirectory"]])

# The place counts every line, blank and comment lines too; what came before
# has run, and nothing after the bad line runs.
bad_input([[# a comment
{"step": "VornSwgPidUpdate"}

   # an indented comment
{"step": "VornSwgPidUpdate", "pid": 7}
{"step": "VornSwgPidUpdate"}]]
          [[case.jsonl:5: VornSwgPidUpdate: "pid" must be text or null]]
          "VornSwgPidUpdate -> 0\n")

# Several files are one session; an error names its own file and line.
file(WRITE "${WORK}/first.jsonl" "{\"step\": \"VornSwgPidUpdate\"}\n")
file(WRITE "${WORK}/second.jsonl" "\n{\"step\": \"VornSwgPidUpdate\", \"pdi\": null}\n")
run_tool(second IN "${WORK}" ARGS run first.jsonl second.jsonl first.jsonl)
expect_same("second file: standard error" "${second_ERR}"
            "second.jsonl:2: VornSwgPidUpdate: unknown field \"pdi\"\n")
expect_same("second file: transcript" "${second_OUT}" "VornSwgPidUpdate -> 0\n")
expect_status("second file" "${second_STATUS}" 2)
