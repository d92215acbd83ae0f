// The ten exports as a host calls them: what reaches the core, what comes
// back, and the lifecycle of the two slots.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/recording_host.h"

namespace {

using Core::String;
using Core::Simulator::FacadeCall;
using Core::Simulator::Failure;
using Core::Simulator::Operation;
using testing_host::PluginTest;
namespace Simulator = Core::Simulator;

// Tests the plug-in's C exports between a simulated core and the fixture's `host`, which calls in
// and records the reports it gets. A typical test scripts the core through Simulator, calls an
// export, then compares the returned code and the core's call log. Simulator::takeCalls() empties
// that log while calls() only reads it, so a test drains what host.init() logged before it counts.
// Results and failures set on the Simulator stay in force until changed, which is why several
// tests set them back before going on.
std::vector<Operation> operationsOf(const std::vector<FacadeCall>& calls) {
  std::vector<Operation> operations;
  for (const auto& call : calls) operations.push_back(call.operation);
  return operations;
}

// The host's text "C:\café" in UTF-8, read in the thread code page, and the
// core's "café" in the process code page: 1252 on the Windows test machines,
// UTF-8 elsewhere.
#if defined(_WIN32)
const char16_t* const kCafeFromThreadCodePage = u"C:\\caf\u00C3\u00A9";
// In 1252 é is the single byte E9. The host's UTF-8 bytes C3 A9 are likewise read one by one
// there, which gives the two characters U+00C3 and U+00A9 above.
const char* const kCafeInProcessCodePage = "caf\xE9";
#else
const char16_t* const kCafeFromThreadCodePage = u"C:\\caf\u00E9";
// Five bytes here against four in 1252; with the NUL that is 6, exactly the size the "process code
// page" row of kWorkingDirCases passes.
const char* const kCafeInProcessCodePage = "caf\xC3\xA9";
#endif

using ExportsTest = PluginTest;

TEST_F(ExportsTest, InitHandsTheFourTextsAndTheCallbackObjectToTheCore) {
  // A nonzero answer shows that Init's result is handed through, and the last check that the core
  // holds the callback object even then.
  Simulator::setResult(Operation::Init, 9);
  EXPECT_EQ(host.init({}, "C:\\caf\xC3\xA9"), 9);
  const auto calls = Simulator::takeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, Operation::Init);
  const std::vector<std::pair<std::string, String>> expected = {
      {"binarydir", String(u"C:\\bin")},
      {"workingdir", String(kCafeFromThreadCodePage)},
      {"tesselVersion", String(u"1.2.3")},
      {"tesselDeviceId", String(u"device-1")}};
  EXPECT_EQ(calls[0].texts, expected);
  EXPECT_NE(Simulator::heldCallback(), nullptr);
}

// An export and the one facade operation it calls.
struct Forwarding {
  Operation operation;
  // A plain function pointer: the lambdas in the table capture nothing, so they convert to it, and
  // each fixes its export's arguments.
  VornError (*call)();
};

// The exports that answer what the core answers.
const Forwarding kForwardingExports[] = {
    {Operation::Start, [] { return VornStart(); }},
    {Operation::Stop, [] { return VornStop(); }},
    {Operation::RedirectionDisrupted, [] { return VornHandleRavelDisruption(); }},
    {Operation::VpnStateChanged, [] { return VornVpnStateChanged("{\"vpn\":1}"); }},
    {Operation::UpgradeStateChanged, [] { return VornUpgradeStateChanged("x"); }},
    {Operation::SwgRunStateChanged, [] { return VornSwgRunStateChanged(1, 3, 4, 5); }},
};

