// The protection report: the host's whole protection picture, sent to
// protectionStateChanged after every protection, policy, user and
// web-gateway event. Also the three protection events themselves.
#include <cstdint>
#include <mutex>
#include <utility>

#include "callback/delivery.h"
#include "callback/my_tessel_api_callback.h"
#include "callback/text_table.h"
#include "platform/text/core_string_bridge.h"

namespace {

constexpr std::int32_t kIpv4 = 2;
constexpr std::int32_t kIpv6 = 23;

}  // namespace

std::string MyTesselAPICallback::toString(Core::TesselDnsProtectionState state) {
  return report_texts::kDnsStates.of(static_cast<std::int32_t>(state));
}

std::string MyTesselAPICallback::toString(Core::TesselIpProtectionState state) {
  return report_texts::kIpStates.of(static_cast<std::int32_t>(state));
}

// `store` receives true for IPv4 and false for IPv6 and assigns the matching cache field. The
// template is defined here, where its three callers are; a caller in another source file would not
// find the definition.
template <class Store>
void MyTesselAPICallback::updateProtection(std::int32_t af, Store store) {
  // Without a host function the event ends here and the cache keeps its old state.
  if (_protectionStateChanged == nullptr) return;
  std::lock_guard lock(_protectionStateLockObject);
  if (af != kIpv4 && af != kIpv6) return;
  // Stored outside the out-of-memory guard, since assigning an enum or a bool allocates nothing.
  // When the report below is dropped, the new state stays cached and goes out with the next one.
  store(af == kIpv4);
  dropOnOutOfMemory([this] { ProtectionStateChangedHelper(); });
}

void MyTesselAPICallback::DnsProtectionStateChanged(
    std::int32_t af, Core::TesselDnsProtectionState protectionState) {
  updateProtection(
      af, [&](bool ipv4) { (ipv4 ? _protectionState4 : _protectionState6) = protectionState; });
}

void MyTesselAPICallback::IpProtectionStateChanged(std::int32_t af,
                                                   Core::TesselIpProtectionState protectionState) {
  updateProtection(
      af, [&](bool ipv4) { (ipv4 ? _ipProtectionState4 : _ipProtectionState6) = protectionState; });
}

void MyTesselAPICallback::IpProtectionConnectionFailed(std::int32_t af, bool failed) {
  updateProtection(af, [&](bool ipv4) {
    (ipv4 ? _ipProtectionConnectionFailed4 : _ipProtectionConnectionFailed6) = failed;
  });
}

// Every report is built afresh from the whole cache, so a later one makes up for one that was
// dropped. May throw std::bad_alloc; the caller decides what becomes of it.
void MyTesselAPICallback::ProtectionStateChangedHelper() {
  Document document;
  auto& root = document.root();
  auto& dns4 = root.subtree("dns4");
  auto& dns6 = root.subtree("dns6");
  // With the web gateway on, IPv4 DNS protection is not "disabled" but handed
  // over; IPv6 keeps its own text.
  std::string dns4State = toString(_protectionState4);
  // Compares the report text, not the state, so renaming "disabled" in the table would silently
  // end this rule. The cached state stays as it is: once the gateway is off, state -1 reads
  // "disabled" again.
  if (dns4State == "disabled" && _swgEnabled) dns4State = "reserved";
  dns4.setString("protection_state", std::move(dns4State));
  dns6.setString("protection_state", toString(_protectionState6));
  root.setString("client_display_name", managedToUtf8(_displayName));
  root.setBool("log_upload_enabled", _beaconEnabled);
  // Zero until the first policy arrives; whole seconds stay exact in a double up to 2^53.
  root.setNumber("last_policy_sync_time", static_cast<double>(_lastPolicySyncTime));
  root.setString("user_name", managedToUtf8(_username));
  auto& ip4 = root.subtree("ip4");
  auto& ip6 = root.subtree("ip6");
  ip4.setString("protection_state", toString(_ipProtectionState4));
  ip4.setBool("connection_error", _ipProtectionConnectionFailed4);
  ip6.setString("protection_state", toString(_ipProtectionState6));
  ip6.setBool("connection_error", _ipProtectionConnectionFailed6);
  auto& swg = root.subtree("swg");
  swg.setBool("enabled", _swgEnabled);
  swg.setBool("respectMarlTnd", _RespectMarlTnd);
  swg.setBool("disableOnTSVpn", _DisableOnTSVpn);
  swg.setBool("swgOrgConfig", _SwgOrgConfig);
  swg.setBool("swgCommonConfig", _SwgCommonConfig);
  swg.setBool("swgDeviceConfig", _SwgDeviceConfig);
  // Tested here because ApplyPolicy and SwgStatsChanged arrive without having looked. The text is
  // complete before the host runs, so an event that the host raises from inside changes the cache
  // but not this report.
  if (_protectionStateChanged != nullptr) document.sendTo(_protectionStateChanged, _context);
}
