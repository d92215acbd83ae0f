// The values the reader stores for numbers: the correctly rounded double, bit
// for bit, on every build. The table holds texts whose scaling by a power of
// ten goes wrong when it rounds twice, first to the x87 unit's 64 significant
// bits and then to a double; the bit patterns are the exact values rounded
// once, worked out apart from any floating-point unit. On 32-bit x86 the
// reader also leaves the caller's x87 setting as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <locale>
#include <memory>
#include <sstream>
#include <string>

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
