#include "scenario/core_events.h"

#include <memory>
#include <sstream>
#include <vector>

#include "platform/json/json_value.h"
#include "platform/text/core_string_bridge.h"

namespace scenario {
namespace {

// Keeps the order and the count: a null element becomes an absent core string instead of being
// dropped, and an empty list gives an empty vector.
std::vector<Core::String> coreTexts(const std::vector<Text>& texts) {
  std::vector<Core::String> strings;
  strings.reserve(texts.size());
  for (const auto& text : texts) strings.push_back(coreText(text));
  return strings;
}

// A null record gives a null pointer, so a step can raise ApplyPolicy without a policy. Otherwise
// each call builds a new object, shared with the callback, which may hold it after the step is
// gone.
std::shared_ptr<const Core::SyncResponseData> policyOf(const Record* policy) {
  if (policy == nullptr) return nullptr;
  auto data = std::make_shared<Core::SyncResponseData>();
  data->DisplayName = coreText(policy->text("DisplayName"));
  data->CustomerNetworkProbeName = coreText(policy->text("CustomerNetworkProbeName"));
  data->SwgOrgConfig = coreText(policy->text("SwgOrgConfig"));
  data->SwgCommonConfig = coreText(policy->text("SwgCommonConfig"));
  data->SwgDeviceConfig = coreText(policy->text("SwgDeviceConfig"));
  data->CustomerNetworkProbeNoRecurse = policy->flag("CustomerNetworkProbeNoRecurse");
  data->RespectMarlTnd = policy->flag("RespectMarlTnd");
  data->DisableOnTSVpn = policy->flag("DisableOnTSVpn");
  // A null BeaconConfig leaves the member as SyncResponseData constructs it; no BeaconConfig with
  // SendLogs false is made up in its place.
  if (const Record* beacon = policy->record("BeaconConfig")) {
    data->BeaconConfig =
        std::make_shared<Core::BeaconConfig>(Core::BeaconConfig{beacon->flag("SendLogs")});
  }
  return data;
}

}  // namespace

// Empty text is not null: it still goes through the conversion, and only null takes the other
// branch.
Core::String coreText(const Text& text) { return text ? utf8ToManaged(*text) : Core::String(); }

// These kinds must match the cases of raiseCoreEvent. A kind added here alone would reach its
// default branch, raise nothing and return an empty string, without an error.
bool isCoreEvent(StepKind kind) noexcept {
  switch (kind) {
    case StepKind::DnsProtectionStateChanged:
    case StepKind::IpProtectionStateChanged:
    case StepKind::IpProtectionConnectionFailed:
    case StepKind::ApplyPolicy:
    case StepKind::EffectiveUserChanged:
    case StepKind::SwgStatsChanged:
    case StepKind::UpgradeDetailsChanged:
    case StepKind::ChangeDnsRedirection:
    case StepKind::SwgConfigChanged:
      return true;
    default:
      return false;
  }
}

// The fields are read before the callback is entered, so one that is missing or of another kind
// throws std::logic_error with no event raised. A nullable field must therefore be present and
// hold null.
std::string raiseCoreEvent(Core::ITesselAPICallback& callback, const Step& step) {
  const Record& f = step.fields;
  switch (step.kind) {
    case StepKind::DnsProtectionStateChanged:
      callback.DnsProtectionStateChanged(
          f.int32("af"), static_cast<Core::TesselDnsProtectionState>(f.int32("state")));
      break;
    case StepKind::IpProtectionStateChanged:
      callback.IpProtectionStateChanged(
          f.int32("af"), static_cast<Core::TesselIpProtectionState>(f.int32("state")));
      break;
    case StepKind::IpProtectionConnectionFailed:
      callback.IpProtectionConnectionFailed(f.int32("af"), f.flag("failed"));
      break;
    case StepKind::ApplyPolicy:
      callback.ApplyPolicy(policyOf(f.record("policy")));
      break;
    case StepKind::EffectiveUserChanged:
      callback.EffectiveUserChanged(coreText(f.text("user")));
      break;
    case StepKind::SwgStatsChanged:
      callback.SwgStatsChanged(f.flag("isEnabled"));
      break;
    case StepKind::UpgradeDetailsChanged:
      callback.UpgradeDetailsChanged(coreText(f.text("manifestUrl")),
                                     coreText(f.text("downloadUrl")), f.flag("upgradeWindowIsOpen"),
                                     f.uint32("upgradeCheckInterval"));
      break;
    case StepKind::ChangeDnsRedirection: {
      const std::int32_t result = callback.ChangeDnsRedirection(
          f.int32("af"), f.flag("redirect"), coreTexts(f.texts("whitelist")), f.numbers("pids"),
          coreTexts(f.texts("resolvers")));
      return "ChangeDnsRedirection -> " + std::to_string(result);
    }
    case StepKind::SwgConfigChanged: {
      // What the core presets in its out-parameters.
      auto rs = static_cast<Core::SwgRunState>(f.int32("o_rs"));
      auto rst = static_cast<Core::SwgRunStateTransition>(f.int32("o_rst"));
      auto rse = static_cast<Core::SwgRunStateError>(f.int32("o_rse"));
      std::int32_t sendMessageResult = f.int32("o_sendMessageResult");
      const auto result = callback.SwgConfigChanged(
          coreText(f.text("orgId")), coreText(f.text("deviceId")), coreText(f.text("adUserId")),
          coreText(f.text("adUserUPN")), coreText(f.text("adUserSAM")),
          coreText(f.text("swgCommonConfig")), coreText(f.text("swgOrgConfig")),
          coreText(f.text("swgConfig")), f.flag("tesselTnd"), f.flag("dns4Backoff"),
          static_cast<Core::DnsBackoffReason>(f.int32("dns4BackoffReason")), f.flag("dns6Backoff"),
          static_cast<Core::DnsBackoffReason>(f.int32("dns6BackoffReason")), rs, rst, rse,
          sendMessageResult);
      // Built after the call, so it shows what the callback left in the four variables. If the
      // callback sets rs to 1, "o_rs" is 1 whatever the step preset; a variable it leaves alone
      // shows its preset.
      platform::JsonPropertyTree outputs;
      outputs.setNumber("o_rs", static_cast<std::int32_t>(rs));
      outputs.setNumber("o_rst", static_cast<std::int32_t>(rst));
      outputs.setNumber("o_rse", static_cast<std::int32_t>(rse));
      outputs.setNumber("o_sendMessageResult", sendMessageResult);
      std::ostringstream line;
      line << "SwgConfigChanged -> " << static_cast<std::int32_t>(result) << ' ';
      outputs.write(line);
      return line.str();
    }
    default:
      break;
  }
  return {};
}

}  // namespace scenario
