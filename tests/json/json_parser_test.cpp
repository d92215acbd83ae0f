// The reader: what it accepts and what it makes of it, string decoding, the
// nesting limit, repeated keys, what its diagnosis says, and the agreement of
// its forms. Every text in this file goes through `parse`, which checks that
// ParseJson, ValidateJson, ExplainJson and the diagnosing ParseJson agree on
// it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/json_parser.h"
#include "platform/json/json_value.h"

namespace {

using platform::JsonDiagnosis;
using platform::JsonParser;
using platform::JsonValue;

// The limit used wherever a test gives none: 20 containers may be open at once, and the 21st is
// rejected.
constexpr std::uint32_t kDepth = 20;
// The largest value the limit's 32-bit type holds, for the tests in which the nesting limit must
// not be what stops the reader.
constexpr std::uint32_t kLargestDepth = 4294967295u;
// Written values here start with a bracket, a brace, a quote, a digit, a minus sign or a literal
// word, so this text cannot be mistaken for one.
const std::string kRejected = "(rejected)";

// Records what an observed ParseJson tells.
struct Recorder : platform::JsonObserver {
  struct Value {
    // A snapshot taken during the call. The root of {"a":1} is recorded as {} because its members
    // have not been read yet.
    std::string written;  // containers as they are when they open
    std::size_t offset;
    // The opening quote of the member's key, or npos for the root and for array elements, which
    // have no key.
    std::size_t keyOffset;
    std::string key;
  };
  struct Departure {
    platform::JsonDeparture kind;
    std::size_t offset;
    std::size_t length;
  };
  // Writes the value out at once instead of keeping a reference to it. A container goes on filling
  // after this call, so writing it later would show its contents and not the state in which it was
  // told.
  void value(const JsonValue& v, std::size_t offset, std::size_t keyOffset,
             std::string_view key) override {
    std::ostringstream out;
    v.write(out);
    // The key arrives as a view, so it is copied into a string that the recorder owns and that
    // stays valid after the call.
    values.push_back({out.str(), offset, keyOffset, std::string(key)});
  }
  void departure(platform::JsonDeparture kind, std::size_t offset, std::size_t length) override {
    departures.push_back({kind, offset, length});
  }
  // In the order of the calls, which the tests compare index by index. Nothing clears these lists,
  // so each parse needs a fresh Recorder.
  std::vector<Value> values;
  std::vector<Departure> departures;
};

// Parses `text` and checks that every other form gives the same answer, and
// that the diagnosing forms say the same.
std::shared_ptr<JsonValue> parse(const char* text, std::uint32_t depth = kDepth) {
  // This plain form gives the reference answer; each form called below is compared with it,
  // directly or through another one.
  auto value = JsonParser::ParseJson(text, depth);
  EXPECT_EQ(JsonParser::ValidateJson(text, depth), value != nullptr)
      << "ParseJson and ValidateJson disagree on: " << (text ? text : "(null)");
  // A null text is compared between two forms only. The checks below stream the text into their
  // failure messages, which needs a real string.
  if (text == nullptr) return value;
  const JsonDiagnosis explained = JsonParser::ExplainJson(text, depth);
  JsonDiagnosis parsed;
  const auto diagnosed = JsonParser::ParseJson(text, depth, parsed);
  EXPECT_EQ(explained.accepted, value != nullptr) << "ExplainJson disagrees on: " << text;
  EXPECT_EQ(diagnosed != nullptr, value != nullptr) << "ParseJson disagrees on: " << text;
  EXPECT_EQ(parsed.accepted, explained.accepted) << text;
  EXPECT_EQ(parsed.offset, explained.offset) << text;
  EXPECT_EQ(parsed.reason, explained.reason) << text;
  EXPECT_EQ(parsed.fault, explained.fault) << text;
  // The reason is empty exactly when the text is accepted, so a rejection without a reason fails
  // here, as does an accepted text that carries one.
  EXPECT_EQ(explained.reason.empty(), explained.accepted) << text;
  // ExplainJson leaves this at npos even for an accepted text that repeats a key; only the forms
  // that return a tree fill it in.
  EXPECT_EQ(explained.repeatedKeyOffset, std::string::npos) << text;
  // Both pointers are tested because the expectations above do not stop the function when one form
  // rejects what the other accepts.
  if (value != nullptr && diagnosed != nullptr) {
    EXPECT_TRUE(*value == *diagnosed) << text;
  }
  Recorder recorder;
  JsonDiagnosis observed;
  const auto seen = JsonParser::ParseJson(text, depth, observed, recorder);
  EXPECT_EQ(seen != nullptr, value != nullptr) << "the observed ParseJson disagrees on: " << text;
  EXPECT_EQ(observed.offset, parsed.offset) << text;
  // Compared with the diagnosing ParseJson, not with ExplainJson, whose repeated-key offset stays
  // npos.
  EXPECT_EQ(observed.repeatedKeyOffset, parsed.repeatedKeyOffset) << text;
  if (value != nullptr && seen != nullptr) {
    EXPECT_TRUE(*value == *seen) << text;
  }
  return value;
}

// Passing c_str() ends the text at its first NUL byte. Callers often pass a temporary and use the
// tree after it is gone, so the tree must not point into the text.
std::shared_ptr<JsonValue> parse(const std::string& text, std::uint32_t depth = kDepth) {
  return parse(text.c_str(), depth);
}

// The value read from `text` written back, or kRejected.
std::string read(const char* text, std::uint32_t depth = kDepth) {
  // Goes through parse, so each expectation on written text also checks that the forms agree. A
  // test that reads a text this way needs no separate check for that.
  const auto value = parse(text, depth);
  if (!value) return kRejected;
  std::ostringstream out;
  value->write(out);
  return out.str();
}

std::string read(const std::string& text, std::uint32_t depth = kDepth) {
  return read(text.c_str(), depth);
}

// The written form is a std::string so that a case can name kRejected as well as a literal.
struct Case {
  const char* text;
  std::string written;  // or kRejected
};

// Uses EXPECT, so one wrong case does not hide those after it; the trace names the text that
// failed.
void expectReads(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text: " << c.text);
    EXPECT_EQ(read(c.text), c.written);
  }
}

