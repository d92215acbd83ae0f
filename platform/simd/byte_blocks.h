// Blocks of bytes compared at once: the one layer under the reader's
// scanners, the writer's escape check and the text codec. Each block type
// gives only what those need:
//
//   bytes   load, splat, eq(byte), lt(byte) and ge(byte) (unsigned),
//           in(low, high), |, &, ^, andNot, shifted<N>() (N lanes later in
//           memory order), mask() (a bit per byte in memory order), counted()
//           and sum() (lanes as small counts), piece<I>() (8 bytes as a
//           number) and store;
//   units   the same block as 16-bit lanes (B::Units, for UTF-16 and for the
//           codec's arithmetic on characters): load, splat, widen<Half>() of
//           half a byte block, is(mask, value), atLeast(value), |, &, +, -,
//           andNot, select, shl<N>/shr<N>, interleave<Part>() of two blocks,
//           narrow() to a byte block, piece<I>(), sum() and store.
//
// A byte block's marked lane has its top bit set (0x80 in a Word, 0xFF in the
// others), and only the operations above read marks; a units block's marked
// lane is all ones in every width, so that code may add a mark as -1. Lanes
// are numbered in memory order, and piece() and the units' loads and stores
// read them as little-endian numbers, which is what the x86 blocks are (code
// that stores pieces is for little-endian processors). Code over blocks is
// written once, as a template on the block type. Avx2 and Avx512 also look
// bytes up by their low four bits (byLowBits), which oneOf() uses to tell a
// small set of bytes with one lookup; Avx512 has the reader's operations only.
//
//   Word     8 bytes in a 64-bit integer: every processor.
//   Sse2    16 bytes: every x86_64 processor, and the i686 ones that have it.
//   Avx2    32 bytes: the x86 processors that have it.
//   Avx512  64 bytes: the x86 processors with AVX-512 F and BW. Its
//           comparisons answer a mask register (Avx512::Lanes), not a
//           block: a chunk of the reader is one load and its classes are
//           bit masks with no conversion.
//
// The widths a processor has are asked once (widest()); a caller that
// chooses per text calls withWidest(), which runs its code for the widest
// block, or compiledForWidest(), which also compiles all of that code for the
// block's instruction set. Code that cannot afford a choice per call (the writer, per string)
// uses Baseline, the widest block every processor of the build's
// architecture has. Three switches, for the whole project:
// TSKELVAR_PORTABLE_BLOCKS makes every choice Word; TSKELVAR_BLOCKS_MAX_SSE2
// and TSKELVAR_BLOCKS_MAX_AVX2 cap the choice at Sse2 or Avx2, so that the
// tests run each width.
//
// The SIMD blocks' functions are compiled for their instruction set by a
// function attribute, not by a compiler flag, so the libraries run on every
// processor of their architecture. Only functions marked with the same
// target (TSKELVAR_BLOCKS_SSE2 / _AVX2 / _AVX512 below) inline them.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#if (defined(__x86_64__) || defined(_M_X64) || defined(__i386__)) && defined(__GNUC__) && \
    !defined(TSKELVAR_PORTABLE_BLOCKS)
#define TSKELVAR_BLOCKS_X86 1
#include <immintrin.h>
#else
#define TSKELVAR_BLOCKS_X86 0
#endif

// The target of functions that use Sse2, Avx2 and Avx512 blocks. The blocks'
// own functions are forced inline where their target is the default (SSE2 on
// x86_64); the others are inlined into their callers of the same target by
// gnu::flatten. Without optimisation they are called, so every function
// between such a caller and the blocks must be gnu::always_inline: a call of
// another target would pass the vectors the wrong way. On i686 the stack is
// realigned where a function spills 16-byte registers, as its callers keep it 4-byte aligned (the
// libraries are built with -mstackrealign there).
#if defined(__x86_64__) || defined(_M_X64)
#define TSKELVAR_BLOCKS_SSE2
#define TSKELVAR_BLOCKS_SSE2_MEMBER gnu::always_inline
#else
#define TSKELVAR_BLOCKS_SSE2 gnu::target("sse2")
#define TSKELVAR_BLOCKS_SSE2_MEMBER gnu::target("sse2")
#endif
#define TSKELVAR_BLOCKS_AVX2 gnu::target("avx2")
#define TSKELVAR_BLOCKS_AVX512 gnu::target("avx512f,avx512bw")

namespace platform::simd {

// A byte for each value of a byte's low four bits.
using NibbleTable = std::array<unsigned char, 16>;

}  // namespace platform::simd

// The blocks of each width, in the order they use each other.
// Word and WordUnits: every processor.
#include "platform/simd/word.h"
// Sse2 and Sse2Units, and the 128-bit helpers the Avx2 blocks share.
#include "platform/simd/sse2.h"
// Avx2 and Avx2Units.
#include "platform/simd/avx2.h"
// Avx512.
#include "platform/simd/avx512.h"

