// The writer's exact bytes: spacing, escapes, the number forms, and output
// that does not depend on the stream's locale.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json/json_text_stream.h"
#include "platform/json/json_value.h"

namespace {

using platform::JsonArray;
using platform::JsonBool;
using platform::JsonNull;
using platform::JsonNumber;
using platform::JsonPropertyTree;
using platform::JsonString;
using platform::JsonValue;

// The text of `value`, written into a JsonTextStream, whose string the writer
// fills itself, into another stream, through the writer's buffer, and after
// what a string holds already, without a stream: the three must agree.
std::string written(const JsonValue& value) {
  // Each of the three outputs starts from its own fresh target, so none can hide a difference in
  // another.
  std::ostringstream out;
  value.write(out);
  platform::JsonTextStream text;
  value.write(text);
  // These checks are EXPECT because gtest's fatal ASSERT macros return without a value and do not
  // compile in a function that returns a string. After a mismatch the ostringstream's text still
  // goes back to the caller, which makes its own comparison.
  EXPECT_TRUE(out.good() && text.good());
  EXPECT_EQ(text.take(), out.str());
  // The string starts non-empty so that the check below fails if the writer overwrites what is
  // there instead of appending to it.
  std::string appended = "before ";
  EXPECT_TRUE(platform::writeJsonText(value, appended));
  EXPECT_EQ(appended, "before " + out.str());
  return out.str();
}

// The text comes as a std::string because a plain literal ends at its first NUL: the NUL case has
// to pass std::string(1, '\0').
std::shared_ptr<JsonValue> bytes(std::string text) {
  return std::make_shared<JsonString>(std::move(text));
}

std::shared_ptr<JsonValue> number(double value) { return std::make_shared<JsonNumber>(value); }

// The elements of an initializer_list are const, so each shared pointer is copied, not moved. An
// empty list gives an array without children, as in arrayOf({}).
std::shared_ptr<JsonValue> arrayOf(std::initializer_list<std::shared_ptr<JsonValue>> elements) {
  auto result = std::make_shared<JsonArray>();
  for (const auto& element : elements) result->add(element);
  return result;
}

std::shared_ptr<JsonValue> objectWith(const std::string& key, std::shared_ptr<JsonValue> value) {
  auto result = std::make_shared<JsonPropertyTree>();
  result->set(key, std::move(value));
  return result;
}

TEST(JsonWriter, WritesEveryKindByteForByte) {
  // JSON has no form for NaN or an infinity, so the table expects null for all three of these
  // values.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::shared_ptr<JsonValue> value;
    std::string text;
  };
  // Whole numbers from -2^63 to just below 2^64 come out with all their digits; others take the
  // stream's six significant digits. So 1234567 stays as it is while 1234567.5 becomes
  // 1.23457e+06, and 2^64 - 2048, the last double below 2^64, is the last positive one written in
  // full. Carriage return has no short escape here, the hex digits are upper case, and bytes from
  // 0x7F up pass unchanged, even where they are not valid UTF-8.
  const Case cases[] = {
      {"null", std::make_shared<JsonNull>(), "null"},
      {"true", std::make_shared<JsonBool>(true), "true"},
      {"false", std::make_shared<JsonBool>(false), "false"},
      {"empty string", bytes(""), R"("")"},
      {"short escapes", bytes("\b\t\n\f\"\\"), R"("\b\t\n\f\"\\")"},
      {"tab, return, quote", bytes("a\tb\rc\"d"), R"("a\tb\u000Dc\"d")"},
      {"NUL", bytes(std::string(1, '\0')), R"("\u0000")"},
      {"other controls", bytes("\x01\x0B\x1F"), R"("\u0001\u000B\u001F")"},
      {"slash, DEL, space", bytes("/\x7F "), "\"/\x7F \""},
      {"UTF-8 and high bytes", bytes("\xC3\xA9\xFF\x80"), "\"\xC3\xA9\xFF\x80\""},
      {"zero", number(0.0), "0"},
      {"negative zero", number(-0.0), "0"},
      {"one", number(1), "1"},
      {"2.5", number(2.5), "2.5"},
      {"0.1", number(0.1), "0.1"},
      {"pi", number(3.14159265358979), "3.14159"},
      {"large fraction", number(1234567.5), "1.23457e+06"},
      {"0.0001", number(0.0001), "0.0001"},
      {"0.00001", number(0.00001), "1e-05"},
      {"negative fraction", number(-0.5), "-0.5"},
      {"whole number", number(1234567), "1234567"},
      {"2^32 - 1", number(4294967295.0), "4294967295"},
      {"largest below 2^64", number(18446744073709549568.0), "18446744073709549568"},
      {"2^64", number(18446744073709551616.0), "1.84467e+19"},
      {"1e300", number(1e300), "1e+300"},
      {"-1", number(-1), "-1"},
      {"-2", number(-2), "-2"},
      {"negative whole number", number(-1234567), "-1234567"},
      {"-2^63", number(-9223372036854775808.0), "-9223372036854775808"},
      {"below -2^63", number(-18446744073709551616.0), "-1.84467e+19"},
      {"NaN", number(nan), "null"},
      {"infinity", number(inf), "null"},
      {"negative infinity", number(-inf), "null"},
      {"empty array", std::make_shared<JsonArray>(), "[]"},
      {"empty object", std::make_shared<JsonPropertyTree>(), "{}"},
      {"array", arrayOf({number(1), number(2)}), "[ 1, 2 ]"},
      {"one element", arrayOf({bytes("a")}), R"([ "a" ])"},
      {"nested empty", arrayOf({arrayOf({}), objectWith("a", arrayOf({}))}),
       R"([ [], { "a": [] } ])"},
      {"escaped key", objectWith("q\"\n", number(1)), R"({ "q\"\n": 1 })"},
      {"empty key", objectWith("", std::make_shared<JsonNull>()), R"({ "": null })"},
      {"deep mix", arrayOf({objectWith("a", arrayOf({objectWith("b", number(0.5))}))}),
       R"([ { "a": [ { "b": 0.5 } ] } ])"},
  };
  for (const auto& c : cases) {
    // The trace also labels failures of the checks inside written, which do not know the row they
    // run for.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(*c.value), c.text);
  }
}

