// `tskelvar-host json`: reads a JSON text the way the plug-in reads a
// web-gateway configuration (NUL-terminated, parsed with a nesting limit) and
// prints it back with the project's JSON writer, or says where and why it is
// rejected. The print-out is the writer's form of the tree the plug-in read,
// not the text a host receives (that is the configuration's text itself).
//
// With --explain it prints no value but a verdict for each file: read as
// standard JSON reads it, read otherwise (with each place where the
// plug-in's reading departs from standard JSON, what the plug-in makes of it
// and how to write it so that both agree), or rejected: then every departure
// before the rejection, and the rejection, with the likely mistake and its
// fix where one is likely. The places come from the plug-in's own grammar,
// through its observer, and the mistake from the grammar's rejection place
// and the bytes there (scenario/json_departures.h). Reading stops at the
// rejection, as the plug-in's does. Places are "NAME:LINE:COLUMN", a line
// ending at LF, CR or CRLF and the column counting bytes from 1.
//
// The text form writes the verdict of a text read on standard output, and
// the places of a rejected text on standard error, in the order of the text.
// The JSON form (--format json) writes JSON Lines on standard output, for
// scripts and editors: one object per place, {"file", "line", "column",
// "kind": "departure" or "rejection", "what", "reading", "fix"}, then one per
// file, {"file", "verdict": "standard", "read-otherwise", "rejected" or
// "unreadable"}. Its strings are UTF-8: a byte that is not is written U+FFFD.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace host {

// The nesting limit the plug-in applies to web-gateway configurations.
inline constexpr std::uint32_t kPluginDepth = 20;

// Prints the value read from `text` and a newline on `out` and returns 0, or
// prints "NAME:LINE:COLUMN: rejected: REASON[; MISTAKE[: FIX]]" on `errors`
// and returns 1. The text ends at its first NUL; `name` names it.
int printJson(const std::string& text, std::uint32_t depth, const std::string& name,
              std::ostream& out, std::ostream& errors);

// The verdicts of explainJson, its exit statuses.
inline constexpr int kStandard = 0;    // accepted, and read as standard JSON reads it
inline constexpr int kRejected = 1;    // not accepted by the plug-in
inline constexpr int kUnreadable = 2;  // the file cannot be read
inline constexpr int kLenient = 3;     // accepted, but read otherwise than standard JSON

enum class ExplainFormat { kText, kJson };

// The verdict on `text`. As text: on `out`, "NAME: accepted, and read as
// standard JSON reads it", or "NAME: accepted, but read otherwise than
// standard JSON at N places:" and one "NAME:LINE:COLUMN: what" line for each;
// or on `errors` a line for each departure before the rejection, then
// "NAME:LINE:COLUMN: rejected: REASON[; MISTAKE[: FIX]]". As JSON, every
// line on `out`. Returns the verdict.
int explainJson(const std::string& text, std::uint32_t depth, const std::string& name,
                std::ostream& out, std::ostream& errors,
                ExplainFormat format = ExplainFormat::kText);

// explainJson for each of `inputs` (files, "-" for standard input), in
// order. A file that cannot be read is named on `errors` (and given the
// verdict "unreadable" in the JSON form), and the others are still read.
// Returns kUnreadable if a file cannot be read, else kRejected if one is
// rejected, else kLenient if one is read otherwise, else kStandard.
int explainFiles(const std::vector<std::string>& inputs, std::uint32_t depth, ExplainFormat format,
                 std::ostream& out, std::ostream& errors);

}  // namespace host
