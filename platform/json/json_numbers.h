// Numbers in both directions, for the reader and the writer: the value of a
// number's text, and the short general form of a double.
#pragma once

namespace platform::detail::numbers {

// The value of the checked number in [begin, end): the conversion of
// formatted input in the classic locale, with 0 for a number without digits.
double readNumber(const char* begin, const char* end);

// The most digits writeShortGeneral finds.
constexpr int kMaxShortPrecision = 15;

// Writes at `at` the general form of `number` with `precision` significant
// digits, the form that std::to_chars and printf's %.*g give, when one
// multiplication or division by a power of ten finds its digits beyond doubt;
// answers the end, or null when it cannot tell and to_chars must decide. At
// most 24 bytes.
char* writeShortGeneral(char* at, double number, int precision) noexcept;

}  // namespace platform::detail::numbers
