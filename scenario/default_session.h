// The session that `tskelvar-host` runs without arguments: a typical cycle
// from VornInit to VornUninit, written as a scenario.
#pragma once

#include <string_view>

namespace scenario {

// The scenario text, JSON Lines.
std::string_view defaultSession() noexcept;

}  // namespace scenario
