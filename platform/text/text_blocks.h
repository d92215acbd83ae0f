// Blocks of text read at once, for the fast paths of the UTF-8 codec and of
// the whole-string conversions: runs of ASCII and the first NUL of a wide
// string, over the architecture's baseline byte block (platform/simd: 16
// bytes of SSE2 on x86_64, a 64-bit word elsewhere and with
// TSKELVAR_PORTABLE_BLOCKS). A block of the codec is kBlock bytes or kBlock
// units (two byte blocks). The codec runs per call on short strings, where a
// choice of width per call would cost more than it saves.
//
// Every function reads exactly kBlock units at its source and, where it
// stores, writes exactly kBlock units at its destination; the caller
// guarantees both are in reach.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/simd/byte_blocks.h"

// The few small readers that a fast path calls per character, where the
// compiler's own judgement would leave a call in the loop.
#if defined(__GNUC__)
#define TSKELVAR_TEXT_INLINE [[gnu::always_inline]] inline
#else
#define TSKELVAR_TEXT_INLINE inline
#endif

namespace platform::codepage::blocks {

using Block = simd::Baseline;
inline constexpr int kBlock = Block::kBytes;

namespace detail {
// The position of the lowest set bit of `mask`, `none` when none is set.
inline int firstSet(std::uint64_t mask, int none) {
  return mask == 0 ? none : std::countr_zero(mask);
}
// The even bits of a byte mask, one per 16-bit unit: set where the unit's
// low byte (in memory order) is set in `lows` and its high byte in `highs`.
inline std::uint64_t units(std::uint64_t lows, std::uint64_t highs) {
  constexpr std::uint64_t kEven = 0x5555555555555555u;
  if constexpr (std::endian::native == std::endian::little) return lows & (highs >> 1) & kEven;
  return (lows >> 1) & highs & kEven;
}
// An even bit for each unit of the byte block at `in` that is below 0x80.
inline std::uint64_t asciiUnits(const char16_t* in) {
  const Block block = Block::load(in);
  return units(block.lt(0x80).mask(), block.eq(0).mask());
}
}  // namespace detail

// How many of the block's bytes, from its start, are below 0x80.
inline int asciiPrefix(const unsigned char* in) {
  constexpr std::uint64_t kAll = (std::uint64_t{1} << kBlock) - 1;
  return detail::firstSet(~Block::load(in).lt(0x80).mask() & kAll, kBlock);
}

// How many of the block's units, from its start, are below 0x80.
inline int asciiPrefix(const char16_t* in) {
  constexpr std::uint64_t kEven = 0x5555555555555555u >> (64 - 2 * kBlock);
  const std::uint64_t ascii = detail::asciiUnits(in) | detail::asciiUnits(in + kBlock / 2)
                                                           << kBlock;
  return detail::firstSet(~ascii & kEven, 2 * kBlock) / 2;
}

// Every byte of the block widened to a unit (right for the ASCII ones).
inline void widen(const unsigned char* in, char16_t* out) {
  for (int i = 0; i < kBlock; ++i) out[i] = in[i];
}

// Every unit of the block narrowed to a byte (right for the ASCII ones).
inline void narrow(const char16_t* in, char* out) {
  for (int i = 0; i < kBlock; ++i) out[i] = static_cast<char>(in[i]);
}

// The first NUL unit in [begin, end), or end.
inline const char16_t* findNul(const char16_t* begin, const char16_t* end) {
  constexpr int kUnits = Block::kBytes / 2;
  for (; end - begin >= kUnits; begin += kUnits) {
    const std::uint64_t zeros = Block::load(begin).eq(0).mask();
    const std::uint64_t nuls = detail::units(zeros, zeros);
    if (nuls != 0) return begin + std::countr_zero(nuls) / 2;
  }
  while (begin != end && *begin != u'\0') ++begin;
  return begin;
}

}  // namespace platform::codepage::blocks
