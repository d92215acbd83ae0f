// The text conversions over the platform's code-page layer: every function on
// the same sources. Off Windows the thread and process code pages are UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/conversions.h"
#include "platform/text/core_string_bridge.h"

namespace {

using namespace std::string_literals;

// One source in its three forms, and what each conversion gives for it.
struct TextCase {
  const char* name;
  std::string narrow;     // source of the narrow-to-wide conversions
  std::u16string wide;    // what they give, and the source of the wide-to-narrow ones
  std::string narrowOut;  // what the wide-to-narrow conversions give
};

// Where a case names system text it holds off Windows, where the system code
// pages are UTF-8; the Windows build checks its code pages in tests of its own.
const TextCase kCases[] = {
    {"empty", "", u"", ""},
    {"ascii", "Hello, host 1.2.3.4", u"Hello, host 1.2.3.4", "Hello, host 1.2.3.4"},
    {"e acute", "\xC3\xA9", u"\u00E9", "\xC3\xA9"},
    {"NUL in the middle", "ab\0cd"s, u"ab", "ab"},
    {"leading NUL", "\0ab"s, u"", ""},
};

TEST(TextConversions, NarrowAndWide) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::fromUtf8(c.narrow), c.wide);
    EXPECT_EQ(platform::fromSystem(c.narrow), c.wide);
    EXPECT_EQ(platform::systemToUtf8(c.narrow), c.narrowOut);
    EXPECT_EQ(platform::utf8ToSystem(c.narrow), c.narrowOut);
    EXPECT_EQ(utf8ToManaged(c.narrow), Core::String(c.wide));
  }
}

TEST(TextConversions, WideAndCoreStrings) {
  const std::u16string withNul(u"ab\0cd", 5);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::toUtf8(c.wide), c.narrowOut);
    EXPECT_EQ(platform::toSystem(c.wide), c.narrowOut);
    const Core::String managed = toManaged(c.wide);
    EXPECT_FALSE(managed.isNull());
    EXPECT_EQ(managedToUni(managed), c.wide);
    EXPECT_EQ(managedToUtf8(managed), c.narrowOut);
    EXPECT_EQ(managedToSystem(managed), c.narrowOut);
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

TEST(TextConversions, WellFormedUtf8RoundTripsThroughACoreString) {
  const std::string texts[] = {"plain", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                               "\x7F\xC2\x80"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(managedToUtf8(utf8ToManaged(text)), text);
  }
}

}  // namespace
