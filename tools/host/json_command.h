// `tskelvar-host json`: reads a JSON text the way the plug-in reads a
// web-gateway configuration (NUL-terminated, parsed with a nesting limit) and
// prints it back with the project's JSON writer, or says where and why it is
// rejected. With --explain it only says whether the plug-in accepts the text,
// and notes the bytes that the plug-in does not read. Both run the plug-in's
// own grammar; places are "NAME:LINE:COLUMN", the column in bytes from 1. A
// rejection at a NUL byte or at a leading UTF-8 byte-order mark names it: the
// reason alone would not say why an editor's text looks right.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace host {

// The nesting limit the plug-in applies to web-gateway configurations.
inline constexpr std::uint32_t kPluginDepth = 20;

// Prints the value read from `text` and a newline on `out` and returns 0, or
// prints "NAME:LINE:COLUMN: rejected: REASON" on `errors` and returns 1. The
// text ends at its first NUL; `name` names it.
int printJson(const std::string& text, std::uint32_t depth, const std::string& name,
              std::ostream& out, std::ostream& errors);

// Prints on `out` "NAME: accepted", with a note where the plug-in stops
// reading before the text's end, and returns 0; or prints
// "NAME:LINE:COLUMN: rejected: REASON" and returns 1.
int explainJson(const std::string& text, std::uint32_t depth, const std::string& name,
                std::ostream& out);

}  // namespace host
