// The code pages as Windows itself converts them, through the plug-in and the
// bridge: the host's text arrives in the calling thread's ANSI code page (3),
// the working directory goes back in the process ANSI code page (0). The
// expected values hold on Windows with ANSI code page 1252 (English Windows;
// under Wine, LANG=en_US.UTF-8), which every test checks first. Elsewhere
// both code pages are UTF-8 and the plug-in's own tests cover them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/text/core_string_bridge.h"
#include "support/recording_host.h"

namespace {

using namespace std::string_literals;
namespace Simulator = Core::Simulator;

class WindowsCodePages : public testing_host::PluginTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 1252u) << "these tests expect the ANSI code page 1252; "
                                  "under Wine run with LANG=en_US.UTF-8 and LC_ALL unset";
    PluginTest::SetUp();
  }

  // The workingdir text that the core's Init received.
  static Core::String initWorkingdir() {
    for (const auto& call : Simulator::takeCalls()) {
      if (call.operation != Simulator::Operation::Init) continue;
      for (const auto& [name, text] : call.texts) {
        if (name == "workingdir") return text;
      }
    }
    ADD_FAILURE() << "the core received no Init with a workingdir";
    return {};
  }

  // What VornGetWorkingDir copies out with a buffer large enough.
  static std::string workingDir() {
    char buffer[64] = {};
    EXPECT_EQ(VornGetWorkingDir(buffer, sizeof buffer), VornSuccess);
    return buffer;
  }
};

TEST_F(WindowsCodePages, InitReadsTheHostsTextInTheThreadCodePage) {
  ASSERT_EQ(host.init({}, "C:\\caf\xE9"), VornSuccess);
  EXPECT_EQ(initWorkingdir(), Core::String(u"C:\\caf\u00E9"));
}

TEST_F(WindowsCodePages, ManagedToSystemWritesTheProcessCodePage) {
  struct Case {
    const char* name;
    std::u16string managed;
    std::string system;
  };
  const Case cases[] = {
      {"ascii", u"Hello, host 1.2.3.4", "Hello, host 1.2.3.4"},
      {"e acute", u"caf\u00E9", "caf\xE9"},
      {"euro sign", u"\u20AC", "\x80"},
      {"no best fit in 1252", u"\u4E2D", "?"},
      {"NUL inside", u"ab\0cd"s, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(managedToSystem(Core::String(c.managed)), c.system);
  }
}

TEST_F(WindowsCodePages, GetWorkingDirAnswersInTheProcessCodePage) {
  ASSERT_EQ(host.init(), VornSuccess);
  Simulator::setWorkingDirectory(Core::String(u"C:\\\u20AC\u00E9\u4E2D"));
  EXPECT_EQ(workingDir(), "C:\\\x80\xE9?");
}

// A thread whose locale has another ANSI code page (Russian: 1251) reads the
// host's text in that code page, while the working directory still goes out in
// the process code page, 1252.
TEST_F(WindowsCodePages, TheThreadLocaleDecidesOnlyTheIncomingText) {
  Simulator::setWorkingDirectory(Core::String(u"caf\u00E9"));
  VornError initResult = -100;
  std::string directory;
  std::thread russian([&] {
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA), SORT_DEFAULT));
    initResult = host.init({}, "C:\\\xE9");
    directory = workingDir();
  });
  russian.join();
  ASSERT_EQ(initResult, VornSuccess);
  EXPECT_EQ(initWorkingdir(), Core::String(u"C:\\\u0439"));  // 1251's E9
  EXPECT_EQ(directory, "caf\xE9");
}

}  // namespace
