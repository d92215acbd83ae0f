// The values the reader stores for numbers: the correctly rounded double, bit
// for bit, on every build. The table holds texts whose scaling by a power of
// ten goes wrong when it rounds twice, first to the x87 unit's 64 significant
// bits and then to a double; the bit patterns are the exact values rounded
// once, worked out apart from any floating-point unit. A second table is
// read under each of the four rounding modes a caller may have set, with the
// caller's mode checked after each text. On 32-bit x86 the reader also leaves
// the caller's x87 setting as it was.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <locale>
#include <memory>
#include <sstream>
#include <string>

#include "floating_point_control.h"
#include "platform/json/json_parser.h"
#include "platform/json/json_value.h"

namespace {

using platform::JsonParser;

std::string hex(std::uint64_t bits) {
  std::ostringstream out;
  out << std::hex << bits;
  return out.str();
}

// The bit pattern of a double, in hexadecimal.
std::string bitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return hex(bits);
}

struct Rounded {
  const char* text;
  std::uint64_t bits;
};

constexpr Rounded kRoundedOnce[] = {
    {"10375e+22", 0x4555747ab143e353ull},
    {"1.0375e+26", 0x4555747ab143e353ull},
    {"4.34857841469e+25", 0x4541fc3c8a86075full},
    {"1.9704706e+26", 0x45645fcad0daad89ull},
    {"-10375e+22", 0xc555747ab143e353ull},
    // Up to 15 digits, times a power of ten.
    {"707804585467204e+9", 0x44e2bc453b16a02full},
    {"908221175708124e+9", 0x44e80a58984a1097ull},
    {"203214797730314e+9", 0x44c58425ebd0c9f7ull},
    {"218205413751548e+13", 0x459c33cfbf4669e7ull},
    {"86528592934538e+13", 0x45865dfb61c4577bull},
    {"317617254139944e+13", 0x45a4868964f518afull},
    {"787594759797173e+17", 0x468f10acbcae9bc3ull},
    {"147797444993064e+17", 0x4667517dc3774de5ull},
    {"701413542882946e+17", 0x468baa77833e71c9ull},
    {"543529266988153e+20", 0x4724ef9cc4418d3dull},
    {"47421805266091e+20", 0x46ed39d7761acd3full},
    {"936282855945759e+20", 0x4732083b1b26693full},
    {"397603315418037e+22", 0x4787ee0c8e7d3085ull},
    {"156426715407495e+22", 0x4772d445340304c7ull},
    {"117904822290693e+22", 0x476c627218cab6d1ull},
    // Up to 15 digits, divided by a power of ten.
    {"645658781587382e-10", 0x40ef86bc19e05aa9ull},
    {"147194275192092e-10", 0x40ccbfb6b8f30ef7ull},
    {"824439445849361e-10", 0x40f420bf1d05180dull},
    {"622113667055399e-15", 0x3fe3e85aebccb8e7ull},
    {"500808112050873e-15", 0x3fe0069ebbda8f63ull},
    {"874890130438086e-15", 0x3febff19963a6461ull},
    {"294187864406766e-22", 0x3e5f96930e9b91cbull},
    {"519685848580057e-22", 0x3e6be68206cd8fa3ull},
    {"908522968959796e-22", 0x3e78635282724cffull},
    // 16 digits below 2^53, times a power of ten.
    {"2685532923950223e+9", 0x4501c578408e4be7ull},
    {"3446132032473625e+9", 0x4506cdf988d5c5e1ull},
    {"6260642036037372e+22", 0x47c78cc76b814b23ull},
    {"8786141231677575e+22", 0x47d0865f85044f2dull},
    // A power beyond 22 whose excess fits into the digits.
    {"112959520030921e+23", 0x47a0ff0add850ea5ull},
    {"59646169e+30", 0x47c66fb796f662b5ull},
};

TEST(JsonNumbers, StoreTheCorrectlyRoundedDouble) {
  for (const Rounded& number : kRoundedOnce) {
    SCOPED_TRACE(number.text);
    const auto top = JsonParser::ParseJson(number.text, 20);
    const auto inside = JsonParser::ParseJson("[ " + std::string(number.text) + " ]", 20);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(inside, nullptr);
    const std::string expected = hex(number.bits);
    EXPECT_EQ(bitsOf(top->asNumber().getValue()), expected);
    EXPECT_EQ(bitsOf(inside->asArray().getNumber(0).getValue()), expected);
    // Formatted input in the classic locale reads the same double.
    std::istringstream in(number.text);
    in.imbue(std::locale::classic());
    double streamed = 0;
    in >> streamed;
    EXPECT_EQ(bitsOf(streamed), expected);
  }
}

