// The floating-point control that the reader must leave as the caller set
// it, as the tests see it: the rounding modes a caller may set, and the
// setting in force. On x86 that is the control words themselves, since
// <cfenv> does not see them all (on x86_64 glibc's fegetround reads the x87
// word, while doubles follow MXCSR).
#pragma once

#include <cfenv>
#include <cstdint>
#include <sstream>
#include <string>

namespace json_test {

struct RoundingMode {
  const char* name;
  int mode;
};

inline constexpr RoundingMode kRoundingModes[] = {{"to nearest", FE_TONEAREST},
                                                  {"upward", FE_UPWARD},
                                                  {"downward", FE_DOWNWARD},
                                                  {"toward zero", FE_TOWARDZERO}};

// The rounding mode and, on x86, the x87 control word and the control half
// of MXCSR (not its exception flags, which arithmetic raises), as text.
inline std::string floatingPointControl() {
  std::ostringstream text;
  text << std::hex << "rounding mode " << std::fegetround();
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
  std::uint16_t x87 = 0;
  asm volatile("fnstcw %0" : "=m"(x87));
  text << ", x87 " << x87;
#if defined(__SSE__)
  std::uint32_t mxcsr = 0;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  text << ", MXCSR " << (mxcsr & ~0x3Fu);
#endif
#endif
  return text.str();
}

}  // namespace json_test