// The escape table, byte by byte.
std::string escapedByte(unsigned char byte) {
  // This table is kept apart from the writer's code, so a wrong entry in the writer cannot also
  // change the expected text.
  switch (byte) {
    case 0x08:
      return "\\b";
    case 0x09:
      return "\\t";
    case 0x0A:
      return "\\n";
    case 0x0C:
      return "\\f";
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    default:
      break;
  }
  // The byte must be unsigned: as a negative signed char, 0x80 and above would fail this
  // comparison and then index the hex digits out of range.
  if (byte >= 0x20) return std::string(1, static_cast<char>(byte));
  const char* const hex = "0123456789ABCDEF";
  return std::string("\\u00") + hex[byte >> 4] + hex[byte & 0xF];
}

// Every byte at every position of strings of every short length, as a value
// and as a key: strings are tested for escapes in words of several sizes.
TEST(JsonWriter, EscapesEveryByteWhereverItStands) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t length = 1; length <= 19; ++length) {
      for (std::size_t position = 0; position < length; ++position) {
        // The filler 'a' needs no escape, so the byte at `position` is the only one that can.
        std::string text(length, 'a');
        text[position] = static_cast<char>(byte);
        std::string expected = "\"";
        // The text before the byte, its escaped form, then the rest. With length 3, position 1 and
        // byte 0x0A this gives "a\na" with a two-character escape. At the last position, position
        // + 1 equals the length, which append accepts and adds nothing for.
        expected.append(text, 0, position)
            .append(escapedByte(static_cast<unsigned char>(byte)))
            .append(text, position + 1)
            .append("\"");
        // ASSERT stops at the first wrong string, since the loops make 256 * 190 = 48640 of them.
        ASSERT_EQ(written(JsonString(text)), expected) << "byte " << byte << " at " << position;
        ASSERT_EQ(written(*objectWith(text, number(1))), "{ " + expected + ": 1 }")
            << "byte " << byte << " at " << position << " of a key";
      }
    }
  }
}

