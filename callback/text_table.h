// The texts that the reports give the core's state values: a value reads as
// its row of a table, and any value outside it as the table's fallback text.
// The callback object writes them; tests and benchmarks that check or mimic
// a report read them here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace report_texts {

// The texts of the values from `first` on, and the text of any other value.
template <std::size_t N>
struct TextTable {
  std::int32_t first;
  std::array<const char*, N> texts;
  const char* fallback;

  constexpr const char* of(std::int32_t value) const noexcept {
    const std::int64_t row = std::int64_t{value} - first;
    return row >= 0 && row < static_cast<std::int64_t>(N) ? texts[static_cast<std::size_t>(row)]
                                                          : fallback;
  }
};

// A DNS-layer protection state (Core::TesselDnsProtectionState), from -1.
inline constexpr TextTable<18> kDnsStates = {
    -1,
    {"disabled", "reserved", "encrypted", "protected", "behind_va", "protected_network", "open",
     "vorn_trusted_network", "tnd_network", "disabled_due_to_vpn", "open_interference_detected_A",
     "open_interference_detected_AAAA", "open_interference_detected_A_and_AAAA",
     "encrypted_limited_dns64_detected", "protected_limited_dns64_detected", "open_not_available",
     "open_not_required", "disabled_no_network_stack"},
    "reserved",
};

// An IP-layer protection state (Core::TesselIpProtectionState).
inline constexpr TextTable<4> kIpStates = {
    0,
    {"not_protected", "in_progress", "partial", "protected"},
    "not_protected",
};

// A DNS back-off reason (Core::DnsBackoffReason), as swgConfigChanged receives it.
inline constexpr TextTable<10> kBackoffReasons = {
    0,
    {"none", "protectionNotRequired", "noNetwork", "kelvarResolversUnreachable", "virtualAppliance",
     "protectedNetwork", "customerTrustedNetwork", "tesselTrustedNetwork", "tesselVpn",
     "notDualStack"},
    "unknown",
};

}  // namespace report_texts
