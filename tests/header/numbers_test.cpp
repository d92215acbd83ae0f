// The numbers that cross a binary boundary, pinned in one table: the result
// codes of the public header, which the host compiles in, and every
// enumerator of the core contract, which the real core compiles in. Changing
// any of them breaks a host or a core built against the old header, so the
// table holds each number as written in the contract, not as read from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "plugin/core_api/tessel_api.h"
#include "tskelvar/tskelvar.h"

extern "C" int tskelvar_header_is_c99(void);

namespace {

using Core::DnsBackoffReason;
using Core::TesselDnsProtectionState;
using Core::TesselIpProtectionState;
using ErcError = Core::TesselAPI::ErcError;

struct Pinned {
  const char* name;
  std::int64_t value;   // as the header defines it
  std::int64_t number;  // as the contract has it
};

template <class Enum>
constexpr std::int64_t numberOf(Enum value) {
  return static_cast<std::int64_t>(static_cast<std::underlying_type_t<Enum>>(value));
}

#define PINNED_CODE(name, number) \
  { #name, name, number }
#define PINNED(type, name, number) \
  { #type "::" #name, numberOf(type::name), number }

const Pinned kNumbers[] = {
    PINNED_CODE(VornSuccess, 0),
    PINNED_CODE(VornFailure, 1),
    PINNED_CODE(VornInvalidArgument, 3),
    PINNED_CODE(VornOutOfMemory, 4),
    PINNED_CODE(VornAlreadyInitialized, 6),
    PINNED_CODE(VornBufferTooSmall, -1),

    PINNED(ErcError, Success, 0),
    PINNED(ErcError, Failure, 1),
    PINNED(ErcError, InvalidArgument, 3),
    PINNED(ErcError, OutOfMemory, 4),

    PINNED(TesselDnsProtectionState, Disabled, -1),
    PINNED(TesselDnsProtectionState, Reserved, 0),
    PINNED(TesselDnsProtectionState, Encrypted, 1),
    PINNED(TesselDnsProtectionState, Protected, 2),
    PINNED(TesselDnsProtectionState, BehindVa, 3),
    PINNED(TesselDnsProtectionState, ProtectedNetwork, 4),
    PINNED(TesselDnsProtectionState, Open, 5),
    PINNED(TesselDnsProtectionState, VornTrustedNetwork, 6),
    PINNED(TesselDnsProtectionState, TndNetwork, 7),
    PINNED(TesselDnsProtectionState, DisabledDueToVpn, 8),
    PINNED(TesselDnsProtectionState, OpenInterferenceDetectedA, 9),
    PINNED(TesselDnsProtectionState, OpenInterferenceDetectedAAAA, 10),
    PINNED(TesselDnsProtectionState, OpenInterferenceDetectedAAndAAAA, 11),
    PINNED(TesselDnsProtectionState, EncryptedLimitedDns64Detected, 12),
    PINNED(TesselDnsProtectionState, ProtectedLimitedDns64Detected, 13),
    PINNED(TesselDnsProtectionState, OpenNotAvailable, 14),
    PINNED(TesselDnsProtectionState, OpenNotRequired, 15),
    PINNED(TesselDnsProtectionState, DisabledNoNetworkStack, 16),

    PINNED(TesselIpProtectionState, NotProtected, 0),
    PINNED(TesselIpProtectionState, InProgress, 1),
    PINNED(TesselIpProtectionState, Partial, 2),
    PINNED(TesselIpProtectionState, Protected, 3),

    PINNED(DnsBackoffReason, None, 0),
    PINNED(DnsBackoffReason, ProtectionNotRequired, 1),
    PINNED(DnsBackoffReason, NoNetwork, 2),
    PINNED(DnsBackoffReason, KelvarResolversUnreachable, 3),
    PINNED(DnsBackoffReason, VirtualAppliance, 4),
    PINNED(DnsBackoffReason, ProtectedNetwork, 5),
    PINNED(DnsBackoffReason, CustomerTrustedNetwork, 6),
    PINNED(DnsBackoffReason, TesselTrustedNetwork, 7),
    PINNED(DnsBackoffReason, TesselVpn, 8),
    PINNED(DnsBackoffReason, NotDualStack, 9),
};

#undef PINNED
#undef PINNED_CODE

}  // namespace

TEST(ContractNumbers, EveryEnumeratorKeepsItsNumber) {
  for (const auto& pinned : kNumbers) {
    EXPECT_EQ(pinned.value, pinned.number) << pinned.name;
  }
  // A C host reads the result codes as the C++ one does.
  EXPECT_EQ(tskelvar_header_is_c99(), 0 + 1 + 3 + 4 + 6 - 1);
}

TEST(ContractNumbers, TypesAreSigned32BitAndBoolsOneByte) {
  static_assert(std::is_same_v<VornError, std::int32_t>);
  static_assert(std::is_same_v<SWGRunState, std::int32_t>);
  static_assert(std::is_same_v<SWGRunStateTransition, std::int32_t>);
  static_assert(std::is_same_v<SWGRunStateError, std::int32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<ErcError>, std::int32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<TesselDnsProtectionState>, std::int32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<TesselIpProtectionState>, std::int32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<DnsBackoffReason>, std::int32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<Core::SwgRunState>, std::int32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<Core::SwgRunStateTransition>, std::int32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<Core::SwgRunStateError>, std::int32_t>);
  static_assert(sizeof(bool) == 1);
  SUCCEED();
}
