// The whitespace of the JSON grammar, one predicate for the reader, its
// scanners and every tool that must skip what the reader skips.
#pragma once

namespace platform {

// Space, tab, line feed and carriage return: nothing else is JSON whitespace.
constexpr bool isJsonWhitespace(char byte) noexcept {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

}  // namespace platform
