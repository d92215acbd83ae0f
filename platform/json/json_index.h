// The structural index the grammar walks: every byte where the grammar stops
// between runs, found a 64-byte chunk at a time by the blocks of
// platform/simd, so that the grammar steps from one to the next instead of
// crossing whitespace and string bytes itself.
//
// An index entry is, outside strings, each of , : [ ] { } and the first
// byte of every run of other non-whitespace bytes (a number, a word, or a
// byte that begins no value); every double quote that opens or closes a
// string; every backslash that begins an escape inside a string; every NUL.
// Strings are told as a sequence of quotes, each escaped when an odd run of
// backslashes stands before it, which is how the grammar reads them, so
// index and grammar agree on every string they both read: a "\u" escape that
// a quote cuts short closes its string at that quote in both. Where they
// could part (a backslash outside strings, text after the first value) the
// grammar has already stopped at the byte where they part. Numbers and words
// are read byte by byte from their first byte; what follows a word that is
// no stop is seen by the grammar as the byte it is, which fails it.
//
// The index lives in a fixed window of the scanner (on the stack when the
// scanner is), refilled as the grammar goes, so reading allocates nothing.
// It offers the runs of a ChunkScanner, answered from the entries:
// skipWhitespace answers the first non-whitespace byte, which is an entry
// (or the cursor itself, after a word), and skipStringRun the next entry
// inside a string. These answers hold for the cursors the grammar asks with,
// in text order, not for any cursor: the chunk scanners are the ones for that.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/json/json_scan.h"
#include "platform/json/json_whitespace.h"
#include "platform/simd/byte_blocks.h"

namespace platform::detail::scan {

// The classes of a chunk's bytes that the index is made of, a bit per byte.
struct ChunkClasses {
  std::uint64_t other;       // whitespace, structural bytes and quotes
  std::uint64_t structural;  // , : [ ] { }
  std::uint64_t quote;
  std::uint64_t backslash;
};

template <class Block>
[[gnu::always_inline]] inline ChunkClasses classesOf(const char* bytes) noexcept {
  ChunkClasses classes{};
#pragma GCC unroll 8
  for (unsigned at = 0; at < 64; at += Block::kBytes) {
    const Block b = Block::load(bytes + at);
    // Two lookups: '[' and '{', ']' and '}' share their low four bits.
    const auto structural = simd::oneOf<',', ':', '[', ']'>(b) | simd::oneOf<'{', '}'>(b);
    const auto quote = b.eq('"');
    classes.other |= (simd::oneOf<' ', '\t', '\n', '\r'>(b) | structural | quote).mask() << at;
    classes.structural |= structural.mask() << at;
    classes.quote |= quote.mask() << at;
    classes.backslash |= b.eq('\\').mask() << at;
  }
  return classes;
}

// Each bit the xor of itself and every bit below it: set inside the spans
// that quotes open. A carry-less multiplication by all ones where the
// block's processors have one. Inlined by the refill's flatten.
template <class Block>
inline std::uint64_t prefixXor(std::uint64_t bits) noexcept {
  bits ^= bits << 1;
  bits ^= bits << 2;
  bits ^= bits << 4;
  bits ^= bits << 8;
  bits ^= bits << 16;
  bits ^= bits << 32;
  return bits;
}

#if TSKELVAR_BLOCKS_X86 && (defined(__x86_64__) || defined(_M_X64))
[[gnu::target("pclmul")]] inline std::uint64_t carrylessPrefixXor(
    std::uint64_t bits) noexcept {
  const __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(bits)),
                                               _mm_set1_epi8(-1), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

template <>
[[gnu::target("pclmul")]] inline std::uint64_t prefixXor<simd::Avx2>(
    std::uint64_t bits) noexcept {
  return carrylessPrefixXor(bits);
}

template <>
[[gnu::target("pclmul")]] inline std::uint64_t prefixXor<simd::Avx512>(
    std::uint64_t bits) noexcept {
  return carrylessPrefixXor(bits);
}
#endif

template <class Block>
class IndexScanner {
 public:
  // For the text from `text` to its NUL at `end`.
  IndexScanner(const char* text, const char* end) noexcept
      : chunks_(text, firstNul(text, end)), next_(chunks_.firstChunk()), nul_(chunks_.nul()) {}