// A limit of 0 rejects even a scalar, although scalars take up no nesting level. The last line
// shows that 1 is enough for one.
TEST(JsonParser, RejectsNothingToRead) {
  EXPECT_EQ(read(nullptr), kRejected);
  EXPECT_EQ(read(""), kRejected);
  EXPECT_EQ(read("1", 0), kRejected);
  EXPECT_EQ(read("[]", 0), kRejected);
  EXPECT_EQ(read("\"s\"", 0), kRejected);
  EXPECT_EQ(read("1", 1), "1");
}

// At the top level reading stops as soon as a value is complete, so "trueabc" gives true and
// "[1]]" gives the array. Numbers are stricter, as ReadsNumbers shows with "12abc". Form feed,
// vertical tab and a byte order mark do not count as whitespace.
TEST(JsonParser, ReadsTopLevelValuesAndIgnoresWhatFollows) {
  expectReads({
      {"[ ]", "[]"},
      {"{ }", "{}"},
      {" \t\r\n[\r\n1\t,\n2 ] \n", "[ 1, 2 ]"},
      {"[1,2] x", "[ 1, 2 ]"},
      {"{\"a\":1}}", "{ \"a\": 1 }"},
      {"[1]]", "[ 1 ]"},
      {"true false", "true"},
      {"trueabc", "true"},
      {"falsey", "false"},
      {"nullx", "null"},
      {"\"s\" tail", "\"s\""},
      {"tru", kRejected},
      {"nul", kRejected},
      {"x", kRejected},
      {"]", "0"},  // an empty number: the bracket may follow a number
      {", x", "0"},
      {"\xEF\xBB\xBF{}", kRejected},
      {"\f1", kRejected},
      {"\v[]", kRejected},
  });
}

// Inside a container a comma or the matching closing bracket must follow each value, so "[truex]"
// fails where a top-level "truex" is read. A trailing comma differs by container: after it an
// array takes the empty number 0, while an object needs another key and rejects the text.
TEST(JsonParser, ReadsContainers) {
  expectReads({
      {R"({"a":[1,{"b":null}],"c":"d","e":true,"f":false})",
       R"({ "a": [ 1, { "b": null } ], "c": "d", "e": true, "f": false })"},
      {R"({ "a" : 1 , "b" :2})", R"({ "a": 1, "b": 2 })"},
      {R"({"":0})", R"({ "": 0 })"},
      {"[[],{},[[]]]", "[ [], {}, [ [] ] ]"},
      {"[true ]", "[ true ]"},
      {"[null,true,false]", "[ null, true, false ]"},
      {"[truex]", kRejected},
      {"[nullx]", kRejected},
      {"[nul]", kRejected},
      {"[x]", kRejected},
      {"[1 2]", kRejected},
      {"[\"a\" \"b\"]", kRejected},
      {"[", kRejected},
      {"[1", kRejected},
      {"[1,", kRejected},
      {"[}", kRejected},
      {"{]", kRejected},
      {"{", kRejected},
      {R"({"a":1)", kRejected},
      {R"({"a" 1})", kRejected},
      {R"({"a":1 "b":2})", kRejected},
      {R"({1:2})", kRejected},
      {R"({,})", kRejected},
      {R"({"a":1,})", kRejected},
      // A number may hold no digit at all, so an empty element is the number 0.
      {"[1,]", "[ 1, 0 ]"},
      {"[,1]", "[ 0, 1 ]"},
      {"[-]", "[ 0 ]"},
      {R"({"a":})", R"({ "a": 0 })"},
  });
}

// At the top level the end of the text closes the string, and a lone backslash before that end is
// dropped. Inside a container the same end is an error, for keys and values alike, because the
// container itself is still open.
TEST(JsonParser, AStringMayLackItsClosingQuoteOnlyAtTheTopLevel) {
  expectReads({
      {"\"abc", "\"abc\""},
      {"\"ab\\", "\"ab\""},
      {"\"", "\"\""},
      {"[\"abc", kRejected},
      {"[\"abc]", kRejected},
      {R"({"a)", kRejected},
      {R"({"a":1,"b)", kRejected},
      {R"({"a":"b)", kRejected},
      {R"({"a":"b})", kRejected},
  });
}

