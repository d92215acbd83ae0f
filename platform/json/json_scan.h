// Runs of bytes the reader crosses without looking at each one: whitespace,
// the plain bytes of a string and digits. Each scanner answers the cursor at
// the first byte that ends its run; the NUL that ends the text ends every run,
// so no scanner goes past it.
//
// Three scanners with the same answers. On x86_64 (where SSE2 is always
// present) a text is classified 64 bytes at a time, by SSE2 or, where the
// processor has it and the system is not Windows, by AVX2; elsewhere (i686 included) and when
// TSKELVAR_JSON_PORTABLE_SCAN is defined, one byte at a time. The choice of
// SSE2 or AVX2 is made once per text, at the reader's entry, which reads the
// whole text through one instantiation of the grammar for that scanner
// (avx2::supported() asks the processor once per process): a classifier
// chosen through a pointer for each chunk measured 17% slower. Only the
// AVX2 classification is compiled for AVX2 (a function attribute, not a
// compiler flag), so the library runs on every x86_64 processor.
// TSKELVAR_JSON_NO_AVX2_SCAN keeps the reader on SSE2, so that the tests can
// run the grammar on both. Every scanner is compiled where it can be, so
// that the tests compare them.
//
// The chunk scanners read no byte outside the text and its terminating NUL,
// both of which a scanner is given. They classify the text in aligned
// 64-byte chunks, loaded in place where the whole chunk lies in the text;
// the first and last chunks, which reach past it, are copied into a chunk of
// the scanner's own, NUL-filled around the text's bytes (so a text costs at
// most two copies of under 64 bytes). Digits are classified 16 bytes from
// the cursor while those bytes reach no further than the NUL, and one at a
// time in the text's last 15 bytes.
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
#include <cstring>

#include "platform/json/json_whitespace.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define TSKELVAR_JSON_HAVE_SSE2 1
#else
#define TSKELVAR_JSON_HAVE_SSE2 0
#endif

// AVX2 code is compiled through GCC's and clang's target attribute. Not on
// Windows: there GCC keeps the stack aligned to 16 bytes only, and any
// 32-byte register it spilled with an aligned store would fault in the
// host's process.
#if TSKELVAR_JSON_HAVE_SSE2 && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>
#define TSKELVAR_JSON_HAVE_AVX2 1
#else
#define TSKELVAR_JSON_HAVE_AVX2 0
#endif

namespace platform::detail::scan {

constexpr bool isWhitespace(char byte) noexcept { return isJsonWhitespace(byte); }

constexpr bool isDigit(char byte) noexcept { return byte >= '0' && byte <= '9'; }

constexpr bool endsStringRun(char byte) noexcept {
  return byte == '"' || byte == '\\' || byte == '\0';
}

namespace portable {

// Reads each run byte by byte.
class Scanner {
 public:
  // For the text from `text` to its NUL at `end`; neither is needed here.
  Scanner(const char* /*text*/, const char* /*end*/) noexcept {}

  static const char* skipWhitespace(const char* cursor) noexcept {
    while (isWhitespace(*cursor)) ++cursor;
    return cursor;
  }

  // To the first double quote, backslash or NUL.
  static const char* skipStringRun(const char* cursor) noexcept {
    while (!endsStringRun(*cursor)) ++cursor;
    return cursor;
  }

  static const char* skipDigits(const char* cursor) noexcept {
    while (isDigit(*cursor)) ++cursor;
    return cursor;
  }
};

}  // namespace portable

#if TSKELVAR_JSON_HAVE_SSE2

// The instructions that classify a chunk.
enum class Classifier { kSse2, kAvx2 };

// Classifies the text an aligned 64-byte chunk at a time, 16 or 32 bytes per
// instruction, and keeps the last chunk's classes as bit masks: within a
// chunk, finding the end of a whitespace or string run is a shift and a bit
// scan, and the first byte of a run needs no test of its own (a run of none
// is a stop at the cursor). Each chunk is classified once, when a run first
// reaches it. Digits, in short runs far apart, are classified 16 at a time
// from the cursor instead, unless those 16 bytes would reach past the NUL.
// A scanner serves one text, which must not change while it is used. Its
// runs are inlined by request: with the grammar compiled once per scanner,
// the compiler would otherwise call some of them, which measured slower.
template <Classifier kClassifier>
class ChunkScanner {
 public:
  // For the text from `text` to its NUL at `end`.
  ChunkScanner(const char* text, const char* end) noexcept
      : text_(address(text)),
        nul_(address(end)),
        whole_((text_ + kChunk - 1) & ~(kChunk - 1)),
        wholeSpan_(std::max(((nul_ + 1) & ~(kChunk - 1)), whole_) - whole_) {}

