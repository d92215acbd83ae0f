// The JSON library with each of its allocations made to fail in turn, both
// with memory coming back after that one failure and with memory staying
// exhausted: the failure leaves as std::bad_alloc, never as a wrong answer
// (ParseJson answering "rejected", ValidateJson answering false) nor as text
// cut short in a stream that still reports success, and nothing leaks (the
// asan preset). Each sweep prints and records the number of allocation points
// it reached and fails if it reached none.
//
// ELF builds only, like every use of the failing allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "floating_point_control.h"
#include "platform/json/json_arena.h"
#include "platform/json/json_parser.h"
#include "platform/json/json_text_stream.h"
#include "platform/json/json_value.h"
#include "support/allocation_sweep.h"

namespace {

namespace fa = failing_allocator;
using fa::reportPoints;
using fa::throwsBadAlloc;
using platform::JsonParser;
using platform::JsonValue;

// Objects, arrays, every scalar, escapes and strings too long to be held
// inline.
const char kText[] =
    "{\"version\": 1, \"name\": \"a name longer than any inline string\", "
    "\"escaped\": \"tab\\there \\u00e9 \\\"quoted\\\"\", \"list\": [1, -2.5, 3e+2, true, "
    "false, null, {\"nested\": [[], {}, [\"x\", {\"y\": \"another long string value\"}]]}], "
    "\"flags\": {\"a\": true, \"b\": false}}";
constexpr std::uint32_t kDepth = 20;

// `levels` arrays, one inside the other.
std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

std::string written(const JsonValue& value) {
  std::ostringstream out;
  value.write(out);
  return out.str();
}

class JsonOutOfMemory : public ::testing::TestWithParam<fa::After> {};

// Sweeps ParseJson over `text`; each run leaves bad_alloc or a value read
// whole, never "rejected". `check()` runs after each run too.
template <class Check>
std::uint64_t sweepParseJson(fa::After after, const char* text, Check check) {
  const auto reference = JsonParser::ParseJson(text, kDepth);
  EXPECT_NE(reference, nullptr);
  std::shared_ptr<JsonValue> value;
  bool threw = false;
  return fa::sweep(
      after,
      [&] {
        value.reset();
        // The arena's first block comes from the heap on every run, so that
        // its failure is swept too.
        platform::JsonArena::releaseSpare();
        threw = throwsBadAlloc([&] { value = JsonParser::ParseJson(text, kDepth); });
      },
      [&](std::uint64_t n) {
        SCOPED_TRACE(n);
        check();
        if (threw) {
          EXPECT_TRUE(fa::failed());
          return;
        }
        ASSERT_NE(value, nullptr);
        ASSERT_NE(reference, nullptr);
        EXPECT_TRUE(*value == *reference);
      });
}

TEST_P(JsonOutOfMemory, ParseJson) {
  reportPoints("ParseJson", sweepParseJson(GetParam(), kText, [] {}));
}

// Reading sets the rounding for each number and gives the caller's back, also
// when an allocation fails while a number is read: a number beyond the range,
// too long to be held inline, is read by formatted input from allocated
// copies, whose failure must leave as bad_alloc, not as a number read as 0.
TEST_P(JsonOutOfMemory, ParseJsonGivesTheRoundingModeBack) {
  const std::string text = "[0.1, 1" + std::string(400, '0') + ", 19.4]";
  const int saved = std::fegetround();
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  const std::string callers = json_test::floatingPointControl();
  const std::uint64_t points = sweepParseJson(
      GetParam(), text.c_str(), [&] { EXPECT_EQ(json_test::floatingPointControl(), callers); });
  std::fesetround(saved);
  reportPoints("ParseJson_rounding", points);
}

TEST_P(JsonOutOfMemory, ValidateJsonBeyondItsInlineNesting) {
  const std::string text = nested(20000);
  ASSERT_TRUE(JsonParser::ValidateJson(text.c_str(), 30000));
  bool accepted = false;
  bool threw = false;
  const std::uint64_t points = fa::sweep(
      GetParam(),
      [&] {
        threw = throwsBadAlloc([&] { accepted = JsonParser::ValidateJson(text.c_str(), 30000); });
      },
      [&](std::uint64_t n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(threw || accepted);
      });
  reportPoints("ValidateJson", points);
}

// What a write left: whether the stream reports success, and its text.
struct Outcome {
  bool good = false;
  std::string text;
};

// A stream buffer that takes the first kTaken bytes and throws at the first
// one beyond them, as one over a device that fills up may.
class ThrowingBuffer final : public std::streambuf {
 public:
  static constexpr std::size_t kTaken = 100;
  ThrowingBuffer() { text.reserve(kTaken); }
  std::string text;

 private:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    const auto wanted = static_cast<std::size_t>(count);
    const std::size_t taken = std::min(wanted, kTaken - text.size());
    text.append(bytes, taken);
    if (taken != wanted) throw std::runtime_error("the device is full");
    return count;
  }
  int_type overflow(int_type byte) override {
    if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
    const char one = traits_type::to_char_type(byte);
    xsputn(&one, 1);
    return byte;
  }
};

