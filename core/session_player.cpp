// The stand-in core's session player (see session_player.h). One player per
// process, like the core it plays: a cursor over the session's steps, the
// events due to be raised, and the core's thread that raises them.
#include "core/session_player.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scenario/core_events.h"
#include "scenario/default_session.h"
#include "scenario/scenario_reader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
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

// The folder of the core library itself.
std::filesystem::path folderOfCore() {
  static const char marker = 0;
#if defined(_WIN32)
  HMODULE module = nullptr;
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&marker), &module) == 0) {
    return {};
  }
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return std::filesystem::path(path).parent_path();
#else
  Dl_info info{};
  if (dladdr(&marker, &info) == 0 || info.dli_fname == nullptr) return {};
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
  session.steps = std::move(reading.steps);
  session.error = std::move(reading.error);
  return session;
}

class Player {
 public:
  std::optional<std::int32_t> play(const Simulator::FacadeCall& call,
                                   const std::function<void()>& answer) {
    std::unique_lock lock(mutex_);
    std::optional<std::int32_t> replaced;
    std::size_t step = playing_ ? find(call.operation) : kNone;
    if (!disabled_ && call.operation == Operation::Init && step == kNone) {
      replaced = begin();
      step = playing_ ? find(call.operation) : kNone;
    }
    if (step == kNone) {
      answer();
      return replaced;
    }
    if (call.operation == Operation::Init) {
      for (const auto& [name, value] : call.texts) {
        if (name == "workingdir") detail::setWorkingDirectory(value);
      }
    }
    playUntil(step);
    cursor_ = step + 1;
    answer();
    playUntil(nextHostStep(cursor_));
    return replaced;
  }

  void finish() {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id()) return;
    changed_.wait(lock, [this] { return due_.empty() && !raising_; });
    stopping_ = true;
    changed_.notify_all();
    std::thread thread = std::move(thread_);
    lock.unlock();
    thread.join();
    lock.lock();
    stopping_ = false;
  }

  // The thread stays, idle: unloading may run under the system's loader
  // lock, where waiting for a thread to end never returns.
  void abandon() noexcept {
    std::lock_guard lock(mutex_);
    due_.clear();
  }

  void disable() noexcept {
    std::lock_guard lock(mutex_);
    disabled_ = true;
    playing_ = false;
    due_.clear();
  }

  [[nodiscard]] bool idle() noexcept {
    std::lock_guard lock(mutex_);
    return !thread_.joinable();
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
        if (!thread_.joinable()) thread_ = std::thread([this] { raiseDue(); });
        changed_.notify_all();
      }
    }
  }

  // The core's thread: raises each due event in turn on the callback object
  // the core holds then, until it is told to stop with nothing due.
  void raiseDue() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !due_.empty(); });
      if (due_.empty()) return;
      const Step step = std::move(due_.front());
      due_.pop_front();
      raising_ = true;
      lock.unlock();
      try {
        if (const auto callback = detail::heldCallback()) scenario::raiseCoreEvent(*callback, step);
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "tskelvarcore: %s failed in the plug-in: %s\n", step.name.c_str(),
                     failure.what());
      }
      lock.lock();
      raising_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool disabled_ = false;
  bool playing_ = false;
  std::vector<Step> steps_;
  std::size_t cursor_ = 0;
  std::deque<Step> due_;
  bool raising_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// Made on first use; released with the library unless its thread still
// waits (a cycle left without Uninit), which uses it until the process ends.
Player* playerInstance = nullptr;

Player& player() {
  static Player* const instance = playerInstance = new Player;
  return *instance;
}

__attribute__((destructor)) void releasePlayer() {
  if (playerInstance != nullptr && playerInstance->idle()) {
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
