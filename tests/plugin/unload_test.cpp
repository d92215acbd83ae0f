// Unloading the plug-in without VornUninit releases what it holds: the core
// drops the callback object and no event reaches the host any more.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "core/simulator.h"
#include "tskelvar/tskelvar.h"

namespace {

#if defined(_WIN32)
using Library = HMODULE;
Library load(const char* path) { return LoadLibraryA(path); }
void* symbol(Library library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(library, name));
}
bool unload(Library library) { return FreeLibrary(library) != 0; }
#else
using Library = void*;
// RTLD_NOW makes an unresolved symbol fail here, as a null handle, instead of at some later call;
// RTLD_LOCAL keeps the plug-in's names out of symbol lookups by libraries loaded afterwards.
Library load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* symbol(Library library, const char* name) { return dlsym(library, name); }
bool unload(Library library) { return dlclose(library) == 0; }
#endif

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
