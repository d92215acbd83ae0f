// The driver of the simulated core. Tests and the stand-in host steer the core
// through it: they choose what each facade operation answers, read back the
// calls the facade received, and raise callback events on the callback object
// the core holds. Its settings are process-wide: they outlive any one facade
// (a new VornInit cycle sees them) until changed or until reset().
// The call log is kept from the first call of any function here on (none of
// the stand-in core's calls before it, in a process that uses no driver).
// Every function here is thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin/core_api/core_export.h"
#include "plugin/core_api/core_string.h"
#include "plugin/core_api/tessel_api.h"

namespace Core::Simulator {

enum class Operation : std::int32_t {
  Init,
  Start,
  Stop,
  Uninit,
  RedirectionDisrupted,
  GetWorkingDirectory,
  VpnStateChanged,
  UpgradeStateChanged,
  SwgRunStateChanged,
};

// The operation's name as the facade spells it ("Init", "SwgRunStateChanged").
TSKELVAR_CORE_API const char* operationName(Operation operation) noexcept;
// The operation named `name`, if there is one.
TSKELVAR_CORE_API bool operationFromName(const std::string& name, Operation& operation) noexcept;

// One facade call as the core received it, with its arguments in order: the
// text arguments by name, then the numeric ones by name. The callback object
// of Init is not recorded.
struct FacadeCall {
  Operation operation{};
  std::vector<std::pair<std::string, String>> texts;
  std::vector<std::pair<std::string, std::int32_t>> numbers;
};

// Back to the initial settings: every operation answers 0 and none fails, the working
// directory is absent, the call log is empty and no observer is set. The
// callback object that a live facade holds is kept.
TSKELVAR_CORE_API void reset();

// What `operation` answers from now on (GetWorkingDirectory has no code).
TSKELVAR_CORE_API void setResult(Operation operation, std::int32_t code);
// How an operation fails instead of answering: by running out of memory
// (std::bad_alloc) or with any other error (std::runtime_error).
enum class Failure : std::int32_t { None, OutOfMemory, Error };
// From now on `operation` records the call, then fails as given.
TSKELVAR_CORE_API void setFailure(Operation operation, Failure failure);
// What GetWorkingDirectory answers from now on.
TSKELVAR_CORE_API void setWorkingDirectory(String directory);

// The calls received since the last reset or takeCalls, oldest first.
TSKELVAR_CORE_API std::vector<FacadeCall> calls();
// The same, and empties the log.
TSKELVAR_CORE_API std::vector<FacadeCall> takeCalls();
// Called with every facade call as it arrives, on the caller's thread, before
// the facade answers; none when `observer` is empty.
TSKELVAR_CORE_API void setCallObserver(std::function<void(const FacadeCall&)> observer);

// The callback object the core holds now, or null when it holds none (before
// Init, after Uninit has returned, after the facade is destroyed). Raise an
// event by calling the operation on it: what it returns is what the core gets.
TSKELVAR_CORE_API std::shared_ptr<ITesselAPICallback> heldCallback();

}  // namespace Core::Simulator
