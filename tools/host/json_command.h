// `tskelvar-host json`: reads a JSON text the way the plug-in reads a
// web-gateway configuration (NUL-terminated, parsed with a nesting limit) and
// prints it back with the project's JSON writer, or says where and why it is
// rejected. With --explain it prints no value but a verdict: read as
// standard JSON reads it, read otherwise (with each place where the
// plug-in's reading departs from standard JSON, what the plug-in makes of it
// and how to write it so that both agree), or rejected. The places come from
// the plug-in's own grammar, through its observer; places are
// "NAME:LINE:COLUMN", a line ending at LF, CR or CRLF and the column counting
// bytes from 1. A rejection goes to standard error, by both forms; a
// rejection at a NUL byte, at a byte-order mark or of a UTF-16 text names
// it: the reason alone would not say why an editor's text looks right.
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

// The verdicts of explainJson, its exit statuses.
inline constexpr int kStandard = 0;  // accepted, and read as standard JSON reads it
inline constexpr int kRejected = 1;  // not accepted by the plug-in
inline constexpr int kLenient = 3;   // accepted, but read otherwise than standard JSON

// Prints the verdict on `out`: "NAME: accepted, and read as standard JSON
// reads it", or "NAME: accepted, but read otherwise than standard JSON at N
// places:" and one "NAME:LINE:COLUMN: what" line for each; or prints
// "NAME:LINE:COLUMN: rejected: REASON" on `errors`. Returns the verdict.
int explainJson(const std::string& text, std::uint32_t depth, const std::string& name,
                std::ostream& out, std::ostream& errors);

}  // namespace host
