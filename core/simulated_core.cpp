// The simulated core: a facade that records every call, answers what the
// driver (or the stand-in's session, session_player.h) set, and holds the callback
// object from Init until Uninit returns or the facade is destroyed.
#include <array>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/session_player.h"
#include "core/simulator.h"
#include "plugin/core_api/tessel_api.h"

namespace Core {
namespace {

constexpr std::array kOperationNames = {
    "Init",
    "Start",
    "Stop",
    "Uninit",
    "RedirectionDisrupted",
    "GetWorkingDirectory",
    "VpnStateChanged",
    "UpgradeStateChanged",
    "SwgRunStateChanged",
};

struct SimulatorState {
  std::mutex mutex;
  std::array<std::int32_t, kOperationNames.size()> results{};
  std::array<Simulator::Failure, kOperationNames.size()> failures{};
  String workingDirectory;
  // The log is kept from the driver's first use on: without a driver nobody
  // reads it, and a host's process would keep every call it ever made.
  bool driven = false;
  std::vector<Simulator::FacadeCall> log;
  std::function<void(const Simulator::FacadeCall&)> observer;
  std::shared_ptr<ITesselAPICallback> callback;
};

// Made on first use and destroyed only when this library is unloaded, by the
// destructor below: the plug-in's slots may release a facade while the process
// exits, after this library's own statics would be gone, and a host that
// unloads the plug-in by path unloads this library too, which must not leak.
SimulatorState* stateInstance = nullptr;

SimulatorState& state() {
  static SimulatorState* const instance = stateInstance = new SimulatorState;
  return *instance;
}

// Library destructors run after every exit handler and every static destructor
// of the libraries that depend on this one, the plug-in's slots included.
__attribute__((destructor)) void releaseState() {
  delete stateInstance;
  stateInstance = nullptr;
}

// The state, for the driver, which keeps the log from its first use on.
SimulatorState& driven() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.driven = true;
  return s;
}

// The same for a driver call that steers the core: no session is played
// from then on.
SimulatorState& steered() {
  SessionPlayer::disable();
  return driven();
}

// Records the call, tells the observer, and answers the code set for it, with
// the stand-in's session played around it.
TesselAPI::ErcError receive(const Simulator::FacadeCall& call) {
  auto& s = state();
  std::function<void(const Simulator::FacadeCall&)> observer;
  std::int32_t code = 0;
  auto failure = Simulator::Failure::None;
  const auto replaced = SessionPlayer::play(call, [&] {
    std::lock_guard lock(s.mutex);
    const auto index = static_cast<std::size_t>(call.operation);
    code = s.results[index];
    failure = s.failures[index];
    observer = s.observer;
    if (s.driven) s.log.push_back(call);
  });
  if (observer) observer(call);
  if (failure == Simulator::Failure::OutOfMemory) throw std::bad_alloc();
  if (failure == Simulator::Failure::Error) throw std::runtime_error("simulated core failure");
  return static_cast<TesselAPI::ErcError>(replaced.value_or(code));
}

Simulator::FacadeCall callOf(Simulator::Operation operation,
                             std::vector<std::pair<std::string, String>> texts = {},
                             std::vector<std::pair<std::string, std::int32_t>> numbers = {}) {
  return Simulator::FacadeCall{operation, std::move(texts), std::move(numbers)};
}

void holdCallback(std::shared_ptr<ITesselAPICallback> callback) {
  auto& s = state();
  std::shared_ptr<ITesselAPICallback> released;
  {
    std::lock_guard lock(s.mutex);
    released = std::exchange(s.callback, std::move(callback));
  }
  // `released` goes out of scope here, outside the lock: destroying the
  // callback object must not run under the simulator's mutex.
}

}  // namespace

using Simulator::Operation;

TesselAPI::TesselAPI() = default;

// The plug-in releases the facade without Uninit when it is unloaded, maybe
// under the system's loader lock: the session's thread stops raising events
// and holds no callback object once abandon returns, so that no code of the
// plug-in runs after it is gone.
TesselAPI::~TesselAPI() {
  SessionPlayer::abandon();
  holdCallback(nullptr);
}

