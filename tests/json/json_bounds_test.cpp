// The reader touches no byte outside the text it is given: texts of every
// length up to 200, each against either edge of a page whose neighbours are
// unreadable (and whose other bytes AddressSanitizer is told to refuse) and
// in a heap block of its own size, read by ValidateJson and ParseJson with
// the same answers as from ordinary memory. Built once per form of the
// scanners, as the reader's tests are, and run under Memcheck too.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/json/json_parser.h"
#include "platform/json/json_value.h"
#include "support/guarded_page.h"

namespace {

using platform::JsonParser;
using test_support::GuardedPage;

constexpr std::uint32_t kDepth = 20;

// A document of every construct, whose prefixes end the text in each of
// them: in whitespace, a string, an escape, a number, a literal, a key.
const std::string kDocument =
    "{\"name\": \"policy \\\"x\\\" \\u00e9\\ud83d\\ude00\", \"list\": [1, 22, 333, 4444.5, "
    "-0.25e+3, true, false, null],\n\t \"nested\": {\"a\": [[], {}], \"b\": \"plain text "
    "that runs on for a while in one string\"}, \"digits\": 123456789012345678901234567, "
    "\"spaces\":                                    \"after\", \"end\": 0}";

// The texts of `length` bytes: a prefix of the document, and runs that the
// top level accepts to the very end (a string without its closing quote, a
// number, whitespace alone).
std::vector<std::string> textsOfLength(std::size_t length) {
  std::vector<std::string> texts = {kDocument.substr(0, length), std::string(length, ' '),
                                    std::string(length, '7')};
  if (length > 0) texts.push_back('"' + std::string(length - 1, 'a'));
  return texts;
}

// Where a text is held: against the start or the end of a guarded page, or
// in a heap block of exactly its size, whose neighbours Memcheck and
// AddressSanitizer refuse.
enum class Place { kPageStart, kPageEnd, kHeapBlock };

TEST(JsonBounds, ReadsNoByteOutsideTheText) {
  ASSERT_GE(kDocument.size(), 200u);
  GuardedPage page;
  for (const auto place : {Place::kPageStart, Place::kPageEnd, Place::kHeapBlock}) {
    SCOPED_TRACE(testing::Message() << "place " << static_cast<int>(place));
    for (std::size_t length = 0; length <= 200; ++length) {
      for (const std::string& text : textsOfLength(length)) {
        SCOPED_TRACE(testing::Message() << "text: " << text);
        const auto block = std::make_unique<char[]>(length + 1);
        std::memcpy(block.get(), text.c_str(), length + 1);
        const auto hold = [&] {
          if (place == Place::kHeapBlock) return static_cast<const char*>(block.get());
          return page.hold(text, place == Place::kPageStart ? GuardedPage::Edge::kStart
                                                            : GuardedPage::Edge::kEnd);
        };
        const bool valid = JsonParser::ValidateJson(text.c_str(), kDepth);
        const auto value = JsonParser::ParseJson(text.c_str(), kDepth);
        EXPECT_EQ(JsonParser::ValidateJson(hold(), kDepth), valid);
        const auto held = JsonParser::ParseJson(hold(), kDepth);
        ASSERT_EQ(held != nullptr, value != nullptr);
        if (value != nullptr) {
          EXPECT_TRUE(*held == *value);
        }
      }
    }
  }
  // The whole document is accepted, so its prefixes reach every construct.
  EXPECT_TRUE(JsonParser::ValidateJson(kDocument.c_str(), kDepth));
}

}  // namespace
