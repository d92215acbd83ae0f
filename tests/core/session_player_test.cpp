// The stand-in core playing a session to a host that drives the real
// plug-in, as a host maker's host would: no driver call until the last test,
// since the driver turns the session off for the rest of the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/simulator.h"
#include "tskelvar/tskelvar.h"

namespace {

// What the host's functions received: their names in order, and the threads
// they ran on.
struct Received {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<std::thread::id> threads;

  void add(const char* name) {
    std::lock_guard lock(mutex);
    calls.emplace_back(name);
    threads.push_back(std::this_thread::get_id());
  }
};

Received received;

void TSKELVAR_CALL onReport(void*, const char*) { received.add("protectionStateChanged"); }
int TSKELVAR_CALL onRedirection(void*, const char*) {
  received.add("changeDnsRedirection");
  return 0;
}
void TSKELVAR_CALL onUpgrade(void*, const char*) { received.add("upgradeDetailsChanged"); }
VornError TSKELVAR_CALL onSwgConfig(void*, const char*, const char*, const char*, const char*,
                                    const char*, const char*, const char*, const char*, bool, bool,
                                    const char*, bool, const char*, const char*, bool, SWGRunState*,
                                    SWGRunStateTransition*, SWGRunStateError*, int*) {
  received.add("swgConfigChanged");
  return VornSuccess;
}

VornError init() {
  return VornInit("/opt/bin", nullptr, "/var/work", "1.0", "device", nullptr, onRedirection,
                  onReport, onUpgrade, onSwgConfig);
}

void setSetting(const std::string& value) {
#if defined(_WIN32)
  _putenv_s("TSKELVAR_STANDIN_SESSION", value.c_str());
#else
  // The tests change the setting while no other thread runs.
  if (value.empty()) {
    unsetenv("TSKELVAR_STANDIN_SESSION");  // NOLINT(concurrency-mt-unsafe)
  } else {
    setenv("TSKELVAR_STANDIN_SESSION", value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  }
#endif
}

class SessionPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(received.mutex);
    received.calls.clear();
    received.threads.clear();
  }
  void TearDown() override { setSetting(""); }

  // A session file holding `lines`, named by the setting.
  void play(const std::string& name, const std::vector<std::string>& lines) {
    const auto path = std::filesystem::temp_directory_path() / ("tskelvar_stand_in_" + name);
    std::ofstream out(path, std::ios::binary);
    for (const auto& line : lines) out << line << '\n';
    out.close();
    setSetting(path.string());
  }

  static std::vector<std::string> calls() {
    std::lock_guard lock(received.mutex);
    return received.calls;
  }

  static std::string workingDir() {
    char buffer[64] = {};
    return VornGetWorkingDir(buffer, sizeof buffer) == VornSuccess ? buffer : "(failed)";
  }
};

