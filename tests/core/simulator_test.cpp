// The simulated core is a test double: these tests hold only what the
// plug-in's tests and the stand-in host rely on.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/simulator.h"
#include "plugin/core_api/tessel_api.h"

namespace {

using Core::String;
using Core::TesselAPI;
namespace Simulator = Core::Simulator;
using Simulator::Operation;

// A callback object that does nothing; only its lifetime matters here.
class SilentCallback : public Core::ITesselAPICallback {
 public:
  // The answer 42 is a marker: the callback lifetime test calls through the held pointer and looks
  // for it, which shows that the call reached this object.
  std::int32_t ChangeDnsRedirection(std::int32_t, bool, const std::vector<String>&,
                                    const std::vector<std::uint32_t>&,
                                    const std::vector<String>&) override {
    return 42;
  }
  void DnsProtectionStateChanged(std::int32_t, Core::TesselDnsProtectionState) override {}
  void ApplyPolicy(const std::shared_ptr<const Core::SyncResponseData>&) override {}
  void UpgradeDetailsChanged(const String&, const String&, bool, std::uint32_t) override {}
  void EffectiveUserChanged(const String&) override {}
  void IpProtectionStateChanged(std::int32_t, Core::TesselIpProtectionState) override {}
  void IpProtectionConnectionFailed(std::int32_t, bool) override {}
  // Reports success and leaves its four reference outputs as the caller set them.
  TesselAPI::ErcError SwgConfigChanged(const String&, const String&, const String&, const String&,
                                       const String&, const String&, const String&, const String&,
                                       bool, bool, Core::DnsBackoffReason, bool,
                                       Core::DnsBackoffReason, Core::SwgRunState&,
                                       Core::SwgRunStateTransition&, Core::SwgRunStateError&,
                                       std::int32_t&) override {
    return TesselAPI::ErcError::Success;
  }
  void SwgStatsChanged(bool) override {}
};

// The simulator's settings outlive any one facade, so a reset on both sides of a test keeps a
// result set in one from changing the answers in the next.
class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { Simulator::reset(); }
  void TearDown() override { Simulator::reset(); }
};

TEST_F(SimulatorTest, SettingsOutliveTheFacadeUntilReset) {
  Simulator::setResult(Operation::Start, 9);
  Simulator::setWorkingDirectory(String(u"C:\\dir"));
  { TesselAPI first; }
  // Made after the first facade is destroyed, so the answers below cannot come from state held in
  // that object.
  TesselAPI second;
  EXPECT_EQ(second.Start(), static_cast<TesselAPI::ErcError>(9));
  EXPECT_EQ(second.GetWorkingDirectory(), String(u"C:\\dir"));
  // The reset reaches a facade that is already alive: `second` is not rebuilt, yet its next
  // answers are success and a null directory.
  Simulator::reset();
  EXPECT_EQ(second.Start(), TesselAPI::ErcError::Success);
  EXPECT_TRUE(second.GetWorkingDirectory().isNull());
}

TEST_F(SimulatorTest, LogsCallsWithTheirArguments) {
  TesselAPI api;
  // The second text is null and the fourth is empty; the log must keep the two apart, as the
  // checks on `texts[1]` and `texts[3]` require.
  api.Init(String(u"bin"), String(), String(u"1.0"), String(u""), nullptr);
  api.SwgRunStateChanged(Core::SwgRunState{1}, Core::SwgRunStateTransition{2},
                         Core::SwgRunStateError{3}, -4);
  // Taking the calls also empties the log, which the last check of this test relies on.
  const auto calls = Simulator::takeCalls();
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0].operation, Operation::Init);
  // Init has five arguments but logs four texts, as the callback is not among them. The assertion
  // stops the test before the indexing below could run past the end.
  ASSERT_EQ(calls[0].texts.size(), 4U);
  EXPECT_EQ(calls[0].texts[0].first, "binarydir");
  EXPECT_EQ(calls[0].texts[0].second, String(u"bin"));
  EXPECT_TRUE(calls[0].texts[1].second.isNull());
  EXPECT_FALSE(calls[0].texts[3].second.isNull());
  // Compared as a whole vector, so names, values and order must all match.
  const std::vector<std::pair<std::string, std::int32_t>> numbers = {
      {"rs", 1}, {"rst", 2}, {"rse", 3}, {"messagingResult", -4}};
  EXPECT_EQ(calls[1].numbers, numbers);
  EXPECT_TRUE(Simulator::calls().empty());
}

TEST_F(SimulatorTest, HoldsTheCallbackFromInitUntilUninitReturnsOrTheFacadeDies) {
  auto callback = std::make_shared<SilentCallback>();
  // Watches the callback without owning it, so it cannot itself keep the object alive.
  std::weak_ptr<Core::ITesselAPICallback> watched = callback;
  // Init answers 5 here, not success, and the callback must be held all the same.
  Simulator::setResult(Operation::Init, 5);
  // The observer runs while a call is in progress, the one moment to see that Uninit has not yet
  // let go of the callback; once it returns, the pointer must be null.
  Simulator::setCallObserver([](const Simulator::FacadeCall& call) {
    // Events raised while the core shuts down still reach the callback.
    if (call.operation == Operation::Uninit) {
      EXPECT_NE(Simulator::heldCallback(), nullptr);
    }
  });
  {
    TesselAPI api;
    EXPECT_EQ(Simulator::heldCallback(), nullptr);
    EXPECT_EQ(api.Init(String(), String(), String(), String(), callback),
              static_cast<TesselAPI::ErcError>(5));
    EXPECT_EQ(Simulator::heldCallback()->ChangeDnsRedirection(2, true, {}, {}, {}), 42);
    api.Uninit();
    EXPECT_EQ(Simulator::heldCallback(), nullptr);
    // No Uninit follows this second Init, so only the facade's destruction at the end of the block
    // can release the callback.
    api.Init(String(), String(), String(), String(), callback);
  }
  EXPECT_EQ(Simulator::heldCallback(), nullptr);
  // Drops the test's own reference; the weak pointer expires only if no other owner is left.
  callback.reset();
  EXPECT_TRUE(watched.expired());
}

TEST_F(SimulatorTest, RecordsCallsFromManyThreads) {
  TesselAPI api;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&api] {
      for (int i = 0; i < 100; ++i) api.Start();
    });
  }
  // All threads must finish before the count is read, and before `api`, which they hold by
  // reference, is destroyed. Eight threads of 100 calls give 800 entries, fewer if any were lost.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Simulator::calls().size(), 800U);
}

TEST_F(SimulatorTest, NamesEveryOperation) {
  for (auto operation :
       {Operation::Init, Operation::SwgRunStateChanged, Operation::GetWorkingDirectory}) {
    Operation named{};
    // Goes from operation to name and back, so the two lookups must agree with each other; the
    // spelling itself is not checked.
    ASSERT_TRUE(Simulator::operationFromName(Simulator::operationName(operation), named));
    EXPECT_EQ(named, operation);
  }
  Operation unknown{};
  EXPECT_FALSE(Simulator::operationFromName("Nope", unknown));
}

}  // namespace