// Strings and keys about as long as the writer's buffer, after other text.
TEST(JsonWriter, WritesStringsAroundTheBufferSizeWhole) {
  // The lengths lie on both sides of 1024. The key starts 17 bytes into the output, so even the
  // shortest one, 1010, ends after 1027 bytes, although that string alone would fit in 1024.
  for (std::size_t length = 1010; length <= 1030; ++length) {
    SCOPED_TRACE(length);
    const std::string text(length, 'k');
    JsonPropertyTree object;
    object.setString("first", "x");
    object.setString(text, text);
    std::string expected = R"({ "first": "x", ")";
    expected.append(text).append(R"(": ")").append(text).append(R"(" })");
    EXPECT_EQ(written(object), expected);
  }
}

// Empty containers at every place among up to a dozen children, in arrays
// and objects: the writer asks ahead for the storage of the children to come,
// which an empty container does not have, and forms no address from its null
// storage (clang's UndefinedBehaviorSanitizer checks that; GCC's does not).
TEST(JsonWriter, WritesEmptyContainersAmongManyChildren) {
  for (std::size_t count = 1; count <= 12; ++count) {
    for (std::size_t empty = 0; empty < count; ++empty) {
      for (const bool emptyObject : {true, false}) {
        SCOPED_TRACE(std::to_string(count) + " children, empty one at " + std::to_string(empty));
        JsonArray array;
        JsonPropertyTree object;
        std::string elements;
        std::string members;
        for (std::size_t i = 0; i < count; ++i) {
          // One letter per child, 'a' to 'l' for twelve, so no key repeats and no member replaces
          // an earlier one.
          const std::string key(1, static_cast<char>('a' + i));
          const std::string value = i != empty ? "1" : emptyObject ? "{}" : "[]";
          if (i != empty) {
            array.addNumber(1);
            object.setNumber(key, 1);
          } else if (emptyObject) {
            array.addPropertyTree();
            // Asking for a key that is not there yet creates the empty container as a member, so
            // the returned reference is not needed. The same holds for array(key) below.
            object.subtree(key);
          } else {
            array.addArray();
            object.array(key);
          }
          // The space before the first child belongs to the opening bracket. Three children with
          // an empty object in the middle give "[ 1, {}, 1 ]". As count is at least 1, the closing
          // " ]" and " }" below fit every case; a container without children would have no spaces.
          const std::string separator = i == 0 ? " " : ", ";
          elements += separator + value;
          members.append(separator).append("\"").append(key).append("\": ").append(value);
        }
        EXPECT_EQ(written(array), "[" + elements + " ]");
        EXPECT_EQ(written(object), "{" + members + " }");
      }
    }
  }
}

TEST(JsonWriter, TextStreamHandsOverItsTextAndStartsAgain) {
  platform::JsonTextStream stream;
  objectWith("a", arrayOf({number(1), bytes(std::string(3000, 'b'))}))->write(stream);
  stream << ' ';
  EXPECT_EQ(stream.take(), R"({ "a": [ 1, ")" + std::string(3000, 'b') + R"(" ] } )");
  // Taking the text empties the stream but leaves it usable: the next write yields only "null",
  // and a take with nothing written since yields an empty string.
  JsonNull().write(stream);
  EXPECT_TRUE(stream.good());
  EXPECT_EQ(stream.take(), "null");
  EXPECT_EQ(stream.take(), "");
}

