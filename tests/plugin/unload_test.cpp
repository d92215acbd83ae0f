// Unloading the plug-in without VornUninit releases what it holds: the core
// drops the callback object and no event reaches the host any more.
#include <gtest/gtest.h>

#include "core/simulator.h"
#include "support/loaded_library.h"
#include "tskelvar/tskelvar.h"

namespace {

using testing_host::Library;
using testing_host::load;
using testing_host::symbol;
using testing_host::unload;

// A global, because the test passes a null context and countReport has no other way to reach the
// test.
int reports = 0;
void TSKELVAR_CALL countReport(void*, const char*) { ++reports; }

TEST(PluginUnload, ReleasesTheCallbackObjectAndTheFacadeWithoutUninit) {
  Core::Simulator::reset();
  const Library library = load(TSKELVAR_PLUGIN_PATH);
  ASSERT_NE(library, nullptr);
  using Init =
      VornError(TSKELVAR_CALL*)(const char*, const char*, const char*, const char*, const char*,
                                void*, VornChangeDnsRedirectionFn, VornProtectionStateChangedFn,
                                VornUpgradeDetailsChangedFn, VornSwgConfigChangedFn);
  const auto init = reinterpret_cast<Init>(symbol(library, "VornInit"));
  ASSERT_NE(init, nullptr);
  // countReport takes the protection-state slot, the second of the four callbacks; the other three
  // stay null.
  ASSERT_EQ(init("b", "l", "w", "v", "d", nullptr, nullptr, &countReport, nullptr, nullptr),
            VornSuccess);
  {
    // The block ends this handle's life before the unload, so the test itself holds on to nothing
    // of the plug-in's once its code is gone.
    const auto callback = Core::Simulator::heldCallback();
    ASSERT_NE(callback, nullptr);
    callback->SwgStatsChanged(true);
  }
  EXPECT_EQ(reports, 1);
  // Takes out what was recorded so far, so that the empty check at the end speaks of the unload
  // alone.
  Core::Simulator::takeCalls();

  ASSERT_TRUE(unload(library));
  EXPECT_EQ(Core::Simulator::heldCallback(), nullptr);
  EXPECT_TRUE(Core::Simulator::calls().empty()) << "unloading must not call Uninit";
}

}  // namespace
