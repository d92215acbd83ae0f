// Unloading the plug-in without VornUninit while the stand-in core plays a
// session, cycle after cycle, as a host that just frees the library does.
// The process links neither the plug-in nor the core: both are loaded by
// path and go with the unload, as in a host, so that any code of theirs
// still running afterwards shows (a crash), and so does any thread they
// leave (the process's thread count, which must come back to its value
// before the load). The core's thread may end only once the unload is
// over (on Windows it waits for the loader lock), so the count is polled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
// windows.h first: tlhelp32.h needs its types.
#include <tlhelp32.h>
#else
#include <dlfcn.h>
#endif

#include "tskelvar/tskelvar.h"

namespace {

#if defined(_WIN32)
using Library = HMODULE;
Library load(const char* path) { return LoadLibraryA(path); }
void* symbol(Library library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(library, name));
}
bool unload(Library library) { return FreeLibrary(library) != 0; }

int threadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more != 0;
       more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

void setSession(const char* value) { _putenv_s("TSKELVAR_STANDIN_SESSION", value); }
#else
using Library = void*;
Library load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* symbol(Library library, const char* name) { return dlsym(library, name); }
bool unload(Library library) { return dlclose(library) == 0; }

int threadCount() {
  std::error_code error;
  const std::filesystem::directory_iterator tasks("/proc/self/task", error);
  if (error) return -1;
  return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

// Set while no other thread of the test runs.
void setSession(const char* value) {
  setenv("TSKELVAR_STANDIN_SESSION", value, 1);  // NOLINT(concurrency-mt-unsafe)
}
#endif

// The host functions run on the core's thread; the last cycles make that
// thread linger in them while the plug-in is being unloaded.
std::atomic<int> delivered{0};
std::atomic<bool> linger{false};

void TSKELVAR_CALL received(void*, const char*) {
  delivered.fetch_add(1);
  if (linger.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}
int TSKELVAR_CALL redirect(void* context, const char* json) {
  received(context, json);
  return 0;
}
// The session's last event before VornSwgRunStateChanged.
std::atomic<bool> configured{false};
VornError TSKELVAR_CALL configure(void* context, const char*, const char*, const char*, const char*,
                                  const char*, const char*, const char*, const char*, bool, bool,
                                  const char*, bool, const char*, const char*, bool, SWGRunState*,
                                  SWGRunStateTransition*, SWGRunStateError*, int*) {
  received(context, nullptr);
  configured = true;
  return VornSuccess;
}

// Whether `condition` holds before a deadline far beyond any normal wait.
template <class Condition>
bool comesTrue(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// How a cycle ends: at once after VornStart (the core's thread may not have
// begun), once the first event has reached the host (events still due), or
// once every event of the session so far has arrived (the thread is idle).
enum class Moment { AtOnce, DuringEvents, AfterEvents };

TEST(PluginUnload, WithoutUninitWhileASessionPlaysLeavesNoThreadBehind) {
  setSession("default");
  constexpr int kCycles = 120;
  // ThreadSanitizer's runtime starts a thread of its own with the process's
  // first one.
  std::thread([] {}).join();
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(testing::Message() << "cycle " << cycle);
    // Counted here: on Windows the first trace starts a thread of the test
    // framework's own.
    const int before = threadCount();
    ASSERT_GT(before, 0);
    const auto moment = static_cast<Moment>(cycle % 3);
    linger = cycle >= kCycles / 2;
    delivered = 0;
    configured = false;
    const Library library = load(TSKELVAR_PLUGIN_PATH);
    ASSERT_NE(library, nullptr);
    const auto init = reinterpret_cast<VornInitFn>(symbol(library, "VornInit"));
    const auto start = reinterpret_cast<VornStartFn>(symbol(library, "VornStart"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(start, nullptr);
    ASSERT_EQ(init("b", "l", "w", "v", "d", nullptr, &redirect, &received, &received, &configure),
              VornSuccess);
    ASSERT_EQ(start(), VornSuccess);
    if (moment == Moment::DuringEvents) {
      ASSERT_TRUE(comesTrue([] { return delivered > 0; }));
    } else if (moment == Moment::AfterEvents) {
      ASSERT_TRUE(comesTrue([] { return configured.load(); }));
    }
    ASSERT_TRUE(unload(library));
    ASSERT_TRUE(comesTrue([before] { return threadCount() == before; }))
        << threadCount() << " threads after the unload, " << before << " before the load";
  }
}

}  // namespace