TEST_F(SessionPlayerTest, AnswersTheHostsCallsWhereTheyFallInTheSession) {
  play("skip.jsonl",
       {
           R"({"step": "VornInit"})",
           R"({"step": "core.result", "operation": "Start", "code": 3})",
           R"({"step": "VornStart"})",
           R"({"step": "DnsProtectionStateChanged", "af": 2, "state": 1})",
           R"({"step": "core.result", "operation": "Stop", "code": 5})",
           R"({"step": "VornSwgRunStateChanged"})",
           R"({"step": "UpgradeDetailsChanged", "manifestUrl": "m", "downloadUrl": "d"})",
           R"({"step": "host.changeDnsRedirection", "result": 9})",
           R"({"step": "VornStop"})",
           R"({"step": "ChangeDnsRedirection", "af": 2})",
           R"({"step": "VornUninit"})",
       });
  ASSERT_EQ(init(), VornSuccess);
  // Not in the session: answered with the settings in force, nothing moves.
  EXPECT_EQ(VornVpnStateChanged("{}"), VornSuccess);
  EXPECT_EQ(workingDir(), "/var/work");
  EXPECT_EQ(VornStart(), 3);
  // VornSwgRunStateChanged never comes: VornStop plays what lies before it.
  EXPECT_EQ(VornStop(), 5);
  EXPECT_EQ(VornUninit(), VornSuccess);
  EXPECT_EQ(calls(), (std::vector<std::string>{"protectionStateChanged", "upgradeDetailsChanged",
                                               "changeDnsRedirection"}));
  std::lock_guard lock(received.mutex);
  for (const auto& thread : received.threads) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(SessionPlayerTest, EachInitWithNoneAheadStartsTheSessionAgainFromItsSetting) {
  play("first.jsonl", {
                          R"({"step": "core.result", "operation": "Start", "code": 7})",
                          R"({"step": "VornInit"})",
                          R"({"step": "core.workingDirectory", "value": "C:\\first"})",
                          R"({"step": "VornStart"})",
                          R"({"step": "SwgConfigChanged", "orgId": "1", "deviceId": "2"})",
                      });
  for (int cycle = 0; cycle < 2; ++cycle) {
    ASSERT_EQ(init(), VornSuccess);
    EXPECT_EQ(VornStart(), 7);
    EXPECT_EQ(workingDir(), "C:\\first");
    EXPECT_EQ(VornUninit(), VornSuccess);
  }
  EXPECT_EQ(calls(), (std::vector<std::string>{"swgConfigChanged", "swgConfigChanged"}));

  play("second.jsonl", {R"({"step": "VornInit"})", R"({"step": "VornStart"})"});
  ASSERT_EQ(init(), VornSuccess);
  EXPECT_EQ(VornStart(), VornSuccess);
  EXPECT_EQ(VornUninit(), VornSuccess);
}

TEST_F(SessionPlayerTest, ASessionThatCannotBeReadFailsInitAndPlaysNothing) {
  play("bad.jsonl", {R"({"step": "VornStart", "extra": 1})"});
  EXPECT_EQ(init(), VornFailure);
  EXPECT_EQ(VornStart(), VornSuccess);
  EXPECT_EQ(VornUninit(), VornSuccess);

  setSetting((std::filesystem::temp_directory_path() / "tskelvar_stand_in_missing").string());
  EXPECT_EQ(init(), VornFailure);
  EXPECT_EQ(VornUninit(), VornSuccess);

  // Told as tskelvar-host tells it of a run of the same file.
  play("empty.jsonl", {});
  testing::internal::CaptureStderr();
  EXPECT_EQ(init(), VornFailure);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("empty.jsonl: the input is empty; a scenario holds at least one "
                                 "step: no session is played\n"));
  EXPECT_EQ(VornUninit(), VornSuccess);
  EXPECT_TRUE(calls().empty());
}

TEST_F(SessionPlayerTest, DefaultIsTheDefaultSessionAndNoSettingPlaysNothing) {
  setSetting("default");
  ASSERT_EQ(init(), VornSuccess);
  EXPECT_EQ(VornStart(), VornSuccess);
  EXPECT_EQ(VornSwgRunStateChanged(1, 2, 0, 0), VornSuccess);
  EXPECT_EQ(VornStop(), VornSuccess);
  EXPECT_EQ(VornUninit(), VornSuccess);
  const auto all = calls();
  for (const char* name : {"protectionStateChanged", "changeDnsRedirection",
                           "upgradeDetailsChanged", "swgConfigChanged"}) {
    EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
  }

  SetUp();
  setSetting("");
  ASSERT_EQ(init(), VornSuccess);
  EXPECT_EQ(VornStart(), VornSuccess);
  EXPECT_EQ(workingDir(), "/var/work");
  EXPECT_EQ(VornUninit(), VornSuccess);
  EXPECT_TRUE(calls().empty());
}

