// What the host receives for each core event: the protection report, the
// policy's part of it, the redirection request, the web-gateway exchange and
// the upgrade details, byte for byte where the bytes are the point.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/recording_host.h"
#include "support/swg_config_event.h"

namespace {

using Core::DnsBackoffReason;
using Core::String;
using Core::SyncResponseData;
using Core::TesselDnsProtectionState;
using Core::TesselIpProtectionState;
using ErcError = Core::TesselAPI::ErcError;
using testing_host::PluginTest;
using testing_host::Registered;

const char* const kInitialReport =
    "{ \"version\": 1, \"dns4\": { \"protection_state\": \"disabled\" }, \"dns6\": { "
    "\"protection_state\": \"disabled\" }, \"client_display_name\": \"\", \"log_upload_enabled\": "
    "false, \"last_policy_sync_time\": 0, \"user_name\": \"\", \"ip4\": { \"protection_state\": "
    "\"not_protected\", \"connection_error\": false }, \"ip6\": { \"protection_state\": "
    "\"not_protected\", \"connection_error\": false }, \"swg\": { \"enabled\": false, "
    "\"respectMarlTnd\": false, \"disableOnTSVpn\": false, \"swgOrgConfig\": false, "
    "\"swgCommonConfig\": false, \"swgDeviceConfig\": false } }";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The protection state text of one family's object in a report.
std::string stateOf(const std::string& report, const std::string& family) {
  const std::regex pattern("\"" + family + "\": \\{ \"protection_state\": \"([^\"]*)\"");
  std::smatch match;
  return std::regex_search(report, match, pattern) ? match[1].str() : "<missing>";
}

std::string swgOf(const std::string& report) {
  const auto start = report.find("\"swg\": {");
  return start == std::string::npos ? "<missing>" : report.substr(start);
}

// A policy with three valid web-gateway configurations and nothing else set.
std::shared_ptr<SyncResponseData> webGatewayPolicy() {
  auto policy = std::make_shared<SyncResponseData>();
  policy->SwgOrgConfig = String(u"{ \"org\": [1, 2] }");
  policy->SwgCommonConfig = String(u"{\"common\": {\"a\": \"\\u00e9\"}}");
  policy->SwgDeviceConfig = String(u"[\"device\"]");
  return policy;
}

class ReportsTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_EQ(host.init(), VornSuccess);
  }
};

// ---- The protection report -------------------------------------------------

TEST_F(ReportsTest, EveryProtectionEventSendsTheWholeReport) {
  core()->IpProtectionConnectionFailed(2, false);
  core()->IpProtectionConnectionFailed(2, false);
  EXPECT_EQ(host.reports(), (std::vector<std::string>{kInitialReport, kInitialReport}));
}

TEST_F(ReportsTest, AFullReportInTheOrderTheHostReadsIt) {
  auto policy = webGatewayPolicy();
  policy->DisplayName = String(u"Caf\u00E9 \"HQ\"");
  policy->BeaconConfig = std::make_shared<Core::BeaconConfig>(Core::BeaconConfig{true});
  policy->RespectMarlTnd = true;
  const auto before = std::chrono::system_clock::now();
  core()->ApplyPolicy(policy);
  const auto after = std::chrono::system_clock::now();
  core()->EffectiveUserChanged(String(u"DOMAIN\\alice"));
  core()->DnsProtectionStateChanged(2, TesselDnsProtectionState::Encrypted);
  core()->DnsProtectionStateChanged(23, TesselDnsProtectionState::OpenNotRequired);
  core()->IpProtectionStateChanged(2, TesselIpProtectionState::Partial);
  core()->IpProtectionStateChanged(23, TesselIpProtectionState::Protected);
  core()->IpProtectionConnectionFailed(23, true);
  ASSERT_EQ(host.reports().size(), 7u);

  // The sync time is the policy's, in whole seconds; the rest is exact.
  std::string report = host.lastReport();
  const std::regex time("\"last_policy_sync_time\": ([0-9]+),");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(report, match, time)) << report;
  const auto seconds = [](auto point) {
    return std::chrono::duration_cast<std::chrono::seconds>(point.time_since_epoch()).count();
  };
  const long long synced = std::stoll(match[1].str());
  EXPECT_GE(synced, seconds(before));
  EXPECT_LE(synced, seconds(after));
  report = std::regex_replace(report, time, "\"last_policy_sync_time\": T,");
  EXPECT_EQ(report,
            "{ \"version\": 1, \"dns4\": { \"protection_state\": \"encrypted\" }, \"dns6\": { "
            "\"protection_state\": \"open_not_required\" }, \"client_display_name\": \"Caf\xC3\xA9 "
            "\\\"HQ\\\"\", \"log_upload_enabled\": true, \"last_policy_sync_time\": T, "
            "\"user_name\": \"DOMAIN\\\\alice\", \"ip4\": { \"protection_state\": \"partial\", "
            "\"connection_error\": false }, \"ip6\": { \"protection_state\": \"protected\", "
            "\"connection_error\": true }, \"swg\": { \"enabled\": true, \"respectMarlTnd\": true, "
            "\"disableOnTSVpn\": false, \"swgOrgConfig\": true, \"swgCommonConfig\": true, "
            "\"swgDeviceConfig\": true } }");
}