// Texts read under each rounding mode, bit for bit against their nearest
// double: short numbers that one multiplication or division scales, 16 and 17
// digits, exact halfway cases (ties go to the even double), subnormals and the
// ends of the range. Beyond the range a number reads as the largest finite
// double or zero, with its sign.
struct Nearest {
  const char* text;
  double value;
};

constexpr Nearest kNearest[] = {
    {"-67397.9", -0x1.0745e66666666p+16},
    {"19.4", 0x1.3666666666666p+4},
    {"0.1", 0x1.999999999999ap-4},
    {"123.456", 0x1.edd2f1a9fbe77p+6},
    {"-0.0", -0x0p+0},
    {"10375e+22", 0x1.5747ab143e353p+86},
    {"1e+23", 0x1.52d02c7e14af6p+76},
    {"3.141592653589793", 0x1.921fb54442d18p+1},
    {"-3.141592653589793", -0x1.921fb54442d18p+1},
    {"0.30000000000000004", 0x1.3333333333334p-2},
    {"2.7182818284590452", 0x1.5bf0a8b145769p+1},
    {"1.2345678901234567e-5", 0x1.9e409302678bap-17},
    {"123456789012345678", 0x1.b69b4ba630f35p+56},
    {"5e+22", 0x1.52d02c7e14af6p+75},
    {"-7e+22", -0x1.da56a4b0835cp+75},
    {"9007199254740993", 0x1p+53},
    {"9007199254740995", 0x1.0000000000002p+53},
    {"1.00000000000000011102230246251565404236316680908203125", 0x1p+0},
    {"1.00000000000000033306690738754696212708950042724609375", 0x1.0000000000002p+0},
    {"4.9406564584124654e-324", 0x0.0000000000001p-1022},
    {"2.4703282292062328e-324", 0x0.0000000000001p-1022},
    {"2.4703282292062327e-324", 0x0p+0},
    {"1e-320", 0x0.00000000007e8p-1022},
    {"2.2250738585072009e-308", 0x0.fffffffffffffp-1022},
    {"2.2250738585072014e-308", 0x1p-1022},
    {"1.7976931348623157e+308", 0x1.fffffffffffffp+1023},
    {"1.7976931348623158e+308", 0x1.fffffffffffffp+1023},
    {"1e+400", 0x1.fffffffffffffp+1023},
    {"-1e+400", -0x1.fffffffffffffp+1023},
    {"1e-400", 0x0p+0},
};

TEST(JsonNumbers, ReadTheNearestDoubleInEveryRoundingMode) {
  const int saved = std::fegetround();
  for (const json_test::RoundingMode& rounding : json_test::kRoundingModes) {
    SCOPED_TRACE(rounding.name);
    ASSERT_EQ(std::fesetround(rounding.mode), 0);
    const std::string callers = json_test::floatingPointControl();
    for (const Nearest& number : kNearest) {
      SCOPED_TRACE(number.text);
      const auto value = JsonParser::ParseJson("[" + std::string(number.text) + "]", 20);
      EXPECT_EQ(json_test::floatingPointControl(), callers);
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(bitsOf(value->asArray().getNumber(0).getValue()), bitsOf(number.value));
      // A text rejected after its number was read.
      EXPECT_EQ(JsonParser::ParseJson("[" + std::string(number.text) + " 1]", 20), nullptr);
      EXPECT_EQ(json_test::floatingPointControl(), callers);
    }
  }
  std::fesetround(saved);
}

#if defined(__GNUC__) && defined(__i386__)
std::uint16_t controlWord() {
  std::uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

void setControlWord(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

// The reader may switch the x87 unit's rounding for its own arithmetic; the
// caller's setting is back when it returns.
TEST(JsonNumbers, LeaveTheCallersX87SettingAsItWas) {
  const std::uint16_t saved = controlWord();
  for (const std::uint16_t word : {std::uint16_t{0x037F}, std::uint16_t{0x027F}}) {
    setControlWord(word);
    const auto value = JsonParser::ParseJson("[10375e+22, 1234567890123456789e+3, 0.1]", 20);
    const std::uint16_t after = controlWord();
    setControlWord(saved);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(after, word);
  }
}
#endif

}  // namespace