// Each host-to-plug-in step, with the export that makes it and what that
// export answers: the code set for the step's facade call, or what the
// plug-in answers alone. A session gives the step an event behind it, which
// comes only once the export's facade call is the step's (VornSwgPidUpdate
// never reaches the core and is passed over: its event comes on the way).
struct HostStep {
  const char* step;       // the step's line
  const char* operation;  // its facade call as core.result names it; none without a code
  VornError (*call)();    // the export, as a host calls it
  VornError answer;       // what the export answers
};

const HostStep kHostSteps[] = {
    {R"({"step": "VornStart"})", "Start", [] { return VornStart(); }, 31},
    {R"({"step": "VornStop"})", "Stop", [] { return VornStop(); }, 32},
    {R"({"step": "VornHandleRavelDisruption"})", "RedirectionDisrupted",
     [] { return VornHandleRavelDisruption(); }, 33},
    {R"({"step": "VornGetWorkingDir"})", nullptr,
     [] {
       char buffer[64];
       return VornGetWorkingDir(buffer, sizeof buffer);
     },
     VornSuccess},
    {R"({"step": "VornVpnStateChanged", "json": "{}"})", "VpnStateChanged",
     [] { return VornVpnStateChanged("{}"); }, 34},
    {R"({"step": "VornUpgradeStateChanged", "json": "{}"})", "UpgradeStateChanged",
     [] { return VornUpgradeStateChanged("{}"); }, 35},
    {R"({"step": "VornSwgRunStateChanged", "rs": 2})", "SwgRunStateChanged",
     [] { return VornSwgRunStateChanged(2, 0, 0, 0); }, 36},
    {R"({"step": "VornUninit"})", "Uninit", [] { return VornUninit(); }, 37},
    {R"({"step": "VornSwgPidUpdate", "pid": "7"})", nullptr, [] { return VornSwgPidUpdate("7"); },
     VornSuccess},
};

TEST_F(SessionPlayerTest, EachStepIsMadeByItsExportAndAnswersItsCode) {
  for (const auto& c : kHostSteps) {
    SCOPED_TRACE(c.step);
    SetUp();
    std::vector<std::string> lines = {R"({"step": "VornInit"})"};
    if (c.operation != nullptr) {
      lines.push_back(std::string(R"({"step": "core.result", "operation": ")") + c.operation +
                      R"(", "code": )" + std::to_string(c.answer) + "}");
    }
    lines.emplace_back(c.step);
    lines.emplace_back(
        R"({"step": "UpgradeDetailsChanged", "manifestUrl": "m", "downloadUrl": "d"})");
    play("host_step.jsonl", lines);
    EXPECT_EQ(init(), VornSuccess);
    EXPECT_EQ(c.call(), c.answer);
    VornUninit();  // once more after the Uninit step: answers 1
    EXPECT_EQ(calls(), std::vector<std::string>{"upgradeDetailsChanged"});
  }
  // The Init step itself.
  SetUp();
  play("init_step.jsonl",
       {R"({"step": "core.result", "operation": "Init", "code": 38})", R"({"step": "VornInit"})",
        R"({"step": "UpgradeDetailsChanged", "manifestUrl": "m", "downloadUrl": "d"})"});
  EXPECT_EQ(init(), 38);
  EXPECT_EQ(VornUninit(), VornSuccess);
  EXPECT_EQ(calls(), std::vector<std::string>{"upgradeDetailsChanged"});
}

// Last: from the first driver call on, the process steers the core itself.
TEST_F(SessionPlayerTest, TheDriverTurnsTheSessionOff) {
  // No call of the tests above was logged: nobody read the log then.
  EXPECT_TRUE(Core::Simulator::calls().empty());
  Core::Simulator::reset();
  setSetting("default");
  ASSERT_EQ(init(), VornSuccess);
  EXPECT_EQ(VornStart(), VornSuccess);
  EXPECT_EQ(VornUninit(), VornSuccess);
  EXPECT_TRUE(calls().empty());
}

}  // namespace
