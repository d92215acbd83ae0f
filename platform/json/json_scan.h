// Runs of bytes the reader crosses without looking at each one: whitespace,
// the plain bytes of a string and digits. Each scanner answers the cursor at
// the first byte that ends its run; the NUL that ends the text ends every run,
// so no scanner goes past it.
//
// One chunk scanner, written over the byte blocks of platform/simd: a text
// is classified 64 bytes at a time, in blocks of the widest width the
// processor has (simd::withWidest, asked once per text by withScanner, which
// runs the whole text through one instantiation of the grammar for that
// block: a classifier chosen through a pointer for each chunk measured 17%
// slower). Only the classification is compiled for the block's instruction
// set (a function attribute), so the library runs on every processor of its
// architecture. The byte-at-a-time scanner is kept as the tests' reference.
//
// The chunk scanners read no byte outside the text and its terminating NUL,
// both of which a scanner is given. They classify the text in aligned
// 64-byte chunks, loaded in place where the whole chunk lies in the text;
// the first and last chunks, which reach past it, are copied into a chunk of
// the scanner's own, NUL-filled around the text's bytes (so a text costs at
// most two copies of under 64 bytes).
//
// What its shape rests on (measured with the side-by-side benchmark): the
// reader is bound by its instructions and by the guesses it gets wrong, not
// by the bytes. So a chunk is classified once, out of line (classifying at
// every call site, or through a pointer chosen at run time, costs more than
// it saves); the common run end is found with one subtraction, shift and bit
// scan; empty and one-space whitespace runs are told by a byte test before
// any mask; and digits are classified with the rest of the chunk, since a
// number mostly lies in the chunk its whitespace ended in (a classification
// of digits of their own, or sixteen bytes read at each number, waited longer
// for the number's end).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include <type_traits>

#include "platform/json/json_whitespace.h"
#include "platform/simd/byte_blocks.h"

namespace platform::detail::scan {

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
    while (isJsonWhitespace(*cursor)) ++cursor;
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

// Classifies the text an aligned 64-byte chunk at a time, a Block (of
// platform/simd) per instruction, and keeps the last chunk's classes as bit
// masks: within a chunk, finding the end of a whitespace, string or digit run
// is a shift and a bit scan, and the first byte of a run needs no test of its
// own (a run of none is a stop at the cursor). Each chunk is classified once,
// when a run first reaches it.
// A scanner serves one text, which must not change while it is used. Its
// runs are inlined by request: with the grammar compiled once per scanner,
// the compiler would otherwise call some of them, which measured slower.
template <class Block>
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
    return firstStop<kDigits>(cursor);
  }

 private:
  static constexpr std::uintptr_t kChunk = 64;

  // Which mask of the chunk a run ends in.
  static constexpr int kWhitespace = 0;
  static constexpr int kString = 1;
  static constexpr int kDigits = 2;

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

  static std::uintptr_t address(const char* at) noexcept {
    return reinterpret_cast<std::uintptr_t>(at);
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

  // Classifies `bytes`, the chunk at `base`: compiled for the block's
  // instruction set, below, with every block operation inlined.
  void classifyBytes(std::uintptr_t base, const char* bytes) noexcept;

  // The same, for any Block: the caller gives the instruction set.
  [[gnu::always_inline]] void classifyWith(std::uintptr_t base, const char* bytes) noexcept {
    std::uint64_t whitespace = 0;
    std::uint64_t stringEnds = 0;
    std::uint64_t digits = 0;
    // Unrolled, so that each block's masks go to fixed places.
#pragma GCC unroll 8
    for (unsigned at = 0; at < kChunk; at += Block::kBytes) {
      const Block b = Block::load(bytes + at);
      whitespace |= simd::oneOf<' ', '\t', '\n', '\r'>(b).mask() << at;
      stringEnds |= simd::oneOf<'"', '\\', 0>(b).mask() << at;
      digits |= b.in('0', '9').mask() << at;
    }
    base_ = base;
    stops_[kWhitespace] = ~whitespace;
    stops_[kString] = stringEnds;
    stops_[kDigits] = ~digits;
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
  std::uint64_t stops_[3] = {};
  // The first or last chunk of the text, copied.
  char part_[kChunk] = {};
};

template <>
[[gnu::flatten]] inline void ChunkScanner<simd::Word>::classifyBytes(std::uintptr_t base,
                                                                     const char* bytes) noexcept {
  classifyWith(base, bytes);
}

#if TSKELVAR_BLOCKS_X86
template <>
[[TSKELVAR_BLOCKS_SSE2, gnu::flatten]] inline void ChunkScanner<simd::Sse2>::classifyBytes(
    std::uintptr_t base, const char* bytes) noexcept {
  classifyWith(base, bytes);
}

template <>
[[TSKELVAR_BLOCKS_AVX2, gnu::flatten]] inline void ChunkScanner<simd::Avx2>::classifyBytes(
    std::uintptr_t base, const char* bytes) noexcept {
  classifyWith(base, bytes);
}

template <>
[[TSKELVAR_BLOCKS_AVX512, gnu::flatten]] inline void ChunkScanner<simd::Avx512>::classifyBytes(
    std::uintptr_t base, const char* bytes) noexcept {
  classifyWith(base, bytes);
}
#endif

// Calls read(std::type_identity<S>{}) with the chunk scanner S of the widest
// block this processor has: chosen once for a whole text, since the grammar
// is compiled for each.
template <class Read>
decltype(auto) withScanner(Read read) {
  return simd::withWidest([&](auto block) {
    return read(std::type_identity<ChunkScanner<typename decltype(block)::type>>{});
  });
}

}  // namespace platform::detail::scan
