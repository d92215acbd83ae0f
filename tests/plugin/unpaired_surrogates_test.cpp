// Text from the core that is not well-formed UTF-16: unpaired and reversed
// surrogates reach the host as U+FFFD in every text it receives, inside
// documents that stay whole, and a well-formed pair beside them survives.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/json/json_parser.h"
#include "support/recording_host.h"
#include "support/swg_config_event.h"

namespace {

using Core::String;
using testing_host::PluginTest;

// "a", a lone high surrogate, "b", a lone low one, a reversed pair, a
// well-formed pair (U+1F600) and a high surrogate at the very end.
const String kHostile(std::u16string{u'a', char16_t{0xD800}, u'b', char16_t{0xDC00},
                                     char16_t{0xDC00}, char16_t{0xD800}, char16_t{0xD83D},
                                     char16_t{0xDE00}, char16_t{0xD83D}});
const std::string kReplaced =
    "a\xEF\xBF\xBD"
    "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD";

using UnpairedSurrogatesTest = PluginTest;

TEST_F(UnpairedSurrogatesTest, ReachTheHostAsReplacementCharactersInWholeDocuments) {
  ASSERT_EQ(host.init(), VornSuccess);
  auto policy = std::make_shared<Core::SyncResponseData>();
  policy->DisplayName = kHostile;
  policy->CustomerNetworkProbeName = kHostile;

  core()->EffectiveUserChanged(kHostile);
  core()->ApplyPolicy(policy);
  core()->ChangeDnsRedirection(2, true, {kHostile}, {}, {kHostile});
  core()->UpgradeDetailsChanged(kHostile, kHostile, true, 1);
  testing_host::SwgConfigResults results;
  testing_host::SwgConfigEvent{.orgId = kHostile,
                               .deviceId = kHostile,
                               .adUserId = kHostile,
                               .adUserUPN = kHostile,
                               .adUserSAM = kHostile,
                               .swgCommonConfig = kHostile,
                               .swgOrgConfig = kHostile,
                               .swgConfig = kHostile}
      .raise(*core(), results);

  struct Expected {
    const char* name;
    std::vector<std::string> documents;
    std::vector<std::string> parts;
  };
  const Expected expected[] = {
      {"user name", {host.reports().at(0)}, {"\"user_name\": \"" + kReplaced + "\""}},
      {"display name", {host.reports().at(1)}, {"\"client_display_name\": \"" + kReplaced + "\""}},
      {"whitelist and resolvers",
       host.redirections(),
       {"\"whitelist\": [ \"" + kReplaced + "\" ]", "\"resolvers\": [ \"" + kReplaced + "\" ]"}},
      {"upgrade details",
       host.upgrades(),
       {"\"manifest_url\": \"" + kReplaced + "\", \"download_url\": \"" + kReplaced + "\""}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(e.documents.size(), 1u);
    EXPECT_NE(platform::JsonParser::ParseJson(e.documents[0], 20), nullptr) << e.documents[0];
    for (const auto& part : e.parts) {
      EXPECT_NE(e.documents[0].find(part), std::string::npos) << e.documents[0];
    }
  }
  const auto swgCalls = host.swgCalls();
  ASSERT_EQ(swgCalls.size(), 1u);
  for (const auto& text : swgCalls[0].texts) EXPECT_EQ(text, kReplaced);
  EXPECT_EQ(swgCalls[0].customerNetworkProbeDomain, kReplaced);
}

}  // namespace