// A surrogate pair becomes one character: D83D and DE00 give 10000 + (3D << 10) + 200 = 1F600 in
// hexadecimal, written as the bytes F0 9F 98 80. A half without its partner is dropped, and so is
// an escaped NUL. An unknown escape keeps the character after the backslash.
TEST(JsonParser, DecodesEscapes) {
  expectReads({
      {R"("\u00e9")", "\"\xC3\xA9\""},
      {R"("\u00E9")", "\"\xC3\xA9\""},
      {R"("\U00e9")", "\"\xC3\xA9\""},
      {R"("\u0041\u07FF\u0800\uFFFF")", "\"A\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\""},
      {R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},
      {R"("\uDBFF\uDFFF")", "\"\xF4\x8F\xBF\xBF\""},
      {R"("a\u0000b")", R"("ab")"},
      {R"("\uDE00")", R"("")"},
      {R"("\uD83D\u0041")", R"("A")"},
      {R"("\uD83Dx")", R"("x")"},
      {R"("\uD83D\uD83D\uDE00")", R"("")"},
      {R"("\uD83D\u0000z")", R"("z")"},
      {R"("\uD83D\n")", R"("\n")"},
      {R"("\uD83D")", R"("")"},
      {R"("\b\f\n\r\t")", R"("\b\f\n\u000D\t")"},
      {R"("\"\\\/")", R"("\"\\/")"},
      {R"("\x\q\'")", R"("xq'")"},
      {R"("\u12G4")", kRejected},
      {R"(["\u12G4"])", kRejected},
      {R"("\u 123")", kRejected},
      {R"("\u12")", R"("")"},
      {R"("ab\u12" tail)", R"("ab")"},
      {R"(["\u12"])", R"([ "" ])"},
      {"\"\\u12", R"("")"},
      {R"({"a\u0062":1})", R"({ "ab": 1 })"},
      {R"({"\u00e9":"\u00e9"})", "{ \"\xC3\xA9\": \"\xC3\xA9\" }"},
      {"\"a\tb\xFF\x01\"", "\"a\\tb\xFF\\u0001\""},
      // Plain runs between escapes, and plain strings after escaped ones.
      {R"(["a\nb","cd",{"e\tf":"g","h":"i\"j","\u0041":"k\u0042l"},"m"])",
       R"([ "a\nb", "cd", { "e\tf": "g", "h": "i\"j", "A": "kBl" }, "m" ])"},
  });
}

TEST(JsonParser, ReadsNumbers) {
  expectReads({
      {"1e+5", "100000"},
      {"1E-2", "0.01"},
      {"1.5e+3", "1500"},
      {"-12.5E-1", "-1.25"},
      {"0", "0"},
      {"-0", "0"},
      {".5", "0.5"},
      {"-.5", "-0.5"},
      {"1,5", "1"},
      {"12 abc", "12"},
      {"[0,-0.25,1e-1]", "[ 0, -0.25, 0.1 ]"},
      {"4294967295", "4294967295"},
      {"   ", "0"},
      {"-", "0"},
      {"e+5", "0"},
      {"-E-3", "0"},
      {"1e5", kRejected},
      {"1E5", kRejected},
      {"1e+", kRejected},
      {"1e+x", kRejected},
      {"01", kRejected},
      {"-01", kRejected},
      {"1.", kRejected},
      {"1.e+5", kRejected},
      {".", kRejected},
      {"+1", kRejected},
      {"0x10", kRejected},
      {"12abc", kRejected},
      {"[1e5]", kRejected},
      {"[01]", kRejected},
      {"--1", kRejected},
  });
  // A minus sign keeps a zero's sign; without digits there is no number to sign.
  const std::pair<const char*, bool> kZeros[] = {{"-0", true}, {"-", false}, {"-e+5", false}};
  for (const auto& [text, negative] : kZeros) {
    SCOPED_TRACE(text);
    const auto zero = parse(text);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(std::signbit(zero->asNumber().getValue()), negative);
  }
}

// What formatted input in the classic locale stores for `text`.
double streamValue(const std::string& text) {
  // The classic locale is set on the stream itself, so the result does not depend on the global
  // locale, which one of the tests replaces.
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double value = 0;
  in >> value;
  // The stream's state is not looked at: for a number out of range the extraction fails but still
  // stores a value, and that stored value is what the reader has to match.
  return value;
}

// Several entries sit on rounding boundaries. 9007199254740993 is 2^53 + 1, halfway between two
// doubles, and rounds to the even 9007199254740992. The two numbers near 2.47e-324 lie on either
// side of half the smallest double: the first becomes 0, the second 4.9e-324. Exponents carry a
// sign because the reader demands one.
const char* const kNumbers[] = {
    "0",
    "-0",
    "7",
    "-42",
    "999999999999999",
    "-999999999999999",
    "1000000000000000",
    "0.1",
    "-2.5",
    "123456789012345678901234567890",
    "1.7976931348623157e+308",
    "2.2250738585072014e-308",
    "4.9e-324",
    "1e-310",
    "0.30000000000000004",
    "9007199254740993",
    "-.0000123",
    "7e-1",
    "1e+999",
    "-1e+999",
    "1e-999",
    "-1e-999",
    "1.7976931348623159e+308",
    "2.4703282292062327e-324",
    "2.4703282292062328e-324",
    // Around the limits of the exact conversion: 15 digits, powers of ten
    // up to 22.
    "123456789012345",
    "1234567890123456",
    "0.000000000000001",
    "0.0000000000000001",
    "12345.6789012345",
    "1e+22",
    "1e+23",
    "1e-22",
    "1e-23",
    "123.456e-20",
    "-8.5e-15",
    "9.87654321E+10",
    "0.1e+1",
    "0e-5",
    "-0.0",
    // Out of range: the stream's conversion gives these.
    "1.5e+999",
    "-1.5e+999",
    "1.5e-999",
};

