// Blocks of bytes compared at once: the one layer under the reader's
// scanners, the writer's escape check and the text codec's ASCII and NUL
// checks. Each block type gives only what those need: load, eq(byte),
// lt(byte) (unsigned), in(low, high), and for their answers |, & and mask(),
// a bit per byte in memory order; Avx2 and Avx512 also look bytes up by
// their low four bits (byLowBits), which oneOf() uses to tell a small set of
// bytes with one lookup. Code over blocks is written once, as a template on
// the block type.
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
// block. Code that cannot afford a choice per call (the writer, per string)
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

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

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
// gnu::flatten. On i686 the stack is realigned where a function spills
// 16-byte registers, as its callers keep it 4-byte aligned (the libraries are
// built with -mstackrealign there).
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

// 8 bytes; a marked lane holds 0x80, others 0.
class Word {
 public:
  static constexpr int kBytes = 8;

  [[gnu::always_inline]] static Word load(const void* at) noexcept {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
    return Word(value);
  }
  [[nodiscard]] Word eq(unsigned char byte) const noexcept {
    const std::uint64_t x = value_ ^ (kOnes * byte);
    return Word(~(((x & kLows) + kLows) | x) & kTops);
  }
  // Bytes below `byte`, which is at most 0x80.
  [[nodiscard]] Word lt(unsigned char byte) const noexcept {
    return Word(~(((value_ & kLows) + kOnes * (0x80u - byte)) | value_) & kTops);
  }
  // Bytes from `low` to `high`, which is below 0x80.
  [[nodiscard]] Word in(unsigned char low, unsigned char high) const noexcept {
    return Word(lt(high + 1).value_ & ~lt(low).value_);
  }
  Word operator|(Word other) const noexcept { return Word(value_ | other.value_); }
  Word operator&(Word other) const noexcept { return Word(value_ & other.value_); }
  [[nodiscard]] std::uint64_t mask() const noexcept {
    return ((value_ >> 7) * 0x0102040810204080u) >> 56;
  }

 private:
  static constexpr std::uint64_t kOnes = 0x0101010101010101u;
  static constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7Fu;
  static constexpr std::uint64_t kTops = 0x8080808080808080u;
  explicit Word(std::uint64_t value) noexcept : value_(value) {}
  std::uint64_t value_;
};

#if TSKELVAR_BLOCKS_X86

// 16 bytes; a marked lane holds 0xFF.
class Sse2 {
 public:
  static constexpr int kBytes = 16;

  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] static Sse2 load(const void* at) noexcept {
    return Sse2(_mm_loadu_si128(static_cast<const __m128i*>(at)));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2 eq(unsigned char byte) const noexcept {
    return Sse2(_mm_cmpeq_epi8(value_, _mm_set1_epi8(static_cast<char>(byte))));
  }
  // Unsigned: a byte is below `byte` when raising it to byte - 1 leaves that.
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2 lt(unsigned char byte) const noexcept {
    const __m128i floor = _mm_set1_epi8(static_cast<char>(byte - 1));
    return Sse2(_mm_cmpeq_epi8(_mm_max_epu8(value_, floor), floor));
  }
  // Signed: moving `low` to the smallest byte puts the range below one bound.
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2 in(unsigned char low, unsigned char high) const noexcept {
    const __m128i moved = _mm_add_epi8(value_, _mm_set1_epi8(static_cast<char>(0x80 - low)));
    return Sse2(_mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(0x81 + high - low))));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2 operator|(Sse2 other) const noexcept {
    return Sse2(_mm_or_si128(value_, other.value_));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2 operator&(Sse2 other) const noexcept {
    return Sse2(_mm_and_si128(value_, other.value_));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] std::uint64_t mask() const noexcept {
    return static_cast<unsigned>(_mm_movemask_epi8(value_));
  }

 private:
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] explicit Sse2(__m128i value) noexcept : value_(value) {}
  __m128i value_;
};

// 32 bytes; a marked lane holds 0xFF.
class Avx2 {
 public:
  static constexpr int kBytes = 32;

