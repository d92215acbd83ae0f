// The stand-in core's session player (see session_player.h). One player per
// process, like the core it plays: a cursor over the session's steps, the
// events due to be raised, and the core's thread that raises them.
#include "core/session_player.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "scenario/core_events.h"
#include "scenario/default_session.h"
#include "scenario/scenario_reader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>

#include <condition_variable>
#include <thread>
#endif

namespace Core::SessionPlayer {
namespace {

using scenario::Step;
using scenario::StepKind;
using Simulator::Operation;

constexpr const char* kFileBesideCore = "tskelvarcore-session.jsonl";

// The facade call that a host-to-plug-in step makes; none for the other
// steps and for VornSwgPidUpdate, which the plug-in answers alone.
std::optional<Operation> facadeCallOf(StepKind kind) noexcept {
  switch (kind) {
    case StepKind::VornInit:
      return Operation::Init;
    case StepKind::VornUninit:
      return Operation::Uninit;
    case StepKind::VornStart:
      return Operation::Start;
    case StepKind::VornStop:
      return Operation::Stop;
    case StepKind::VornHandleRavelDisruption:
      return Operation::RedirectionDisrupted;
    case StepKind::VornGetWorkingDir:
      return Operation::GetWorkingDirectory;
    case StepKind::VornVpnStateChanged:
      return Operation::VpnStateChanged;
    case StepKind::VornUpgradeStateChanged:
      return Operation::UpgradeStateChanged;
    case StepKind::VornSwgRunStateChanged:
      return Operation::SwgRunStateChanged;
    default:
      return std::nullopt;
  }
}

// A file's bytes as `text`; false when it cannot be read.
bool readFile(const std::filesystem::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string nameOf(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return {name.begin(), name.end()};
}

constexpr char kMarker = 0;  // an address inside the core library

#if defined(_WIN32)
// The core library's module; with `reference`, one more reference to it,
// which keeps it loaded until FreeLibrary. Null when the system has none.
HMODULE coreModule(bool reference) noexcept {
  HMODULE module = nullptr;
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                      (reference ? 0 : GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
  return GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&kMarker), &module) != 0 ? module
                                                                                      : nullptr;
}
#endif

// The folder of the core library itself.
std::filesystem::path folderOfCore() {
#if defined(_WIN32)
  const HMODULE module = coreModule(false);
  if (module == nullptr) return {};
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return std::filesystem::path(path).parent_path();
#else
  Dl_info info{};
  if (dladdr(&kMarker, &info) == 0 || info.dli_fname == nullptr) return {};
  return std::filesystem::path(info.dli_fname).parent_path();
#endif
}

// The setting's value, empty when it is not set.
std::filesystem::path settingValue() {
#if defined(_WIN32)
  const wchar_t* value = _wgetenv(L"TSKELVAR_STANDIN_SESSION");
#else
  // Read at Init, which the host calls before any other export; nothing in
  // the process is expected to change its environment at that moment.
  const char* value = std::getenv("TSKELVAR_STANDIN_SESSION");  // NOLINT(concurrency-mt-unsafe)
#endif
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

// The session the setting names: found is false when it names none; error
// says why a named one cannot be had.
struct NamedSession {
  bool found = false;
  std::vector<Step> steps;
  std::string error;
};

NamedSession namedSession() {
  NamedSession session;
  std::string text;
  std::string name;
  std::filesystem::path path = settingValue();
  if (path == "default") {
    text = scenario::defaultSession();
    name = "the default session";
  } else {
    if (path.empty()) {
      path = folderOfCore() / kFileBesideCore;
      std::error_code ignored;
      if (!std::filesystem::exists(path, ignored)) return session;
    }
    name = nameOf(path);
    if (!readFile(path, text)) {
      session.found = true;
      session.error = "cannot read " + name;
      return session;
    }
  }
  session.found = true;
  scenario::ScenarioReading reading = scenario::readScenario(text, name);
  scenario::requireSteps(text, name, reading);
  session.steps = std::move(reading.steps);
  session.error = std::move(reading.error);
  return session;
}

// The player's lock, with a condition to wait for under it. On Windows it is
// the system's own lock and condition variable, which keep no record of the
// threads that use them: the core's thread may end once the core is
// unloaded (below), when the cleanup of the compiler runtime's thread
// records no longer runs for it.
class Monitor {
 public:
#if defined(_WIN32)
  void lock() noexcept { AcquireSRWLockExclusive(&lock_); }
  void unlock() noexcept { ReleaseSRWLockExclusive(&lock_); }
  // With the lock held: waits until `ready()`.
  template <class Ready>
  void wait(Ready ready) noexcept {
    while (!ready()) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
  }
  void notifyAll() noexcept { WakeAllConditionVariable(&changed_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
#else
  void lock() { mutex_.lock(); }
  void unlock() noexcept { mutex_.unlock(); }
  template <class Ready>
  void wait(Ready ready) {
    std::unique_lock held(mutex_, std::adopt_lock);
    changed_.wait(held, ready);
    held.release();
  }
  void notifyAll() noexcept { changed_.notify_all(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
#endif
};

// The core's own thread, which runs `body` and ends. It never runs code that
// an unload unmaps, so that it may outlive the plug-in that made it: on
// Windows it is a native thread (the bookkeeping of std::thread's runtime
// would be skipped by the way it ends) that holds a reference of its own to
// the core's module from before it begins, and ends by giving it up with
// FreeLibraryAndExitThread, which may unload the core; elsewhere the core,
// once loaded, stays mapped until the process ends (it is linked with
// -z nodelete).
class CoreThread {
 public:
  CoreThread() = default;
  CoreThread(const CoreThread&) = delete;
  CoreThread& operator=(const CoreThread&) = delete;
  CoreThread(CoreThread&& other) noexcept { *this = std::move(other); }
  CoreThread& operator=(CoreThread&& other) noexcept {
    release();
#if defined(_WIN32)
    handle_ = std::exchange(other.handle_, nullptr);
    id_ = std::exchange(other.id_, 0);
#else
    thread_ = std::move(other.thread_);
#endif
    return *this;
  }
  ~CoreThread() { release(); }

  // Throws std::system_error when no thread can be made.
  void start(std::function<void()> body) {
#if defined(_WIN32)
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    const HMODULE module = coreModule(true);
    if (module == nullptr)
      throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
    handle_ = CreateThread(nullptr, 0, &run, owned.get(), 0, &id_);
    if (handle_ == nullptr) {
      const auto error = static_cast<int>(GetLastError());
      FreeLibrary(module);
      throw std::system_error(error, std::system_category());
    }
    static_cast<void>(owned.release());  // the thread's now
#else
    thread_ = std::thread(std::move(body));
#endif
  }

  // Started, and neither joined nor released.
  [[nodiscard]] bool running() const noexcept {
#if defined(_WIN32)
    return handle_ != nullptr;
#else
    return thread_.joinable();
#endif
  }

  [[nodiscard]] bool isCurrent() const noexcept {
#if defined(_WIN32)
    return running() && GetCurrentThreadId() == id_;
#else
    return running() && std::this_thread::get_id() == thread_.get_id();
#endif
  }

  // Waits until the thread has ended.
  void join() {
#if defined(_WIN32)
    if (!running()) return;
    WaitForSingleObject(handle_, INFINITE);
    release();
#else
    if (running()) thread_.join();
#endif
  }

  // Lets the thread end on its own, unwatched.
  void release() noexcept {
#if defined(_WIN32)
    if (handle_ != nullptr) CloseHandle(std::exchange(handle_, nullptr));
#else
    if (thread_.joinable()) thread_.detach();
#endif
  }

 private:
#if defined(_WIN32)
  static DWORD WINAPI run(LPVOID body) {
    std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(body))->operator()();
    FreeLibraryAndExitThread(coreModule(false), 0);
  }

  HANDLE handle_ = nullptr;
  DWORD id_ = 0;
#else
  std::thread thread_;
#endif
};

class Player {
 public:
  std::optional<std::int32_t> play(const Simulator::FacadeCall& call,
                                   const std::function<void()>& answer) {
    std::lock_guard lock(monitor_);
    std::optional<std::int32_t> replaced;
    std::size_t step = playing_ ? find(call.operation) : kNone;
    if (!disabled_ && call.operation == Operation::Init) {
      if (step == kNone) {
        replaced = begin();
        step = playing_ ? find(call.operation) : kNone;
      }
      // The directory Init gives is the one the core answers, with a session
      // or without, until a core.workingDirectory step.
      for (const auto& [name, value] : call.texts) {
        if (name == "workingdir") detail::setWorkingDirectory(value);
      }
    }
    if (step == kNone) {
      answer();
      return replaced;
    }
    playUntil(step);
    cursor_ = step + 1;
    answer();
    playUntil(nextHostStep(cursor_));
    return replaced;
  }

  void finish() {
    CoreThread stopped;
    {
      std::lock_guard lock(monitor_);
      if (!thread_.running() || thread_.isCurrent()) return;
      monitor_.wait([this] { return due_.empty() && inside_ == 0; });
      stopped = stop();
    }
    stopped.join();
  }

  // Runs when the plug-in releases the facade, which may be while the plug-in
  // is being unloaded, under the system's loader lock: never waits for the
  // thread to end, only for an event that is already inside the plug-in to
  // come back out of it (which needs no loader lock). Once it returns the
  // thread holds no callback object and runs no code of the plug-in again.
  void abandon() noexcept {
    std::lock_guard lock(monitor_);
    due_.clear();
    if (!thread_.running()) return;
    if (!thread_.isCurrent()) monitor_.wait([this] { return inside_ == 0; });
    stop().release();
  }

  void disable() noexcept {
    std::lock_guard lock(monitor_);
    disabled_ = true;
    playing_ = false;
    due_.clear();
  }

  // No thread of the core's is left that uses the player.
  [[nodiscard]] bool unused() noexcept {
    std::lock_guard lock(monitor_);
    return threads_ == 0;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Reads the setting and starts its session from the first step.
  std::optional<std::int32_t> begin() {
    steps_.clear();
    cursor_ = 0;
    playing_ = false;
    // What a session set ends with it.
    detail::resetAnswers();
    NamedSession session = namedSession();
    if (!session.found) return std::nullopt;
    if (!session.error.empty()) {
      std::fprintf(stderr, "tskelvarcore: %s: no session is played\n", session.error.c_str());
      return 1;
    }
    steps_ = std::move(session.steps);
    playing_ = true;
    return std::nullopt;
  }

  // The first step from the cursor that makes `operation`, within the cycle
  // (before the next VornInit) for any call but Init itself.
  [[nodiscard]] std::size_t find(Operation operation) const {
    for (std::size_t i = cursor_; i < steps_.size(); ++i) {
      const auto made = facadeCallOf(steps_[i].kind);
      if (made == operation) return i;
      if (made == Operation::Init) break;
    }
    return kNone;
  }

  [[nodiscard]] std::size_t nextHostStep(std::size_t from) const {
    while (from < steps_.size() && !facadeCallOf(steps_[from].kind)) ++from;
    return from;
  }

  // Plays the steps from the cursor up to `end`.
  void playUntil(std::size_t end) {
    for (; cursor_ < end; ++cursor_) {
      const Step& step = steps_[cursor_];
      const scenario::Record& f = step.fields;
      if (step.kind == StepKind::CoreResult) {
        Operation operation{};
        if (Simulator::operationFromName(*f.text("operation"), operation)) {
          detail::setResult(operation, f.int32("code"));
        }
      } else if (step.kind == StepKind::CoreWorkingDirectory) {
        detail::setWorkingDirectory(scenario::coreText(f.text("value")));
      } else if (scenario::isCoreEvent(step.kind)) {
        due_.push_back(step);
        if (!thread_.running()) {
          thread_.start([this, number = current_ + 1] { raiseDue(number); });
          current_ += 1;
          threads_ += 1;
        }
        monitor_.notifyAll();
      }
    }
  }

  // Tells the current thread to end, and hands it over.
  CoreThread stop() noexcept {
    current_ += 1;
    monitor_.notifyAll();
    return std::move(thread_);
  }

  // The core's thread `number`: raises each due event in turn on the
  // callback object the core holds then, until it is no longer the current
  // thread. Its callback object goes before it leaves `inside_`.
  void raiseDue(std::uint64_t number) {
    std::lock_guard lock(monitor_);
    for (;;) {
      monitor_.wait([&] { return current_ != number || !due_.empty(); });
      if (current_ != number) break;
      const Step step = std::move(due_.front());
      due_.pop_front();
      inside_ += 1;
      monitor_.unlock();
      try {
        if (const auto callback = detail::heldCallback()) scenario::raiseCoreEvent(*callback, step);
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "tskelvarcore: %s failed in the plug-in: %s\n", step.name.c_str(),
                     failure.what());
      }
      monitor_.lock();
      inside_ -= 1;
      monitor_.notifyAll();
    }
    threads_ -= 1;
  }

  Monitor monitor_;
  bool disabled_ = false;
  bool playing_ = false;
  std::vector<Step> steps_;
  std::size_t cursor_ = 0;
  std::deque<Step> due_;
  int inside_ = 0;             // events inside the plug-in
  CoreThread thread_;          // the current thread, which raises what is due
  std::uint64_t current_ = 0;  // the number of the current thread
  int threads_ = 0;            // threads not yet ended, current or stopped
};

// Made on first use, and released with the library unless a thread of the
// core's still uses it, which can be only while the process ends: a stopped
// thread that still runs holds the library (on Windows its reference, and
// elsewhere the library stays until the process ends).
Player* playerInstance = nullptr;

Player& player() {
  static Player* const instance = playerInstance = new Player;
  return *instance;
}

__attribute__((destructor)) void releasePlayer() {
  if (playerInstance != nullptr && playerInstance->unused()) {
    delete playerInstance;
    playerInstance = nullptr;
  }
}

}  // namespace

std::optional<std::int32_t> play(const Simulator::FacadeCall& call,
                                 const std::function<void()>& answer) {
  return player().play(call, answer);
}

void finish() { player().finish(); }
void abandon() noexcept { player().abandon(); }
void disable() noexcept { player().disable(); }

}  // namespace Core::SessionPlayer
