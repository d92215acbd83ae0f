// Events from many threads at once, and a host that calls back into the
// plug-in from inside its report. Run under the thread sanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "support/recording_host.h"
#include "support/swg_config_event.h"

namespace {

using Core::String;
using Core::TesselDnsProtectionState;
using Core::TesselIpProtectionState;
using testing_host::PluginTest;
using testing_host::SwgConfigEvent;
using testing_host::SwgConfigResults;

using ConcurrencyTest = PluginTest;

// A web-gateway exchange with an organisation and a device, and nothing else.
const SwgConfigEvent kOrgAndDevice{.orgId = String(u"org"), .deviceId = String(u"dev")};

TEST_F(ConcurrencyTest, EventsOfEveryKindFromEightThreadsNeverOverlapAReport) {
  std::atomic<int> inReport{0};
  std::atomic<int> overlaps{0};
  host.duringReport = [&](const std::string&) {
    if (inReport.fetch_add(1) != 0) overlaps.fetch_add(1);
    std::this_thread::yield();
    inReport.fetch_sub(1);
  };
  ASSERT_EQ(host.init(), VornSuccess);
  constexpr int kThreads = 8;
  constexpr int kRounds = 100;
  auto policy = std::make_shared<Core::SyncResponseData>();
  policy->SwgOrgConfig = String(u"{\"a\": [1, 2, 3]}");
  policy->SwgCommonConfig = String(u"{}");
  policy->SwgDeviceConfig = String(u"[]");
  policy->CustomerNetworkProbeName = String(u"probe.example");

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const auto callback = Core::Simulator::heldCallback();
      const std::int32_t af = t % 2 == 0 ? 2 : 23;
      for (int round = 0; round < kRounds; ++round) {
        callback->DnsProtectionStateChanged(af, TesselDnsProtectionState{round % 18 - 1});
        callback->IpProtectionStateChanged(af, TesselIpProtectionState{round % 4});
        callback->IpProtectionConnectionFailed(af, round % 2 == 0);
        callback->ApplyPolicy(policy);
        callback->EffectiveUserChanged(String(u"user"));
        callback->SwgStatsChanged(round % 2 == 0);
        callback->ChangeDnsRedirection(af, true, {String(u"w")},
                                       {static_cast<std::uint32_t>(t + 1)}, {String(u"r")});
        callback->UpgradeDetailsChanged(String(u"m"), String(u"d"), true, 60);
        SwgConfigResults results;
        kOrgAndDevice.raise(*callback, results);
        VornSwgRunStateChanged(round % 3, 0, 0, 0);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(overlaps.load(), 0);
  // Six protection senders per round, and run state 1 in a third of them.
  const std::size_t runState1 = (kRounds + 1) / 3;
  EXPECT_EQ(host.reports().size(), std::size_t{kThreads} * (6 * std::size_t{kRounds} + runState1));
  EXPECT_EQ(host.redirections().size(), std::size_t{kThreads} * kRounds);
  EXPECT_EQ(host.upgrades().size(), std::size_t{kThreads} * kRounds);
  EXPECT_EQ(host.swgCalls().size(), std::size_t{kThreads} * kRounds);
  for (const auto& call : host.swgCalls()) {
    ASSERT_EQ(call.customerNetworkProbeDomain, "probe.example");
  }
}

TEST_F(ConcurrencyTest, AHostMayCallBackFromInsideItsReport) {
  bool reentered = false;
  host.duringReport = [&](const std::string&) {
    if (reentered) return;
    reentered = true;
    EXPECT_EQ(VornSwgRunStateChanged(1, 0, 0, 0), VornSuccess);
  };
  ASSERT_EQ(host.init(), VornSuccess);
  core()->DnsProtectionStateChanged(2, TesselDnsProtectionState::Open);
  ASSERT_EQ(host.reports().size(), 2u);
  EXPECT_NE(host.reports()[1].find("\"swg\": { \"enabled\": true"), std::string::npos);
}

// The lock rule: from inside protectionStateChanged a host may call any
// export, also one that leads the core to a redirection request or a
// web-gateway exchange on the same thread; from inside changeDnsRedirection
// and swgConfigChanged it calls none. Locks are then always taken in one
// order, protection before redirection or web gateway, and two threads that
// re-enter as allowed never wait on each other. The thread sanitizer reports
// any inversion it sees.
TEST_F(ConcurrencyTest, HostsThatReenterAsAllowedNeverDeadlock) {
  constexpr int kRounds = 200;
  // The core answers a disruption with a redirection request and a
  // web-gateway exchange on the caller's thread.
  Core::Simulator::setCallObserver([](const Core::Simulator::FacadeCall& call) {
    if (call.operation != Core::Simulator::Operation::RedirectionDisrupted) return;
    const auto callback = Core::Simulator::heldCallback();
    callback->ChangeDnsRedirection(2, true, {String(u"w")}, {7}, {String(u"r")});
    SwgConfigResults results;
    kOrgAndDevice.raise(*callback, results);
  });
  // Inside its report the host calls back: once per report, not from the
  // reports its own calls cause.
  static thread_local bool reentered = false;
  std::atomic<int> reentries{0};
  host.duringReport = [&](const std::string&) {
    if (reentered) return;
    reentered = true;
    EXPECT_EQ(VornSwgRunStateChanged(1, 0, 0, 0), VornSuccess);
    EXPECT_EQ(VornHandleRavelDisruption(), VornSuccess);
    char directory[64];
    EXPECT_EQ(VornGetWorkingDir(directory, sizeof directory), VornSuccess);
    reentries.fetch_add(1);
    reentered = false;
  };
  ASSERT_EQ(host.init(), VornSuccess);

  std::atomic<int> finished{0};
  // Reports that re-enter, on one thread.
  std::thread reporter([&] {
    const auto callback = Core::Simulator::heldCallback();
    for (int round = 0; round < kRounds; ++round) {
      callback->DnsProtectionStateChanged(2, TesselDnsProtectionState{round % 18 - 1});
    }
    finished.fetch_add(1);
  });
  // Redirection requests and web-gateway exchanges, whose host functions
  // call nothing, on another.
  std::thread exchanger([&] {
    const auto callback = Core::Simulator::heldCallback();
    for (int round = 0; round < kRounds; ++round) {
      callback->ChangeDnsRedirection(23, round % 2 == 0, {String(u"w6")}, {6}, {String(u"r6")});
      SwgConfigResults results;
      kOrgAndDevice.raise(*callback, results);
    }
    finished.fetch_add(1);
  });

  // A deadlock would hang both threads: the watchdog ends the run instead.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (finished.load() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (finished.load() < 2) {
    std::fputs("HostsThatReenterAsAllowedNeverDeadlock: the threads wait on each other\n", stderr);
    std::abort();
  }
  reporter.join();
  exchanger.join();

  EXPECT_EQ(reentries.load(), kRounds);
  // Each round: the event's report and the one for run state 1.
  EXPECT_EQ(host.reports().size(), 2u * kRounds);
  EXPECT_EQ(host.redirections().size(), 2u * kRounds);
  EXPECT_EQ(host.swgCalls().size(), 2u * kRounds);
}

}  // namespace