TesselAPI::ErcError TesselAPI::Init(const String& binarydir, const String& workingdir,
                                    const String& tesselVersion, const String& tesselDeviceId,
                                    std::shared_ptr<ITesselAPICallback> callback) {
  holdCallback(std::move(callback));
  return receive(callOf(Operation::Init, {{"binarydir", binarydir},
                                          {"workingdir", workingdir},
                                          {"tesselVersion", tesselVersion},
                                          {"tesselDeviceId", tesselDeviceId}}));
}

TesselAPI::ErcError TesselAPI::Start() { return receive(callOf(Operation::Start)); }
TesselAPI::ErcError TesselAPI::Stop() { return receive(callOf(Operation::Stop)); }

TesselAPI::ErcError TesselAPI::Uninit() {
  const auto result = receive(callOf(Operation::Uninit));
  // Events that the session played before are raised while the callback
  // object is still held.
  SessionPlayer::finish();
  holdCallback(nullptr);
  return result;
}

TesselAPI::ErcError TesselAPI::RedirectionDisrupted() {
  return receive(callOf(Operation::RedirectionDisrupted));
}

String TesselAPI::GetWorkingDirectory() {
  receive(callOf(Operation::GetWorkingDirectory));
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.workingDirectory;
}

TesselAPI::ErcError TesselAPI::VpnStateChanged(const String& json) {
  return receive(callOf(Operation::VpnStateChanged, {{"json", json}}));
}

TesselAPI::ErcError TesselAPI::UpgradeStateChanged(const String& json) {
  return receive(callOf(Operation::UpgradeStateChanged, {{"json", json}}));
}

TesselAPI::ErcError TesselAPI::SwgRunStateChanged(SwgRunState rs, SwgRunStateTransition rst,
                                                  SwgRunStateError rse,
                                                  std::int32_t messagingResult) {
  return receive(callOf(Operation::SwgRunStateChanged, {},
                        {{"rs", static_cast<std::int32_t>(rs)},
                         {"rst", static_cast<std::int32_t>(rst)},
                         {"rse", static_cast<std::int32_t>(rse)},
                         {"messagingResult", messagingResult}}));
}

namespace detail {

void setResult(Operation operation, std::int32_t code) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.results[static_cast<std::size_t>(operation)] = code;
}

void setWorkingDirectory(String directory) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.workingDirectory = std::move(directory);
}

void resetAnswers() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.results.fill(0);
  s.workingDirectory = String();
}

std::shared_ptr<ITesselAPICallback> heldCallback() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.callback;
}

}  // namespace detail

namespace Simulator {

const char* operationName(Operation operation) noexcept {
  return kOperationNames[static_cast<std::size_t>(operation)];
}

bool operationFromName(const std::string& name, Operation& operation) noexcept {
  for (std::size_t i = 0; i < kOperationNames.size(); ++i) {
    if (name == kOperationNames[i]) {
      operation = static_cast<Operation>(i);
      return true;
    }
  }
  return false;
}

void reset() {
  auto& s = steered();
  std::function<void(const FacadeCall&)> observer;
  std::lock_guard lock(s.mutex);
  s.results.fill(0);
  s.failures.fill(Failure::None);
  s.workingDirectory = String();
  s.log.clear();
  observer = std::exchange(s.observer, nullptr);
}

void setResult(Operation operation, std::int32_t code) {
  steered();
  detail::setResult(operation, code);
}

void setFailure(Operation operation, Failure failure) {
  auto& s = steered();
  std::lock_guard lock(s.mutex);
  s.failures[static_cast<std::size_t>(operation)] = failure;
}

void setWorkingDirectory(String directory) {
  steered();
  detail::setWorkingDirectory(std::move(directory));
}

std::vector<FacadeCall> calls() {
  auto& s = driven();
  std::lock_guard lock(s.mutex);
  return s.log;
}

std::vector<FacadeCall> takeCalls() {
  auto& s = driven();
  std::lock_guard lock(s.mutex);
  return std::exchange(s.log, {});
}

void setCallObserver(std::function<void(const FacadeCall&)> observer) {
  auto& s = steered();
  std::lock_guard lock(s.mutex);
  s.observer = std::move(observer);
}

std::shared_ptr<ITesselAPICallback> heldCallback() { return detail::heldCallback(); }

}  // namespace Simulator
}  // namespace Core
