// The codec touches no unit outside its source and its output: texts of every
// length from 0 to 300 units, the source against either edge of a page whose
// neighbours are unreadable and the output against either edge of another,
// through both length calls and both converting calls (with the exact room,
// with the most room a result of that length needs, and with one unit too
// few, which fails), give the answers they give from ordinary memory. Built
// for every block width, as the codec's other tests are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/simd/byte_blocks.h"
#include "platform/text/utf8_codec.h"
#include "support/guarded_page.h"

namespace {

using platform::codepage::utf16ToUtf8;
using platform::codepage::utf8ToUtf16;
using test_support::GuardedPage;
using Edge = GuardedPage::Edge;

constexpr std::size_t kLongest = 300;

// Runs of ASCII of changing lengths, each followed by `other(i)`, to at least
// kLongest units: ASCII meets other characters at changing offsets in the
// blocks, and the prefixes end in every kind of character, or inside one.
template <class Text, class Other>
Text mixed(Other other) {
  Text text;
  for (int i = 0; text.size() < kLongest; ++i) {
    text += Text(static_cast<std::size_t>(i * 7 % 41), 'a');
    text += other(i);
  }
  return text;
}

// Well-formed UTF-8 of every sequence length, and UTF-8 with ill-formed
// bytes between; a prefix may cut the last sequence short.
const std::string kUtf8 = mixed<std::string>([](int i) {
  const char* const kCharacters[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  return std::string(kCharacters[i % 3]);
});
const std::string kIllFormedUtf8 = mixed<std::string>([](int i) {
  const char* const kPieces[] = {"\xE2\x82\xAC", "\xFF", "\xE2\x82", "\xC3\xA9", "\x80\x80"};
  return std::string(kPieces[i % 5]);
});
// UTF-16 with characters of two and three UTF-8 bytes and surrogate pairs,
// and with unpaired surrogates; a prefix may end between a pair's halves.
const std::u16string kUtf16 = mixed<std::u16string>([](int i) {
  const char16_t* const kCharacters[] = {u"\u00E9", u"\u20AC", u"\U0001F600"};
  return std::u16string(kCharacters[i % 3]);
});
const std::u16string kUnpairedUtf16 = mixed<std::u16string>([](int i) {
  const std::u16string kPieces[] = {std::u16string(1, char16_t{0xD800}), u"\u20AC",
                                    std::u16string(1, char16_t{0xDC00}), u"\U0001F600",
                                    std::u16string{char16_t{0xDC00}, char16_t{0xD800}}};
  return kPieces[i % 5];
});

// The texts of `length` units of one encoding, by name.
template <class Text>
struct Named {
  const char* name;
  Text text;
};
template <class Text>
std::vector<Named<Text>> textsOfLength(std::size_t length, const Text& wellFormed,
                                       const Text& other) {
  return {{"ascii", Text(length, 'a')},
          {"well-formed", wellFormed.substr(0, length)},
          {"ill-formed", other.substr(0, length)}};
}

// Every call on `text`, from ordinary memory and from the guarded pages; the
// converting call with the exact room, with the room that the longest result
// of that many units needs (`unitsPerUnit` output units to a source unit), as
// callers size it, and with one unit too few.
template <class In, class Out>
void expectSameAnswersAtTheEdges(const std::basic_string<In>& text,
                                 int (*layer)(const In*, int, Out*, int), int unitsPerUnit,
                                 GuardedPage& sources, GuardedPage& outputs) {
  const int length = static_cast<int>(text.size());
  const int ample = unitsPerUnit * length;
  const std::vector<In> plain(text.begin(), text.end());
  const int needed = layer(plain.data(), length, nullptr, 0);
  std::vector<Out> expected(static_cast<std::size_t>(needed));
  if (needed > 0) {
    EXPECT_EQ(layer(plain.data(), length, expected.data(), needed), needed);
  }
  for (const Edge sourceEdge : {Edge::kStart, Edge::kEnd}) {
    In* source = sources.room<In>(text.size(), sourceEdge);
    std::copy(text.begin(), text.end(), source);
    SCOPED_TRACE(sourceEdge == Edge::kStart ? "source at the start" : "source at the end");
    EXPECT_EQ(layer(source, length, nullptr, 0), needed);
    if (needed == 0) continue;
    for (const Edge outputEdge : {Edge::kStart, Edge::kEnd}) {
      SCOPED_TRACE(outputEdge == Edge::kStart ? "output at the start" : "output at the end");
      for (const int capacity : {needed, ample}) {
        SCOPED_TRACE(testing::Message() << "room for " << capacity);
        Out* output = outputs.room<Out>(static_cast<std::size_t>(capacity), outputEdge);
        ASSERT_EQ(layer(source, length, output, capacity), needed);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), output));
      }
      if (needed > 1) {
        Out* output = outputs.room<Out>(static_cast<std::size_t>(needed) - 1, outputEdge);
        EXPECT_EQ(layer(source, length, output, needed - 1), 0);
      }
    }
  }
}

TEST(Utf8CodecBounds, TouchesNothingOutsideTheSourceAndTheOutput) {
  SCOPED_TRACE(testing::Message() << "block width " << std::min(platform::simd::widest(), 32));
  GuardedPage sources;
  GuardedPage outputs;
  for (std::size_t length = 0; length <= kLongest; ++length) {
    SCOPED_TRACE(testing::Message() << "length " << length);
    for (const auto& [name, text] : textsOfLength(length, kUtf8, kIllFormedUtf8)) {
      SCOPED_TRACE(std::string("UTF-8, ") + name);
      expectSameAnswersAtTheEdges(text, utf8ToUtf16, 1, sources, outputs);
    }
    for (const auto& [name, text] : textsOfLength(length, kUtf16, kUnpairedUtf16)) {
      SCOPED_TRACE(std::string("UTF-16, ") + name);
      expectSameAnswersAtTheEdges(text, utf16ToUtf8, 3, sources, outputs);
    }
  }
}

}  // namespace
