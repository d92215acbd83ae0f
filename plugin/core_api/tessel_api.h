// The core library's contract: the facade that the plug-in drives, the
// callback interface through which the core raises its events, and the
// records and enumerations that travel between them. It is the real core's
// contract; core/ builds a simulated core to it (see core/simulator.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/core_api/core_export.h"
#include "plugin/core_api/core_string.h"

namespace Core {

// Signed 32-bit enumerations; values outside the named ones pass through.
enum class TesselDnsProtectionState : std::int32_t {
  Disabled = -1,
  Reserved = 0,
  Encrypted = 1,
  Protected = 2,
  BehindVa = 3,
  ProtectedNetwork = 4,
  Open = 5,
  VornTrustedNetwork = 6,
  TndNetwork = 7,
  DisabledDueToVpn = 8,
  OpenInterferenceDetectedA = 9,
  OpenInterferenceDetectedAAAA = 10,
  OpenInterferenceDetectedAAndAAAA = 11,
  EncryptedLimitedDns64Detected = 12,
  ProtectedLimitedDns64Detected = 13,
  OpenNotAvailable = 14,
  OpenNotRequired = 15,
  DisabledNoNetworkStack = 16,
};

enum class TesselIpProtectionState : std::int32_t {
  NotProtected = 0,
  InProgress = 1,
  Partial = 2,
  Protected = 3,
};

enum class DnsBackoffReason : std::int32_t {
  None = 0,
  ProtectionNotRequired = 1,
  NoNetwork = 2,
  KelvarResolversUnreachable = 3,
  VirtualAppliance = 4,
  ProtectedNetwork = 5,
  CustomerTrustedNetwork = 6,
  TesselTrustedNetwork = 7,
  TesselVpn = 8,
  NotDualStack = 9,
};

// The web gateway's run state; numbered as the host's enumerations.
enum class SwgRunState : std::int32_t {};
enum class SwgRunStateTransition : std::int32_t {};
enum class SwgRunStateError : std::int32_t {};

struct BeaconConfig {
  bool SendLogs = false;
};

// A synchronised policy, read-only once handed to the plug-in.
struct SyncResponseData {
  String DisplayName;
  String CustomerNetworkProbeName;
  String SwgOrgConfig;
  String SwgCommonConfig;
  String SwgDeviceConfig;
  bool CustomerNetworkProbeNoRecurse = false;
  bool RespectMarlTnd = false;
  bool DisableOnTSVpn = false;
  std::shared_ptr<const Core::BeaconConfig> BeaconConfig;  // may be absent
};

class ITesselAPICallback;

// The facade: one per process. Every operation but GetWorkingDirectory
// answers an ErcError, which reaches the host unchanged.
class TSKELVAR_CORE_API TesselAPI {
 public:
  // Numbered as the host's VornError; any other number passes through.
  enum class ErcError : std::int32_t {
    Success = 0,
    Failure = 1,
    InvalidArgument = 3,
    OutOfMemory = 4,
  };

  TesselAPI();
  ~TesselAPI();
  TesselAPI(const TesselAPI&) = delete;
  TesselAPI& operator=(const TesselAPI&) = delete;

  // The core keeps `callback` and raises its events on it until Uninit
  // returns or the facade is destroyed, whatever Init answers.
  ErcError Init(const String& binarydir, const String& workingdir, const String& tesselVersion,
                const String& tesselDeviceId, std::shared_ptr<ITesselAPICallback> callback);
  ErcError Start();
  ErcError Stop();
  ErcError Uninit();
  ErcError RedirectionDisrupted();
  String GetWorkingDirectory();
  ErcError VpnStateChanged(const String& json);
  ErcError UpgradeStateChanged(const String& json);
  ErcError SwgRunStateChanged(SwgRunState rs, SwgRunStateTransition rst, SwgRunStateError rse,
                              std::int32_t messagingResult);
};

// What the core calls back. Address family 2 is IPv4, 23 is IPv6. The core
// may call any operation on any thread, also concurrently.
class ITesselAPICallback {
 public:
  virtual ~ITesselAPICallback() = default;

  virtual std::int32_t ChangeDnsRedirection(std::int32_t af, bool redirect,
                                            const std::vector<String>& whitelist,
                                            const std::vector<std::uint32_t>& pids,
                                            const std::vector<String>& resolvers) = 0;
  virtual void DnsProtectionStateChanged(std::int32_t af,
                                         TesselDnsProtectionState protectionState) = 0;
  virtual void ApplyPolicy(const std::shared_ptr<const SyncResponseData>& policy) = 0;
  virtual void UpgradeDetailsChanged(const String& manifestUrl, const String& downloadUrl,
                                     bool upgradeWindowIsOpen,
                                     std::uint32_t upgradeCheckInterval) = 0;
  virtual void EffectiveUserChanged(const String& user) = 0;
  virtual void IpProtectionStateChanged(std::int32_t af,
                                        TesselIpProtectionState protectionState) = 0;
  virtual void IpProtectionConnectionFailed(std::int32_t af, bool failed) = 0;
  virtual TesselAPI::ErcError SwgConfigChanged(
      const String& orgId, const String& deviceId, const String& adUserId, const String& adUserUPN,
      const String& adUserSAM, const String& swgCommonConfig, const String& swgOrgConfig,
      const String& swgConfig, bool tesselTnd, bool dns4Backoff, DnsBackoffReason dns4BackoffReason,
      bool dns6Backoff, DnsBackoffReason dns6BackoffReason, SwgRunState& o_rs,
      SwgRunStateTransition& o_rst, SwgRunStateError& o_rse, std::int32_t& o_sendMessageResult) = 0;
  virtual void SwgStatsChanged(bool isEnabled) = 0;

 protected:
  ITesselAPICallback() = default;
  ITesselAPICallback(const ITesselAPICallback&) = default;
  ITesselAPICallback& operator=(const ITesselAPICallback&) = default;
};

}  // namespace Core