  [[TSKELVAR_BLOCKS_AVX2]] static Avx2 load(const void* at) noexcept {
    return Avx2(_mm256_loadu_si256(static_cast<const __m256i*>(at)));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2 eq(unsigned char byte) const noexcept {
    return Avx2(_mm256_cmpeq_epi8(value_, _mm256_set1_epi8(static_cast<char>(byte))));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2 lt(unsigned char byte) const noexcept {
    const __m256i floor = _mm256_set1_epi8(static_cast<char>(byte - 1));
    return Avx2(_mm256_cmpeq_epi8(_mm256_max_epu8(value_, floor), floor));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2 in(unsigned char low, unsigned char high) const noexcept {
    const __m256i moved = _mm256_add_epi8(value_, _mm256_set1_epi8(static_cast<char>(0x80 - low)));
    return Avx2(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0x81 + high - low)), moved));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2 operator|(Avx2 other) const noexcept {
    return Avx2(_mm256_or_si256(value_, other.value_));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2 operator&(Avx2 other) const noexcept {
    return Avx2(_mm256_and_si256(value_, other.value_));
  }
  [[TSKELVAR_BLOCKS_AVX2]] std::uint64_t mask() const noexcept {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(value_));
  }
  // The bytes equal to table[their low four bits]; none from 0x80 up.
  [[TSKELVAR_BLOCKS_AVX2]] Avx2 byLowBits(const NibbleTable& table) const noexcept {
    const __m256i looked = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(
                                                   reinterpret_cast<const __m128i*>(table.data()))),
                                               value_);
    return Avx2(_mm256_cmpeq_epi8(looked, value_));
  }

 private:
  [[TSKELVAR_BLOCKS_AVX2]] explicit Avx2(__m256i value) noexcept : value_(value) {}
  __m256i value_;
};

// 64 bytes. A comparison answers Lanes, a bit per byte in a mask register.
class Avx512 {
 public:
  static constexpr int kBytes = 64;

  class Lanes {
   public:
    [[TSKELVAR_BLOCKS_AVX512]] Lanes operator|(Lanes other) const noexcept {
      return Lanes(bits_ | other.bits_);
    }
    [[TSKELVAR_BLOCKS_AVX512]] Lanes operator&(Lanes other) const noexcept {
      return Lanes(bits_ & other.bits_);
    }
    [[TSKELVAR_BLOCKS_AVX512]] std::uint64_t mask() const noexcept { return bits_; }

   private:
    friend class Avx512;
    [[TSKELVAR_BLOCKS_AVX512]] explicit Lanes(__mmask64 bits) noexcept : bits_(bits) {}
    __mmask64 bits_;
  };

  [[TSKELVAR_BLOCKS_AVX512]] static Avx512 load(const void* at) noexcept {
    return Avx512(_mm512_loadu_si512(at));
  }
  [[TSKELVAR_BLOCKS_AVX512]] Lanes eq(unsigned char byte) const noexcept {
    return Lanes(_mm512_cmpeq_epi8_mask(value_, _mm512_set1_epi8(static_cast<char>(byte))));
  }
  [[TSKELVAR_BLOCKS_AVX512]] Lanes lt(unsigned char byte) const noexcept {
    return Lanes(_mm512_cmplt_epu8_mask(value_, _mm512_set1_epi8(static_cast<char>(byte))));
  }
  // Unsigned: moving `low` to 0 puts the range at or below high - low.
  [[TSKELVAR_BLOCKS_AVX512]] Lanes in(unsigned char low, unsigned char high) const noexcept {
    const __m512i moved = _mm512_sub_epi8(value_, _mm512_set1_epi8(static_cast<char>(low)));
    return Lanes(_mm512_cmple_epu8_mask(moved, _mm512_set1_epi8(static_cast<char>(high - low))));
  }
  [[TSKELVAR_BLOCKS_AVX512]] Lanes byLowBits(const NibbleTable& table) const noexcept {
    // The table in each 16-byte lane, as the lookup takes it.
    std::int32_t words[4];
    std::memcpy(words, table.data(), sizeof words);
    const __m512i tables = _mm512_set4_epi32(words[3], words[2], words[1], words[0]);
    return Lanes(_mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(tables, value_), value_));
  }

 private:
  [[TSKELVAR_BLOCKS_AVX512]] explicit Avx512(__m512i value) noexcept : value_(value) {}
  __m512i value_;
};

#endif  // TSKELVAR_BLOCKS_X86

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
// TSKELVAR_BLOCKS_BASELINE_SSE2 tells code that is SSE2 of its own (the
// codec's UTF-8 check and conversions) that SSE2 is the baseline.
#if TSKELVAR_BLOCKS_X86 && (defined(__x86_64__) || defined(_M_X64))
#define TSKELVAR_BLOCKS_BASELINE_SSE2 1
using Baseline = Sse2;
#else
#define TSKELVAR_BLOCKS_BASELINE_SSE2 0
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
// has.
template <class Run>
decltype(auto) withWidest(Run run) {
#if TSKELVAR_BLOCKS_X86
  const int width = widest();
  if (width == Avx512::kBytes) return run(std::type_identity<Avx512>{});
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

}  // namespace platform::simd
