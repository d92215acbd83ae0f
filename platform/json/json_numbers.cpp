// Reading numbers: a checked number's bytes to the double that formatted
// input in the classic locale stores, by one exact multiplication or division
// when its digits and exponent are small (nearly every number), else by
// std::from_chars; on x87 the unit is set to round once, straight to a
// double, while it converts. The writer's half is inline in json_numbers.h.
#include "platform/json/json_numbers.h"

#include <cfloat>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/json/json_scan.h"

namespace platform::detail::numbers {

namespace {

using detail::scan::isDigit;

// What formatted input of a double in the classic locale stores for the
// bytes, starting from 0.
double streamConversion(const char* begin, const char* end) {
  std::istringstream in(std::string(begin, end));
  in.imbue(std::locale::classic());
  double number = 0;
  in >> number;
  return number;
}

#if defined(__GNUC__) && defined(__i386__) && FLT_EVAL_METHOD != 0
// The x87 unit rounds a result to 64 significant bits, and again to 53 when
// it stores a double: twice, which may miss the nearest double by a unit
// (10375e+22). While a RoundingOnce lives, the unit rounds every result once,
// straight to a double, to nearest, with its exceptions masked; the caller's
// control word comes back after. settle() pins a value inside that span, so
// that the compiler moves no computation of it out.
constexpr bool kRoundsOnce = true;
class RoundingOnce {
 public:
  RoundingOnce() noexcept {
    asm volatile("fnstcw %0\n\tfldcw %1" : "=m"(saved_) : "m"(kDoubleToNearest) : "memory");
  }
  ~RoundingOnce() { asm volatile("fldcw %0" : : "m"(saved_) : "memory"); }
  RoundingOnce(const RoundingOnce&) = delete;
  RoundingOnce& operator=(const RoundingOnce&) = delete;

 private:
  static constexpr std::uint16_t kDoubleToNearest = 0x027F;
  std::uint16_t saved_;
};
inline void settle(double& value) noexcept { asm volatile("" : "+m"(value)); }
#else
// Elsewhere arithmetic on doubles rounds each result once, to a double, where
// FLT_EVAL_METHOD is 0. Where it is not, the arithmetic may carry more
// precision in a way this unit cannot switch off: it scales nothing itself.
constexpr bool kRoundsOnce = FLT_EVAL_METHOD == 0;
class RoundingOnce {};
inline void settle(double&) noexcept {}
#endif

// The value of a checked number whose digits, read as one whole number
// `mantissa`, are scaled by ten to `exponent`, when both are exact doubles:
// one multiplication or division, rounded once, then rounds as a correct
// conversion does. False when they are not exact, or where the arithmetic
// cannot be made to round once.
bool exactValue(std::uint64_t mantissa, int exponent, double& value) noexcept {
  constexpr int kLargestPower = static_cast<int>(kPowersOfTen.size()) - 1;
  if (!kRoundsOnce || exponent < -kLargestPower || exponent > kLargestPower) return false;
  auto whole = static_cast<double>(mantissa);
  double power = kPowersOfTen[static_cast<std::size_t>(exponent >= 0 ? exponent : -exponent)];
  [[maybe_unused]] const RoundingOnce once;
  settle(whole);
  settle(power);
  value = exponent >= 0 ? whole * power : whole / power;
  settle(value);
  return true;
}

// std::from_chars over the whole of [begin, end), in range. On x87 it takes
// a short path of its own that multiplies as exactValue does.
bool fromChars(const char* begin, const char* end, double& number) noexcept {
  [[maybe_unused]] const RoundingOnce once;
  const auto result = std::from_chars(begin, end, number);
  return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

// Numbers of up to 15 digits with a small exponent, nearly all in practice,
// are exact doubles scaled once (exactValue); the others take the
// equivalent std::from_chars.
double readNumber(const char* begin, const char* end) {
  constexpr int kExactDigits = 15;  // below 2^53
  const char* p = begin;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  // The digits are counted first and read into a whole number only when they
  // are few enough to scale: longer numbers skip that 64-bit arithmetic,
  // which 32-bit builds pay dearly for.
  const char* const first = p;
  int digits = 0;
  int exponent = 0;
  for (; p != end && isDigit(*p); ++p) ++digits;
  if (p != end && *p == '.') {
    for (++p; p != end && isDigit(*p); ++p, ++digits) --exponent;
  }
  if (digits == 0) return 0;
  if (digits <= kExactDigits) {
    std::uint64_t mantissa = 0;
    for (const char* digit = first; digit != p; ++digit) {
      if (*digit != '.') mantissa = mantissa * 10 + static_cast<unsigned>(*digit - '0');
    }
    if (p != end) {  // an exponent: 'e' or 'E', its sign and digits
      const bool below = p[1] == '-';
      int scale = 0;
      for (p += 2; p != end && scale < 1000; ++p) scale = scale * 10 + (*p - '0');
      exponent += below ? -scale : scale;
    }
    double value = 0;
    if (p == end && exactValue(mantissa, exponent, value)) return negative ? -value : value;
  }
  double number = 0;
  if (fromChars(begin, end, number)) return number;
  return streamConversion(begin, end);  // out of range
}

}  // namespace platform::detail::numbers
