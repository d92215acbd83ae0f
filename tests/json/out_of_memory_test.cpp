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

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <type_traits>

#include "failing_allocator.h"
#include "platform/json/json_parser.h"
#include "platform/json/json_text_stream.h"
#include "platform/json/json_value.h"

namespace {

namespace fa = failing_allocator;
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

void reportPoints(const char* name, std::uint64_t points) {
  std::printf("%s: %llu allocation points\n", name, static_cast<unsigned long long>(points));
  ::testing::Test::RecordProperty(std::string("allocation_points_") + name,
                                  static_cast<int>(points));
  EXPECT_GT(points, 0u) << name << " reached no allocation";
}

class JsonOutOfMemory : public ::testing::TestWithParam<fa::After> {};

// Runs `call`; answers whether it left by std::bad_alloc.
template <class Call>
bool throwsBadAlloc(Call call) {
  try {
    call();
  } catch (const std::bad_alloc&) {
    return true;
  }
  return false;
}

TEST_P(JsonOutOfMemory, ParseJson) {
  const auto reference = JsonParser::ParseJson(kText, kDepth);
  ASSERT_NE(reference, nullptr);
  std::shared_ptr<JsonValue> value;
  bool threw = false;
  const std::uint64_t points = fa::sweep(
      GetParam(),
      [&] {
        value.reset();
        threw = throwsBadAlloc([&] { value = JsonParser::ParseJson(kText, kDepth); });
      },
      [&](std::uint64_t n) {
        SCOPED_TRACE(n);
        if (threw) {
          EXPECT_TRUE(fa::failed());
          return;
        }
        // A value read whole, or bad_alloc: never "rejected".
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(*value == *reference);
      });
  reportPoints("ParseJson", points);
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

// Writes `tree` into a fresh stream of kind Stream; answers whether the
// stream reports success, and its text.
template <class Stream>
bool writeInto(const JsonValue& tree, std::string& output) {
  Stream out;
  tree.write(out);
  if constexpr (std::is_same_v<Stream, platform::JsonTextStream>) {
    output = out.take();
  } else {
    output = std::move(out).str();
  }
  return static_cast<bool>(out);
}

// The writer, for a shallow tree and for one deeper than the writer's inline
// stack of open containers, into a text stream, whose string the writer grows
// itself, and into another stream.
TEST_P(JsonOutOfMemory, Write) {
  const struct {
    const char* name;
    bool (*write)(const JsonValue&, std::string&);
  } streams[] = {
      {"", writeInto<std::ostringstream>},
      {"_text_stream", writeInto<platform::JsonTextStream>},
  };
  for (const auto& stream : streams) {
    for (const std::string& text : {std::string(kText), nested(5000)}) {
      const auto tree = JsonParser::ParseJson(text, 10000);
      ASSERT_NE(tree, nullptr);
      const std::string reference = written(*tree);
      std::string output;
      bool good = false;
      bool threw = false;
      const std::uint64_t points = fa::sweep(
          GetParam(), [&] { threw = throwsBadAlloc([&] { good = stream.write(*tree, output); }); },
          [&](std::uint64_t n) {
            SCOPED_TRACE(n);
            // A stream that reports success holds the whole text.
            if (!threw && good) {
              EXPECT_EQ(output, reference);
            }
            if (!fa::failed()) {
              EXPECT_TRUE(good && !threw);
            }
          });
      reportPoints((std::string(text.size() < 1000 ? "write" : "write_deep") + stream.name).c_str(),
                   points);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Memory, JsonOutOfMemory,
                         ::testing::Values(fa::After::Recovers, fa::After::StaysExhausted),
                         [](const ::testing::TestParamInfo<fa::After>& param) {
                           return param.param == fa::After::Recovers ? "Recovers"
                                                                     : "StaysExhausted";
                         });

}  // namespace
