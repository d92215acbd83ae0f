// The UTF-8 codec, which is the code-page layer off Windows and is compiled
// everywhere: exact substitution of ill-formed input, and the layer contract.
// The codec reads blocks of 8 or 16 units on its fast paths and counts whole
// blocks at once, so every case is also read at each offset inside longer text.
#include "platform/text/utf8_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boundary_characters.h"

namespace {

using platform::codepage::utf16ToUtf8;
using platform::codepage::utf8ToUtf16;

// Both calls of the contract: the length, then the conversion into a buffer
// of exactly that length, from a heap copy of exactly the source's length so
// that a read past it is caught by the address sanitizer.
template <class In, class Out>
std::basic_string<Out> convert(const std::basic_string<In>& units,
                               int (*layer)(const In*, int, Out*, int)) {
  const std::vector<In> source(units.begin(), units.end());
  const int length = static_cast<int>(source.size());
  const int needed = layer(source.data(), length, nullptr, 0);
  std::vector<Out> output(static_cast<std::size_t>(needed));
  EXPECT_EQ(layer(source.data(), length, output.data(), needed), needed);
  return {output.begin(), output.end()};
}

std::u16string decode(const std::string& bytes) { return convert(bytes, utf8ToUtf16); }
std::string encode(const std::u16string& units) { return convert(units, utf16ToUtf8); }

// `cases` and, after them, a row for each boundary character.
template <class Case>
std::vector<Case> withBoundaries(std::vector<Case> cases) {
  for (const auto& character : text_test::kBoundaryCharacters) {
    Case row{character.name, {}, {}};
    row.bytes = character.utf8;
    row.units = character.utf16;
    cases.push_back(row);
  }
  return cases;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::u16string units;
};

const std::vector<DecodeCase> kDecodeCases = withBoundaries<DecodeCase>({
    {"ascii", "abc", u"abc"},
    {"two bytes", "\xC3\xA9", u"\u00E9"},
    {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
    {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"highest value", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"NUL is a character", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"lone FF", "\xFF", u"\uFFFD"},
    {"lone FE between letters",
     "a\xFE"
     "b",
     u"a\uFFFDb"},
    {"stray continuation bytes", "\x80\xBF", u"\uFFFD\uFFFD"},
    {"overlong two bytes", "\xC0\x80", u"\uFFFD\uFFFD"},
    {"overlong three bytes", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"overlong four bytes", "\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    // The other ends of the narrow second-byte ranges.
    {"overlong U+007F", "\xC1\xBF", u"\uFFFD\uFFFD"},
    {"overlong U+07FF", "\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate U+DFFF", "\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
    {"overlong U+FFFF", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"far above U+10FFFF", "\xF4\xBF\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"lead beyond F4", "\xF5\x80", u"\uFFFD\uFFFD"},
    {"truncated two of three", "\xE2\x82", u"\uFFFD"},
    {"truncated three of four", "\xF0\x9F\x98", u"\uFFFD"},
    {"truncated then ascii",
     "\xE2\x82"
     "a",
     u"\uFFFDa"},
    {"truncated then lead", "\xF0\x9F\xC3\xA9", u"\uFFFD\u00E9"},
    {"two truncated in a row", "\xE2\x82\xE2\x82", u"\uFFFD\uFFFD"},
    // A byte that begins no sequence continues into nothing, not even a NUL.
    {"stray continuation byte before NUL", std::string("\xB0\x00\xBA\x97", 4),
     std::u16string(u"\uFFFD\0\uFFFD\uFFFD", 4)},
    {"lone FF before NUL", std::string("\xFF\x00\x80\x80", 4),
     std::u16string(u"\uFFFD\0\uFFFD\uFFFD", 4)},
});

template <class T>
T repeated(const T& piece, int times) {
  T text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Text before a case: ASCII, or characters of two, three or four bytes, which
// keep the blocks off their ASCII path and put the first value of their
// length in every lane of a block.
struct Context {
  const char* name;
  std::string bytes;
  std::u16string units;
};

const Context kContexts[] = {{"ascii", "x", u"x"},
                             {"two-byte", "\xC3\xA9", u"\u00E9"},
                             {"three-byte", "\xE0\xA0\x80", u"\u0800"},
                             {"four-byte", "\xF0\x90\x80\x80", u"\U00010000"}};

TEST(Utf8Codec, DecodesWithOneReplacementPerMaximalIllFormedSubsequence) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.units);
  }
}

TEST(Utf8Codec, DecodesEveryCaseAtEveryOffsetOfLongerText) {
  for (const auto& context : kContexts) {
    for (const auto& c : kDecodeCases) {
      for (int before = 0; before <= 36; ++before) {
        SCOPED_TRACE(std::string(context.name) + ", " + c.name + ", after " +
                     std::to_string(before));
        const std::string tail(35, 'z');
        EXPECT_EQ(decode(repeated(context.bytes, before) + c.bytes + tail),
                  repeated(context.units, before) + c.units + std::u16string(35, u'z'));
        // At the very end, where a cut-short sequence meets the end of the source.
        EXPECT_EQ(decode(repeated(context.bytes, before) + c.bytes),
                  repeated(context.units, before) + c.units);
      }
    }
  }
}

struct EncodeCase {
  const char* name;
  std::u16string units;
  std::string bytes;
};

const std::vector<EncodeCase> kEncodeCases = withBoundaries<EncodeCase>({
    {"ascii", u"abc", "abc"},
    {"two bytes", u"\u00E9", "\xC3\xA9"},
    {"three bytes", u"\u20AC", "\xE2\x82\xAC"},
    {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"lone last low surrogate", std::u16string(1, char16_t{0xDFFF}), "\xEF\xBF\xBD"},
    {"lone high surrogate", std::u16string(1, char16_t{0xD800}), "\xEF\xBF\xBD"},
    {"lone low surrogate", std::u16string(1, char16_t{0xDC00}), "\xEF\xBF\xBD"},
    {"high then letter", std::u16string{char16_t{0xDBFF}, u'a'},
     "\xEF\xBF\xBD"
     "a"},
    {"reversed pair", std::u16string{char16_t{0xDC00}, char16_t{0xD800}},
     "\xEF\xBF\xBD\xEF\xBF\xBD"},
});

TEST(Utf8Codec, EncodesPairsAndReplacesUnpairedSurrogates) {
  for (const auto& c : kEncodeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode(c.units), c.bytes);
  }
}

TEST(Utf8Codec, EncodesEveryCaseAtEveryOffsetOfLongerText) {
  for (const auto& context : kContexts) {
    for (const auto& c : kEncodeCases) {
      for (int before = 0; before <= 36; ++before) {
        SCOPED_TRACE(std::string(context.name) + ", " + c.name + ", after " +
                     std::to_string(before));
        EXPECT_EQ(encode(repeated(context.units, before) + c.units + std::u16string(35, u'z')),
                  repeated(context.bytes, before) + c.bytes + std::string(35, 'z'));
        EXPECT_EQ(encode(repeated(context.units, before) + c.units),
                  repeated(context.bytes, before) + c.bytes);
      }
    }
  }
}

// Texts in both encodings, from the compiler's own literals, in runs that
// cross the blocks at every offset: every length of sequence, and pairs; and
// the first and last value of each length.
struct Text {
  const char* name;
  const char* utf8;
  std::u16string utf16;
};

const Text kTexts[] = {
    {"mixed",
     reinterpret_cast<const char*>(
         u8"a\u00E9\u20AC\U0001F600 Gr\u00FC\u00DFe \u4F60\u597D\U0001D11E!"),
     u"a\u00E9\u20AC\U0001F600 Gr\u00FC\u00DFe \u4F60\u597D\U0001D11E!"},
    {"boundaries",
     reinterpret_cast<const char*>(
         u8"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF"),
     u"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF"},
};

TEST(Utf8Codec, ConvertsLongMixedTextBothWays) {
  for (const auto& text : kTexts) {
    for (int times = 1; times <= 24; ++times) {
      SCOPED_TRACE(std::string(text.name) + " times " + std::to_string(times));
      const std::string bytes = repeated(std::string(text.utf8), times);
      const std::u16string units = repeated(text.utf16, times);
      EXPECT_EQ(decode(bytes), units);
      EXPECT_EQ(encode(units), bytes);
    }
  }
}

// Any capacity short of the result fails, and nothing is written past the
// capacity; the exact capacity is checked by every other test.
template <class In, class Out>
void expectShortCapacityFails(const std::basic_string<In>& source,
                              int (*layer)(const In*, int, Out*, int)) {
  const int length = static_cast<int>(source.size());
  const int needed = layer(source.data(), length, nullptr, 0);
  ASSERT_GT(needed, 1);
  for (const int capacity : {1, 3, needed / 2, needed - 1}) {
    if (capacity < 1) continue;
    SCOPED_TRACE(capacity);
    std::vector<Out> output(static_cast<std::size_t>(needed) + 64, Out{0x55});
    EXPECT_EQ(layer(source.data(), length, output.data(), capacity), 0);
    for (std::size_t i = static_cast<std::size_t>(capacity); i < output.size(); ++i) {
      ASSERT_EQ(output[i], Out{0x55}) << "written at " << i;
    }
  }
}

TEST(Utf8Codec, FailsOnShortOutputForLongText) {
  for (int times = 1; times <= 24; ++times) {
    SCOPED_TRACE(times);
    for (const auto& text : kTexts) {
      expectShortCapacityFails(repeated(std::string(text.utf8), times), utf8ToUtf16);
      expectShortCapacityFails(repeated(text.utf16, times), utf16ToUtf8);
    }
    expectShortCapacityFails(std::string(static_cast<std::size_t>(times) * 7, 'a'), utf8ToUtf16);
    expectShortCapacityFails(std::u16string(static_cast<std::size_t>(times) * 7, u'a'),
                             utf16ToUtf8);
  }
}

TEST(Utf8Codec, FailsOnBadArgumentsAndShortOutput) {
  char16_t wide[4] = {};
  char narrow[4] = {};
  EXPECT_EQ(utf8ToUtf16(nullptr, 1, nullptr, 0), 0);
  EXPECT_EQ(utf8ToUtf16("a", 0, nullptr, 0), 0);
  EXPECT_EQ(utf8ToUtf16("a", 1, wide, -1), 0);
  EXPECT_EQ(utf8ToUtf16("a", 1, nullptr, 4), 0);
  EXPECT_EQ(utf8ToUtf16("abc", 3, wide, 2), 0);
  EXPECT_EQ(utf16ToUtf8(u"\u20AC", 1, narrow, 2), 0);
  // Writing never goes past the capacity, even when it fails.
  EXPECT_EQ(utf16ToUtf8(u"ab\u20AC", 3, narrow, 3), 0);
  EXPECT_EQ(narrow[3], '\0');
  EXPECT_EQ(utf16ToUtf8(u"ab\u20AC", 3, narrow, 4), 0);
  EXPECT_EQ(utf16ToUtf8(u"a\u20AC", 2, narrow, 4), 4);
  EXPECT_EQ(std::string(narrow, 4), "a\xE2\x82\xAC");
}

}  // namespace