TEST(JsonParser, NumberValuesAreThoseOfClassicStreamInput) {
  for (const char* number : kNumbers) {
    SCOPED_TRACE(number);
    const double expected = streamValue(number);
    const auto top = parse(number);
    // The same number is read again as an array element, so that both the top-level path and the
    // one inside a container are checked.
    const auto inside = parse("[" + std::string(number) + "]");
    // These stop the test on a null result, since the next lines dereference both pointers.
    ASSERT_NE(top, nullptr);
    ASSERT_NE(inside, nullptr);
    const double values[] = {top->asNumber().getValue(), inside->asArray().getNumber(0).getValue()};
    for (const double value : values) {
      EXPECT_EQ(value, expected);
      // Equality treats 0 and -0 as the same, so the sign is compared separately; "-1e-999" and
      // "-0.0" depend on it.
      EXPECT_EQ(std::signbit(value), std::signbit(expected));
    }
  }
  // The values out of range, as the parser's notes give them.
  const double largest = std::numeric_limits<double>::max();
  // An overflow gives the largest finite double with the number's sign, not infinity. Below the
  // range the result is zero, but 1e-310 can still be held as a subnormal and must not be flushed
  // to zero.
  EXPECT_EQ(parse("1e+999")->asNumber().getValue(), largest);
  EXPECT_EQ(parse("-1e+999")->asNumber().getValue(), -largest);
  EXPECT_EQ(parse("1e-999")->asNumber().getValue(), 0.0);
  EXPECT_EQ(parse("1e-310")->asNumber().getValue(), 1e-310);
}

// A locale that writes numbers as German does: "1.234,5".
struct DecimalComma : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // Each character's numeric value is a group size, so this is the byte 3, for groups of three
  // digits, and not the digit '3'.
  std::string do_grouping() const override { return "\3"; }
};

// Installs a locale as the process's global one while it lives.
class GlobalLocale {
 public:
  // std::locale::global installs the new locale and returns the one it replaced, so one call both
  // switches and saves.
  explicit GlobalLocale(const std::locale& locale) : saved_(std::locale::global(locale)) {}
  // Not copyable: a copy would restore the saved locale when it was destroyed, while the original
  // was still meant to keep the new one in place.
  GlobalLocale(const GlobalLocale&) = delete;
  GlobalLocale& operator=(const GlobalLocale&) = delete;
  // Runs also when a failed ASSERT leaves the test early, so the tests that follow do not inherit
  // the comma.
  ~GlobalLocale() { std::locale::global(saved_); }

 private:
  std::locale saved_;
};

TEST(JsonParser, NumbersReadTheSameUnderAGlobalLocaleWithADecimalComma) {
  // Both lists are filled before the locale changes, since they are what reading and writing under
  // the comma must reproduce.
  std::vector<double> expected;
  std::vector<std::string> written;
  for (const char* number : kNumbers) {
    expected.push_back(streamValue(number));
    written.push_back(read("[" + std::string(number) + "]"));
  }
  // The locale takes ownership of the facet made with new and deletes it with its last user.
  // Streams made from here on start with this locale, so the writer is tested under it as well as
  // the reader.
  const GlobalLocale comma(std::locale(std::locale::classic(), new DecimalComma));
  // Makes sure the switch took effect; without it the comparisons below would pass while testing
  // nothing new.
  ASSERT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
  for (std::size_t i = 0; i < std::size(kNumbers); ++i) {
    SCOPED_TRACE(kNumbers[i]);
    const auto value = parse(kNumbers[i]);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->asNumber().getValue(), expected[i]);
    EXPECT_EQ(read("[" + std::string(kNumbers[i]) + "]"), written[i]);
  }
}

// `levels` containers nested inside each other, chosen by `kinds` in turn
// ("a" for an array, "o" for an object), with the innermost one empty.
std::string nested(std::size_t levels, const std::string& kinds, bool closed = true) {
  // Closers are collected in opening order and reversed at the end. For three levels of "ao" the
  // openers are [, {"k": and [, the closers ], } and ], which gives [{"k":[]}].
  std::string open;
  std::string close;
  for (std::size_t level = 0; level < levels; ++level) {
    // The pattern repeats over the levels, so `kinds` must not be empty: the remainder would
    // divide by zero.
    const bool object = kinds[level % kinds.size()] == 'o';
    const bool innermost = level + 1 == levels;
    open += object ? (innermost ? "{" : "{\"k\":") : "[";
    close += object ? '}' : ']';
  }
  // Without the closers the text ends with every level still open, which the reader must reject.
  return closed ? open + std::string(close.rbegin(), close.rend()) : open;
}

// The limit is inclusive: 20 levels pass at 20 and the 21st fails, whatever the mix of arrays and
// objects. The last check in the loop shows that the largest possible limit does not wrap round to
// a small one.
TEST(JsonParser, AcceptsAsManyOpenContainersAsTheDepth) {
  for (const std::string kinds : {"a", "o", "ao", "oa", "aao"}) {
    SCOPED_TRACE(kinds);
    EXPECT_NE(read(nested(20, kinds)), kRejected);
    EXPECT_EQ(read(nested(21, kinds)), kRejected);
    EXPECT_NE(read(nested(21, kinds), 21), kRejected);
    EXPECT_EQ(read(nested(1, kinds), 1), kinds[0] == 'o' ? "{}" : "[]");
    EXPECT_EQ(read(nested(2, kinds), 1), kRejected);
    EXPECT_NE(read(nested(21, kinds), kLargestDepth), kRejected);
  }
  // Only open containers count: siblings and scalars use no level.
  EXPECT_EQ(read("[[1],[2],{\"a\":[3]}]", 2), kRejected);
  // A closed container gives its level back: the three siblings each reach level 2 in turn, and
  // none goes deeper.
  EXPECT_EQ(read("[[1],[2],{\"a\":3}]", 2), "[ [ 1 ], [ 2 ], { \"a\": 3 } ]");
  EXPECT_EQ(read("[1,\"s\",null]", 1), "[ 1, \"s\", null ]");
}

