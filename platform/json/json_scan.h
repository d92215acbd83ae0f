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
// chunk, finding the end of a run is a shift and a bit scan, so the reader's
// steps do not wait on one another's loads. A scanner serves one text, which
// must not change while it is used.
class Scanner {
 public:
  const char* skipWhitespace(const char* cursor) noexcept {
    if (!isWhitespace(*cursor)) return cursor;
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

  template <std::uint64_t Chunk::*Stops>
  const char* firstStop(const char* cursor) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(cursor);
    std::uintptr_t offset = address - base_;
    if (offset >= kChunk) {
      classify(address & ~(kChunk - 1));
      offset = address - base_;
    }
    std::uint64_t stops = (chunk_.*Stops) >> offset;
    while (stops == 0) {
      // Past the end of this chunk: the text goes on, since its NUL stops
      // every run.
      classify(base_ + kChunk);
      offset = 0;
      stops = chunk_.*Stops;
    }
    return cursor + (base_ + offset - address) + static_cast<unsigned>(__builtin_ctzll(stops));
  }

  static std::uint64_t bits(__m128i bytes, int part) noexcept {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(bytes)))
           << (16 * part);
  }

  // Reads the chunk at `base`. An aligned chunk never crosses a page, so the
  // bytes of the NUL's chunk after the NUL are readable; no answer depends on
  // them. Neither sanitizer is told of these loads: to them, the bytes past
  // the NUL belong to no one. (The GNU attribute syntax is the one that both
  // GCC and clang honour; clang ignores [[gnu::no_sanitize]].)
  __attribute__((no_sanitize("address", "thread"))) void classify(std::uintptr_t base) noexcept {
    base_ = base;
    Chunk chunk{~std::uint64_t{0}, 0, ~std::uint64_t{0}};
    for (int part = 0; part < 4; ++part) {
      const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(base) + part);
      const __m128i white = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')),
                                                      _mm_cmpeq_epi8(block, _mm_set1_epi8('\t'))),
                                         _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')),
                                                      _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))));
      const __m128i stringEnd =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                    _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                       _mm_cmpeq_epi8(block, _mm_setzero_si128()));
      // Moves '0'..'9' to the ten smallest signed bytes, so that one signed
      // comparison finds them.
      const __m128i shifted = _mm_add_epi8(block, _mm_set1_epi8(static_cast<char>(0x80 - '0')));
      const __m128i digit = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + 10)));
      chunk.whiteStops ^= bits(white, part);
      chunk.stringStops |= bits(stringEnd, part);
      chunk.digitStops ^= bits(digit, part);
    }
    chunk_ = chunk;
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
