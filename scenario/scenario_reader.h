// Reads a scenario: JSON Lines, one step per line. Blank lines and lines whose
// first non-blank byte is '#' are skipped; every other line is exactly one
// JSON object, checked against its step's fields. The whole scenario is read
// before any step is handed out, so a mistake anywhere stops it before
// anything runs.
//
// A line ends at LF, CR or CRLF. A line is standard JSON, strict where a
// mistake would otherwise go unseen: text after the object, a key given
// twice (at any level), a UTF-8 byte-order mark, UTF-16, a NUL byte and every
// place where the project's JSON parser reads otherwise than standard JSON
// (an unknown escape, a raw control byte, \u0000, an unpaired surrogate
// escape, a missing value, a number without digits or beyond the range of a
// double) are errors, each with its fix. Numbers are read as standard JSON
// reads them, an exponent with or without its sign ("1e2" is 100), in the
// grammar's standard form of numbers. Raw bytes from 0x80 up stand as they
// are, so that a scenario can hand malformed UTF-8 or a code-page byte to the
// plug-in. A line that begins with "//" is told that comments begin with '#';
// a line that ends before its object does, that a step is one line; a
// rejected line gets the likely mistake and its fix, as json --explain does.
//
// An error names the input, the line and the column (in bytes, from 1) and
// what is wrong or was expected: "NAME:LINE:COLUMN: what". The places come
// from the one reading of the line, so placing an error costs no more than
// reading it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/scenario.h"

namespace scenario {

// The largest buffer a VornGetWorkingDir step may ask for. The stand-in host
// hands the plug-in a real buffer of the size it names; a megabyte holds any
// directory a system allows, and is allocated anywhere.
inline constexpr std::uint32_t kMaxBufferSize = 1U << 20;

// A whole scenario read from memory: every step, or the first thing wrong.
struct ScenarioReading {
  std::vector<Step> steps;  // every step when `error` is empty
  std::string error;        // "NAME:LINE:COLUMN: what is wrong"; empty when read
};

// Reads every line of `bytes`, which `name` names in the error, and runs
// nothing. Throws only std::bad_alloc.
ScenarioReading readScenario(std::string_view bytes, const std::string& name);

// Makes a `reading` of `bytes` that holds no step an error ("NAME: the input
// is empty; ..."), for those that run it: a run of nothing would look like a
// run that passed.
void requireSteps(std::string_view bytes, const std::string& name, ScenarioReading& reading);

// Every step with its fields, their kinds and defaults, for people: what
// `tskelvar-host steps` prints.
std::string describeSteps();

}  // namespace scenario