TEST_F(ReportsTest, DnsStatesAsText) {
  const std::pair<std::int32_t, const char*> texts[] = {
      {-1, "disabled"},
      {0, "reserved"},
      {1, "encrypted"},
      {2, "protected"},
      {3, "behind_va"},
      {4, "protected_network"},
      {5, "open"},
      {6, "vorn_trusted_network"},
      {7, "tnd_network"},
      {8, "disabled_due_to_vpn"},
      {9, "open_interference_detected_A"},
      {10, "open_interference_detected_AAAA"},
      {11, "open_interference_detected_A_and_AAAA"},
      {12, "encrypted_limited_dns64_detected"},
      {13, "protected_limited_dns64_detected"},
      {14, "open_not_available"},
      {15, "open_not_required"},
      {16, "disabled_no_network_stack"},
      {17, "reserved"},
      {-2, "reserved"},
      {2147483647, "reserved"},
      {-2147483647 - 1, "reserved"},
  };
  for (const auto& [value, text] : texts) {
    SCOPED_TRACE(value);
    for (const std::int32_t af : {2, 23}) {
      core()->DnsProtectionStateChanged(af, TesselDnsProtectionState{value});
      EXPECT_EQ(stateOf(host.lastReport(), af == 2 ? "dns4" : "dns6"), text);
    }
  }
}

TEST_F(ReportsTest, IpStatesAsText) {
  const std::pair<std::int32_t, const char*> texts[] = {
      {0, "not_protected"}, {1, "in_progress"},   {2, "partial"},
      {3, "protected"},     {4, "not_protected"}, {-1, "not_protected"},
  };
  for (const auto& [value, text] : texts) {
    SCOPED_TRACE(value);
    core()->IpProtectionStateChanged(23, TesselIpProtectionState{value});
    EXPECT_EQ(stateOf(host.lastReport(), "ip6"), text);
    core()->IpProtectionStateChanged(2, TesselIpProtectionState{value});
    EXPECT_EQ(stateOf(host.lastReport(), "ip4"), text);
  }
}

TEST_F(ReportsTest, WithTheWebGatewayOnIpv4DisabledReadsReserved) {
  core()->SwgStatsChanged(true);
  EXPECT_EQ(stateOf(host.lastReport(), "dns4"), "reserved");
  EXPECT_EQ(stateOf(host.lastReport(), "dns6"), "disabled");
  core()->DnsProtectionStateChanged(2, TesselDnsProtectionState::Open);
  EXPECT_EQ(stateOf(host.lastReport(), "dns4"), "open");
  core()->DnsProtectionStateChanged(2, TesselDnsProtectionState::Disabled);
  EXPECT_EQ(stateOf(host.lastReport(), "dns4"), "reserved");
  core()->SwgStatsChanged(false);
  EXPECT_EQ(stateOf(host.lastReport(), "dns4"), "disabled");
}

TEST_F(ReportsTest, OtherAddressFamiliesChangeNothing) {
  for (const std::int32_t af : {0, 10, 3, -2}) {
    core()->DnsProtectionStateChanged(af, TesselDnsProtectionState::Open);
    core()->IpProtectionStateChanged(af, TesselIpProtectionState::Protected);
    core()->IpProtectionConnectionFailed(af, true);
  }
  EXPECT_TRUE(host.reports().empty());
  core()->IpProtectionConnectionFailed(2, false);
  EXPECT_EQ(host.reports(), std::vector<std::string>{kInitialReport});
}

