// The four host functions of a test host, written once: each hands what the
// plug-in gave it to a hook of the host object that VornInit received as
// the context. A test's host extends this with the hooks it needs: the
// recording host of the unit tests (recording_host.h), the out-of-memory
// sweep's host that keeps its texts in fixed tables, the stress test's
// cycles and the exports fuzzer's host. No test framework here, so that a
// fuzz target can use it too.
#pragma once

#include "tskelvar/tskelvar.h"

namespace testing_host {

// The fifteen value parameters of one swgConfigChanged call, as received.
struct SwgParameters {
  const char* orgId;
  const char* deviceId;
  const char* adUserId;
  const char* adUserUPN;
  const char* adUserSAM;
  const char* swgCommonConfig;
  const char* swgOrgConfig;
  const char* swgConfig;
  bool tesselTnd;
  bool dns4Backoff;
  const char* dns4BackoffReason;
  bool dns6Backoff;
  const char* dns6BackoffReason;
  const char* customerNetworkProbeDomain;
  bool customerNetworkProbeRecurses;
};

// Where swgConfigChanged writes its four results.
struct SwgOutputs {
  SWGRunState* rs;
  SWGRunStateTransition* rst;
  SWGRunStateError* rse;
  int* sendMessageResult;
};

// Which host functions the host registers.
struct Registered {
  bool changeDnsRedirection = true;
  bool protectionStateChanged = true;
  bool upgradeDetailsChanged = true;
  bool swgConfigChanged = true;
};

// The five texts of VornInit.
struct InitTexts {
  const char* binarydir = "C:\\bin";
  const char* libraryPath = "C:\\bin\\core.dll";
  const char* workingdir = "C:\\work";
  const char* tesselVersion = "1.2.3";
  const char* tesselDeviceId = "device-1";
};

class HostFunctions {
 public:
  HostFunctions() = default;
  HostFunctions(const HostFunctions&) = delete;
  HostFunctions& operator=(const HostFunctions&) = delete;
  virtual ~HostFunctions() = default;

  // Calls VornInit with this host as the context and the chosen functions.
  VornError vornInit(const InitTexts& texts, Registered registered = {}) {
    return VornInit(texts.binarydir, texts.libraryPath, texts.workingdir, texts.tesselVersion,
                    texts.tesselDeviceId, this,
                    registered.changeDnsRedirection ? &changeDnsRedirection : nullptr,
                    registered.protectionStateChanged ? &protectionStateChanged : nullptr,
                    registered.upgradeDetailsChanged ? &upgradeDetailsChanged : nullptr,
                    registered.swgConfigChanged ? &swgConfigChanged : nullptr);
  }

 protected:
  // The hooks: what each host function does and answers.
  virtual int onRedirection(const char* json) = 0;
  virtual void onReport(const char* json) = 0;
  virtual void onUpgradeDetails(const char* json) = 0;
  virtual VornError onSwgConfig(const SwgParameters& call, const SwgOutputs& results) = 0;

 private:
  static HostFunctions& of(void* context) { return *static_cast<HostFunctions*>(context); }

  static int TSKELVAR_CALL changeDnsRedirection(void* context, const char* json) {
    return of(context).onRedirection(json);
  }
  static void TSKELVAR_CALL protectionStateChanged(void* context, const char* json) {
    of(context).onReport(json);
  }
  static void TSKELVAR_CALL upgradeDetailsChanged(void* context, const char* json) {
    of(context).onUpgradeDetails(json);
  }
  static VornError TSKELVAR_CALL swgConfigChanged(
      void* context, const char* orgId, const char* deviceId, const char* adUserId,
      const char* adUserUPN, const char* adUserSAM, const char* swgCommonConfig,
      const char* swgOrgConfig, const char* swgConfig, bool tesselTnd, bool dns4Backoff,
      const char* dns4BackoffReason, bool dns6Backoff, const char* dns6BackoffReason,
      const char* customerNetworkProbeDomain, bool customerNetworkProbeRecurses, SWGRunState* o_rs,
      SWGRunStateTransition* o_rst, SWGRunStateError* o_rse, int* o_sendMessageResult) {
    return of(context).onSwgConfig(
        SwgParameters{orgId, deviceId, adUserId, adUserUPN, adUserSAM, swgCommonConfig,
                      swgOrgConfig, swgConfig, tesselTnd, dns4Backoff, dns4BackoffReason,
                      dns6Backoff, dns6BackoffReason, customerNetworkProbeDomain,
                      customerNetworkProbeRecurses},
        SwgOutputs{o_rs, o_rst, o_rse, o_sendMessageResult});
  }
};

}  // namespace testing_host