// With a million levels, one call per level would exhaust an ordinary stack. This covers reading,
// comparing, writing and releasing the tree, since read and parse do all four.
TEST(JsonParser, ReadsNestingFarDeeperThanTheCallStack) {
  constexpr std::size_t kMillion = 1'000'000;
  const std::string arrays = nested(kMillion, "a");
  // Each outer level writes "[ " and " ]", four characters, and the innermost writes "[]", two.
  // That makes 4 * (n - 1) + 2 = 4n - 2, or 3999998 for a million.
  EXPECT_EQ(read(arrays, kLargestDepth).size(), 4 * kMillion - 2);
  // The reader finds the missing closers only after opening every level, so this also covers
  // giving up with a million containers open.
  EXPECT_EQ(read(nested(kMillion, "a", false), kLargestDepth), kRejected);
  EXPECT_NE(read(nested(kMillion, "oa"), kLargestDepth), kRejected);
  EXPECT_EQ(read(nested(kMillion, "oa", false), kLargestDepth), kRejected);
}

// Two objects under one key merge and two arrays are joined; any other pair keeps the later value.
// The key stays where it first appeared, so "a" still comes before "b" after being replaced. Keys
// that differ in case are different keys.
TEST(JsonParser, RepeatedKeysReplaceInPlaceOrMerge) {
  expectReads({
      {R"({"a":1,"a":2})", R"({ "a": 2 })"},
      {R"({"a":{"x":1},"a":{"y":2}})", R"({ "a": { "x": 1, "y": 2 } })"},
      {R"({"a":{"x":1},"a":{"x":2}})", R"({ "a": { "x": 2 } })"},
      {R"({"a":1,"b":2,"a":[3]})", R"({ "a": [ 3 ], "b": 2 })"},
      {R"({"a":[1],"a":[2]})", R"({ "a": [ 1, 2 ] })"},
      {R"({"a":[1],"b":0,"a":{"x":1}})", R"({ "a": { "x": 1 }, "b": 0 })"},
      {R"({"a":{"x":1},"a":"s"})", R"({ "a": "s" })"},
      {R"({"a":1,"A":2})", R"({ "a": 1, "A": 2 })"},
  });
}

// An object with `count` keys "k0", "k1", ... holding their numbers, without
// its closing brace.
std::string manyKeys(std::size_t count) {
  // For a count of 2 this is {"k0":0,"k1":1. The brace is left open so that callers can append
  // more members, repeats above all.
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) {
    text += (i != 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text;
}

// "\u0065<i>":<i> for i below `count`: keys e0, e1, ... written with an escape.
std::string escapedKeys(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += (i != 0 ? ",\"\\u0065" : "\"\\u0065") + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text;
}

TEST(JsonParser, LargeObjectsKeepTheRulesOfRepeatedKeys) {
  // Past the size where the reader indexes an object's keys, repeats still
  // replace in place and merge, as the container operations do.
  constexpr std::size_t kKeys = 300;
  // Repeats come after the 300 distinct keys, so each has to be found among many members. "k0"
  // goes from number to object and then merges, "k299" does the same with arrays, and "o" is
  // itself merged from three objects.
  const std::string text = manyKeys(kKeys) +
                           R"(,"k50":"x","k0":{"a":1},"k0":{"b":2},"k299":[1],"k299":[2],)"
                           R"("o":{"p":0},"o":)" +
                           manyKeys(kKeys) + R"(,"k7":"y"},"o":{"k8":null},)" +
                           // Keys with escapes, repeated with and without them.
                           R"("\u006b51":"escaped","new\u0021":1,"new!":2,"e":{)" +
                           escapedKeys(40) + R"(,"e7":"plain"}})";
  // The same tree built with the container operations, which serve as the definition of what
  // repeats must do.
  platform::JsonPropertyTree expected;
  for (std::size_t i = 0; i < kKeys; ++i)
    expected.setNumber("k" + std::to_string(i), static_cast<double>(i));
  expected.setString("k50", "x");
  // "k0" holds a number at this point, so the first call puts an object in its place. The second
  // call finds that object and adds to it, which leaves both "a" and "b".
  expected.subtree("k0").setNumber("a", 1);
  expected.subtree("k0").setNumber("b", 2);
  expected.array("k299").addNumber(1);
  expected.array("k299").addNumber(2);
  // This reference is used until the key comparison below, while more members are added to
  // `expected`. It stays good because members hold their values through pointers.
  auto& o = expected.subtree("o");
  o.setNumber("p", 0);
  for (std::size_t i = 0; i < kKeys; ++i)
    o.setNumber("k" + std::to_string(i), static_cast<double>(i));
  o.setString("k7", "y");
  o.setNull("k8");
  expected.setString("k51", "escaped");
  expected.setNumber("new!", 2);
  auto& e = expected.subtree("e");
  for (std::size_t i = 0; i < 40; ++i) e.setNumber("e" + std::to_string(i), static_cast<double>(i));
  e.setString("e7", "plain");

  const auto value = parse(text);
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(*value == expected);
  // Key order is compared on its own, for the root and for the nested object, so the test does not
  // depend on whether equality takes order into account.
  EXPECT_EQ(value->asPropertyTree().keys(), expected.keys());
  EXPECT_EQ(value->asPropertyTree().find("o")->asPropertyTree().keys(), o.keys());
  // A large object still answers the keyed operations by first match.
  auto& object = value->asPropertyTree();
  EXPECT_EQ(object.getString("k50").getValue(), "x");
  object.setString("k123", "set");
  // "k123" was the 124th key read, so finding the new value at index 123 shows it was set in
  // place. The total is the 300 numbered keys plus "o", "new!" and "e".
  EXPECT_EQ(object.members()[123].second->asString().getValue(), "set");
  EXPECT_EQ(object.members().size(), kKeys + 3);

  JsonDiagnosis diagnosis;
  JsonParser::ParseJson(text, kDepth, diagnosis);
  // The offset is that of the repeat's opening quote. "k50" is the first key repeated in the text,
  // ahead of "k0" and "k299".
  EXPECT_EQ(text.substr(diagnosis.repeatedKeyOffset, 6), "\"k50\":");
}

// `count` keys k0, k1, ... given twice, the second time with other values, in
// objects below and far above the size from which the reader indexes keys,
// as the root and merged into a nested object. Each repeat replaces the
// first in place; the tree's own operations then keep the keys unique.
TEST(JsonParser, KeysGivenTwiceReplaceTheFirstAtEverySize) {
  for (const std::size_t count : {5U, 16U, 17U, 33U, 64U, 300U, 5000U}) {
    SCOPED_TRACE(count);
    std::string again;
    // Counts down to 0 without the unsigned index passing below it. The repeats thus come in
    // reverse order, so a reader that moved a repeated key to the end would leave the wrong order.
    for (std::size_t i = count; i-- > 0;) {
      again += ",\"k" + std::to_string(i) + "\":\"again " + std::to_string(i) + "\"";
    }
    const std::string object = manyKeys(count) + again + "}";
    const auto root = parse(object);
    // The second "o" object needs no leading comma, so substr(1) drops the one `again` starts
    // with. The "x" between the two objects means the merge has to go back to an earlier member.
    const auto merged =
        parse(R"({"o":)" + manyKeys(count) + R"(},"x":0,"o":{)" + again.substr(1) + "}}");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(merged, nullptr);
    for (auto* tree :
         {&root->asPropertyTree(), &merged->asPropertyTree().find("o")->asPropertyTree()}) {
      // Stops the test on a wrong size, since the loop below indexes `count` members.
      ASSERT_EQ(tree->members().size(), count);
      for (std::size_t i = 0; i < count; ++i) {
        const std::string key = "k" + std::to_string(i);
        ASSERT_EQ(std::string_view(tree->members()[i].first), key);
        ASSERT_EQ(tree->members()[i].second->asString().getValue(), "again " + std::to_string(i));
      }
      // With a count of 5, the removals leave k1, k3 and k4. Setting k4 keeps its place, and
      // setting k0 adds it again at the end, once although it is set twice. That gives 4 members,
      // with k4 at index 2, which is count - 3.
      tree->remove("k0");
      tree->remove("k" + std::to_string(count / 2));
      tree->setNumber("k" + std::to_string(count - 1), 1);
      tree->setNumber("k0", 2);
      tree->setNumber("k0", 3);
      ASSERT_EQ(tree->members().size(), count - 1);
      EXPECT_EQ(std::string_view(tree->members().back().first), "k0");
      EXPECT_EQ(tree->getNumber("k0").getValue(), 3);
      EXPECT_EQ(std::string_view(tree->members()[count - 3].first),
                "k" + std::to_string(count - 1));
      EXPECT_EQ(tree->getNumber("k" + std::to_string(count - 1)).getValue(), 1);
      EXPECT_FALSE(tree->has("k" + std::to_string(count / 2)));
    }
  }
}

TEST(JsonParser, TheStringFormReadsUpToTheFirstNul) {
  // The length is given because a string built from the literal alone would stop at the NUL: 3
  // bytes, the NUL and 7 more make 11.
  const std::string text("[1]\0garbage", 11);
  const auto value = JsonParser::ParseJson(text, kDepth);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->asArray().size(), 1u);
  EXPECT_TRUE(JsonParser::ValidateJson(text.c_str(), kDepth));
  // Here the NUL comes before the closing bracket, so the reader sees only "[1" and rejects it.
  // The bracket after the NUL does not count.
  EXPECT_EQ(JsonParser::ParseJson(std::string("[1\0]", 4), kDepth), nullptr);
  EXPECT_FALSE(JsonParser::ValidateJson(std::string("[1\0]", 4).c_str(), kDepth));
  EXPECT_EQ(JsonParser::ParseJson(std::string(), kDepth), nullptr);
}