TEST_F(ExportsTest, ForwardsEachEventAndReturnsTheCoresResult) {
  ASSERT_EQ(host.init(), VornSuccess);
  // -7 and 12345 show that a result is neither clamped nor mapped to one of the plug-in's own
  // codes.
  for (const std::int32_t code : {0, 1, -7, 12345}) {
    for (const auto& c : kForwardingExports) {
      SCOPED_TRACE(std::string(Simulator::operationName(c.operation)) + " " + std::to_string(code));
      // Drops the entries of init or of the round before, so that the comparison below also
      // catches a second, unwanted facade call.
      Simulator::takeCalls();
      Simulator::setResult(c.operation, code);
      EXPECT_EQ(c.call(), code);
      EXPECT_EQ(operationsOf(Simulator::takeCalls()), std::vector<Operation>{c.operation});
    }
  }
}

TEST_F(ExportsTest, PassesStateDescriptionsAndRunStatesUnchanged) {
  ASSERT_EQ(host.init(), VornSuccess);
  Simulator::takeCalls();
  EXPECT_EQ(VornVpnStateChanged("{\"state\": \"caf\xC3\xA9\", \"bad\": \"\xFF\"}"), VornSuccess);
  EXPECT_EQ(VornUpgradeStateChanged(""), VornSuccess);
  EXPECT_EQ(VornSwgRunStateChanged(-3, 7, 2147483647, -1), VornSuccess);
  const auto calls = Simulator::takeCalls();
  ASSERT_EQ(calls.size(), 3u);
  // C3 A9 becomes U+00E9, and the byte FF, which cannot occur in UTF-8, becomes U+FFFD instead of
  // failing the call. Unlike the working directory given to init, this text reads the same on both
  // platforms.
  EXPECT_EQ(calls[0].texts[0].second, String(u"{\"state\": \"caf\u00E9\", \"bad\": \"\uFFFD\"}"));
  EXPECT_EQ(calls[1].texts[0].second, String(u""));
  // Negative values and the largest 32-bit integer arrive as given: the export does no range
  // check, and the order of the four arguments is kept.
  const std::vector<std::pair<std::string, std::int32_t>> numbers = {
      {"rs", -3}, {"rst", 7}, {"rse", 2147483647}, {"messagingResult", -1}};
  EXPECT_EQ(calls[2].numbers, numbers);
}

TEST_F(ExportsTest, SecondInitAnswersAlreadyInitializedAndKeepsTheFirstHost) {
  ASSERT_EQ(host.init(), VornSuccess);
  testing_host::RecordingHost second;
  Simulator::takeCalls();
  EXPECT_EQ(second.init(), VornAlreadyInitialized);
  // The refusal comes before the core is called, so the running cycle is not disturbed.
  EXPECT_TRUE(Simulator::takeCalls().empty());
  core()->SwgStatsChanged(true);
  EXPECT_EQ(host.reports().size(), 1u);
  EXPECT_TRUE(second.reports().empty());
}

TEST_F(ExportsTest, FailedInitStaysInitialisedUntilUninit) {
  Simulator::setResult(Operation::Init, 5);
  EXPECT_EQ(host.init(), 5);
  EXPECT_EQ(host.init(), VornAlreadyInitialized);
  Simulator::setResult(Operation::Uninit, 8);
  EXPECT_EQ(VornUninit(), 8);
  EXPECT_EQ(Simulator::heldCallback(), nullptr);
  // The 5 set above would otherwise be answered again.
  Simulator::setResult(Operation::Init, 0);
  EXPECT_EQ(host.init(), VornSuccess);
  // Three inits were made but only two are logged: the refused one never got as far as the core.
  EXPECT_EQ(operationsOf(Simulator::takeCalls()),
            (std::vector<Operation>{Operation::Init, Operation::Uninit, Operation::Init}));
}

TEST_F(ExportsTest, EventsDuringUninitStillReachTheHost) {
  ASSERT_EQ(host.init(), VornSuccess);
  // Set after init, the observer runs inside the core's Uninit call, when the callback object must
  // still be held and connected to the host. Releasing it before that call would lose the event.
  Simulator::setCallObserver([](const FacadeCall& call) {
    if (call.operation == Operation::Uninit) {
      Simulator::heldCallback()->DnsProtectionStateChanged(2, Core::TesselDnsProtectionState::Open);
    }
  });
  EXPECT_EQ(VornUninit(), VornSuccess);
  EXPECT_EQ(host.reports().size(), 1u);
}