namespace platform::simd {

namespace detail {

// The table that tells kBytes by their low four bits, when that is possible:
// every byte below 0x80 (the lookup answers 0 for the others) and no two
// sharing their low bits. A place no byte of the set takes holds a byte
// whose low bits differ from its index, so nothing matches there.
template <unsigned char... kBytes>
constexpr std::optional<NibbleTable> nibbleTable() noexcept {
  NibbleTable table{};
  table[0] = 1;
  bool taken[16] = {};
  for (const unsigned char byte : {kBytes...}) {
    if (byte >= 0x80 || taken[byte & 15]) return std::nullopt;
    taken[byte & 15] = true;
    table[byte & 15] = byte;
  }
  return table;
}

}  // namespace detail

// The bytes of `block` that are one of kBytes: with one lookup by the low
// four bits and one comparison where the block can look bytes up (Avx2,
// Avx512) and the set allows it, else with a comparison per byte. Always
// inlined, so that it takes its caller's target: a call would pass and
// answer a SIMD block without the caller's instruction set.
template <unsigned char... kBytes, class Block>
[[gnu::always_inline]] inline auto oneOf(const Block& block) noexcept {
  constexpr std::optional<NibbleTable> kTable = detail::nibbleTable<kBytes...>();
  if constexpr (kTable.has_value() && requires { block.byLowBits(*kTable); }) {
    return block.byLowBits(*kTable);
  } else {
    return (block.eq(kBytes) | ...);
  }
}

// The widest block every processor of the build's architecture has.
#if TSKELVAR_BLOCKS_X86 && (defined(__x86_64__) || defined(_M_X64))
using Baseline = Sse2;
#else
using Baseline = Word;
#endif

// The widest block this processor has, as its byte count, within the
// switches; asked of the processor once.
inline int widest() noexcept {
#if TSKELVAR_BLOCKS_X86
  static const int answer = [] {
    __builtin_cpu_init();
#if !defined(TSKELVAR_BLOCKS_MAX_SSE2)
#if !defined(TSKELVAR_BLOCKS_MAX_AVX2)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
      return Avx512::kBytes;
    }
#endif
    if (__builtin_cpu_supports("avx2")) return Avx2::kBytes;
#endif
    return __builtin_cpu_supports("sse2") ? Sse2::kBytes : Word::kBytes;
  }();
  return answer;
#else
  return Word::kBytes;
#endif
}

// Calls run(std::type_identity<B>{}) for the widest block B this processor
// has, of at most kMaxBytes: code written only up to some width (the codec's,
// up to Avx2) caps its choice there.
template <int kMaxBytes = 64, class Run>
decltype(auto) withWidest(Run run) {
#if TSKELVAR_BLOCKS_X86
  const int width = std::min(widest(), kMaxBytes);
  if constexpr (kMaxBytes >= Avx512::kBytes) {
    if (width == Avx512::kBytes) return run(std::type_identity<Avx512>{});
  }
  if (width == Avx2::kBytes) return run(std::type_identity<Avx2>{});
  // Where SSE2 is the baseline no code is made for words.
  if constexpr (std::is_same_v<Baseline, Sse2>) {
    return run(std::type_identity<Sse2>{});
  } else {
    if (width == Sse2::kBytes) return run(std::type_identity<Sse2>{});
    return run(std::type_identity<Word>{});
  }
#else
  return run(std::type_identity<Word>{});
#endif
}

namespace detail {
// run(block) inside a function compiled for the block's instruction set, with
// every call in it inlined.
template <class Run>
[[gnu::flatten]] decltype(auto) compiledFor(std::type_identity<Word> block, Run& run) {
  return run(block);
}
#if TSKELVAR_BLOCKS_X86
template <class Run>
[[TSKELVAR_BLOCKS_SSE2, gnu::flatten]] decltype(auto) compiledFor(std::type_identity<Sse2> block,
                                                                  Run& run) {
  return run(block);
}
template <class Run>
[[TSKELVAR_BLOCKS_AVX2, gnu::flatten]] decltype(auto) compiledFor(std::type_identity<Avx2> block,
                                                                  Run& run) {
  return run(block);
}
#endif
}  // namespace detail

// As withWidest, for code that is block operations throughout: run, and all
// it calls, is compiled for the block's instruction set. What run calls with
// blocks must be gnu::always_inline (lambdas included), so that it is
// inlined without optimisation as well. Avx512 has no units, so this stops
// at Avx2.
template <class Run>
decltype(auto) compiledForWidest(Run run) {
  return withWidest<32>(  // Avx2's width, named on x86 only
      [&run](auto block) -> decltype(auto) { return detail::compiledFor(block, run); });
}

}  // namespace platform::simd
