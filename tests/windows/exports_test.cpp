// The exports as a Windows host binds them: looked up by their undecorated
// names in tskelvar.dll, held in function pointers whose type says __cdecl,
// and called through those pointers.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/simulator.h"
#include "tskelvar/tskelvar.h"

namespace {

namespace Simulator = Core::Simulator;

// Each export and each host function type, assigned to or from a pointer type
// that spells out __cdecl. On i686 a declaration with another convention
// (__stdcall, say) fails to compile here; on x86_64 there is one convention.
VornError(__cdecl* const kInit)(const char*, const char*, const char*, const char*, const char*,
                                void*, VornChangeDnsRedirectionFn, VornProtectionStateChangedFn,
                                VornUpgradeDetailsChangedFn, VornSwgConfigChangedFn) = &VornInit;
VornError(__cdecl* const kUninit)() = &VornUninit;
VornError(__cdecl* const kStart)() = &VornStart;
VornError(__cdecl* const kStop)() = &VornStop;
VornError(__cdecl* const kGetWorkingDir)(char*, std::uint32_t) = &VornGetWorkingDir;
VornError(__cdecl* const kVpnStateChanged)(const char*) = &VornVpnStateChanged;
VornError(__cdecl* const kUpgradeStateChanged)(const char*) = &VornUpgradeStateChanged;
VornError(__cdecl* const kSwgRunStateChanged)(SWGRunState, SWGRunStateTransition, SWGRunStateError,
                                              std::int32_t) = &VornSwgRunStateChanged;
VornError(__cdecl* const kSwgPidUpdate)(const char*) = &VornSwgPidUpdate;
VornError(__cdecl* const kHandleRavelDisruption)() = &VornHandleRavelDisruption;

int __cdecl changeDnsRedirection(void*, const char*) { return 0; }
void __cdecl protectionStateChanged(void*, const char*) {}
void __cdecl upgradeDetailsChanged(void*, const char*) {}
VornError __cdecl swgConfigChanged(void*, const char*, const char*, const char*, const char*,
                                   const char*, const char*, const char*, const char*, bool, bool,
                                   const char*, bool, const char*, const char*, bool, SWGRunState*,
                                   SWGRunStateTransition*, SWGRunStateError*, int*) {
  return VornSuccess;
}
const VornChangeDnsRedirectionFn kChangeDnsRedirection = &changeDnsRedirection;
const VornProtectionStateChangedFn kProtectionStateChanged = &protectionStateChanged;
const VornUpgradeDetailsChangedFn kUpgradeDetailsChanged = &upgradeDetailsChanged;
const VornSwgConfigChangedFn kSwgConfigChanged = &swgConfigChanged;

// What a host does: load tskelvar.dll from beside the program and find each
// export by its undecorated name.
template <class Function>
Function resolve(Function, const char* name) {
  static const HMODULE plugin = LoadLibraryW(L"tskelvar.dll");
  if (plugin == nullptr) return nullptr;
  // Through void (*)(), the one function type that converts to any other.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(plugin, name)));
}

// A host binds every export by name and calls it through a __cdecl pointer,
// with many arguments of mixed kinds: each reaches the core where it belongs.
TEST(WindowsExports, AHostBindsEachExportByNameAndCallsItWithTheCConvention) {
  const auto init = resolve(kInit, "VornInit");
  const auto uninit = resolve(kUninit, "VornUninit");
  const auto start = resolve(kStart, "VornStart");
  const auto stop = resolve(kStop, "VornStop");
  const auto getWorkingDir = resolve(kGetWorkingDir, "VornGetWorkingDir");
  const auto vpnStateChanged = resolve(kVpnStateChanged, "VornVpnStateChanged");
  const auto upgradeStateChanged = resolve(kUpgradeStateChanged, "VornUpgradeStateChanged");
  const auto swgRunStateChanged = resolve(kSwgRunStateChanged, "VornSwgRunStateChanged");
  const auto swgPidUpdate = resolve(kSwgPidUpdate, "VornSwgPidUpdate");
  const auto handleRavelDisruption = resolve(kHandleRavelDisruption, "VornHandleRavelDisruption");
  ASSERT_TRUE(init && uninit && start && stop && getWorkingDir && vpnStateChanged &&
              upgradeStateChanged && swgRunStateChanged && swgPidUpdate && handleRavelDisruption);

  Simulator::reset();
  ASSERT_EQ(
      init("C:\\bin", nullptr, "C:\\work", "1.2.3", "device-1", nullptr, kChangeDnsRedirection,
           kProtectionStateChanged, kUpgradeDetailsChanged, kSwgConfigChanged),
      VornSuccess);
  EXPECT_EQ(swgRunStateChanged(2, -3, 4, 0x7FFFFFFF), VornSuccess);
  EXPECT_EQ(vpnStateChanged("{}"), VornSuccess);
  EXPECT_EQ(swgPidUpdate(nullptr), VornSuccess);
  char buffer[4] = "xyz";
  EXPECT_EQ(getWorkingDir(buffer, 1), VornSuccess);  // no directory: empty text
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(start(), VornSuccess);
  EXPECT_EQ(stop(), VornSuccess);
  EXPECT_EQ(handleRavelDisruption(), VornSuccess);
  EXPECT_EQ(upgradeStateChanged("[]"), VornSuccess);
  EXPECT_EQ(uninit(), VornSuccess);

  const auto calls = Simulator::takeCalls();
  std::vector<std::string> operations;
  for (const auto& call : calls) operations.emplace_back(Simulator::operationName(call.operation));
  ASSERT_EQ(operations,
            (std::vector<std::string>{"Init", "SwgRunStateChanged", "VpnStateChanged",
                                      "GetWorkingDirectory", "Start", "Stop",
                                      "RedirectionDisrupted", "UpgradeStateChanged", "Uninit"}));
  const std::vector<std::pair<std::string, Core::String>> initTexts = {
      {"binarydir", u"C:\\bin"},
      {"workingdir", u"C:\\work"},
      {"tesselVersion", u"1.2.3"},
      {"tesselDeviceId", u"device-1"}};
  EXPECT_EQ(calls[0].texts, initTexts);
  const std::vector<std::pair<std::string, std::int32_t>> runState = {
      {"rs", 2}, {"rst", -3}, {"rse", 4}, {"messagingResult", 0x7FFFFFFF}};
  EXPECT_EQ(calls[1].numbers, runState);
  EXPECT_EQ(calls[2].texts, (std::vector<std::pair<std::string, Core::String>>{{"json", u"{}"}}));
  Simulator::reset();
}

}  // namespace
