// The text conversions over the platform's code-page layer: every function on
// the same texts.
#include <gtest/gtest.h>

#include <string>

#include "boundary_characters.h"
#include "platform/text/conversions.h"
#include "platform/text/core_string_bridge.h"

namespace {

using namespace std::string_literals;

// One text in UTF-8, in the system code pages and in UTF-16, as a source,
// and what the conversions give for it (a NUL ends the result).
struct TextCase {
  const char* name;
  std::string utf8;
  std::string system;
  std::u16string wide;
  std::string utf8Out;
  std::string systemOut;
};

// The system code pages are 1252 on the Windows test machines (their own
// tests check that first) and UTF-8 elsewhere.
#if defined(_WIN32)
const std::string kSystemEAcute = "\xE9";
#else
const std::string kSystemEAcute = "\xC3\xA9";
#endif

const TextCase kCases[] = {
    {"empty", "", "", u"", "", ""},
    {"ascii", "Hello, host 1.2.3.4", "Hello, host 1.2.3.4", u"Hello, host 1.2.3.4",
     "Hello, host 1.2.3.4", "Hello, host 1.2.3.4"},
    {"e acute", "\xC3\xA9", kSystemEAcute, u"\u00E9", "\xC3\xA9", kSystemEAcute},
    {"NUL in the middle", "ab\0cd"s, "ab\0cd"s, u"ab", "ab", "ab"},
    {"leading NUL", "\0ab"s, "\0ab"s, u"", "", ""},
};

TEST(TextConversions, NarrowAndWide) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::fromUtf8(c.utf8), c.wide);
    EXPECT_EQ(platform::fromSystem(c.system), c.wide);
    EXPECT_EQ(platform::systemToUtf8(c.system), c.utf8Out);
    EXPECT_EQ(platform::utf8ToSystem(c.utf8), c.systemOut);
    EXPECT_EQ(utf8ToManaged(c.utf8), Core::String(c.wide));
  }
}

TEST(TextConversions, WideAndCoreStrings) {
  const std::u16string withNul(u"ab\0cd", 5);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::toUtf8(c.wide), c.utf8Out);
    EXPECT_EQ(platform::toSystem(c.wide), c.systemOut);
    const Core::String managed = toManaged(c.wide);
    EXPECT_FALSE(managed.isNull());
    EXPECT_EQ(managedToUni(managed), c.wide);
    EXPECT_EQ(managedToUtf8(managed), c.utf8Out);
    EXPECT_EQ(managedToSystem(managed), c.systemOut);
  }
  EXPECT_EQ(toManaged(withNul).value(), u"ab");
  const Core::String managedWithNul(withNul);
  EXPECT_EQ(managedToUni(managedWithNul), u"ab");
  EXPECT_EQ(managedToUtf8(managedWithNul), "ab");
  EXPECT_EQ(managedToSystem(managedWithNul), "ab");
}

TEST(TextConversions, AbsentCoreStringReadsAsEmpty) {
  const Core::String absent;
  EXPECT_EQ(managedToSystem(absent), "");
  EXPECT_EQ(managedToUni(absent), u"");
  EXPECT_EQ(managedToUtf8(absent), "");
}