TEST_F(ExportsTest, ANewCycleStartsFromAFreshCallbackObject) {
  ASSERT_EQ(host.init(), VornSuccess);
  core()->DnsProtectionStateChanged(2, Core::TesselDnsProtectionState::Open);
  core()->EffectiveUserChanged(String(u"alice"));
  ASSERT_EQ(VornUninit(), VornSuccess);
  ASSERT_EQ(host.init(), VornSuccess);
  // This event changes neither dns4 nor the user name, so the report shows both as the new object
  // holds them. "open" or "alice" here would mean that state outlived VornUninit.
  core()->IpProtectionConnectionFailed(23, false);
  const std::string report = host.lastReport();
  EXPECT_NE(report.find("\"dns4\": { \"protection_state\": \"disabled\" }"), std::string::npos);
  EXPECT_NE(report.find("\"user_name\": \"\""), std::string::npos);
}

TEST_F(ExportsTest, ExportsWithoutACoreAnswerFailureAndTouchNothing) {
  char buffer[8] = "keep";
  const auto check = [&] {
    EXPECT_EQ(VornUninit(), VornFailure);
    EXPECT_EQ(VornStart(), VornFailure);
    EXPECT_EQ(VornStop(), VornFailure);
    EXPECT_EQ(VornGetWorkingDir(buffer, sizeof buffer), VornFailure);
    EXPECT_EQ(VornVpnStateChanged("{}"), VornFailure);
    EXPECT_EQ(VornUpgradeStateChanged("{}"), VornFailure);
    EXPECT_EQ(VornSwgRunStateChanged(1, 0, 0, 0), VornFailure);
    EXPECT_EQ(VornHandleRavelDisruption(), VornFailure);
    // The exception among these exports: it answers success with or without a core, accepts null,
    // and makes no facade call.
    EXPECT_EQ(VornSwgPidUpdate("42"), VornSuccess);
    EXPECT_EQ(VornSwgPidUpdate(nullptr), VornSuccess);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_TRUE(Simulator::takeCalls().empty());
  };
  {
    SCOPED_TRACE("before the first VornInit");
    check();
  }
  ASSERT_EQ(host.init(), VornSuccess);
  EXPECT_EQ(VornSwgPidUpdate("42"), VornSuccess);
  ASSERT_EQ(VornUninit(), VornSuccess);
  // Drains the Init and Uninit entries, which would fail the empty-log check in the second run of
  // `check`.
  Simulator::takeCalls();
  {
    SCOPED_TRACE("after VornUninit");
    check();
  }
  EXPECT_TRUE(host.reports().empty());
}

TEST_F(ExportsTest, NullTextsReadAsEmpty) {
  // The context and the four host functions are null as well; nothing in this test raises an event
  // that would call them.
  EXPECT_EQ(VornInit(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr),
            VornSuccess);
  EXPECT_EQ(VornVpnStateChanged(nullptr), VornSuccess);
  const auto calls = Simulator::takeCalls();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& [name, text] : calls[0].texts) EXPECT_EQ(text, String(u"")) << name;
  EXPECT_EQ(calls[1].texts[0].second, String(u""));
}

struct WorkingDirCase {
  const char* name;
  String directory;
  // The size the host claims; the real buffer always has 8 bytes.
  std::uint32_t bufsize;
  bool nullBuffer;
  VornError result;
  const char* buffer;  // what the buffer holds afterwards
};

