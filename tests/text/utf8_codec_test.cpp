// The UTF-8 codec, which is the code-page layer off Windows and is compiled
// everywhere: exact substitution of ill-formed input, and the layer contract.
#include "platform/text/utf8_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::u16string units;
};

const DecodeCase kDecodeCases[] = {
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
    {"lead beyond F4", "\xF5\x80", u"\uFFFD\uFFFD"},
    {"truncated two of three", "\xE2\x82", u"\uFFFD"},
    {"truncated three of four", "\xF0\x9F\x98", u"\uFFFD"},
    {"truncated then ascii",
     "\xE2\x82"
     "a",
     u"\uFFFDa"},
    {"truncated then lead", "\xF0\x9F\xC3\xA9", u"\uFFFD\u00E9"},
    {"two truncated in a row", "\xE2\x82\xE2\x82", u"\uFFFD\uFFFD"},
};

TEST(Utf8Codec, DecodesWithOneReplacementPerMaximalIllFormedSubsequence) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.units);
  }
}

struct EncodeCase {
  const char* name;
  std::u16string units;
  std::string bytes;
};

const EncodeCase kEncodeCases[] = {
    {"ascii", u"abc", "abc"},
    {"two bytes", u"\u00E9", "\xC3\xA9"},
    {"three bytes", u"\u20AC", "\xE2\x82\xAC"},
    {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"lone high surrogate", std::u16string(1, char16_t{0xD800}), "\xEF\xBF\xBD"},
    {"lone low surrogate", std::u16string(1, char16_t{0xDC00}), "\xEF\xBF\xBD"},
    {"high then letter", std::u16string{char16_t{0xDBFF}, u'a'},
     "\xEF\xBF\xBD"
     "a"},
    {"reversed pair", std::u16string{char16_t{0xDC00}, char16_t{0xD800}},
     "\xEF\xBF\xBD\xEF\xBF\xBD"},
};

TEST(Utf8Codec, EncodesPairsAndReplacesUnpairedSurrogates) {
  for (const auto& c : kEncodeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode(c.units), c.bytes);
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