struct DiagnosisCase {
  const char* text;
  std::uint32_t depth;
  bool accepted;
  // For an accepted text, the place just after the value, before any whitespace or tail. For a
  // rejected one, the byte that could not be read, or the text's length when it ended too soon.
  std::size_t offset;
  const char* reason;  // empty when accepted
};

TEST(JsonParser, SaysWhereReadingStoppedAndWhy) {
  const DiagnosisCase cases[] = {
      {"[1, 2] tail", kDepth, true, 6, ""},
      {"  true false", kDepth, true, 6, ""},
      {"nullx", kDepth, true, 4, ""},
      {"\"abc", kDepth, true, 4, ""},
      {"\"a\" b", kDepth, true, 3, ""},
      {"12 abc", kDepth, true, 2, ""},
      {"   ", kDepth, true, 3, ""},
      {"", kDepth, false, 0, "empty text"},
      {"1", 0, false, 0, "a nesting limit of 0 admits no value"},
      {"[[1]]", 1, false, 1, "nesting deeper than 1 level"},
      {"[[[1]]]", 2, false, 2, "nesting deeper than 2 levels"},
      {"x", kDepth, false, 0, "expected a value"},
      {" \xEF\xBB\xBF{}", kDepth, false, 1, "expected a value"},
      {"[1, x]", kDepth, false, 4, "expected a value"},
      {"tru", kDepth, false, 3, "expected 'true'"},
      {"[fals]", kDepth, false, 5, "expected 'false'"},
      {"[nul]", kDepth, false, 4, "expected 'null'"},
      {"{1:2}", kDepth, false, 1, "expected an object key"},
      {R"({"a":1,})", kDepth, false, 7, "expected an object key"},
      {R"({"a" 1})", kDepth, false, 5, "expected ':' after an object key"},
      {R"({"a":1 "b":2})", kDepth, false, 7, "expected ',' or '}'"},
      {"[1 2]", kDepth, false, 3, "expected ',' or ']'"},
      {"[truex]", kDepth, false, 5, "expected ',' or ']'"},
      {"[1,", kDepth, false, 3, "text ends inside an array"},
      {"{\"a\":[{}", kDepth, false, 8, "text ends inside an array"},
      {"{", kDepth, false, 1, "text ends inside an object"},
      {"[\"abc", kDepth, false, 5, "unterminated string"},
      {R"({"a)", kDepth, false, 3, "unterminated string"},
      {"[\"a\\", kDepth, false, 4, "unterminated string"},
      {R"("\u12G4")", kDepth, false, 5, "expected a hexadecimal digit in a \\u escape"},
      {"1.", kDepth, false, 2, "expected a digit after '.'"},
      {"[1e5]", kDepth, false, 3, "exponent needs a sign"},
      {"1e+", kDepth, false, 3, "expected a digit in the exponent"},
      {"01", kDepth, false, 1, "unexpected byte after a number"},
      {"12abc", kDepth, false, 2, "unexpected byte after a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text: " << c.text << ", depth " << c.depth);
    parse(c.text, c.depth);  // the forms agree
    const JsonDiagnosis diagnosis = JsonParser::ExplainJson(c.text, c.depth);
    EXPECT_EQ(diagnosis.accepted, c.accepted);
    EXPECT_EQ(diagnosis.offset, c.offset);
    EXPECT_EQ(diagnosis.reason, c.reason);
  }
}

