// A host for the plug-in's tests: its four functions record what they receive
// and answer what the test chose. The plug-in is driven through its exports,
// and core events are raised on the callback object the simulated core holds.
// The host functions themselves are those of host_functions.h.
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
#include "support/host_functions.h"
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

class RecordingHost : public HostFunctions {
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
    InitTexts texts;
    texts.workingdir = workingdir;
    return vornInit(texts, registered);
  }

  std::vector<std::string> reports() const { return locked(reports_); }
  std::vector<std::string> redirections() const { return locked(redirections_); }
  std::vector<std::string> upgrades() const { return locked(upgrades_); }
  std::vector<SwgCall> swgCalls() const { return locked(swgCalls_); }
  std::string lastReport() const {
    const auto all = reports();
    return all.empty() ? std::string() : all.back();
  }

 protected:
  // The hooks: each records what it received.
  int onRedirection(const char* json) override {
    record(redirections_, json);
    return redirectionAnswer;
  }
  void onReport(const char* json) override {
    record(reports_, json);
    if (duringReport) duringReport(json);
  }
  void onUpgradeDetails(const char* json) override { record(upgrades_, json); }
  VornError onSwgConfig(const SwgParameters& call, const SwgOutputs& results) override {
    // The plug-in presets every result to 0.
    EXPECT_EQ(*results.rs, 0);
    EXPECT_EQ(*results.rst, 0);
    EXPECT_EQ(*results.rse, 0);
    EXPECT_EQ(*results.sendMessageResult, 0);
    record(swgCalls_,
           SwgCall{{call.orgId, call.deviceId, call.adUserId, call.adUserUPN, call.adUserSAM,
                    call.swgCommonConfig, call.swgOrgConfig, call.swgConfig},
                   call.tesselTnd,
                   call.dns4Backoff,
                   call.dns4BackoffReason,
                   call.dns6Backoff,
                   call.dns6BackoffReason,
                   call.customerNetworkProbeDomain,
                   call.customerNetworkProbeRecurses});
    if (swgWritesResults) {
      *results.rs = swgResults[0];
      *results.rst = swgResults[1];
      *results.rse = swgResults[2];
      *results.sendMessageResult = swgResults[3];
    }
    return swgAnswer;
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