// The writer fills a text stream's string itself: around text the stream
// wrote, around a number that the stream formats, and through another stream
// that shares the buffer.
TEST(JsonWriter, TextStreamKeepsTheStreamsOwnTextAroundTheWritersText) {
  JsonArray array;
  array.addNumber(0.5);
  array.addString("s");
  platform::JsonTextStream stream;
  // The fixed flag stays set on `stream` for the rest of the test, so its 0.5 comes out as
  // 0.500000, with the default six decimals.
  stream << "x=" << std::fixed;
  array.write(stream);
  stream << ';';
  // This stream has default flags of its own and shares only the buffer, so its 0.5 stays short,
  // yet its text lands behind the other's in the same string.
  std::ostream sharing(stream.rdbuf());
  array.write(sharing);
  EXPECT_TRUE(stream.good());
  EXPECT_EQ(stream.take(), R"(x=[ 0.500000, "s" ];[ 0.5, "s" ])");

  std::stringbuf elsewhere;
  // After the switch the writer must follow the buffer now installed, not the stream's own string.
  // That string was emptied by the take above and has to stay empty.
  stream.rdbuf(&elsewhere);
  array.write(stream);
  EXPECT_EQ(stream.take(), "");
  EXPECT_EQ(elsewhere.str(), R"([ 0.500000, "s" ])");
}

// A stream that has failed takes nothing more, whichever kind it is.
TEST(JsonWriter, WritesNothingIntoAFailedStream) {
  JsonPropertyTree object;
  object.setString("key", "value");
  platform::JsonTextStream text;
  std::ostringstream other;
  for (std::ostream* stream :
       {static_cast<std::ostream*>(&text), static_cast<std::ostream*>(&other)}) {
    // Only failbit is set, before anything is written, so the write must check the state first and
    // must not clear it.
    stream->setstate(std::ios_base::failbit);
    object.write(*stream);
    EXPECT_TRUE(stream->fail());
  }
  EXPECT_EQ(text.take(), "");
  EXPECT_EQ(other.str(), "");
}

TEST(JsonWriter, WritesMembersInTheOrderTheirKeysWereFirstSet) {
  JsonPropertyTree document;
  document.setNumber("version", 1);
  document.subtree("dns4").setString("protection_state", "disabled");
  document.setBool("flag", false);
  // The key exists already: its value changes from a number to a string, but the member keeps its
  // first place, ahead of "dns4".
  document.setString("version", "again");
  document.array("list").addNumber(3);
  // The second request for "list" returns the array made by the first, so both elements end up in
  // it.
  document.array("list").addPropertyTree();
  EXPECT_EQ(written(document),
            R"({ "version": "again", "dns4": { "protection_state": "disabled" }, )"
            R"("flag": false, "list": [ 3, {} ] })");
}

TEST(JsonWriter, ReturnsTheValueAndAppendsToTheStream) {
  JsonArray array;
  array.addNumber(1);
  std::ostringstream out;
  out << "x=";
  // Comparing addresses shows that write returns the value itself and not a copy. This call also
  // writes, so the array appears twice below, with nothing in between.
  EXPECT_EQ(&array.write(out), &array);
  array.write(out);
  EXPECT_EQ(out.str(), "x=[ 1 ][ 1 ]");
}

// A locale that groups digits in threes with "." and uses a decimal comma.
struct GroupingPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The string holds the character with value 3, not the digit '3'. The last group size repeats,
  // so 1234567 becomes 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

TEST(JsonWriter, IgnoresTheStreamsLocaleAndKeepsIt) {
  // The locale takes ownership of the facet and deletes it with the last locale that holds it, so
  // there is no delete here.
  const std::locale grouping(std::locale::classic(), new GroupingPunct);
  JsonPropertyTree document;
  document.setNumber("n", 1234567);
  document.setNumber("f", 2.5);
  document.array("a").addNumber(1234567.5);
  document.setNumber("negative", -7654321);

  std::ostringstream out;
  out.imbue(grouping);
  document.write(out);
  JsonNumber(0.25).write(out);
  // The stream formats this one itself, as the caller's flags ask.
  out << std::fixed;
  JsonNumber(2.5).write(out);
  // The two bare numbers run together: 0.25, then 2.500000 in fixed form. Both have a decimal
  // point despite the locale's comma.
  EXPECT_EQ(out.str(), R"({ "n": 1234567, "f": 2.5, "a": [ 1.23457e+06 ], "negative": -7654321 })"
                       "0.252.500000");

  EXPECT_EQ(std::use_facet<std::numpunct<char>>(out.getloc()).decimal_point(), ',');
  out.str("");
  // Clearing the text left the flags alone, so defaultfloat has to undo the fixed set above. The
  // stream's own output still groups digits and uses the comma, which shows that its locale was
  // kept.
  out << std::defaultfloat << 1234567 << ' ' << 2.5;
  EXPECT_EQ(out.str(), "1.234.567 2,5");
}

