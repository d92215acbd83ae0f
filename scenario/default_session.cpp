// A newcomer reads this session's transcript first, so it shows each kind of
// event once, in the order a real cycle would bring them: start-up, both DNS
// families and both IP-layer families coming up, a policy with three valid
// web-gateway configurations, the user, a redirection request per family,
// upgrade details, a web-gateway configuration exchange, the web gateway
// running, and shut-down.
#include "scenario/default_session.h"

namespace scenario {

std::string_view defaultSession() noexcept {
  return R"jsonl(# Start-up.
{"step": "VornInit", "binarydir": "/opt/tskelvar/bin", "libraryPath": "/opt/tskelvar/bin/libtskelvar.so", "workingdir": "/var/lib/tskelvar", "tesselVersion": "5.4.1", "tesselDeviceId": "7c0e2f4a-93d1-4b6e-8a57-1f2d3c4b5a69"}
{"step": "VornStart"}
# Protection comes up, family by family.
{"step": "DnsProtectionStateChanged", "af": 2, "state": 1}
{"step": "DnsProtectionStateChanged", "af": 23, "state": 2}
{"step": "IpProtectionStateChanged", "af": 2, "state": 3}
{"step": "IpProtectionStateChanged", "af": 23, "state": 2}
# The core has synchronised its policy.
{"step": "ApplyPolicy", "policy": {"DisplayName": "Example Org", "CustomerNetworkProbeName": "probe.corp.example", "SwgOrgConfig": "{\"orgId\": 2417, \"blockPage\": \"https://block.example/\"}", "SwgCommonConfig": "{\"proxyPort\": 443, \"bypass\": [\"*.corp.example\"]}", "SwgDeviceConfig": "{\"deviceName\": \"laptop-17\"}", "BeaconConfig": {"SendLogs": true}}}
{"step": "EffectiveUserChanged", "user": "CORP\\alice"}
# DNS redirection, one request per family.
{"step": "ChangeDnsRedirection", "af": 2, "redirect": true, "whitelist": ["corp.example"], "pids": [0, 4312], "resolvers": ["192.0.2.53"]}
{"step": "ChangeDnsRedirection", "af": 23, "redirect": true, "whitelist": ["corp.example"], "pids": [5120], "resolvers": ["2001:db8::53"]}
{"step": "UpgradeDetailsChanged", "manifestUrl": "https://updates.example/tskelvar/manifest.json", "downloadUrl": "https://updates.example/tskelvar/5.5.0/", "upgradeWindowIsOpen": true, "upgradeCheckInterval": 86400}
# The web gateway gets its configuration; the host answers that it runs.
{"step": "host.swgConfigChanged", "result": 0, "rs": 1, "rst": 2}
{"step": "SwgConfigChanged", "orgId": "2417", "deviceId": "D-7c0e2f4a", "adUserId": "S-1-5-21-1004", "adUserUPN": "alice@corp.example", "adUserSAM": "CORP\\alice", "swgCommonConfig": "{\"proxyPort\": 443}", "swgOrgConfig": "{\"orgId\": 2417}", "swgConfig": "{\"deviceName\": \"laptop-17\"}", "dns4BackoffReason": 0, "dns6Backoff": true, "dns6BackoffReason": 9}
{"step": "VornSwgRunStateChanged", "rs": 1, "rst": 2}
# Shut-down.
{"step": "VornStop"}
{"step": "VornUninit"}
)jsonl";
}

}  // namespace scenario