TEST_F(ReportsTest, ConnectionErrorOfOneFamilyKeepsTheOther) {
  core()->IpProtectionConnectionFailed(23, true);
  core()->IpProtectionConnectionFailed(2, true);
  EXPECT_TRUE(contains(host.lastReport(),
                       "\"ip4\": { \"protection_state\": \"not_protected\", "
                       "\"connection_error\": true }"));
  EXPECT_TRUE(contains(host.lastReport(),
                       "\"ip6\": { \"protection_state\": \"not_protected\", "
                       "\"connection_error\": true }"));
}

// ---- The policy --------------------------------------------------------------

struct PolicyCase {
  const char* name;
  String org, common, device;
  const char* swg;  // the report's "swg" object, from "enabled" on
};

std::string nested(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']');
}

std::u16string wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

TEST_F(ReportsTest, PolicyEnablesTheWebGatewayOnlyWithThreeValidConfigurations) {
  const String valid(u"{\"a\": 1}");
  const PolicyCase cases[] = {
      {"three valid", valid, valid, valid,
       "\"enabled\": true, \"respectMarlTnd\": false, \"disableOnTSVpn\": false, "
       "\"swgOrgConfig\": true, \"swgCommonConfig\": true, \"swgDeviceConfig\": true } }"},
      {"empty device", valid, valid, String(u""),
       "\"enabled\": false, \"respectMarlTnd\": false, \"disableOnTSVpn\": false, "
       "\"swgOrgConfig\": true, \"swgCommonConfig\": true, \"swgDeviceConfig\": false } }"},
      {"absent common", valid, String(), valid,
       "\"enabled\": false, \"respectMarlTnd\": false, \"disableOnTSVpn\": false, "
       "\"swgOrgConfig\": true, \"swgCommonConfig\": false, \"swgDeviceConfig\": true } }"},
      {"organisation not JSON", String(u"{org"), valid, valid,
       "\"enabled\": false, \"respectMarlTnd\": false, \"disableOnTSVpn\": false, "
       "\"swgOrgConfig\": true, \"swgCommonConfig\": true, \"swgDeviceConfig\": true } }"},
      {"device nested 21 deep", valid, valid, String(wide(nested(21))),
       "\"enabled\": false, \"respectMarlTnd\": false, \"disableOnTSVpn\": false, "
       "\"swgOrgConfig\": true, \"swgCommonConfig\": true, \"swgDeviceConfig\": true } }"},
      {"nested 20 deep and lenient texts", String(wide(nested(20))), String(u"true, and more"),
       String(u"{\"a\": \"raw\ttab\"} trailing"),
       "\"enabled\": true, \"respectMarlTnd\": false, \"disableOnTSVpn\": false, "
       "\"swgOrgConfig\": true, \"swgCommonConfig\": true, \"swgDeviceConfig\": true } }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto policy = std::make_shared<SyncResponseData>();
    policy->SwgOrgConfig = c.org;
    policy->SwgCommonConfig = c.common;
    policy->SwgDeviceConfig = c.device;
    core()->ApplyPolicy(policy);
    EXPECT_EQ(swgOf(host.lastReport()), std::string("\"swg\": { ") + c.swg);
  }
}

TEST_F(ReportsTest, PolicyFlagsDisplayNameAndLogUpload) {
  auto policy = std::make_shared<SyncResponseData>();
  policy->DisplayName = String(u"First");
  policy->BeaconConfig = std::make_shared<Core::BeaconConfig>(Core::BeaconConfig{true});
  policy->RespectMarlTnd = true;
  policy->DisableOnTSVpn = true;
  core()->ApplyPolicy(policy);
  EXPECT_TRUE(contains(host.lastReport(),
                       "\"client_display_name\": \"First\", "
                       "\"log_upload_enabled\": true"));
  EXPECT_TRUE(contains(host.lastReport(), "\"respectMarlTnd\": true, \"disableOnTSVpn\": true"));

  // No display name keeps the last one; no beacon turns log upload off.
  core()->ApplyPolicy(std::make_shared<SyncResponseData>());
  EXPECT_TRUE(contains(host.lastReport(),
                       "\"client_display_name\": \"First\", "
                       "\"log_upload_enabled\": false"));
  EXPECT_TRUE(contains(host.lastReport(), "\"respectMarlTnd\": false, \"disableOnTSVpn\": false"));

  auto emptyName = std::make_shared<SyncResponseData>();
  emptyName->DisplayName = String(u"");
  emptyName->BeaconConfig = std::make_shared<Core::BeaconConfig>(Core::BeaconConfig{false});
  core()->ApplyPolicy(emptyName);
  EXPECT_TRUE(contains(host.lastReport(),
                       "\"client_display_name\": \"\", "
                       "\"log_upload_enabled\": false"));
  EXPECT_EQ(host.reports().size(), 3u);
}

TEST_F(ReportsTest, AnAbsentPolicyIsIgnored) {
  core()->ApplyPolicy(nullptr);
  EXPECT_TRUE(host.reports().empty());
}

TEST_F(ReportsTest, RunStateReportWinsUntilTheNextPolicy) {
  auto failing = webGatewayPolicy();
  failing->SwgOrgConfig = String(u"not json");
  core()->ApplyPolicy(failing);
  EXPECT_TRUE(contains(host.lastReport(), "\"swg\": { \"enabled\": false"));
  core()->SwgStatsChanged(true);
  EXPECT_TRUE(contains(host.lastReport(), "\"swg\": { \"enabled\": true"));
  core()->DnsProtectionStateChanged(23, TesselDnsProtectionState::Open);
  EXPECT_TRUE(contains(host.lastReport(), "\"swg\": { \"enabled\": true"));
  core()->ApplyPolicy(failing);
  EXPECT_TRUE(contains(host.lastReport(), "\"swg\": { \"enabled\": false"));
}

TEST_F(ReportsTest, AnAbsentUserReadsAsEmpty) {
  core()->EffectiveUserChanged(String(u"bob"));
  EXPECT_TRUE(contains(host.lastReport(), "\"user_name\": \"bob\""));
  core()->EffectiveUserChanged(String());
  EXPECT_TRUE(contains(host.lastReport(), "\"user_name\": \"\""));
}

// ---- The redirection request -------------------------------------------------

TEST_F(ReportsTest, RedirectionCarriesBothFamiliesAndTheIgnoredProcesses) {
  host.redirectionAnswer = 17;
  EXPECT_EQ(core()->ChangeDnsRedirection(2, true, {String(u"corp.example"), String(u"caf\u00E9")},
                                         {0, 1234}, {String(u"10.0.0.53")}),
            17);
  core()->ChangeDnsRedirection(23, false, {String(u"v6.example")}, {0, 77, 1234, 0},
                               {String(u"fd00::53")});
  const auto requests = host.redirections();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0],
            "{ \"version\": 1, \"dns4\": { \"redirect\": true, \"whitelist\": [ \"corp.example\", "
            "\"caf\xC3\xA9\" ], \"resolvers\": [ \"10.0.0.53\" ] }, \"dns6\": { \"redirect\": "
            "false, \"whitelist\": [], \"resolvers\": [] }, \"ignore_pids\": [ 1234 ] }");
  EXPECT_EQ(requests[1],
            "{ \"version\": 1, \"dns4\": { \"redirect\": true, \"whitelist\": [ \"corp.example\", "
            "\"caf\xC3\xA9\" ], \"resolvers\": [ \"10.0.0.53\" ] }, \"dns6\": { \"redirect\": "
            "false, \"whitelist\": [], \"resolvers\": [] }, \"ignore_pids\": [ 1234, 77, 1234 ] }");
}

