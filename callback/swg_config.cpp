// The web-gateway configuration exchange: the core's configuration goes to
// the host as separate parameters, and the host's result and run state come
// back to the core.
#include <mutex>
#include <string>

#include "callback/delivery.h"
#include "callback/my_tessel_api_callback.h"
#include "callback/text_table.h"
#include "platform/text/core_string_bridge.h"

namespace {

using ErcError = Core::TesselAPI::ErcError;

}  // namespace

const char* MyTesselAPICallback::DnsBackoffReasonToString(Core::DnsBackoffReason reason) noexcept {
  return report_texts::kBackoffReasons.of(static_cast<std::int32_t>(reason));
}

// The four output parameters are written only after the host has answered; on every earlier return
// they keep what the caller put there.
ErcError MyTesselAPICallback::SwgConfigChanged(
    const Core::String& orgId, const Core::String& deviceId, const Core::String& adUserId,
    const Core::String& adUserUPN, const Core::String& adUserSAM,
    const Core::String& swgCommonConfig, const Core::String& swgOrgConfig,
    const Core::String& swgConfig, bool tesselTnd, bool dns4Backoff,
    Core::DnsBackoffReason dns4BackoffReason, bool dns6Backoff,
    Core::DnsBackoffReason dns6BackoffReason, Core::SwgRunState& o_rs,
    Core::SwgRunStateTransition& o_rst, Core::SwgRunStateError& o_rse,
    std::int32_t& o_sendMessageResult) {
  if (_swgConfigChanged == nullptr) return ErcError::Failure;
  // Only these two identifiers are required; an empty user field or configuration still goes to
  // the host.
  if (orgId.value().empty() || deviceId.value().empty()) return ErcError::InvalidArgument;
  return orOnOutOfMemory(ErcError::OutOfMemory, [&] {
    // Named strings, because the host call takes bare pointers into them and they must outlive it.
    // Running out of memory here answers OutOfMemory before the host is called.
    const std::string org = managedToUtf8(orgId);
    const std::string device = managedToUtf8(deviceId);
    const std::string userId = managedToUtf8(adUserId);
    const std::string userUpn = managedToUtf8(adUserUPN);
    const std::string userSam = managedToUtf8(adUserSAM);
    const std::string commonConfig = managedToUtf8(swgCommonConfig);
    const std::string orgConfig = managedToUtf8(swgOrgConfig);
    const std::string deviceConfig = managedToUtf8(swgConfig);

    std::string probeDomain;
    bool probeRecurses = true;
    {
      // ApplyPolicy writes both probe fields under this lock, so reading them together cannot
      // catch it between the two stores. The inner block ends the lock before the gateway lock is
      // taken.
      std::lock_guard lock(_protectionStateLockObject);
      probeDomain = managedToUtf8(_customerNetworkProbeDomain);
      probeRecurses = _customerNetworkProbeRecurses;
    }

    std::lock_guard lock(_swgLockObject);
    // Set to zero first, so that a value the host leaves unwritten reaches the core as 0 and not
    // as an indeterminate number.
    SWGRunState rs = 0;
    SWGRunStateTransition rst = 0;
    SWGRunStateError rse = 0;
    int sendMessageResult = 0;
    const VornError result = _swgConfigChanged(
        _context, org.c_str(), device.c_str(), userId.c_str(), userUpn.c_str(), userSam.c_str(),
        commonConfig.c_str(), orgConfig.c_str(), deviceConfig.c_str(), tesselTnd, dns4Backoff,
        DnsBackoffReasonToString(dns4BackoffReason), dns6Backoff,
        DnsBackoffReasonToString(dns6BackoffReason), probeDomain.c_str(), probeRecurses, &rs, &rst,
        &rse, &sendMessageResult);
    // Copied out whatever `result` says, so the core receives the run state along with a failure
    // too.
    o_rs = Core::SwgRunState{rs};
    o_rst = Core::SwgRunStateTransition{rst};
    o_rse = Core::SwgRunStateError{rse};
    o_sendMessageResult = sendMessageResult;
    // The host's code is passed on by number with no mapping, so both error types must agree in
    // their values.
    return static_cast<ErcError>(result);
  });
}