// How the classic locale's formatted output writes `value` with the given
// precision and flags: the form the writer promises for numbers with a
// fraction.
std::string streamForm(double value, std::streamsize precision, std::ios_base::fmtflags flags) {
  std::ostringstream out;
  // A new stream starts with the global locale, so the classic one is set explicitly.
  out.imbue(std::locale::classic());
  // Setting flags this way replaces the whole set, so an empty set also drops the defaults. The
  // test gives the writer's stream its flags in the same way, which keeps the two comparable.
  out.flags(flags);
  out.precision(precision);
  out << value;
  return out.str();
}

TEST(JsonWriter, NumbersWithAFractionTakeTheStreamsFormWithItsPrecisionAndFlags) {
  const double values[] = {0.5,    3.14159265358979, 1234567.5,     0.0001,     0.00001,
                           -2.75,  1e-300,           123456789.125, 0.1 + 0.2,  4503599627370495.5,
                           5e-324, 1.5e-10,          999999.5,      0.999999999};
  // Fixed and scientific together select the hexadecimal floating-point form.
  const std::ios_base::fmtflags flagSets[] = {
      std::ios_base::fmtflags{},
      std::ios_base::fixed,
      std::ios_base::scientific,
      std::ios_base::showpos,
      std::ios_base::showpoint,
      std::ios_base::uppercase,
      std::ios_base::fixed | std::ios_base::scientific,
  };
  const std::streamsize precisions[] = {0, 1, 3, 6, 10, 17, 20, 40, 120, -1};
  for (const double value : values) {
    // A whole number would not belong here, because the writer ignores the flags for it: 2 stays
    // "2" where a fixed stream writes 2.000000.
    ASSERT_NE(std::trunc(value), value);
    for (const auto flags : flagSets) {
      for (const auto precision : precisions) {
        SCOPED_TRACE(testing::Message()
                     << value << " flags " << flags << " precision " << precision);
        std::ostringstream out;
        out.flags(flags);
        out.precision(precision);
        JsonNumber(value).write(out);
        EXPECT_EQ(out.str(), streamForm(value, precision, flags));
        // The writer may change the stream's settings while it works, but the caller must find
        // them as they were.
        EXPECT_EQ(out.flags(), flags);
        EXPECT_EQ(out.precision(), precision);
      }
    }
  }
}