TEST_F(ReportsTest, RedirectionAnswersAndRefusals) {
  for (const int answer : {0, -5, 2147483647}) {
    host.redirectionAnswer = answer;
    EXPECT_EQ(core()->ChangeDnsRedirection(23, true, {String()}, {4294967295u}, {}), answer);
  }
  EXPECT_EQ(host.redirections().back(),
            "{ \"version\": 1, \"dns4\": { \"redirect\": false, \"whitelist\": [], \"resolvers\": "
            "[] }, \"dns6\": { \"redirect\": true, \"whitelist\": [ \"\" ], \"resolvers\": [] }, "
            "\"ignore_pids\": [ 4294967295 ] }");
  EXPECT_EQ(host.redirections()[0], host.redirections()[1]);
  for (const std::int32_t af : {0, 10, 24}) {
    EXPECT_EQ(core()->ChangeDnsRedirection(af, true, {}, {1}, {}), 1);
  }
  EXPECT_EQ(host.redirections().size(), 3u);
}

// ---- The web-gateway exchange --------------------------------------------------

// The core's results start at 9, so that an untouched one shows.
using SwgResults = testing_host::SwgConfigResults;
constexpr std::int32_t kUntouched = 9;

ErcError exchange(Core::ITesselAPICallback& callback, SwgResults& out, const String& orgId,
                  const String& deviceId, DnsBackoffReason dns4 = DnsBackoffReason::None,
                  DnsBackoffReason dns6 = DnsBackoffReason::None) {
  return testing_host::SwgConfigEvent{.orgId = orgId,
                                      .deviceId = deviceId,
                                      .adUserId = String(u"uid"),
                                      .adUserSAM = String(u"sam"),
                                      .swgCommonConfig = String(u"{\"common\":1}"),
                                      .swgConfig = String(u"caf\u00E9"),
                                      .tesselTnd = true,
                                      .dns4BackoffReason = dns4,
                                      .dns6Backoff = true,
                                      .dns6BackoffReason = dns6}
      .raise(callback, out);
}