// The offset is the opening quote of the key's second appearance, and the earliest in the text
// wins: in the case with "o" the inner "k" at 12 comes before the second "o". Keys are compared
// only within one object, except that a merge continues the earlier one.
TEST(JsonParser, TheDiagnosisNamesTheFirstRepeatedKey) {
  const struct {
    const char* text;
    std::size_t repeated;
  } cases[] = {
      {R"({"a":1,"b":2})", std::string::npos},
      {R"({"a":{"a":1}})", std::string::npos},  // the same key in another object
      {R"([{"a":1},{"a":1}])", std::string::npos},
      {R"({"a":1,"b":2,"a":3,"b":4})", 13},
      {R"({"a":[1],"a":[2]})", 9},
      {R"({"a":{"x":1},"a":{"x":2}})", 13},  // the merge's own repeat comes later
      {R"({"o":{"k":1,"k":2},"o":3})", 12},
      {R"({"a":1,"a":2,"x)", std::string::npos},  // rejected: nothing to say
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JsonDiagnosis diagnosis;
    JsonParser::ParseJson(c.text, kDepth, diagnosis);
    EXPECT_EQ(diagnosis.repeatedKeyOffset, c.repeated);
    // The same text explained without a tree reports no repeat, whatever the parse found.
    EXPECT_EQ(JsonParser::ExplainJson(c.text, kDepth).repeatedKeyOffset, std::string::npos);
  }
}

TEST(JsonParser, TheDiagnosisOfADeepTextPointsAtTheFirstLevelTooMany) {
  // Level 20, counted from 0, takes 'a' from the pattern, so the innermost container is an array
  // and the text at the reported offset is "[]".
  const std::string text = nested(21, "ao");
  const JsonDiagnosis diagnosis = JsonParser::ExplainJson(text, kDepth);
  EXPECT_FALSE(diagnosis.accepted);
  EXPECT_EQ(diagnosis.reason, "nesting deeper than 20 levels");
  EXPECT_EQ(text.substr(diagnosis.offset, 2), "[]");
}

