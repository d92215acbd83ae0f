// Raising a scenario's core events: one step of the core-to-plug-in kind
// becomes one call on the callback object the core holds. The stand-in host
// and the stand-in core both raise events this way, so a step means the same
// whoever plays it.
#pragma once

#include <string>

#include "plugin/core_api/tessel_api.h"
#include "scenario/scenario.h"

namespace scenario {

// True for the steps that raise a core event.
bool isCoreEvent(StepKind kind) noexcept;

// Raises the event of `step` (one for which isCoreEvent holds) on `callback`.
// For the two events that hand a result back to the core it answers the
// transcript line of that result: "ChangeDnsRedirection -> 0" or
// "SwgConfigChanged -> 7 {...}" with the four out-parameters as the core then
// holds them; empty for the others. Lets through what the callback throws.
std::string raiseCoreEvent(Core::ITesselAPICallback& callback, const Step& step);

// Text for the core: a core string made by the project's UTF-8 to UTF-16
// conversion, or an absent one for null.
Core::String coreText(const Text& text);

}  // namespace scenario