// Numbers with a fraction across the magnitudes and precisions where the
// writer finds the digits itself, near the halves and the powers of ten where
// it leaves them to the standard conversion: every one in the stream's form.
TEST(JsonWriter, WritesFractionsInTheStreamsFormAtEveryMagnitude) {
  // Several of these sit on a rounding edge. At precision 1, 2.5 is an exact tie and goes to the
  // even digit, 2; at precision 6, 999999.5 carries into a new digit and becomes 1e+06.
  std::vector<double> values = {0.5,       1.5,     2.5,       0.125,     1234565.0 / 1e4,
                                0.0001235, 9.99995, 999999.5,  99999.95,  0.00001,
                                0.000011,  1e-5,    0.9999995, 1e15 - 0.5};
  // The seed is fixed so that a failure shows up again when the same build runs again.
  std::uint64_t seed = 42;
  const auto next = [&seed] {
    // Unsigned arithmetic wraps modulo 2^64, which this generator relies on. Its low bits repeat
    // after short periods, so the shift drops eleven of them and leaves 53.
    seed = seed * 6364136223846793005U + 1442695040888963407U;
    return seed >> 11;
  };
  for (int i = 0; i < 5000; ++i) {
    const double mantissa =
        static_cast<double>(next() % 10'000'000) + (next() % 2 == 0 ? 0.0 : 0.5);
    // The remainder is 0 to 25, so the exponent runs from -13 to 12. The cast comes before the
    // subtraction, which would wrap in unsigned arithmetic.
    const int exponent = static_cast<int>(next() % 26) - 13;
    values.push_back(mantissa * std::pow(10.0, exponent));
    values.push_back(static_cast<double>(next() >> 11) * 0x1p-53 * std::pow(10.0, exponent));
  }
  for (double value : values) {
    // Scaling by a power of ten can give a whole number or zero, which the writer does not put in
    // the stream's form at every precision.
    if (std::trunc(value) == value) continue;
    for (const double signedValue : {value, -value}) {
      for (int precision = 0; precision <= 17; ++precision) {
        std::ostringstream out;
        out.precision(precision);
        JsonNumber(signedValue).write(out);
        // The message shows the value in hexadecimal form, which identifies the exact double where
        // a rounded decimal might not.
        ASSERT_EQ(out.str(), streamForm(signedValue, precision, {}))
            << std::hexfloat << signedValue << " precision " << precision;
      }
    }
  }
}

TEST(JsonWriter, WholeNumbersIgnoreTheCallersFlags) {
  std::ostringstream out;
  // If the writer used these flags, 255 would come out as +2.55e+02.
  out << std::hex << std::showpos << std::scientific << std::setprecision(2);
  JsonNumber(255).write(out);
  out << ' ';
  JsonNumber(-255).write(out);
  EXPECT_EQ(out.str(), "255 -255");
}

TEST(JsonWriter, LeavesTheFieldWidthAlone) {
  std::ostringstream out;
  out.width(8);
  out << std::fixed;
  // With fixed set the stream formats this number itself, and a formatted insertion normally uses
  // up the width and resets it to 0. The writer must neither pad its text nor lose the caller's 8.
  JsonNumber(0.5).write(out);
  JsonString("s").write(out);
  EXPECT_EQ(out.width(), 8);
  // The width is still pending, so this character is padded with seven spaces.
  out << 'x';
  EXPECT_EQ(out.str(), "0.500000\"s\"       x");
}

TEST(JsonWriter, WritesLongStringsAndLargeDocumentsWhole) {
  std::string text(5000, 'a');
  text[2500] = '\n';
  JsonArray array;
  for (int i = 0; i < 1000; ++i) array.addString(text);
  const std::string out = written(array);
  // The line feed at index 2500 has 2500 letters before it and 2499 after it, and its escape takes
  // two characters, so each element is 5003 bytes with its quotes.
  const std::string element = "\"" + std::string(2500, 'a') + "\\n" + std::string(2499, 'a') + "\"";
  std::string expected = "[ " + element;
  for (int i = 1; i < 1000; ++i) expected += ", " + element;
  expected += " ]";
  EXPECT_EQ(out, expected);
}

TEST(JsonWriter, WritesTreesDeeperThanTheCallStack) {
  constexpr int kDeep = 1'000'000;
  JsonArray root;
  JsonArray* current = &root;
  // The tree is built in a loop by following the array just added, and root counts as level 1.
  // With three levels the text would be "[ [ [] ] ]".
  for (int level = 1; level < kDeep; ++level) current = &current->addArray();
  std::string expected;
  for (int level = 1; level < kDeep; ++level) expected += "[ ";
  expected += "[]";
  for (int level = 1; level < kDeep; ++level) expected += " ]";
  // The tree is destroyed when the test ends, so passing also needs a destructor that gets through
  // a million levels without running out of stack.
  EXPECT_EQ(written(root), expected);
}

}  // namespace
