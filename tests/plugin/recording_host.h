// A host for the plug-in's tests: its four functions record what they receive
// and answer what the test chose. The plug-in is driven through its exports,
// and core events are raised on the callback object the simulated core holds.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/simulator.h"
#include "tskelvar/tskelvar.h"

namespace testing_host {

// One call of swgConfigChanged with its fifteen value parameters.
struct SwgCall {
  std::array<std::string, 8> texts;  // orgId ... swgConfig
  bool tesselTnd;
  bool dns4Backoff;
  std::string dns4BackoffReason;
  bool dns6Backoff;
  std::string dns6BackoffReason;
  std::string customerNetworkProbeDomain;
  bool customerNetworkProbeRecurses;
};

// Which host functions the host registers.
struct Registered {
  bool changeDnsRedirection = true;
  bool protectionStateChanged = true;
  bool upgradeDetailsChanged = true;
  bool swgConfigChanged = true;
};

class RecordingHost {
 public:
  // What the host answers.
  int redirectionAnswer = 0;
  VornError swgAnswer = VornSuccess;
  bool swgWritesResults = false;
  std::array<std::int32_t, 4> swgResults{};  // rs, rst, rse, message result
  // Runs inside protectionStateChanged, after the report is recorded.
  std::function<void(const std::string&)> duringReport;

  // Calls VornInit with this host as the context and the chosen functions.
  VornError init(Registered registered = {}, const char* workingdir = "C:\\work") {
    return VornInit("C:\\bin", "C:\\bin\\core.dll", workingdir, "1.2.3", "device-1", this,
                    registered.changeDnsRedirection ? &changeDnsRedirection : nullptr,
                    registered.protectionStateChanged ? &protectionStateChanged : nullptr,
                    registered.upgradeDetailsChanged ? &upgradeDetailsChanged : nullptr,
                    registered.swgConfigChanged ? &swgConfigChanged : nullptr);
  }

  std::vector<std::string> reports() const { return locked(reports_); }
  std::vector<std::string> redirections() const { return locked(redirections_); }
  std::vector<std::string> upgrades() const { return locked(upgrades_); }
  std::vector<SwgCall> swgCalls() const { return locked(swgCalls_); }
  std::string lastReport() const {
    const auto all = reports();
    return all.empty() ? std::string() : all.back();
  }

  static int TSKELVAR_CALL changeDnsRedirection(void* context, const char* json) {
    auto& host = *static_cast<RecordingHost*>(context);
    host.record(host.redirections_, json);
    return host.redirectionAnswer;
  }
  static void TSKELVAR_CALL protectionStateChanged(void* context, const char* json) {
    auto& host = *static_cast<RecordingHost*>(context);
    host.record(host.reports_, json);
    if (host.duringReport) host.duringReport(json);
  }
  static void TSKELVAR_CALL upgradeDetailsChanged(void* context, const char* json) {
    auto& host = *static_cast<RecordingHost*>(context);
    host.record(host.upgrades_, json);
  }
  static VornError TSKELVAR_CALL swgConfigChanged(
      void* context, const char* orgId, const char* deviceId, const char* adUserId,
      const char* adUserUPN, const char* adUserSAM, const char* swgCommonConfig,
      const char* swgOrgConfig, const char* swgConfig, bool tesselTnd, bool dns4Backoff,
      const char* dns4BackoffReason, bool dns6Backoff, const char* dns6BackoffReason,
      const char* customerNetworkProbeDomain, bool customerNetworkProbeRecurses, SWGRunState* o_rs,
      SWGRunStateTransition* o_rst, SWGRunStateError* o_rse, int* o_sendMessageResult) {
    auto& host = *static_cast<RecordingHost*>(context);
    // The plug-in presets every result to 0.
    EXPECT_EQ(*o_rs, 0);
    EXPECT_EQ(*o_rst, 0);
    EXPECT_EQ(*o_rse, 0);
    EXPECT_EQ(*o_sendMessageResult, 0);
    host.record(host.swgCalls_, SwgCall{{orgId, deviceId, adUserId, adUserUPN, adUserSAM,
                                         swgCommonConfig, swgOrgConfig, swgConfig},
                                        tesselTnd,
                                        dns4Backoff,
                                        dns4BackoffReason,
                                        dns6Backoff,
                                        dns6BackoffReason,
                                        customerNetworkProbeDomain,
                                        customerNetworkProbeRecurses});
    if (host.swgWritesResults) {
      *o_rs = host.swgResults[0];
      *o_rst = host.swgResults[1];
      *o_rse = host.swgResults[2];
      *o_sendMessageResult = host.swgResults[3];
    }
    return host.swgAnswer;
  }

 private:
  template <class T>
  void record(std::vector<T>& list, T entry) {
    std::lock_guard lock(mutex_);
    list.push_back(std::move(entry));
  }
  void record(std::vector<std::string>& list, const char* text) { record(list, std::string(text)); }
  template <class T>
  std::vector<T> locked(const std::vector<T>& list) const {
    std::lock_guard lock(mutex_);
    return list;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> reports_;
  std::vector<std::string> redirections_;
  std::vector<std::string> upgrades_;
  std::vector<SwgCall> swgCalls_;
};

// Every test starts from a loaded, uninitialised plug-in and a reset core,
// and leaves them so.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override { Core::Simulator::reset(); }
  void TearDown() override {
    VornUninit();
    Core::Simulator::reset();
  }

  // The callback object the core holds; the test fails when there is none.
  static std::shared_ptr<Core::ITesselAPICallback> core() {
    auto callback = Core::Simulator::heldCallback();
    if (!callback) throw std::logic_error("the core holds no callback object");
    return callback;
  }

  RecordingHost host;
};

}  // namespace testing_host
