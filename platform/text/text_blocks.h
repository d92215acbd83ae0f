// Blocks of text read at once, for the fast paths of the UTF-8 codec and of
// the whole-string conversions: runs of ASCII and the first NUL of a wide
// string. On x86_64 a block is one 16-byte SSE2 register (SSE2 is part of
// that architecture); elsewhere, i686 included, and wherever
// TSKELVAR_TEXT_PORTABLE is defined, it is 8 units read as 64-bit words. The
// choice is made when compiling; both give the same answers.
//
// Every function reads exactly kBlock units at its source and, where it
// stores, writes exactly kBlock units at its destination; the caller
// guarantees both are in reach.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if (defined(__x86_64__) || defined(_M_X64)) && !defined(TSKELVAR_TEXT_PORTABLE)
#define TSKELVAR_TEXT_SSE2 1
#include <emmintrin.h>
#endif

// The few small readers that a fast path calls per character, where the
// compiler's own judgement would leave a call in the loop.
#if defined(__GNUC__)
#define TSKELVAR_TEXT_INLINE [[gnu::always_inline]] inline
#else
#define TSKELVAR_TEXT_INLINE inline
#endif

namespace platform::codepage::blocks {

#if defined(TSKELVAR_TEXT_SSE2)

inline constexpr int kBlock = 16;

namespace detail {
inline __m128i loadBytes(const unsigned char* in) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
}
inline __m128i loadUnits(const char16_t* in) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
}
// The position of the lowest set bit of a 16-bit mask, 16 when none is set.
inline int firstSet(int mask) { return std::countr_zero(static_cast<unsigned>(mask) | 0x10000u); }
}  // namespace detail

// How many of the block's bytes, from its start, are below 0x80.
inline int asciiPrefix(const unsigned char* in) {
  return detail::firstSet(_mm_movemask_epi8(detail::loadBytes(in)));
}

// Every byte of the block widened to a unit (right for the ASCII ones).
inline void widen(const unsigned char* in, char16_t* out) {
  const __m128i bytes = detail::loadBytes(in);
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
}

// How many of the block's units, from its start, are below 0x80.
inline int asciiPrefix(const char16_t* in) {
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  const __m128i low0 = _mm_cmpeq_epi16(_mm_and_si128(detail::loadUnits(in), high), zero);
  const __m128i low1 = _mm_cmpeq_epi16(_mm_and_si128(detail::loadUnits(in + 8), high), zero);
  return detail::firstSet(~_mm_movemask_epi8(_mm_packs_epi16(low0, low1)) & 0xFFFF);
}

// Every unit of the block narrowed to a byte (right for the ASCII ones).
inline void narrow(const char16_t* in, char* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_packus_epi16(detail::loadUnits(in), detail::loadUnits(in + 8)));
}

// The first NUL unit in [begin, end), or end.
inline const char16_t* findNul(const char16_t* begin, const char16_t* end) {
  const __m128i zero = _mm_setzero_si128();
  // Two registers a step; the one that holds the NUL is found after.
  for (; end - begin >= 16; begin += 16) {
    const __m128i low = _mm_cmpeq_epi16(detail::loadUnits(begin), zero);
    const __m128i high = _mm_cmpeq_epi16(detail::loadUnits(begin + 8), zero);
    if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) break;
  }
  for (; end - begin >= 8; begin += 8) {
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(detail::loadUnits(begin), zero));
    if (mask != 0) return begin + std::countr_zero(static_cast<unsigned>(mask)) / 2;
  }
  while (begin != end && *begin != u'\0') ++begin;
  return begin;
}

#else

inline constexpr int kBlock = 8;

namespace detail {
inline std::uint64_t loadWord(const void* in) {
  std::uint64_t word;
  std::memcpy(&word, in, sizeof word);
  return word;
}
// The index of the first lane, in memory order, whose top bit is set in
// `marks` (lanes of `laneBits` bits), or `lanes` when none is.
inline int firstMarked(std::uint64_t marks, int laneBits, int lanes) {
  if (marks == 0) return lanes;
  const int bit = std::endian::native == std::endian::little ? std::countr_zero(marks)
                                                             : std::countl_zero(marks);
  return bit / laneBits;
}
inline constexpr std::uint64_t kByteTops = 0x8080808080808080u;
inline constexpr std::uint64_t kUnitHighs = 0xFF80FF80FF80FF80u;
inline constexpr std::uint64_t kUnitOnes = 0x0001000100010001u;
inline constexpr std::uint64_t kUnitTops = 0x8000800080008000u;
}  // namespace detail

inline int asciiPrefix(const unsigned char* in) {
  return detail::firstMarked(detail::loadWord(in) & detail::kByteTops, 8, 8);
}

inline void widen(const unsigned char* in, char16_t* out) {
  for (int i = 0; i < kBlock; ++i) out[i] = in[i];
}

inline int asciiPrefix(const char16_t* in) {
  // A unit at or above 0x80 has a bit of 0xFF80 set; moving any such bit to
  // the lane's top marks the lane without touching its neighbours.
  const auto marks = [](std::uint64_t word) {
    const std::uint64_t high = word & detail::kUnitHighs;
    return (high | ((high & ~detail::kUnitTops) + ~detail::kUnitTops)) & detail::kUnitTops;
  };
  const int first = detail::firstMarked(marks(detail::loadWord(in)), 16, 4);
  if (first < 4) return first;
  return 4 + detail::firstMarked(marks(detail::loadWord(in + 4)), 16, 4);
}

inline void narrow(const char16_t* in, char* out) {
  for (int i = 0; i < kBlock; ++i) out[i] = static_cast<char>(in[i]);
}

inline const char16_t* findNul(const char16_t* begin, const char16_t* end) {
  for (; end - begin >= 4; begin += 4) {
    const std::uint64_t word = detail::loadWord(begin);
    // The classic zero-lane test marks something only when some lane is zero;
    // the units of that word are then searched one by one.
    if (((word - detail::kUnitOnes) & ~word & detail::kUnitTops) != 0) break;
  }
  while (begin != end && *begin != u'\0') ++begin;
  return begin;
}

#endif

}  // namespace platform::codepage::blocks
