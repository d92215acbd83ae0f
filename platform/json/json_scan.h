// Runs of bytes the reader crosses without looking at each one: whitespace,
// the plain bytes of a string and digits. Each scanner answers the cursor at
// the first byte that ends its run; the NUL that ends the text ends every run,
// so no scanner goes past it.
//
// Two implementations with the same answers, chosen when compiling: on
// x86_64 (where SSE2 is always present) 16 bytes at a time, elsewhere (i686
// included) and when TSKELVAR_JSON_PORTABLE_SCAN is defined, one byte at a
// time. Both are compiled where they can be, so that the tests compare them.
//
// The 16-byte scanner may read up to 15 bytes past the NUL, but never into
// another page than the NUL's, so those bytes are always readable; the
// answer never depends on them. AddressSanitizer is told not to check these
// loads.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define TSKELVAR_JSON_HAVE_SSE2 1
#else
#define TSKELVAR_JSON_HAVE_SSE2 0
#endif

namespace platform::detail::scan {

constexpr bool isWhitespace(char byte) noexcept {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

constexpr bool isDigit(char byte) noexcept { return byte >= '0' && byte <= '9'; }

constexpr bool endsStringRun(char byte) noexcept {
  return byte == '"' || byte == '\\' || byte == '\0';
}

namespace portable {

inline const char* skipWhitespace(const char* cursor) noexcept {
  while (isWhitespace(*cursor)) ++cursor;
  return cursor;
}

// To the first double quote, backslash or NUL.
inline const char* skipStringRun(const char* cursor) noexcept {
  while (!endsStringRun(*cursor)) ++cursor;
  return cursor;
}

inline const char* skipDigits(const char* cursor) noexcept {
  while (isDigit(*cursor)) ++cursor;
  return cursor;
}

}  // namespace portable

#if TSKELVAR_JSON_HAVE_SSE2
namespace sse2 {

// The first byte at or after `cursor` whose bit `stops` sets in the mask it
// makes of 16 bytes (bit i for byte i). The first 16 bytes are read from the
// cursor on, unless they would cross into the next page; from then on whole
// aligned blocks.
template <class Stops>
[[gnu::no_sanitize_address]] inline const char* firstStop(const char* cursor,
                                                          Stops stops) noexcept {
  constexpr std::uintptr_t kPage = 4096;
  const auto address = reinterpret_cast<std::uintptr_t>(cursor);
  const auto offset = static_cast<unsigned>(address & 15U);
  const char* block = cursor - offset;
  if ((address & (kPage - 1)) <= kPage - 16) {
    const unsigned mask = stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cursor)));
    if (mask != 0) return cursor + __builtin_ctz(mask);
  } else {
    const unsigned mask = stops(_mm_load_si128(reinterpret_cast<const __m128i*>(block))) >> offset;
    if (mask != 0) return cursor + __builtin_ctz(mask);
  }
  for (;;) {
    block += 16;
    const unsigned mask = stops(_mm_load_si128(reinterpret_cast<const __m128i*>(block)));
    if (mask != 0) return block + __builtin_ctz(mask);
  }
}

inline unsigned mask(__m128i bytes) noexcept {
  return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}

inline const char* skipWhitespace(const char* cursor) noexcept {
  if (!isWhitespace(*cursor)) return cursor;
  return firstStop(cursor, [](__m128i block) {
    const __m128i space = _mm_cmpeq_epi8(block, _mm_set1_epi8(' '));
    const __m128i tab = _mm_cmpeq_epi8(block, _mm_set1_epi8('\t'));
    const __m128i lineFeed = _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'));
    const __m128i carriageReturn = _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'));
    const __m128i white =
        _mm_or_si128(_mm_or_si128(space, tab), _mm_or_si128(lineFeed, carriageReturn));
    return mask(white) ^ 0xFFFFU;
  });
}

inline const char* skipStringRun(const char* cursor) noexcept {
  return firstStop(cursor, [](__m128i block) {
    const __m128i quote = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'));
    const __m128i nul = _mm_cmpeq_epi8(block, _mm_setzero_si128());
    return mask(_mm_or_si128(_mm_or_si128(quote, backslash), nul));
  });
}

inline const char* skipDigits(const char* cursor) noexcept {
  if (!isDigit(*cursor)) return cursor;
  return firstStop(cursor, [](__m128i block) {
    // Moves '0'..'9' to the ten smallest signed bytes, so that one signed
    // comparison finds them.
    const __m128i shifted = _mm_add_epi8(block, _mm_set1_epi8(static_cast<char>(0x80 - '0')));
    const __m128i digit = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + 10)));
    return mask(digit) ^ 0xFFFFU;
  });
}

}  // namespace sse2
#endif

#if TSKELVAR_JSON_HAVE_SSE2 && !defined(TSKELVAR_JSON_PORTABLE_SCAN)
namespace chosen = sse2;
#else
namespace chosen = portable;
#endif

}  // namespace platform::detail::scan
