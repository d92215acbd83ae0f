// The JSON reader and writer under arbitrary text.
//
// For every input:
// - ParseJson and ValidateJson give the same answer at each of several
//   nesting limits, and a text accepted at one limit is accepted at every
//   larger one; the form that reads a std::string reads the same value.
// - A value read, written, read and written again reaches a fixpoint by the
//   second write: the six-digit floating-point form may change a number once
//   (1234567.5 is written 1.23457e+06, which reads back as 1234570), never
//   twice. Every text written is read back.
// - The first text written is strict RFC 8259 JSON; in UTF-8 too when the
//   input is.
// The input reaches the reader as an exact-size heap copy with its NUL, so
// AddressSanitizer sees any read beyond it.
//
// Inputs are short, so an input that begins with the byte 0x01 (which no
// accepted text begins with) is a recipe for deep text instead: a count of
// two bytes (low byte first), the length of an opening piece in one byte,
// the opening piece, and the rest as the closing piece. The text is the
// opening piece that many times and then the closing piece as often, up to
// 1 MiB: [ and ] 65535 times nest that deep.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "fuzz/reference_utf8.h"
#include "fuzz/strict_json.h"
#include "platform/json/json_parser.h"

namespace {

using platform::JsonParser;

constexpr std::uint32_t kUnlimited = std::numeric_limits<std::uint32_t>::max();
// Ascending, so that acceptance can only grow along the list.
constexpr std::uint32_t kDepths[] = {0, 1, 2, 3, 20, 21, 1000, kUnlimited};

constexpr std::size_t kDeepTextLimit = std::size_t{1} << 20;

// The text an input stands for, with its NUL.
std::string textOf(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size < 4 || data[0] != 0x01) return std::string(input);
  const std::size_t count = std::size_t{data[1]} | (std::size_t{data[2]} << 8);
  const std::string_view opening = input.substr(4, data[3]);
  const std::string_view closing = input.substr(std::min<std::size_t>(size, 4 + opening.size()));
  const std::size_t piece = opening.size() + closing.size();
  const std::size_t times = piece == 0 ? 0 : std::min(count, kDeepTextLimit / piece);
  std::string text;
  text.reserve(times * piece);
  for (std::size_t i = 0; i < times; ++i) text += opening;
  for (std::size_t i = 0; i < times; ++i) text += closing;
  return text;
}

std::string written(const platform::JsonValue& value) {
  std::ostringstream out;
  value.write(out);
  fuzz::require(static_cast<bool>(out), "writing leaves the stream failed");
  return out.str();
}

// Reads text that the writer produced: it must be accepted.
std::shared_ptr<platform::JsonValue> reread(const std::string& text) {
  auto value = JsonParser::ParseJson(text.c_str(), kUnlimited);
  fuzz::require(value != nullptr, "text written by the writer is rejected");
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::checkReferenceUtf8();
  fuzz::checkStrictJson();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string source = textOf(data, size);
  const auto text = std::make_unique<char[]>(source.size() + 1);
  std::memcpy(text.get(), source.c_str(), source.size() + 1);

  bool acceptedBefore = false;
  std::shared_ptr<platform::JsonValue> widest;
  for (const std::uint32_t depth : kDepths) {
    auto value = JsonParser::ParseJson(text.get(), depth);
    const bool accepted = value != nullptr;
    fuzz::require(JsonParser::ValidateJson(text.get(), depth) == accepted,
                  "ParseJson and ValidateJson disagree");
    fuzz::require(accepted || !acceptedBefore, "a larger nesting limit rejects accepted text");
    acceptedBefore = accepted;
    widest = std::move(value);
  }
  const auto fromString = JsonParser::ParseJson(source, kUnlimited);
  fuzz::require((fromString == nullptr) == (widest == nullptr) &&
                    (widest == nullptr || *fromString == *widest),
                "the std::string form reads another value");
  if (!widest) return 0;

  const std::string first = written(*widest);
  const std::string second = written(*reread(first));
  const std::string third = written(*reread(second));
  fuzz::require(second == third, "writing does not reach a fixpoint by the second write");
  // Strings keep their bytes, so the text is UTF-8 when the input was.
  const bool anyBytes = !fuzz::isWellFormedUtf8(std::string_view(text.get()));
  fuzz::require(fuzz::isStrictJson(first, anyBytes), "the writer's text is not strict JSON");
  return 0;
}
