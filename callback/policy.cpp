// The policy and the two small events that feed the protection report: the
// effective user and whether the web gateway is enabled.
//
// The web-gateway configurations are checked, not kept: each is validated as
// JSON (nesting up to 20 levels) without building a tree, which accepts
// exactly the texts the parser accepts.
#include <cstdint>
#include <ctime>
#include <mutex>

#include "callback/delivery.h"
#include "callback/my_tessel_api_callback.h"
#include "platform/json/json_parser.h"
#include "platform/text/core_string_bridge.h"

namespace {

constexpr std::uint32_t kConfigurationDepth = 20;

bool presentAndNonEmpty(const Core::String& text) { return !text.value().empty(); }

bool isJson(const Core::String& text) {
  return platform::JsonParser::ValidateJson(managedToUtf8(text).c_str(), kConfigurationDepth);
}

// From the C runtime's clock: an event may be running while the plug-in is
// unloaded, and the unload waits for it under the system's loader lock.
// mingw-w64's std::chrono::system_clock looks up its Windows function on
// first use, with GetModuleHandle and GetProcAddress, which wait for that
// lock (under Wine at least): the two threads would wait on each other.
// Elsewhere the precise wall clock: glibc's time() reads a coarse one that
// lags by up to a tick, so just after a second begins it still answers the
// second before, earlier than any other program's reading of the same time.
std::uint64_t secondsSinceEpoch() {
#if defined(_WIN32)
  const std::time_t now = std::time(nullptr);
#else
  std::timespec precise{};
  const std::time_t now = std::timespec_get(&precise, TIME_UTC) == TIME_UTC ? precise.tv_sec : 0;
#endif
  return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

}  // namespace

void MyTesselAPICallback::ApplyPolicy(const std::shared_ptr<const Core::SyncResponseData>& policy) {
  if (!policy) return;
  std::lock_guard lock(_protectionStateLockObject);
  // A policy that fails half way keeps what it stored; nothing reaches the core.
  try {
    const auto& p = *policy;
    _lastPolicySyncTime = secondsSinceEpoch();
    _beaconEnabled = p.BeaconConfig ? p.BeaconConfig->SendLogs : false;
    if (!p.DisplayName.isNull()) _displayName = p.DisplayName;
    bool swgEnabled = presentAndNonEmpty(p.SwgOrgConfig) && presentAndNonEmpty(p.SwgCommonConfig) &&
                      presentAndNonEmpty(p.SwgDeviceConfig);
    if (swgEnabled) {
      // All three are checked, even after one has failed.
      swgEnabled = isJson(p.SwgOrgConfig);
      swgEnabled = isJson(p.SwgDeviceConfig) && swgEnabled;
      swgEnabled = isJson(p.SwgCommonConfig) && swgEnabled;
    }
    _swgEnabled = swgEnabled;
    _RespectMarlTnd = p.RespectMarlTnd;
    _DisableOnTSVpn = p.DisableOnTSVpn;
    _SwgOrgConfig = presentAndNonEmpty(p.SwgOrgConfig);
    _SwgCommonConfig = presentAndNonEmpty(p.SwgCommonConfig);
    _SwgDeviceConfig = presentAndNonEmpty(p.SwgDeviceConfig);
    _customerNetworkProbeDomain = p.CustomerNetworkProbeName;
    _customerNetworkProbeRecurses = !p.CustomerNetworkProbeNoRecurse;
    ProtectionStateChangedHelper();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the event ends where it failed
  }
}

void MyTesselAPICallback::EffectiveUserChanged(const Core::String& user) {
  if (_protectionStateChanged == nullptr) return;
  std::lock_guard lock(_protectionStateLockObject);
  dropOnOutOfMemory([&] {
    _username = user;
    ProtectionStateChangedHelper();
  });
}

void MyTesselAPICallback::SwgStatsChanged(bool isEnabled) {
  std::lock_guard lock(_protectionStateLockObject);
  _swgEnabled = isEnabled;
  ProtectionStateChangedHelper();
}