TEST_F(ReportsTest, WebGatewayExchangePassesEveryParameterAndReturnsTheHostsAnswer) {
  host.swgAnswer = 7;
  host.swgWritesResults = true;
  host.swgResults = {2, -3, 4, 5};
  SwgResults out(kUntouched);
  EXPECT_EQ(exchange(*core(), out, String(u"org"), String(u"dev"),
                     DnsBackoffReason::KelvarResolversUnreachable, DnsBackoffReason{10}),
            ErcError{7});
  EXPECT_EQ(out.rs, Core::SwgRunState{2});
  EXPECT_EQ(out.rst, Core::SwgRunStateTransition{-3});
  EXPECT_EQ(out.rse, Core::SwgRunStateError{4});
  EXPECT_EQ(out.sendMessageResult, 5);
  const auto calls = host.swgCalls();
  ASSERT_EQ(calls.size(), 1u);
  const auto& call = calls[0];
  EXPECT_EQ(call.texts, (std::array<std::string, 8>{"org", "dev", "uid", "", "sam",
                                                    "{\"common\":1}", "", "caf\xC3\xA9"}));
  EXPECT_TRUE(call.tesselTnd);
  EXPECT_FALSE(call.dns4Backoff);
  EXPECT_EQ(call.dns4BackoffReason, "kelvarResolversUnreachable");
  EXPECT_TRUE(call.dns6Backoff);
  EXPECT_EQ(call.dns6BackoffReason, "unknown");
  EXPECT_EQ(call.customerNetworkProbeDomain, "");
  EXPECT_TRUE(call.customerNetworkProbeRecurses);

  // A host that writes nothing yields zeros.
  host.swgAnswer = VornSuccess;
  host.swgWritesResults = false;
  EXPECT_EQ(exchange(*core(), out, String(u"org"), String(u"dev")), ErcError::Success);
  EXPECT_EQ(out.rs, Core::SwgRunState{0});
  EXPECT_EQ(out.rst, Core::SwgRunStateTransition{0});
  EXPECT_EQ(out.rse, Core::SwgRunStateError{0});
  EXPECT_EQ(out.sendMessageResult, 0);
}

TEST_F(ReportsTest, WebGatewayExchangeRefusesMissingIdentities) {
  for (const auto& [org, device] :
       {std::pair{String(u""), String(u"dev")}, std::pair{String(), String(u"dev")},
        std::pair{String(u"org"), String(u"")}, std::pair{String(u"org"), String()}}) {
    SwgResults out(kUntouched);
    EXPECT_EQ(exchange(*core(), out, org, device), ErcError::InvalidArgument);
    EXPECT_EQ(out.rs, Core::SwgRunState{9});
    EXPECT_EQ(out.sendMessageResult, 9);
  }
  EXPECT_TRUE(host.swgCalls().empty());
}

TEST_F(ReportsTest, BackoffReasonsAsText) {
  const std::pair<std::int32_t, const char*> texts[] = {
      {0, "none"},
      {1, "protectionNotRequired"},
      {2, "noNetwork"},
      {3, "kelvarResolversUnreachable"},
      {4, "virtualAppliance"},
      {5, "protectedNetwork"},
      {6, "customerTrustedNetwork"},
      {7, "tesselTrustedNetwork"},
      {8, "tesselVpn"},
      {9, "notDualStack"},
      {10, "unknown"},
      {-1, "unknown"},
  };
  for (const auto& [value, text] : texts) {
    SwgResults out(kUntouched);
    exchange(*core(), out, String(u"org"), String(u"dev"), DnsBackoffReason{value},
             DnsBackoffReason{value});
    EXPECT_EQ(host.swgCalls().back().dns4BackoffReason, text) << value;
    EXPECT_EQ(host.swgCalls().back().dns6BackoffReason, text) << value;
  }
}