  // The first non-whitespace byte from `cursor`, which the grammar asks
  // for only where that is the next entry, or what resume() left.
  [[gnu::always_inline]] const char* skipWhitespace(const char* /*cursor*/) noexcept {
    return take();
  }

  // Inside a string: the next quote, escape or NUL.
  [[gnu::always_inline]] const char* skipStringRun(const char* /*cursor*/) noexcept {
    return take();
  }

  // The grammar read bytes up to `cursor` on its own (a word, a value of no
  // bytes, a "\u" escape cut short): the next stop is the first
  // non-whitespace byte from `cursor`, an entry unless it is a byte after a
  // word that is neither whitespace nor an entry.
  [[gnu::noinline]] void resume(const char* cursor) noexcept {
    if (at_ > 0 && at(at_ - 1) >= cursor) {
      --at_;
      return;
    }
    const char* entry = current();
    while (entry < cursor) {
      ++at_;
      entry = current();
    }
    if (entry != cursor && !isWhitespace(*cursor)) {
      pending_ = cursor;
      heldCount_ = count_;
      count_ = at_;
    }
  }

  [[gnu::always_inline]] static const char* skipDigits(const char* cursor) noexcept {
    while (isDigit(*cursor)) ++cursor;
    return cursor;
  }

 private:
  static constexpr std::uintptr_t kChunk = 64;
  // A refill stops once this many entries are held; a chunk adds at most
  // 64, and the writes run up to 8 ahead of the count.
  static constexpr std::size_t kFill = 448;
  static constexpr std::size_t kCapacity = kFill + 64 + 8;

  // The first NUL of the text: the grammar stops there.
  static const char* firstNul(const char* text, const char* end) noexcept {
    return static_cast<const char*>(std::memchr(text, 0, static_cast<std::size_t>(end - text) + 1));
  }

  static bool isWhitespace(char byte) noexcept {
    constexpr std::uint64_t kBits = (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\t') |
                                    (std::uint64_t{1} << '\n') | (std::uint64_t{1} << '\r');
    const auto value = static_cast<unsigned char>(byte);
    return value <= ' ' && ((kBits >> value) & 1) != 0;
  }

  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const char* at(std::size_t i) const noexcept { return reinterpret_cast<const char*>(base_ + entries_[i]); }

  [[gnu::always_inline]] const char* current() noexcept {
    if (at_ == count_) refill();
    return at(at_);
  }

  // The next stop: the next entry, or the byte resume() left.
  [[gnu::always_inline]] const char* take() noexcept {
    if (at_ == count_) [[unlikely]] return takeBeyond();
    return at(at_++);
  }

  [[gnu::noinline]] const char* takeBeyond() noexcept {
    if (pending_ != nullptr) {
      const char* stop = pending_;
      pending_ = nullptr;
      count_ = heldCount_;
      return stop;
    }
    refill();
    return at(at_++);
  }

  // Indexes the chunks from next_ on, until the window holds kFill entries
  // or the text ends; compiled for the block's instruction set, below.
  void refill() noexcept;

  [[gnu::always_inline]] void refillWith() noexcept {
    std::uint32_t* out = entries_;
    at_ = 0;
    base_ = next_;
    // Past the end, the NUL is the only entry left.
    if (next_ > chunks_.nul()) {
      base_ = chunks_.nul();
      entries_[0] = 0;
      count_ = 1;
      return;
    }
    do {
      // No entry yet: the window starts here, so that offsets stay small.
      if (out == entries_) base_ = next_;
      const std::uint64_t entries = entriesOf(next_);
      flatten(entries, static_cast<std::uint32_t>(next_ - base_), out);
      next_ += kChunk;
    } while (static_cast<std::size_t>(out - entries_) <= kFill && next_ <= chunks_.nul() &&
             next_ - base_ < (std::uintptr_t{1} << 31));
    count_ = static_cast<std::size_t>(out - entries_);
  }

  // The entries of the chunk at `chunk`, carrying what a chunk passes to the
  // next: an escape at its end, an open string, a run at its end.
  [[gnu::always_inline]] std::uint64_t entriesOf(std::uintptr_t chunk) noexcept {
    ChunkClasses c = classesOf<Block>(chunks_.bytes(chunk));
    // Bytes outside the text (in a copied chunk) count as whitespace.
    const std::uint64_t live = chunks_.live(chunk);
    c.other |= ~live;
    // The backslashes that escape, and the bytes they escape: each odd
    // bit of a run of backslashes from an even start escapes, and the
    // other way round.
    constexpr std::uint64_t kOdd = 0xAAAAAAAAAAAAAAAAu;
    const std::uint64_t potential = c.backslash & ~escapedCarry_;
    const std::uint64_t code = (((potential << 1) | kOdd) - potential) ^ kOdd;
    const std::uint64_t escaped = code ^ (c.backslash | escapedCarry_);
    const std::uint64_t escape = code & c.backslash;
    escapedCarry_ = escape >> 63;
    const std::uint64_t quotes = c.quote & ~escaped;
    // Set from each opening quote up to its closing one, which is clear.
    const std::uint64_t inString = prefixXor<Block>(quotes) ^ inStringCarry_;
    inStringCarry_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(inString) >> 63);
    const std::uint64_t scalar = ~(c.other | inString);
    const std::uint64_t starts = scalar & ~((scalar << 1) | scalarCarry_);
    scalarCarry_ = scalar >> 63;
    // The text's NUL, its only one (the scanner ends the text at the first).
    const std::uint64_t nul = chunk == (nul_ & ~(kChunk - 1)) ? std::uint64_t{1} << (nul_ & 63) : 0;
    return (((c.structural & ~inString) | starts | quotes | (escape & inString)) & live) | nul;
  }