  // The first bytes are tested alone: most runs are empty (a comma follows
  // its value at once) or one space (after a colon), and a guess on a test
  // does not wait for the cursor the way a bit scan does. Every whitespace
  // byte is at most ' '.
  [[gnu::always_inline]] const char* skipWhitespace(const char* cursor) noexcept {
    if (static_cast<unsigned char>(cursor[0]) > ' ') return cursor;
    if (cursor[0] == ' ' && static_cast<unsigned char>(cursor[1]) > ' ') return cursor + 1;
    return firstStop<kWhitespace>(cursor);
  }

  // To the first double quote, backslash or NUL.
  [[gnu::always_inline]] const char* skipStringRun(const char* cursor) noexcept {
    return firstStop<kString>(cursor);
  }

  [[gnu::always_inline]] const char* skipDigits(const char* cursor) noexcept {
    while (nul_ - address(cursor) >= 15) {
      const auto ends = static_cast<std::uint32_t>(bits(digit(load16(cursor))) ^ 0xFFFF);
      if (ends != 0) return cursor + std::countr_zero(ends);
      cursor += 16;
    }
    return portable::Scanner::skipDigits(cursor);
  }

 private:
  static constexpr std::uintptr_t kChunk = 64;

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
  [[gnu::always_inline]] const char* runBeyond(const char* cursor) noexcept {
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

  static std::uintptr_t address(const char* at) noexcept {
    return reinterpret_cast<std::uintptr_t>(at);
  }

  static __m128i load16(const char* at) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }

  // The bytes of the chunk at `base`: the text's own where the chunk lies in
  // it, else the scanner's copy of the text's part of the chunk, at the same
  // offsets and NUL around it. Those NULs are never taken for the text's:
  // the cursor never stands before the text, and the text's own NUL stops
  // every run before the bytes after it.
  const char* chunkBytes(std::uintptr_t base) noexcept {
    // The chunk is found by masking the cursor's address; carrying it as a
    // pointer instead measured slower. NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (base - whole_ < wholeSpan_) return reinterpret_cast<const char*>(base);
    return copyPart(base);
  }

  // Kept out of line: at most two chunks of a text come here.
  [[gnu::noinline]] const char* copyPart(std::uintptr_t base) noexcept {
    std::memset(part_, 0, sizeof part_);
    const std::uintptr_t from = std::max(base, text_);
    const std::uintptr_t to = std::min(base + kChunk, nul_);
    if (from < to) {
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      std::memcpy(part_ + (from - base), reinterpret_cast<const char*>(from), to - from);
    }
    return part_;
  }

  // Classifies the chunk at `base`. Its bytes are found here, in the
  // reader's own frame: a call to copyPart inside the classifier, too,
  // would give that leaf a stack frame, which measured 16 instructions a
  // chunk.
  [[gnu::always_inline]] void classify(std::uintptr_t base) noexcept {
    classifyBytes(base, chunkBytes(base));
  }

  // Classifies `bytes`, the chunk at `base`. The AVX2 form, below, is
  // compiled for AVX2 alone.
  void classifyBytes(std::uintptr_t base, const char* bytes) noexcept;

  // The SSE2 form.
  void classifySse2(std::uintptr_t base, const char* bytes) noexcept {
    const __m128i b0 = load16(bytes);
    const __m128i b1 = load16(bytes + 16);
    const __m128i b2 = load16(bytes + 32);
    const __m128i b3 = load16(bytes + 48);
    base_ = base;
    stops_[kWhitespace] = ~join(bits(whitespace(b0)), bits(whitespace(b1)), bits(whitespace(b2)),
                                bits(whitespace(b3)));
    stops_[kString] =
        join(bits(stringEnd(b0)), bits(stringEnd(b1)), bits(stringEnd(b2)), bits(stringEnd(b3)));
  }

