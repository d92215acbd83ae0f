// `tskelvar-host json`: reads a JSON text the way the plug-in reads a
// web-gateway configuration (NUL-terminated, parsed with a nesting limit) and
// prints it back with the project's JSON writer, or says that it is rejected.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace host {

// The nesting limit the plug-in applies to web-gateway configurations.
inline constexpr std::uint32_t kPluginDepth = 20;

// Prints the value read from `text` and a newline on `out` and returns 0, or
// prints "rejected" on `errors` and returns 1. The text ends at its first NUL.
int printJson(const std::string& text, std::uint32_t depth, std::ostream& out,
              std::ostream& errors);

}  // namespace host
