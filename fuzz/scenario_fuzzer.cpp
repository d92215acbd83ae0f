// The stand-in host's scenario reader under arbitrary bytes; nothing is run.
//
// For every input:
// - reading throws nothing but std::bad_alloc, and answers either steps or
//   one error, never both;
// - an error reads "NAME:LINE:COLUMN: what is wrong", with LINE a line of the
//   input and COLUMN a byte of it, or just past its end;
// - it is the first thing wrong: the lines before LINE read without error,
//   and line LINE read on its own gives the same complaint at line 1.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "scenario/scenario_reader.h"

namespace {

using fuzz::require;

constexpr const char* kName = "fuzz.jsonl";

scenario::ScenarioReading read(std::string_view bytes) {
  try {
    return scenario::readScenario(bytes, kName);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    require(false, "reading a scenario throws");
  }
  return {};
}

// The complaint of an error, after "NAME:LINE:COLUMN: ", and its place.
struct Complaint {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string_view what;
};

// The decimal number at `at` in `text`, at most 19 digits; moves `at` past it.
std::uint64_t numberAt(std::string_view text, std::size_t& at) {
  std::uint64_t value = 0;
  const std::size_t start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 19) {
    value = value * 10 + static_cast<std::uint64_t>(text[at++] - '0');
  }
  require(at > start, "an error does not read NAME:LINE:COLUMN: what is wrong");
  return value;
}

Complaint complaintOf(std::string_view error) {
  const std::string_view prefix = std::string_view(kName);
  require(error.starts_with(prefix) && error.size() > prefix.size() && error[prefix.size()] == ':',
          "an error does not begin with the scenario's name");
  std::size_t at = prefix.size() + 1;
  Complaint complaint;
  complaint.line = numberAt(error, at);
  require(at < error.size() && error[at] == ':',
          "an error does not read NAME:LINE:COLUMN: what is wrong");
  ++at;
  complaint.column = numberAt(error, at);
  require(complaint.column >= 1 && error.substr(at).starts_with(": ") && error.size() > at + 2,
          "an error does not read NAME:LINE:COLUMN: what is wrong");
  complaint.what = error.substr(at + 2);
  return complaint;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const scenario::ScenarioReading reading = read(bytes);
  if (reading.error.empty()) return 0;
  require(reading.steps.empty(), "a rejected scenario still hands out steps");

  const Complaint complaint = complaintOf(reading.error);
  // The line's place in the input: after the complaint.line - 1 line ends
  // (LF, CR or CRLF) before it.
  std::size_t start = 0;
  for (std::uint64_t line = 1; line < complaint.line; ++line) {
    const std::size_t end = bytes.find_first_of("\r\n", start);
    require(end != std::string_view::npos, "an error names a line beyond the input");
    start = end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  require(start < bytes.size() || complaint.line == 1, "an error names a line beyond the input");
  const std::size_t end = std::min(bytes.find_first_of("\r\n", start), bytes.size());
  require(complaint.column <= end - start + 1, "an error names a column beyond its line");

  require(read(bytes.substr(0, start)).error.empty(), "an error is not the first thing wrong");
  const scenario::ScenarioReading alone = read(bytes.substr(start, end - start));
  require(!alone.error.empty() && complaintOf(alone.error).line == 1 &&
              complaintOf(alone.error).column == complaint.column &&
              complaintOf(alone.error).what == complaint.what,
          "a line read on its own gives another complaint");
  return 0;
}
