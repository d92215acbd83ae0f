// Reading numbers: a checked number's bytes to the nearest double, by one
// exact multiplication or division when its digits and exponent are small
// (nearly every number), else by std::from_chars, and by formatted input in
// the classic locale beyond the range. The floating-point unit is set to round
// to nearest while it converts (NearestRounding), whatever the caller set, and
// the caller's setting comes back after; a whole number of up to 15 digits
// converts exactly without it, so it is not touched then. The writer's half
// is inline in json_numbers.h.
#include "platform/json/json_numbers.h"

#include <cfenv>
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
// bytes, starting from 0. Memory running out while it reads leaves as the
// std::bad_alloc, where the stream would only set badbit and store 0.
double streamConversion(const char* begin, const char* end) {
  std::istringstream in(std::string(begin, end));
  in.imbue(std::locale::classic());
  in.exceptions(std::ios::badbit);
  double number = 0;
  in >> number;
  return number;
}

// While a number is read, the floating-point unit that computes doubles
// rounds to nearest, whatever the caller set: NearestRounding sets that for
// its lifetime and gives the caller's setting back after, also when it ends
// by an exception. The setting is the unit's default, every exception masked:
// - SSE (x86_64): the control half of MXCSR, subnormals kept (neither
//   flushed nor read as zero); its other half, the exception flags, stays as
//   the arithmetic leaves it.
// - x87 (32-bit x86): its control word, with results rounded once, straight
//   to a double's 53 bits (at the default 64 and again on storing, 10375e+22
//   would miss by a unit).
// - elsewhere: the rounding mode of <cfenv>.
// Only a setting that differs is written, so that in round-to-nearest the
// cost is reading it. settle() pins a value inside the span, so that the
// compiler moves no computation of it out.
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__)) && defined(__SSE2_MATH__)
constexpr bool kRoundsOnce = true;
using Control = std::uint32_t;
constexpr Control kFlags = 0x3F;
constexpr Control kReading = 0x1F80;
inline Control control() noexcept {
  Control word = 0;
  asm volatile("stmxcsr %0" : "=m"(word));
  return word & ~kFlags;
}
inline void setControl(Control setting) noexcept {
  Control word = 0;
  asm volatile("stmxcsr %0" : "=m"(word));
  word = (word & kFlags) | setting;
  asm volatile("ldmxcsr %0" : : "m"(word) : "memory");
}
inline void settle(double& value) noexcept { asm volatile("" : "+x"(value)); }
#elif defined(__GNUC__) && defined(__i386__)
constexpr bool kRoundsOnce = true;
using Control = std::uint16_t;
constexpr Control kReading = 0x027F;
inline Control control() noexcept {
  Control word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
inline void setControl(Control setting) noexcept {
  asm volatile("fldcw %0" : : "m"(setting) : "memory");
}
inline void settle(double& value) noexcept { asm volatile("" : "+m"(value)); }
#else
// Where FLT_EVAL_METHOD is not 0 the arithmetic may carry more precision in
// a way this unit cannot switch off: it scales nothing itself.
constexpr bool kRoundsOnce = FLT_EVAL_METHOD == 0;
using Control = int;
constexpr Control kReading = FE_TONEAREST;
inline Control control() noexcept { return std::fegetround(); }
inline void setControl(Control setting) noexcept { std::fesetround(setting); }
inline void settle(double& value) noexcept { asm volatile("" : "+m"(value)); }
#endif

class NearestRounding {
 public:
  NearestRounding() noexcept : saved_(control()) {
    if (saved_ != kReading) setControl(kReading);
  }
  ~NearestRounding() {
    if (saved_ != kReading) setControl(saved_);
  }
  NearestRounding(const NearestRounding&) = delete;
  NearestRounding& operator=(const NearestRounding&) = delete;

 private:
  const Control saved_;
};

// The value of a checked number whose digits, read as one whole number
// `mantissa`, are scaled by ten to `exponent`, when both are exact doubles:
// one multiplication or division, rounded once to nearest (under
// NearestRounding), then rounds as a correct conversion does. False when they
// are not exact, or where the arithmetic cannot be made to round once.
bool exactValue(std::uint64_t mantissa, int exponent, double& value) noexcept {
  constexpr int kLargestPower = static_cast<int>(kPowersOfTen.size()) - 1;
  if (!kRoundsOnce || exponent < -kLargestPower || exponent > kLargestPower) return false;
  auto whole = static_cast<double>(mantissa);
  double power = kPowersOfTen[static_cast<std::size_t>(exponent >= 0 ? exponent : -exponent)];
  settle(whole);
  settle(power);
  value = exponent >= 0 ? whole * power : whole / power;
  settle(value);
  return true;
}

// std::from_chars over the whole of [begin, end), in range. It takes a
// short path of its own that multiplies as exactValue does.
bool fromChars(const char* begin, const char* end, double& number) noexcept {
  const auto result = std::from_chars(begin, end, number);
  return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

// Numbers of up to 15 digits with a small exponent, nearly all in practice,
// are exact doubles scaled once (exactValue); the others take the
// equivalent std::from_chars. A whole number of up to 15 digits, the most
// common kind, is an exact double as it stands: converting it rounds
// nothing in any mode, so it leaves the floating-point unit alone.
double readNumber(const char* begin, const char* end) {
  constexpr int kExactDigits = 15;  // below 2^53
  const char* p = begin;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  const char* const first = p;
  std::uint64_t mantissa = 0;  // wraps past 19 digits, and is then not used
  for (; p != end && isDigit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  int digits = static_cast<int>(p - first);
  if (p == end && digits <= kExactDigits) {
    const auto value = static_cast<double>(mantissa);
    return negative && digits != 0 ? -value : value;
  }
  // The fraction's digits are counted first and read on into the whole
  // number only when they are few enough to scale: longer numbers skip that
  // 64-bit arithmetic, which 32-bit builds pay dearly for.
  const char* const fraction = p != end && *p == '.' ? p + 1 : p;
  for (p = fraction; p != end && isDigit(*p); ++p) ++digits;
  int exponent = -static_cast<int>(p - fraction);
  if (digits == 0) return 0;
  [[maybe_unused]] const NearestRounding nearest;
  if (digits <= kExactDigits) {
    for (const char* digit = fraction; digit != p; ++digit) {
      mantissa = mantissa * 10 + static_cast<unsigned>(*digit - '0');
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