  // The text's first byte and its NUL.
  std::uintptr_t text_;
  std::uintptr_t nul_;
  // The chunks that lie in the text whole: `wholeSpan_` bytes from `whole_`.
  std::uintptr_t whole_;
  std::uintptr_t wholeSpan_;
  // No chunk yet: every address is far from this base.
  std::uintptr_t base_ = ~(kChunk - 1);
  // One bit per byte of the chunk, set where a run of that kind ends.
  std::uint64_t stops_[2] = {};
  // The first or last chunk of the text, copied.
  char part_[kChunk] = {};
};

template <>
inline void ChunkScanner<Classifier::kSse2>::classifyBytes(std::uintptr_t base,
                                                           const char* bytes) noexcept {
  classifySse2(base, bytes);
}

namespace sse2 {
using Scanner = ChunkScanner<Classifier::kSse2>;
}  // namespace sse2

#if TSKELVAR_JSON_HAVE_AVX2
namespace avx2 {

// The SSE2 scanner's tests, 32 bytes at a time.
#define TSKELVAR_JSON_AVX2 gnu::target("avx2"), gnu::always_inline

[[TSKELVAR_JSON_AVX2]] inline __m256i whitespace(__m256i block) noexcept {
  const __m256i tabOrReturn =
      _mm256_cmpeq_epi8(_mm256_or_si256(block, _mm256_set1_epi8(4)), _mm256_set1_epi8('\r'));
  return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8(' ')),
                                         _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\n'))),
                         tabOrReturn);
}

[[TSKELVAR_JSON_AVX2]] inline __m256i stringEnd(__m256i block) noexcept {
  return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('"')),
                                         _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\\'))),
                         _mm256_cmpeq_epi8(block, _mm256_setzero_si256()));
}

[[TSKELVAR_JSON_AVX2]] inline std::uint64_t bits(__m256i bytes) noexcept {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

#undef TSKELVAR_JSON_AVX2
}  // namespace avx2

template <>
[[gnu::target("avx2")]] inline void ChunkScanner<Classifier::kAvx2>::classifyBytes(
    std::uintptr_t base, const char* bytes) noexcept {
  const auto* blocks = reinterpret_cast<const __m256i*>(bytes);
  const __m256i low = _mm256_loadu_si256(blocks);
  const __m256i high = _mm256_loadu_si256(blocks + 1);
  base_ = base;
  stops_[kWhitespace] =
      ~(avx2::bits(avx2::whitespace(low)) | (avx2::bits(avx2::whitespace(high)) << 32));
  stops_[kString] = avx2::bits(avx2::stringEnd(low)) | (avx2::bits(avx2::stringEnd(high)) << 32);
}

namespace avx2 {
using Scanner = ChunkScanner<Classifier::kAvx2>;

// Whether this processor runs AVX2 code (and its system keeps the AVX
// registers), asked once.
inline bool supported() noexcept {
  static const bool answer = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return answer;
}
}  // namespace avx2
#endif  // TSKELVAR_JSON_HAVE_AVX2
#endif  // TSKELVAR_JSON_HAVE_SSE2

// The reader's scanners: Scanner always, AVX2 in its place where the
// processor runs it and kMayUseAvx2.
#if TSKELVAR_JSON_HAVE_SSE2 && !defined(TSKELVAR_JSON_PORTABLE_SCAN)
using Scanner = sse2::Scanner;
#else
using Scanner = portable::Scanner;
#endif
#if TSKELVAR_JSON_HAVE_AVX2 && !defined(TSKELVAR_JSON_PORTABLE_SCAN) && \
    !defined(TSKELVAR_JSON_NO_AVX2_SCAN)
constexpr bool kMayUseAvx2 = true;
#else
constexpr bool kMayUseAvx2 = false;
#endif

}  // namespace platform::detail::scan
