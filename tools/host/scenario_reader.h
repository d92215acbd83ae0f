// Reads a scenario: JSON Lines, one step per line, each checked against the
// step's fields before it is handed out. Blank lines and lines whose first
// non-blank byte is '#' are skipped. A line is read with the project's JSON
// parser and keeps its leniencies (text after the object is ignored, a key
// given twice takes the later value).
#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/host/scenario.h"

namespace host {

// Bad scenario input; what() is "FILE:LINE: what is wrong".
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ScenarioReader {
 public:
  // Reads from `in`; `fileName` names it in error messages.
  ScenarioReader(std::istream& in, std::string fileName);

  // Fills `step` with the next step and returns true, or returns false at the
  // end of the input. Throws ScenarioError for a line that is not a step.
  bool next(Step& step);

 private:
  std::istream& in_;
  std::string fileName_;
  std::uint64_t lineNumber_ = 0;
};

// A whole scenario read from memory: every step, or the first thing wrong.
struct ScenarioReading {
  std::vector<Step> steps;  // every step when `error` is empty
  std::string error;        // "NAME:LINE: what is wrong"; empty when every line is a step
};

// Reads every line of `bytes`, which `name` names in the error, and runs
// nothing. Throws only std::bad_alloc.
ScenarioReading readScenario(std::string_view bytes, const std::string& name);

}  // namespace host