// The size must cover the text and its NUL: "C:\w" needs 4 + 1 = 5, so 5 fits and 4 is refused. An
// absent directory still needs 1 byte for the NUL. With an embedded NUL only "ab" counts, so 3 is
// enough. Where the call is refused, "#######" shows that nothing was written.
const WorkingDirCase kWorkingDirCases[] = {
    {"fits with its terminator", String(u"C:\\w"), 5, false, VornSuccess, "C:\\w"},
    {"larger buffer", String(u"C:\\w"), 16, false, VornSuccess, "C:\\w"},
    // The host says the buffer is 4 GiB: only the text and its NUL are written.
    {"bufsize far beyond the buffer", String(u"C:\\w"), 4294967295u, false, VornSuccess, "C:\\w"},
    {"no room for the terminator", String(u"C:\\w"), 4, false, VornBufferTooSmall, "#######"},
    {"null buffer", String(u"C:\\w"), 16, true, VornBufferTooSmall, "#######"},
    {"absent directory", String(), 1, false, VornSuccess, ""},
    {"absent directory, size 0", String(), 0, false, VornBufferTooSmall, "#######"},
    {"ends at a NUL", String(std::u16string(u"ab\0cd", 5)), 3, false, VornSuccess, "ab"},
    {"process code page", String(u"caf\u00E9"), 6, false, VornSuccess, kCafeInProcessCodePage},
};

TEST_F(ExportsTest, GetWorkingDirAsksTheCoreEveryTimeAndNeverTruncates) {
  ASSERT_EQ(host.init(), VornSuccess);
  for (const auto& c : kWorkingDirCases) {
    SCOPED_TRACE(c.name);
    Simulator::setWorkingDirectory(c.directory);
    Simulator::takeCalls();
    // Filled anew for each case, so that text left by an earlier one cannot pass for a result.
    char buffer[8] = "#######";
    EXPECT_EQ(VornGetWorkingDir(c.nullBuffer ? nullptr : buffer, c.bufsize), c.result);
    EXPECT_STREQ(buffer, c.buffer);
    // Holds for the refused calls too: even a null buffer or size 0 costs one question to the
    // core.
    EXPECT_EQ(operationsOf(Simulator::takeCalls()),
              std::vector<Operation>{Operation::GetWorkingDirectory});
  }
}

TEST_F(ExportsTest, RunState1ReportsTheWebGatewayBeforeTheCoreHears) {
  ASSERT_EQ(host.init(), VornSuccess);
  Simulator::takeCalls();
  // Runs inside the host's report function. If no report came it would check nothing, so the
  // report count below is needed as well.
  host.duringReport = [](const std::string&) {
    EXPECT_TRUE(Simulator::calls().empty()) << "the core heard first";
  };
  EXPECT_EQ(VornSwgRunStateChanged(1, 0, 0, 0), VornSuccess);
  ASSERT_EQ(host.reports().size(), 1u);
  EXPECT_NE(host.lastReport().find("\"swg\": { \"enabled\": true"), std::string::npos);
  EXPECT_EQ(Simulator::calls().size(), 1u);
  // The count stays at 1 after these three calls: only run state 1 causes a report.
  for (const SWGRunState other : {0, 2, -1}) {
    EXPECT_EQ(VornSwgRunStateChanged(other, 0, 0, 0), VornSuccess);
  }
  EXPECT_EQ(host.reports().size(), 1u);
}