TEST_F(ReportsTest, WebGatewayExchangeReadsTheProbeSettingsOfTheLatestPolicy) {
  auto policy = std::make_shared<SyncResponseData>();
  policy->CustomerNetworkProbeName = String(u"probe.example");
  policy->CustomerNetworkProbeNoRecurse = true;
  core()->ApplyPolicy(policy);
  SwgResults out(kUntouched);
  exchange(*core(), out, String(u"org"), String(u"dev"));
  EXPECT_EQ(host.swgCalls().back().customerNetworkProbeDomain, "probe.example");
  EXPECT_FALSE(host.swgCalls().back().customerNetworkProbeRecurses);
  core()->ApplyPolicy(std::make_shared<SyncResponseData>());
  exchange(*core(), out, String(u"org"), String(u"dev"));
  EXPECT_EQ(host.swgCalls().back().customerNetworkProbeDomain, "");
  EXPECT_TRUE(host.swgCalls().back().customerNetworkProbeRecurses);
}

// ---- Upgrade details ------------------------------------------------------------

TEST_F(ReportsTest, UpgradeDetailsAsTheyArrive) {
  core()->UpgradeDetailsChanged(String(u"https://u.example/m.json"), String(u"https://u.example/d"),
                                true, 4294967295u);
  core()->UpgradeDetailsChanged(String(u""), String(), false, 0);
  core()->UpgradeDetailsChanged(String(), String(u"https://u.example/d"), true, 1);
  EXPECT_EQ(host.upgrades(),
            (std::vector<std::string>{
                "{ \"version\": 1, \"manifest_url\": \"https://u.example/m.json\", "
                "\"download_url\": \"https://u.example/d\", \"upgrade_window_is_open\": true, "
                "\"upgrade_check_interval\": 4294967295 }",
                "{ \"version\": 1, \"manifest_url\": \"\", \"download_url\": \"\", "
                "\"upgrade_window_is_open\": false, \"upgrade_check_interval\": 0 }"}));
}

// ---- A host that registers nothing ------------------------------------------------

class UnregisteredHostTest : public PluginTest {};

TEST_F(UnregisteredHostTest, EachEventNeedsOnlyItsOwnFunction) {
  ASSERT_EQ(host.init(Registered{true, false, true, true}), VornSuccess);
  auto policy = std::make_shared<SyncResponseData>();
  policy->CustomerNetworkProbeName = String(u"probe.example");
  core()->ApplyPolicy(policy);
  core()->DnsProtectionStateChanged(2, TesselDnsProtectionState::Open);
  core()->SwgStatsChanged(true);
  EXPECT_EQ(VornSwgRunStateChanged(1, 0, 0, 0), VornSuccess);
  EXPECT_EQ(core()->ChangeDnsRedirection(2, true, {}, {}, {}), 0);
  core()->UpgradeDetailsChanged(String(u"m"), String(u"d"), false, 1);
  SwgResults out(kUntouched);
  EXPECT_EQ(exchange(*core(), out, String(u"org"), String(u"dev")), ErcError::Success);
  EXPECT_TRUE(host.reports().empty());
  EXPECT_EQ(host.redirections().size(), 1u);
  EXPECT_EQ(host.upgrades().size(), 1u);
  ASSERT_EQ(host.swgCalls().size(), 1u);
  // The policy was still cached.
  EXPECT_EQ(host.swgCalls()[0].customerNetworkProbeDomain, "probe.example");
}

TEST_F(UnregisteredHostTest, WithoutTheirFunctionsRequestsAreRefused) {
  ASSERT_EQ(host.init(Registered{false, true, false, false}), VornSuccess);
  EXPECT_EQ(core()->ChangeDnsRedirection(2, true, {}, {}, {}), 1);
  core()->UpgradeDetailsChanged(String(u"m"), String(u"d"), false, 1);
  SwgResults out(kUntouched);
  EXPECT_EQ(exchange(*core(), out, String(u"org"), String(u"dev")), ErcError::Failure);
  EXPECT_EQ(out.rs, Core::SwgRunState{9});
  EXPECT_TRUE(host.redirections().empty());
  EXPECT_TRUE(host.upgrades().empty());
  EXPECT_TRUE(host.swgCalls().empty());
}

TEST_F(UnregisteredHostTest, ANullContextPassesThroughUnchanged) {
  static void* seen = &seen;
  const auto report = [](void* context, const char*) { seen = context; };
  ASSERT_EQ(VornInit("", "", "", "", "", nullptr, nullptr, report, nullptr, nullptr), VornSuccess);
  core()->SwgStatsChanged(false);
  EXPECT_EQ(seen, nullptr);
}

}  // namespace
