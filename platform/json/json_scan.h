// Runs of bytes the reader crosses without looking at each one: whitespace,
// the plain bytes of a string and digits. Each scanner answers the cursor at
// the first byte that ends its run; the NUL that ends the text ends every run,
// so no scanner goes past it.
//
// Two scanners with the same answers, chosen when compiling: on x86_64
// (where SSE2 is always present) 16 bytes at a time, elsewhere (i686
// included) and when TSKELVAR_JSON_PORTABLE_SCAN is defined, one byte at a
// time. Both are compiled where they can be, so that the tests compare them.
//
// The SSE2 scanner reads the text in aligned 64-byte chunks: the NUL's chunk
// may extend past the end of the text but never into another page, so those
// bytes are always readable, and no answer depends on them. AddressSanitizer
// is told not to check these loads.
#pragma once

#include <bit>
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

// Reads each run byte by byte.
class Scanner {
 public:
  const char* skipWhitespace(const char* cursor) const noexcept {
    while (isWhitespace(*cursor)) ++cursor;
    return cursor;
  }

  // To the first double quote, backslash or NUL.
  const char* skipStringRun(const char* cursor) const noexcept {
    while (!endsStringRun(*cursor)) ++cursor;
    return cursor;
  }

  const char* skipDigits(const char* cursor) const noexcept {
    while (isDigit(*cursor)) ++cursor;
    return cursor;
  }
};

}  // namespace portable

#if TSKELVAR_JSON_HAVE_SSE2
namespace sse2 {

// Classifies the text an aligned 64-byte chunk at a time, 16 bytes per SSE2
// instruction, and keeps the last chunk's classes as bit masks: within a
// chunk, finding the end of a run is a shift and a bit scan, and the first
// byte of a run needs no test of its own (a run of none is a stop at the
// cursor). Each chunk is classified once, when a run first reaches it. A
// scanner serves one text, which must not change while it is used.
class Scanner {
 public:
  // The first bytes are tested alone: most runs are empty (a comma follows
  // its value at once) or one space (after a colon), and a guess on a test
  // does not wait for the cursor the way a bit scan does. Every whitespace
  // byte is at most ' '.
  const char* skipWhitespace(const char* cursor) noexcept {
    if (static_cast<unsigned char>(cursor[0]) > ' ') return cursor;
    if (cursor[0] == ' ' && static_cast<unsigned char>(cursor[1]) > ' ') return cursor + 1;
    return firstStop<&Chunk::whiteStops>(cursor);
  }

  // To the first double quote, backslash or NUL.
  const char* skipStringRun(const char* cursor) noexcept {
    return firstStop<&Chunk::stringStops>(cursor);
  }

  const char* skipDigits(const char* cursor) noexcept {
    if (!isDigit(*cursor)) return cursor;
    return firstStop<&Chunk::digitStops>(cursor);
  }

 private:
  static constexpr std::uintptr_t kChunk = 64;

  // One bit per byte of the chunk, set where a run of that kind ends.
  struct Chunk {
    std::uint64_t whiteStops;
    std::uint64_t stringStops;
    std::uint64_t digitStops;
  };

  // The common case, a run that ends in the chunk already classified, takes
  // a subtraction, a shift and a bit scan; the others go on in runBeyond.
  template <std::uint64_t Chunk::*Stops>
  [[gnu::always_inline]] const char* firstStop(const char* cursor) noexcept {
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(cursor) - base_;
    if (offset < kChunk) {
      const std::uint64_t stops = (chunk_.*Stops) >> offset;
      if (stops != 0) return cursor + std::countr_zero(stops);
    }
    return runBeyond<Stops>(cursor);
  }

  // The end of a run that starts outside the classified chunk (before it,
  // when a scanner is reused, or after it) or leaves it.
  template <std::uint64_t Chunk::*Stops>
  const char* runBeyond(const char* cursor) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(cursor);
    std::uint64_t stops = 0;
    if (address - base_ >= kChunk) {
      classify(address & ~(kChunk - 1));
      stops = (chunk_.*Stops) >> (address - base_);
    }
    if (stops != 0) return cursor + std::countr_zero(stops);
    // Past the end of this chunk: the text goes on, since its NUL stops
    // every run.
    do {
      classify(base_ + kChunk);
      stops = chunk_.*Stops;
    } while (stops == 0);
    return cursor + (base_ - address) + std::countr_zero(stops);
  }

  // The classes of 16 bytes, each mask in the low 16 bits: set for the
  // whitespace, the string stops and the digits.
  struct Block {
    std::uint64_t white;
    std::uint64_t stringStops;
    std::uint64_t digits;
  };

  static std::uint64_t bits(__m128i bytes) noexcept {
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
  }

  static Block classifyBlock(__m128i block) noexcept {
    // '\t' | 4 and '\r' | 4 are both '\r', and no other byte gives it.
    const __m128i tabOrReturn =
        _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(4)), _mm_set1_epi8('\r'));
    const __m128i white = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')),
                                                    _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))),
                                       tabOrReturn);
    const __m128i stringEnd = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                                        _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                                           _mm_cmpeq_epi8(block, _mm_setzero_si128()));
    // Moves '0'..'9' to the ten smallest signed bytes, so that one signed
    // comparison finds them.
    const __m128i shifted = _mm_add_epi8(block, _mm_set1_epi8(static_cast<char>(0x80 - '0')));
    const __m128i digit = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + 10)));
    return {bits(white), bits(stringEnd), bits(digit)};
  }

  // Reads the chunk at `base`. An aligned chunk never crosses a page, so the
  // bytes of the NUL's chunk after the NUL are readable; no answer depends on
  // them. Neither sanitizer is told of these loads: to them, the bytes past
  // the NUL belong to no one. (The GNU attribute syntax is the one that both
  // GCC and clang honour; clang ignores [[gnu::no_sanitize]].)
  __attribute__((no_sanitize("address", "thread"))) void classify(std::uintptr_t base) noexcept {
    const auto* blocks = reinterpret_cast<const __m128i*>(base);
    const Block b0 = classifyBlock(_mm_load_si128(blocks));
    const Block b1 = classifyBlock(_mm_load_si128(blocks + 1));
    const Block b2 = classifyBlock(_mm_load_si128(blocks + 2));
    const Block b3 = classifyBlock(_mm_load_si128(blocks + 3));
    const auto join = [](std::uint64_t Block::*mask, const Block& p0, const Block& p1,
                         const Block& p2, const Block& p3) {
      return p0.*mask | (p1.*mask << 16) | (p2.*mask << 32) | (p3.*mask << 48);
    };
    base_ = base;
    chunk_ = {~join(&Block::white, b0, b1, b2, b3), join(&Block::stringStops, b0, b1, b2, b3),
              ~join(&Block::digits, b0, b1, b2, b3)};
  }

  // No chunk yet: every address is far from this base.
  std::uintptr_t base_ = ~(kChunk - 1);
  Chunk chunk_{};
};

}  // namespace sse2
#endif

#if TSKELVAR_JSON_HAVE_SSE2 && !defined(TSKELVAR_JSON_PORTABLE_SCAN)
using Scanner = sse2::Scanner;
#else
using Scanner = portable::Scanner;
#endif

}  // namespace platform::detail::scan