  // Appends the offsets of `entries`' bits, from `offset`, at `out`: eight
  // at a time, written whether or not there are as many, so that most
  // chunks take no branch on their count.
  [[gnu::always_inline]] static void flatten(std::uint64_t entries, std::uint32_t offset,
                                             std::uint32_t*& out) noexcept {
    const int count = std::popcount(entries);
    std::uint32_t* at = out;
    int written = 0;
    do {
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) {
        at[written + i] = offset + static_cast<std::uint32_t>(std::countr_zero(entries));
        entries &= entries - 1;
      }
      written += 8;
    } while (written < count);
    out = at + count;
  }

  ChunkBytes chunks_;
  // The next chunk to index, and the text's first NUL.
  std::uintptr_t next_;
  std::uintptr_t nul_;
  // The window: entries_[at_, count_) are offsets from base_.
  std::uintptr_t base_ = 0;
  std::size_t at_ = 0;
  std::size_t count_ = 0;
  // A stop that is no entry, left by resume(), and the count it holds back.
  const char* pending_ = nullptr;
  std::size_t heldCount_ = 0;
  std::uint64_t escapedCarry_ = 0;
  std::uint64_t inStringCarry_ = 0;
  std::uint64_t scalarCarry_ = 0;
  std::uint32_t entries_[kCapacity];
};

template <>
[[gnu::flatten, gnu::noinline]] inline void IndexScanner<simd::Word>::refill() noexcept {
  refillWith();
}

#if TSKELVAR_BLOCKS_X86
template <>
[[TSKELVAR_BLOCKS_SSE2, gnu::flatten, gnu::noinline]] inline void
IndexScanner<simd::Sse2>::refill() noexcept {
  refillWith();
}

template <>
[[gnu::target("avx2,bmi,bmi2,popcnt,pclmul"), gnu::flatten, gnu::noinline]] inline void
IndexScanner<simd::Avx2>::refill() noexcept {
  refillWith();
}

template <>
[[gnu::target("avx512f,avx512bw,bmi,bmi2,popcnt,pclmul"), gnu::flatten, gnu::noinline]] inline void
IndexScanner<simd::Avx512>::refill() noexcept {
  refillWith();
}
#endif

// As withScanner, for the index scanner.
template <class Read>
decltype(auto) withIndexScanner(Read read) {
  return simd::withWidest([&](auto block) {
    return read(std::type_identity<IndexScanner<typename decltype(block)::type>>{});
  });
}

}  // namespace platform::detail::scan
