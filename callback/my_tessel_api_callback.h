// The plug-in's answer to the core: it keeps the last reported protection,
// policy and redirection state and turns every core event into a call of one
// of the four host functions registered at VornInit.
//
// Locks. `_protectionStateLockObject` guards the protection and policy fields
// and is held while the host's protectionStateChanged runs, so reports never
// interleave. `_swgLockObject` serialises web-gateway exchanges across the
// host's swgConfigChanged. `_redirectionLockObject` guards the redirection
// fields and is held from the cache update through the host's
// changeDnsRedirection: every request carries the whole picture, so the host
// receives requests in the order in which the cache changed. All three are
// recursive, because a host may call back into the plug-in from inside its
// function on the same thread.
//
// Lock order. No operation takes two of the locks by itself (the web-gateway
// exchange releases the protection lock before it takes its own), but a host
// that calls back from inside protectionStateChanged can lead the core to a
// redirection request or a web-gateway exchange on the same thread, which
// then holds the protection lock and the other one together. The host's rule
// keeps that the only order: from inside protectionStateChanged (and
// upgradeDetailsChanged, which runs under no lock) it may call any export but
// VornInit and VornUninit; from inside changeDnsRedirection and
// swgConfigChanged it calls none. The protection lock is therefore always
// taken first, and no two threads can wait on each other.
//
// Running out of memory. Every operation but SwgStatsChanged, which leaves
// it to its caller, catches std::bad_alloc itself and keeps what it stored
// before the failure; a document is sent whole or not at all.
//
// Null checks of host functions need no lock: the table never changes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/core_api/tessel_api.h"
#include "tskelvar/tskelvar.h"

class MyTesselAPICallback final : public Core::ITesselAPICallback {
 public:
  // Stores the host's table unchanged; calls nothing.
  MyTesselAPICallback(void* context, VornChangeDnsRedirectionFn changeDnsRedirection,
                      VornProtectionStateChangedFn protectionStateChanged,
                      VornUpgradeDetailsChangedFn upgradeDetailsChanged,
                      VornSwgConfigChangedFn swgConfigChanged) noexcept;

  std::int32_t ChangeDnsRedirection(std::int32_t af, bool redirect,
                                    const std::vector<Core::String>& whitelist,
                                    const std::vector<std::uint32_t>& pids,
                                    const std::vector<Core::String>& resolvers) override;
  void DnsProtectionStateChanged(std::int32_t af,
                                 Core::TesselDnsProtectionState protectionState) override;
  void ApplyPolicy(const std::shared_ptr<const Core::SyncResponseData>& policy) override;
  void UpgradeDetailsChanged(const Core::String& manifestUrl, const Core::String& downloadUrl,
                             bool upgradeWindowIsOpen, std::uint32_t upgradeCheckInterval) override;
  void EffectiveUserChanged(const Core::String& user) override;
  void IpProtectionStateChanged(std::int32_t af,
                                Core::TesselIpProtectionState protectionState) override;
  void IpProtectionConnectionFailed(std::int32_t af, bool failed) override;
  Core::TesselAPI::ErcError SwgConfigChanged(
      const Core::String& orgId, const Core::String& deviceId, const Core::String& adUserId,
      const Core::String& adUserUPN, const Core::String& adUserSAM,
      const Core::String& swgCommonConfig, const Core::String& swgOrgConfig,
      const Core::String& swgConfig, bool tesselTnd, bool dns4Backoff,
      Core::DnsBackoffReason dns4BackoffReason, bool dns6Backoff,
      Core::DnsBackoffReason dns6BackoffReason, Core::SwgRunState& o_rs,
      Core::SwgRunStateTransition& o_rst, Core::SwgRunStateError& o_rse,
      std::int32_t& o_sendMessageResult) override;
  void SwgStatsChanged(bool isEnabled) override;

  // The report texts of the two protection-state kinds; values outside the
  // tables read "reserved" and "not_protected".
  static std::string toString(Core::TesselDnsProtectionState state);
  static std::string toString(Core::TesselIpProtectionState state);
  // The host's text for a back-off reason; "unknown" outside the table.
  static const char* DnsBackoffReasonToString(Core::DnsBackoffReason reason) noexcept;

 private:
  // Builds the protection report from the cache and sends it when the host
  // registered protectionStateChanged. The caller holds the protection lock.
  void ProtectionStateChangedHelper();
  // The common steps of the three protection events: store through `field`
  // for af 2 or 23 and report, under the protection lock.
  template <class Store>
  void updateProtection(std::int32_t af, Store store);

  // The host's table.
  void* const _context;
  const VornChangeDnsRedirectionFn _changeDnsRedirection;
  const VornProtectionStateChangedFn _protectionStateChanged;
  const VornUpgradeDetailsChangedFn _upgradeDetailsChanged;
  const VornSwgConfigChangedFn _swgConfigChanged;

  // The cache, in its declared order.
  bool _redirectDns4 = false;
  bool _redirectDns6 = false;
  std::vector<Core::String> _whitelistDns4;
  std::vector<Core::String> _whitelistDns6;
  std::vector<Core::String> _resolvers4;
  std::vector<Core::String> _resolvers6;
  std::vector<std::uint32_t> _pidsDns4;
  std::vector<std::uint32_t> _pidsDns6;
  std::recursive_mutex _protectionStateLockObject;
  std::recursive_mutex _swgLockObject;
  std::recursive_mutex _redirectionLockObject;
  std::uint64_t _lastPolicySyncTime = 0;
  bool _beaconEnabled = false;
  bool _swgEnabled = false;
  Core::String _displayName{std::u16string()};
  Core::TesselDnsProtectionState _protectionState4 = Core::TesselDnsProtectionState::Disabled;
  Core::TesselDnsProtectionState _protectionState6 = Core::TesselDnsProtectionState::Disabled;
  Core::TesselIpProtectionState _ipProtectionState4 = Core::TesselIpProtectionState::NotProtected;
  Core::TesselIpProtectionState _ipProtectionState6 = Core::TesselIpProtectionState::NotProtected;
  bool _ipProtectionConnectionFailed4 = false;
  bool _ipProtectionConnectionFailed6 = false;
  Core::String _username{std::u16string()};
  bool _RespectMarlTnd = false;
  bool _DisableOnTSVpn = false;
  bool _SwgOrgConfig = false;
  bool _SwgCommonConfig = false;
  bool _SwgDeviceConfig = false;
  Core::String _customerNetworkProbeDomain;  // absent until a policy names one
  bool _customerNetworkProbeRecurses = true;
};