// What a stream holds after a write that went undisturbed.
enum class Holds { Whole, Nothing, Part };

// Every kind of stream the writer is given: a text stream, whose string the
// writer grows itself; another stream, written through the writer's buffer;
// a stream that has failed already; one whose buffer throws.
const struct StreamKind {
  const char* name;
  Outcome (*write)(const JsonValue&);
  Holds holds;
} kStreams[] = {
    {"text_stream",
     [](const JsonValue& tree) {
       platform::JsonTextStream out;
       tree.write(out);
       return Outcome{out.good(), out.take()};
     },
     Holds::Whole},
    {"string_stream",
     [](const JsonValue& tree) {
       std::ostringstream out;
       tree.write(out);
       return Outcome{out.good(), std::move(out).str()};
     },
     Holds::Whole},
    {"failed_stream",
     [](const JsonValue& tree) {
       platform::JsonTextStream out;
       out.setstate(std::ios_base::failbit);
       tree.write(out);
       return Outcome{out.good(), out.take()};
     },
     Holds::Nothing},
    {"throwing_buffer",
     [](const JsonValue& tree) {
       ThrowingBuffer buffer;
       std::ostream out(&buffer);
       tree.write(out);
       return Outcome{out.good(), std::move(buffer.text)};
     },
     Holds::Part},
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Trees beyond every buffer and inline capacity of the writer: strings and
// keys longer than its 1 KB buffer, one longer than 64 KB, pieces between
// escapes longer than the buffer, containers wider and nesting deeper than
// its inline stack of open containers, empty containers among them.
std::vector<std::pair<std::string, std::string>> largeTexts() {
  const std::string x(1500, 'x');
  std::string wide = "{\"a\": [";
  for (int i = 0; i < 100; ++i) wide += R"({"k": [], "e": {}, "s": "s"}, {}, [], )";
  wide += "1]}";
  std::string deepObjects;
  for (int i = 0; i < 100; ++i) deepObjects += "{\"a\": ";
  deepObjects += "{}" + std::string(100, '}');
  return {
      {"document", kText},
      {"long_string", "{\"name\": " + quoted(std::string(3000, 'x')) + "}"},
      {"huge_string", "{\"name\": " + quoted(std::string(70000, 'x')) + "}"},
      {"long_pieces", "[" + quoted(x + "\\n" + x + "\\\"" + x) + "]"},
      {"long_key", "{" + quoted(std::string(2000, 'k')) + ": 1, \"b\": 2}"},
      {"wide", wide},
      {"deep_arrays", nested(5000)},
      {"deep_objects", deepObjects},
  };
}

// The writer, for every tree into every kind of stream: a write either holds
// the whole text or reports its failure (the stream failed, or bad_alloc),
// never a cut or changed text that passes for a document; and the next write
// on the thread is whole.
TEST_P(JsonOutOfMemory, Write) {
  for (const auto& [name, text] : largeTexts()) {
    const auto tree = JsonParser::ParseJson(text, 10000);
    ASSERT_NE(tree, nullptr) << name;
    const std::string reference = written(*tree);
    for (const StreamKind& stream : kStreams) {
      SCOPED_TRACE(name + " into " + stream.name);
      Outcome outcome;
      bool threw = false;
      const std::uint64_t points = fa::sweep(
          GetParam(),
          [&] {
            outcome = {};
            threw = throwsBadAlloc([&] { outcome = stream.write(*tree); });
          },
          [&](std::uint64_t n) {
            SCOPED_TRACE(n);
            EXPECT_TRUE(!threw || fa::failed());
            if (!threw) {
              EXPECT_TRUE(reference.starts_with(outcome.text)) << "a changed text";
              if (outcome.good) {
                EXPECT_EQ(stream.holds, Holds::Whole);
                EXPECT_EQ(outcome.text.size(), reference.size()) << "a cut text passes for whole";
              }
            }
            if (!fa::failed()) {
              EXPECT_FALSE(threw);
              EXPECT_EQ(outcome.good, stream.holds == Holds::Whole);
              EXPECT_EQ(outcome.text.empty(), stream.holds == Holds::Nothing);
              if (stream.holds == Holds::Part) {
                EXPECT_LT(outcome.text.size(), reference.size());
              }
            }
            EXPECT_EQ(written(*tree), reference) << "the next write";
          });
      if (stream.holds == Holds::Nothing) {
        EXPECT_EQ(points, 0u) << "a failed stream needs no memory";
      } else {
        reportPoints("write_" + name + "_" + stream.name, points);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Memory, JsonOutOfMemory, ::testing::ValuesIn(fa::kEveryAfter),
                         [](const ::testing::TestParamInfo<fa::After>& param) {
                           return fa::nameOf(param.param);
                         });

}  // namespace
