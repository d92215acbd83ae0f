// The core's SwgConfigChanged event with its seventeen arguments named: the
// texts and flags of the configuration, each absent, false or "none" unless
// a test sets it, and the four results that the core holds, which keep
// their first value unless the host was called.
//   SwgConfigResults results;
//   SwgConfigEvent{.orgId = String(u"org"), .deviceId = String(u"dev")}.raise(callback, results);
#pragma once

#include <array>
#include <cstdint>

#include "plugin/core_api/core_string.h"
#include "plugin/core_api/tessel_api.h"

namespace testing_host {

// The four results of one exchange, each starting at `first`.
struct SwgConfigResults {
  explicit SwgConfigResults(std::int32_t first = 0)
      : rs{first}, rst{first}, rse{first}, sendMessageResult(first) {}

  // rs, rst, rse and the message result, as numbers.
  std::array<std::int32_t, 4> values() const {
    return {static_cast<std::int32_t>(rs), static_cast<std::int32_t>(rst),
            static_cast<std::int32_t>(rse), sendMessageResult};
  }

  Core::SwgRunState rs;
  Core::SwgRunStateTransition rst;
  Core::SwgRunStateError rse;
  std::int32_t sendMessageResult;
};

struct SwgConfigEvent {
  Core::String orgId{};
  Core::String deviceId{};
  Core::String adUserId{};
  Core::String adUserUPN{};
  Core::String adUserSAM{};
  Core::String swgCommonConfig{};
  Core::String swgOrgConfig{};
  Core::String swgConfig{};
  bool tesselTnd = false;
  bool dns4Backoff = false;
  Core::DnsBackoffReason dns4BackoffReason = Core::DnsBackoffReason::None;
  bool dns6Backoff = false;
  Core::DnsBackoffReason dns6BackoffReason = Core::DnsBackoffReason::None;

  // Raises the event on `callback`, which writes its results into `results`.
  Core::TesselAPI::ErcError raise(Core::ITesselAPICallback& callback,
                                  SwgConfigResults& results) const {
    return callback.SwgConfigChanged(
        orgId, deviceId, adUserId, adUserUPN, adUserSAM, swgCommonConfig, swgOrgConfig, swgConfig,
        tesselTnd, dns4Backoff, dns4BackoffReason, dns6Backoff, dns6BackoffReason, results.rs,
        results.rst, results.rse, results.sendMessageResult);
  }
};

}  // namespace testing_host