// Every place where the reading departs from standard JSON, as the observed
// ParseJson tells it; and a text that standard JSON reads alike tells none.
TEST(JsonParser, TellsWhereItsReadingDepartsFromStandardJson) {
  using D = platform::JsonDeparture;
  // A length of 0 marks a place rather than bytes of the text. In the case of three surrogates,
  // the second high half is used up as the failed partner of the first and does not pair with the
  // low half after it, so all three are told, at 28, 34 and 40.
  const struct {
    const char* text;
    std::vector<Recorder::Departure> departures;  // kind, offset, length
  } cases[] = {
      {R"({"a": [1, 2.5e-3, "x\n\u00e9\ud83d\ude00", true, null], "b": {}})", {}},
      {"[1,]", {{D::kMissingValue, 3, 0}}},
      {"[,1]", {{D::kMissingValue, 1, 0}}},
      {R"({"mode": ,"b":1})", {{D::kMissingValue, 9, 0}}},
      {R"({"mode":})", {{D::kMissingValue, 8, 0}}},
      {" \n ", {{D::kMissingValue, 3, 0}}},
      {"[.5, -, -.5e+1, e+5, -0, 0.5]",
       {{D::kDigitlessNumber, 1, 2},
        {D::kDigitlessNumber, 5, 1},
        {D::kDigitlessNumber, 8, 6},
        {D::kDigitlessNumber, 16, 3}}},
      {R"("C:\Program Files\Host")", {{D::kUnknownEscape, 3, 2}, {D::kUnknownEscape, 17, 2}}},
      {R"(["\x", "\/\"\\\b\f\n\r\t"])", {{D::kUnknownEscape, 2, 2}}},
      {R"("\U0041")", {{D::kUpperUnitEscape, 1, 2}}},
      {R"("ab\u12")", {{D::kShortUnitEscape, 3, 4}}},
      {"\"\\u1", {{D::kShortUnitEscape, 1, 3}, {D::kOpenString, 4, 0}}},
      {"[\"a\tb\nc\x01\"]",
       {{D::kControlByte, 3, 1}, {D::kControlByte, 5, 1}, {D::kControlByte, 7, 1}}},
      {"[\"caf\xE9\", \"\xE0\x80\x80x\xF0\x9F\x98\x80\xED\xA0\x80\"]",
       {{D::kNotUtf8, 5, 1}, {D::kNotUtf8, 10, 3}, {D::kNotUtf8, 18, 3}}},
      {"{\"k\xFF\": \"\xC3\xA9\xF4\x90\"}", {{D::kNotUtf8, 3, 1}, {D::kNotUtf8, 10, 2}}},
      {R"("a\u0000b")", {{D::kNulEscape, 2, 6}}},
      {R"("\ud800x")", {{D::kLoneSurrogate, 1, 6}}},
      {R"(["\udc00", "\ud83d\u0041", "\ud83d\ud83d\ude00", "\ud83d"])",
       {{D::kLoneSurrogate, 2, 6},
        {D::kLoneSurrogate, 12, 6},
        {D::kLoneSurrogate, 28, 6},
        {D::kLoneSurrogate, 34, 6},
        {D::kLoneSurrogate, 40, 6},
        {D::kLoneSurrogate, 50, 6}}},
      {R"("\ud83d\n")", {{D::kLoneSurrogate, 1, 6}}},
      {"\"abc", {{D::kOpenString, 4, 0}}},
      {R"({"a":1,"b":2,"a":3})", {{D::kRepeatedKey, 13, 0}}},
      {R"({"a":{"x":1},"a":{"y":2}})", {{D::kRepeatedKey, 13, 0}}},
      {"[1,2] x", {{D::kTextAfterValue, 6, 0}}},
      {"truex", {{D::kTextAfterValue, 4, 0}}},
      {"true false", {{D::kTextAfterValue, 5, 0}}},
      {"12 \n", {}},
      {"1,5", {{D::kTextAfterValue, 1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each text here is accepted: a departure is something the reader takes although the standard
    // does not, never a reason to reject.
    ASSERT_NE(parse(c.text), nullptr);
    Recorder recorder;
    JsonDiagnosis diagnosis;
    JsonParser::ParseJson(c.text, kDepth, diagnosis, recorder);
    // Must hold before the loop, which indexes both lists by the expected count.
    ASSERT_EQ(recorder.departures.size(), c.departures.size());
    for (std::size_t i = 0; i < c.departures.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(recorder.departures[i].kind, c.departures[i].kind);
      EXPECT_EQ(recorder.departures[i].offset, c.departures[i].offset);
      EXPECT_EQ(recorder.departures[i].length, c.departures[i].length);
    }
  }
}

// Each value is told with its place and its key's, after the departures in
// it: what a tool needs to say where a value is.
TEST(JsonParser, TellsWhereEachValueLies) {
  // The leading space puts the root at offset 1, so an offset counted from the first value instead
  // of from the start of the text would show up.
  const std::string text = R"( {"a": [1, "x\q"], "b": {"c": null}} )";
  Recorder recorder;
  JsonDiagnosis diagnosis;
  ASSERT_NE(JsonParser::ParseJson(text, kDepth, diagnosis, recorder), nullptr);
  const std::size_t npos = std::string::npos;
  const struct {
    const char* written;
    std::size_t offset;
    std::size_t keyOffset;
    const char* key;
  } expected[] = {
      {"{}", 1, npos, ""},      {"[]", 7, 2, "a"},   {"1", 8, npos, ""},
      {"\"xq\"", 11, npos, ""}, {"{}", 24, 19, "b"}, {"null", 30, 25, "c"},
  };
  // The order is that of the text, with a container ahead of what it holds. The two containers are
  // expected empty because the recorder writes them as they open.
  ASSERT_EQ(recorder.values.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorder.values[i].written, expected[i].written);
    EXPECT_EQ(recorder.values[i].offset, expected[i].offset);
    EXPECT_EQ(recorder.values[i].keyOffset, expected[i].keyOffset);
    EXPECT_EQ(recorder.values[i].key, expected[i].key);
  }
  ASSERT_EQ(recorder.departures.size(), 1u);
  // The departure lies at the backslash, two bytes into the string that starts at 11, so the two
  // offsets must be kept apart.
  EXPECT_EQ(recorder.departures[0].offset, 13u);
}

// A rejection says which rule failed, so that a tool can name the fix.
TEST(JsonParser, TheDiagnosisNamesTheFault) {
  EXPECT_EQ(JsonParser::ExplainJson("1e5", kDepth).fault, platform::JsonFault::kExponentSign);
  EXPECT_EQ(JsonParser::ExplainJson("[[1]]", 1).fault, platform::JsonFault::kTooDeep);
  // An accepted text reports kNone, even when it uses the whole limit.
  EXPECT_EQ(JsonParser::ExplainJson("[1]", 1).fault, platform::JsonFault::kNone);
}

// The values are read through the accessor of each kind, so a value stored as the wrong kind shows
// up here even if it would be written the same.
TEST(JsonParser, ReadsTheKindsItWrites) {
  const auto value = parse(R"({"n":1.5,"s":"t","b":true,"z":null,"l":[1]})");
  ASSERT_NE(value, nullptr);
  const auto& object = value->asPropertyTree();
  EXPECT_EQ(object.getNumber("n").getValue(), 1.5);
  EXPECT_EQ(object.getString("s").getValue(), "t");
  EXPECT_TRUE(object.getBool("b").getValue());
  EXPECT_EQ(object.kindOf("z"), JsonValue::NullType);
  EXPECT_EQ(object.getArray("l").size(), 1u);
  // What the writer produces reads back as the same tree.
  std::ostringstream out;
  // The writer adds spaces that the source text lacks, so the two texts differ and only the trees
  // can be compared.
  value->write(out);
  const auto again = parse(out.str());
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(*value == *again);
}

}  // namespace
