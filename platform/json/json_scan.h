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
// The SSE2 scanner reads the text in aligned 64-byte chunks and, for digits,
// 16 bytes from the cursor: the bytes read may extend before the start and
// past the end of the text but never into another page, so they are always
// readable, and no answer depends on them. The sanitizers are told not to
// check these loads; docs/valgrind.supp tells Memcheck.
//
// What its shape rests on (measured with the side-by-side benchmark): the
// reader is bound by its instructions and by the guesses it gets wrong, not
// by the bytes. So a chunk is classified once, out of line (classifying at
// every call site, or through a pointer chosen at run time, costs more than
// it saves); the common run end is found with one subtraction, shift and bit
// scan; empty and one-space whitespace runs are told by a byte test before
// any mask; and digits, too few per chunk to repay a classification, are
// read at the cursor.
#pragma once

#include <algorithm>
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
// chunk, finding the end of a whitespace or string run is a shift and a bit
// scan, and the first byte of a run needs no test of its own (a run of none
// is a stop at the cursor). Each chunk is classified once, when a run first
// reaches it. Digits, in short runs far apart, are classified 16 at a time
// from the cursor instead, unless those 16 bytes would reach into the next
// page. A scanner serves one text, which must not change while it is used.
class Scanner {
 public:
  // The first bytes are tested alone: most runs are empty (a comma follows
  // its value at once) or one space (after a colon), and a guess on a test
  // does not wait for the cursor the way a bit scan does. Every whitespace
  // byte is at most ' '.
  const char* skipWhitespace(const char* cursor) noexcept {
    if (static_cast<unsigned char>(cursor[0]) > ' ') return cursor;
    if (cursor[0] == ' ' && static_cast<unsigned char>(cursor[1]) > ' ') return cursor + 1;
    return firstStop<kWhitespace>(cursor);
  }

  // To the first double quote, backslash or NUL.
  const char* skipStringRun(const char* cursor) noexcept { return firstStop<kString>(cursor); }

  const char* skipDigits(const char* cursor) noexcept {
    while ((reinterpret_cast<std::uintptr_t>(cursor) & (kPage - 1)) <= kPage - 16) {
      const auto ends = static_cast<std::uint32_t>(bits(digit(load16(cursor))) ^ 0xFFFF);
      if (ends != 0) return cursor + std::countr_zero(ends);
      cursor += 16;
    }
    return portable::Scanner().skipDigits(cursor);
  }

 private:
  static constexpr std::uintptr_t kChunk = 64;
  // The smallest page of x86_64.
  static constexpr std::uintptr_t kPage = 4096;

  // Which mask of the chunk a run ends in.
  static constexpr int kWhitespace = 0;
  static constexpr int kString = 1;

  // The common case, a run that ends in the chunk already classified, takes
  // a subtraction, a shift and a bit scan; the others go on in runBeyond.
  template <int kRun>
  [[gnu::always_inline]] const char* firstStop(const char* cursor) noexcept {
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(cursor) - base_;
    if (offset < kChunk) {
      const std::uint64_t stops = stops_[kRun] >> offset;
      if (stops != 0) return cursor + std::countr_zero(stops);
    }
    return runBeyond<kRun>(cursor);
  }

  // The end of a run that leaves the classified chunk, or starts outside it
  // (after it, or before it when a scanner is reused): the next chunk is
  // classified, or the cursor's, with no branch on which of the two.
  template <int kRun>
  const char* runBeyond(const char* cursor) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(cursor);
    const std::uintptr_t chunk =
        address - base_ < kChunk ? base_ + kChunk : address & ~(kChunk - 1);
    std::uintptr_t from = std::max(address, chunk);
    classify(chunk);
    std::uint64_t stops = stops_[kRun] >> (from - chunk);
    // Past the end of this chunk as well: the text goes on, since its NUL
    // stops every run.
    while (stops == 0) {
      classify(base_ + kChunk);
      stops = stops_[kRun];
      from = base_;
    }
    return cursor + (from - address) + std::countr_zero(stops);
  }

  static std::uint64_t bits(__m128i bytes) noexcept {
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
  }

  // The bits of four blocks of 16 bytes as one mask of 64.
  static std::uint64_t join(std::uint64_t b0, std::uint64_t b1, std::uint64_t b2,
                            std::uint64_t b3) noexcept {
    return b0 | (b1 << 16) | (b2 << 32) | (b3 << 48);
  }

  // Set for whitespace.
  static __m128i whitespace(__m128i block) noexcept {
    // '\t' | 4 and '\r' | 4 are both '\r', and no other byte gives it.
    const __m128i tabOrReturn =
        _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(4)), _mm_set1_epi8('\r'));
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')),
                                     _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))),
                        tabOrReturn);
  }

  // Set for a double quote, a backslash or NUL.
  static __m128i stringEnd(__m128i block) noexcept {
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                     _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                        _mm_cmpeq_epi8(block, _mm_setzero_si128()));
  }

  // Set for '0'..'9'.
  static __m128i digit(__m128i block) noexcept {
    // Moves '0'..'9' to the ten smallest signed bytes, so that one signed
    // comparison finds them.
    const __m128i shifted = _mm_add_epi8(block, _mm_set1_epi8(static_cast<char>(0x80 - '0')));
    return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + 10)));
  }

  // The loads may read past the NUL, but only within its page, so those
  // bytes are always readable; no answer depends on them. Neither sanitizer
  // is told of these loads: to them, the bytes past the NUL belong to no one.
  // (The GNU attribute syntax is the one that both GCC and clang honour;
  // clang ignores [[gnu::no_sanitize]].)
  __attribute__((no_sanitize("address", "thread"))) static __m128i load16(const char* at) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }

  // Reads the chunk at `base`; an aligned chunk never crosses a page.
  __attribute__((no_sanitize("address", "thread"))) void classify(std::uintptr_t base) noexcept {
    // The chunk is found by masking the cursor's address; carrying it as a
    // pointer instead measured slower. NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto* blocks = reinterpret_cast<const __m128i*>(base);
    const __m128i b0 = _mm_load_si128(blocks);
    const __m128i b1 = _mm_load_si128(blocks + 1);
    const __m128i b2 = _mm_load_si128(blocks + 2);
    const __m128i b3 = _mm_load_si128(blocks + 3);
    base_ = base;
    stops_[kWhitespace] = ~join(bits(whitespace(b0)), bits(whitespace(b1)), bits(whitespace(b2)),
                                bits(whitespace(b3)));
    stops_[kString] =
        join(bits(stringEnd(b0)), bits(stringEnd(b1)), bits(stringEnd(b2)), bits(stringEnd(b3)));
  }

  // No chunk yet: every address is far from this base.
  std::uintptr_t base_ = ~(kChunk - 1);
  // One bit per byte of the chunk, set where a run of that kind ends.
  std::uint64_t stops_[2] = {};
};

}  // namespace sse2
#endif

#if TSKELVAR_JSON_HAVE_SSE2 && !defined(TSKELVAR_JSON_PORTABLE_SCAN)
using Scanner = sse2::Scanner;
#else
using Scanner = portable::Scanner;
#endif

}  // namespace platform::detail::scan