TEST(TextConversions, MalformedInputIsSubstitutedNotRejected) {
  EXPECT_EQ(platform::fromUtf8("\xFF"), u"\uFFFD");
  EXPECT_EQ(platform::fromUtf8("a\xE2\x82"), u"a\uFFFD");
  EXPECT_EQ(platform::toUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
}

template <class T>
T repeated(const T& piece, std::size_t times) {
  T text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Each boundary character alone and in a run long enough for the block paths,
// after ASCII that puts it on either side of a block's end.
TEST(TextConversions, TheFirstAndLastValueOfEveryLengthGoBothWays) {
  for (const auto& c : text_test::kBoundaryCharacters) {
    for (const std::size_t times : {1U, 40U}) {
      for (const std::size_t before : {0U, 15U, 31U}) {
        SCOPED_TRACE(std::string(c.name) + " times " + std::to_string(times) + " after " +
                     std::to_string(before));
        const std::string utf8 = std::string(before, 'a') + repeated(c.utf8, times);
        const std::u16string wide = std::u16string(before, u'a') + repeated(c.utf16, times);
        EXPECT_EQ(platform::fromUtf8(utf8), wide);
        EXPECT_EQ(platform::toUtf8(wide), utf8);
        EXPECT_EQ(utf8ToManaged(utf8), Core::String(wide));
        EXPECT_EQ(managedToUtf8(Core::String(wide)), utf8);
      }
    }
  }
}

// Sequences just outside the ranges of well-formed UTF-8 become U+FFFD, alone
// and between runs long enough for the block paths: one for each byte with
// the plug-in's own codec; Windows' layer may take a sequence's bytes
// together.
TEST(TextConversions, SequencesOutsideTheWellFormedRangesAreSubstituted) {
  const char* const sequences[] = {
      "\xC1\xBF",          // overlong U+007F
      "\xE0\x80\x80",      // overlong, the lowest
      "\xE0\x9F\xBF",      // overlong U+07FF
      "\xED\xA0\x80",      // the first surrogate
      "\xED\xBF\xBF",      // the last surrogate
      "\xF0\x80\x80\x80",  // overlong, the lowest
      "\xF0\x8F\xBF\xBF",  // overlong U+FFFF
      "\xF4\x90\x80\x80",  // U+110000
      "\xF5\x80\x80\x80",  // no lead at all
  };
  for (const std::string sequence : sequences) {
    for (const std::size_t around : {0U, 40U}) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(sequence) << " between " << around);
      const std::u16string result =
          platform::fromUtf8(std::string(around, 'a') + sequence + std::string(around, 'b'));
      ASSERT_GT(result.size(), 2 * around);
      const std::u16string replaced = result.substr(around, result.size() - 2 * around);
      EXPECT_EQ(result, std::u16string(around, u'a') + replaced + std::u16string(around, u'b'));
      EXPECT_EQ(replaced, std::u16string(replaced.size(), u'\uFFFD'));
#if !defined(_WIN32)
      EXPECT_EQ(replaced.size(), sequence.size());
#endif
    }
  }
}

// Long enough for every block path of the codec and of the NUL search.
TEST(TextConversions, ANulAnywhereInLongTextEndsEveryResultThere) {
  const std::string piece(reinterpret_cast<const char*>(u8"caf\u00E9 \u20AC \U0001F600 "));
  const std::u16string widePiece = u"caf\u00E9 \u20AC \U0001F600 ";
  std::string text;
  std::u16string wide;
  for (int i = 0; i < 12; ++i) {
    text += piece;
    wide += widePiece;
  }
  EXPECT_EQ(platform::fromUtf8(text), wide);
  EXPECT_EQ(platform::toUtf8(wide), text);
  EXPECT_EQ(managedToUtf8(utf8ToManaged(text)), text);
  // A NUL in place of each ASCII character in turn.
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) >= 0x80) continue;
    SCOPED_TRACE(at);
    std::string cut = text;
    cut[at] = '\0';
    const std::u16string wideCut = platform::fromUtf8(cut);
    EXPECT_EQ(platform::toUtf8(wideCut), text.substr(0, at));
    std::u16string wideWithNul = platform::fromUtf8(text.substr(0, at));
    const std::size_t wideAt = wideWithNul.size();
    EXPECT_EQ(wideCut.size(), wideAt);
    wideWithNul = wide;
    wideWithNul[wideAt] = u'\0';
    EXPECT_EQ(platform::toUtf8(wideWithNul), text.substr(0, at));
    EXPECT_EQ(managedToUni(Core::String(wideWithNul)), wideCut);
    EXPECT_EQ(toManaged(wideWithNul).value(), wideCut);
  }
}

TEST(TextConversions, WellFormedUtf8RoundTripsThroughACoreString) {
  const std::string texts[] = {"plain", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                               "\x7F\xC2\x80"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(managedToUtf8(utf8ToManaged(text)), text);
  }
}

}  // namespace
