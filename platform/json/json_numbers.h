// Numbers in both directions, for the reader and the writer: the value of a
// number's text (json_numbers.cpp), and the short general form of a double,
// defined here with internal linkage so that the compiler inlines the
// writer's one call, and std::to_chars within it (out of line, writing a
// number with a fraction takes 6% more instructions). Both scale by one
// exact power of ten from one table.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::detail::numbers {

// Every power of ten up to 10^22 is a double exactly.
inline constexpr std::array<double, 23> kPowersOfTen = [] {
  std::array<double, 23> powers{};
  double power = 1;
  for (double& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

// The value of the checked number in [begin, end): the nearest double, as
// formatted input in the classic locale reads it in round-to-nearest, with 0
// for a number without digits. It is the nearest double whatever rounding mode
// the caller set (formatted input would follow that mode, and read some
// numbers a unit off), and the caller's mode and control words come back
// unchanged, also when memory runs out.
double readNumber(const char* begin, const char* end);

// The most digits writeShortGeneral finds.
constexpr int kMaxShortPrecision = 15;

// Writes at `at` the general form of `number` with `precision` significant
// digits, the form that std::to_chars and printf's %.*g give, when one
// multiplication or division by a power of ten finds its digits beyond doubt;
// answers the end, or null when it cannot tell and to_chars must decide. At
// most 24 bytes.
//
// The scaled value t = |number| * 10^s, with s chosen so that t has
// `precision` digits before the point, is off the exact product by at most
// half a unit in its last place. Rounding t to an integer gives the digits
// unless t lies that close to a half, or to a bound of the digit count; those
// rare cases, and exact ties, are left to to_chars.
static inline char* writeShortGeneral(char* at, double number, int precision) noexcept {
  const int digits = precision == 0 ? 1 : precision;
  const double magnitude = std::fabs(number);
  if (digits > kMaxShortPrecision || !(magnitude >= 1e-5 && magnitude < 1e15)) return nullptr;
  // The decimal exponent: exact from 1 up, else a guess that the range test
  // below corrects.
  int exponent = 0;
  if (magnitude >= 1) {
    while (exponent < 15 && magnitude >= kPowersOfTen[static_cast<std::size_t>(exponent) + 1]) {
      ++exponent;
    }
  } else {
    while (exponent > -5 && magnitude * kPowersOfTen[static_cast<std::size_t>(-exponent)] < 1) {
      --exponent;
    }
  }
  const double low = kPowersOfTen[static_cast<std::size_t>(digits - 1)];
  const double high = kPowersOfTen[static_cast<std::size_t>(digits)];
  // Twice the largest error of the scaled value.
  const double margin = high * 0x1p-52;
  double scaled = 0;
  for (int attempt = 0;; ++attempt) {
    const int scale = digits - 1 - exponent;
    scaled = scale >= 0 ? magnitude * kPowersOfTen[static_cast<std::size_t>(scale)]
                        : magnitude / kPowersOfTen[static_cast<std::size_t>(-scale)];
    if (scaled >= low && scaled < high) break;
    if (attempt != 0) return nullptr;
    exponent += scaled < low ? -1 : 1;
  }
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (scaled - low <= margin || high - scaled <= margin || std::fabs(fraction - 0.5) <= margin) {
    return nullptr;
  }
  auto rounded = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  if (static_cast<double>(rounded) == high) {
    rounded /= 10;
    ++exponent;
  }
  char text[kMaxShortPrecision + 1];
  std::to_chars(text, text + sizeof text, rounded);
  // Trailing zeros are not written, nor a point with nothing after it.
  int significant = digits;
  while (significant > 1 && text[significant - 1] == '0') --significant;

  if (number < 0) *at++ = '-';
  if (exponent < -4 || exponent >= digits) {
    *at++ = text[0];
    if (significant > 1) {
      *at++ = '.';
      std::memcpy(at, text + 1, static_cast<std::size_t>(significant - 1));
      at += significant - 1;
    }
    *at++ = 'e';
    *at++ = exponent < 0 ? '-' : '+';
    const int shown = exponent < 0 ? -exponent : exponent;
    *at++ = static_cast<char>('0' + shown / 10);
    *at++ = static_cast<char>('0' + shown % 10);
  } else if (exponent >= 0) {
    const int wholeDigits = exponent + 1;
    std::memcpy(at, text, static_cast<std::size_t>(wholeDigits));
    at += wholeDigits;
    if (significant > wholeDigits) {
      *at++ = '.';
      std::memcpy(at, text + wholeDigits, static_cast<std::size_t>(significant - wholeDigits));
      at += significant - wholeDigits;
    }
  } else {
    *at++ = '0';
    *at++ = '.';
    for (int zero = exponent + 1; zero < 0; ++zero) *at++ = '0';
    std::memcpy(at, text, static_cast<std::size_t>(significant));
    at += significant;
  }
  return at;
}

}  // namespace platform::detail::numbers
