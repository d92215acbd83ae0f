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
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
// windows.h first: tlhelp32.h needs its types.
#include <tlhelp32.h>
#endif

#include "support/loaded_library.h"
#include "tskelvar/tskelvar.h"

namespace {

using testing_host::Library;
using testing_host::load;
using testing_host::symbol;
using testing_host::unload;

#if defined(_WIN32)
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

// Without the loader lock, which the unload holds.
[[noreturn]] void endAtOnce() {
  TerminateProcess(GetCurrentProcess(), 3);
  std::abort();
}
#else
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

[[noreturn]] void endAtOnce() { std::abort(); }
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
VornError TSKELVAR_CALL configure(void* context, const char*, const char*, const char*, const char*,
                                  const char*, const char*, const char*, const char*, bool, bool,
                                  const char*, bool, const char*, const char*, bool, SWGRunState*,
                                  SWGRunStateTransition*, SWGRunStateError*, int*) {
  received(context, nullptr);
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

// Ends the process when an unload has not returned in a minute: the unload
// and an event inside the plug-in would then wait on each other for ever.
class UnloadWatch {
 public:
  UnloadWatch()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          while (!done_) {
            if (since_ && std::chrono::steady_clock::now() - *since_ > std::chrono::minutes(1)) {
              std::fputs("the unload has not returned in a minute\n", stderr);
              std::fflush(stderr);
              endAtOnce();
            }
            changed_.wait_for(lock, std::chrono::milliseconds(100));
          }
        }) {}
  UnloadWatch(const UnloadWatch&) = delete;
  UnloadWatch& operator=(const UnloadWatch&) = delete;
  ~UnloadWatch() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  bool unload(Library library) {
    set(std::chrono::steady_clock::now());
    const bool unloaded = ::unload(library);
    set(std::nullopt);
    return unloaded;
  }

 private:
  void set(std::optional<std::chrono::steady_clock::time_point> since) {
    std::lock_guard lock(mutex_);
    since_ = since;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::optional<std::chrono::steady_clock::time_point> since_;
  std::thread thread_;
};

// The default session's host function calls between VornStart and
// VornSwgRunStateChanged: six reports, two redirections, the upgrade details
// and the web-gateway configuration.
constexpr int kCallsAfterStart = 10;

TEST(PluginUnload, WithoutUninitWhileASessionPlaysLeavesNoThreadBehind) {
  setSession("default");
  constexpr int kCycles = 220;
  // Its thread is there before the first count, as is the thread that
  // ThreadSanitizer's runtime starts with the process's first one.
  UnloadWatch watch;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(testing::Message() << "cycle " << cycle);
    // Counted here: on Windows the first trace starts a thread of the test
    // framework's own.
    const int before = threadCount();
    ASSERT_GT(before, 0);
    // The unload comes at once after VornStart (the core's thread may not
    // have begun), after each of the session's host function calls (events
    // still due, one inside the plug-in), or after the last (the thread idle).
    const int awaited = cycle % (kCallsAfterStart + 1);
    linger = cycle >= kCycles / 2;
    delivered = 0;
    const Library library = load(TSKELVAR_PLUGIN_PATH);
    ASSERT_NE(library, nullptr);
    const auto init = reinterpret_cast<VornInitFn>(symbol(library, "VornInit"));
    const auto start = reinterpret_cast<VornStartFn>(symbol(library, "VornStart"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(start, nullptr);
    ASSERT_EQ(init("b", "l", "w", "v", "d", nullptr, &redirect, &received, &received, &configure),
              VornSuccess);
    ASSERT_EQ(start(), VornSuccess);
    ASSERT_TRUE(comesTrue([awaited] { return delivered >= awaited; }));
    ASSERT_TRUE(watch.unload(library));
    ASSERT_TRUE(comesTrue([before] { return threadCount() == before; }))
        << threadCount() << " threads after the unload, " << before << " before the load";
  }
}

}  // namespace
