// Blocks of text read at once, for the fast paths of the UTF-8 codec and of
// the whole-string conversions: runs of ASCII and the first NUL of a wide
// string, over a byte block of platform/simd, by default the architecture's
// baseline (16 bytes of SSE2 on x86_64, a 64-bit word elsewhere and with
// TSKELVAR_PORTABLE_BLOCKS). A block of the codec is B::kBytes bytes or
// B::kBytes units (two byte blocks).
//
// The functions are inlined, for callers compiled for their block's
// instruction set. Every function reads exactly one such block at its source and, where it
// stores, writes exactly one at its destination; the caller guarantees both
// are in reach.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/simd/byte_blocks.h"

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
template <class B>
[[gnu::always_inline]] inline std::uint64_t asciiUnits(const char16_t* in) {
  const B block = B::load(in);
  return units(block.lt(0x80).mask(), block.eq(0).mask());
}
}  // namespace detail

// How many of the block's bytes, from its start, are below 0x80.
template <class B = Block>
[[gnu::always_inline]] inline int asciiPrefix(const unsigned char* in) {
  constexpr std::uint64_t kAll = ~std::uint64_t{0} >> (64 - B::kBytes);
  return detail::firstSet(~B::load(in).lt(0x80).mask() & kAll, B::kBytes);
}

// How many of the block's units, from its start, are below 0x80.
template <class B = Block>
[[gnu::always_inline]] inline int asciiPrefix(const char16_t* in) {
  constexpr std::uint64_t kEven = 0x5555555555555555u >> (64 - 2 * B::kBytes);
  const std::uint64_t ascii = detail::asciiUnits<B>(in) | detail::asciiUnits<B>(in + B::kBytes / 2)
                                                              << B::kBytes;
  return detail::firstSet(~ascii & kEven, 2 * B::kBytes) / 2;
}

// Every byte of the block widened to a unit (right for the ASCII ones).
template <class B = Block>
[[gnu::always_inline]] inline void widen(const unsigned char* in, char16_t* out) {
  for (int i = 0; i < B::kBytes; ++i) out[i] = in[i];
}

// Every unit of the block narrowed to a byte (right for the ASCII ones).
template <class B = Block>
[[gnu::always_inline]] inline void narrow(const char16_t* in, char* out) {
  for (int i = 0; i < B::kBytes; ++i) out[i] = static_cast<char>(in[i]);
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