// Outside the host's rules, but one bad host must not corrupt its own
// process: each export keeps the objects it uses alive for its whole call.
TEST_F(ExportsTest, AHostThatEndsTheCycleFromInsideItsReportCorruptsNothing) {
  ASSERT_EQ(host.init(), VornSuccess);
  // Weak, so that the test itself does not keep the object alive and `expired` tells when the
  // plug-in and the core have let go.
  const std::weak_ptr<Core::ITesselAPICallback> callback = Simulator::heldCallback();
  VornError uninit = VornFailure;
  bool aliveAfterUninit = false;
  host.duringReport = [&](const std::string&) {
    uninit = VornUninit();
    // The report is still running on the callback object.
    aliveAfterUninit = !callback.expired();
  };
  // Getting 5 back proves that the outer call still reached the core after the nested VornUninit
  // had emptied the slots.
  Simulator::setResult(Operation::SwgRunStateChanged, 5);
  EXPECT_EQ(VornSwgRunStateChanged(1, 0, 0, 0), 5);
  EXPECT_EQ(uninit, VornSuccess);
  EXPECT_TRUE(aliveAfterUninit);
  // The outer call held the last reference, so the object goes when that call returns.
  EXPECT_TRUE(callback.expired());
  EXPECT_EQ(host.reports().size(), 1u);
  EXPECT_EQ(
      operationsOf(Simulator::takeCalls()),
      (std::vector<Operation>{Operation::Init, Operation::Uninit, Operation::SwgRunStateChanged}));
  // The cycle has ended; a new one starts normally.
  host.duringReport = nullptr;
  EXPECT_EQ(VornStart(), VornFailure);
  ASSERT_EQ(host.init(), VornSuccess);
  EXPECT_EQ(VornSwgRunStateChanged(1, 0, 0, 0), 5);
  EXPECT_EQ(host.reports().size(), 2u);
}

// How a failure inside the core reaches the host: out of memory as 4, any
// other failure as 1, never as an exception.
TEST_F(ExportsTest, CoreFailuresBecomeCodes) {
  // VornGetWorkingDir is added here because it answers codes of its own and so is not in the
  // forwarding table, yet it must translate failures in the same way.
  std::vector<Forwarding> cases(std::begin(kForwardingExports), std::end(kForwardingExports));
  cases.push_back({Operation::GetWorkingDirectory, [] {
                     char buffer[4];
                     return VornGetWorkingDir(buffer, sizeof buffer);
                   }});
  // One init serves all 14 failing calls (7 exports, 2 kinds of failure), so a failure must not
  // end the cycle.
  ASSERT_EQ(host.init(), VornSuccess);
  for (const auto& [failure, code] :
       {std::pair{Failure::OutOfMemory, VornOutOfMemory}, std::pair{Failure::Error, VornFailure}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(Simulator::operationName(c.operation));
      Simulator::setFailure(c.operation, failure);
      EXPECT_EQ(c.call(), code);
      Simulator::setFailure(c.operation, Failure::None);
    }
  }
}

TEST_F(ExportsTest, InitFailuresBecomeCodesAndLeaveThePlugInInitialised) {
  for (const auto& [failure, code] :
       {std::pair{Failure::OutOfMemory, VornOutOfMemory}, std::pair{Failure::Error, VornFailure}}) {
    Simulator::setFailure(Operation::Init, failure);
    EXPECT_EQ(host.init(), code);
    EXPECT_EQ(host.init(), VornAlreadyInitialized);
    Simulator::setFailure(Operation::Init, Failure::None);
    // Needed even though Init failed: without it the next round's first init would answer
    // VornAlreadyInitialized.
    EXPECT_EQ(VornUninit(), VornSuccess);
  }
}

TEST_F(ExportsTest, UninitEmptiesTheSlotsEvenWhenTheCoreFails) {
  for (const auto& [failure, code] :
       {std::pair{Failure::OutOfMemory, VornOutOfMemory}, std::pair{Failure::Error, VornFailure}}) {
    ASSERT_EQ(host.init(), VornSuccess);
    Simulator::setFailure(Operation::Uninit, failure);
    EXPECT_EQ(VornUninit(), code);
    Simulator::setFailure(Operation::Uninit, Failure::None);
    EXPECT_EQ(Simulator::heldCallback(), nullptr);
    // This failure comes from the empty slot, not from the core, whose failure was cleared above.
    EXPECT_EQ(VornStart(), VornFailure);
  }
  EXPECT_EQ(host.init(), VornSuccess);
}

}  // namespace
