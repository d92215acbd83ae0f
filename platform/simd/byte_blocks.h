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

class WordUnits;

// 8 bytes; a marked lane holds 0x80, others 0.
class Word {
 public:
  static constexpr int kBytes = 8;
  using Units = WordUnits;

  [[gnu::always_inline]] static Word load(const void* at) noexcept {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
    return Word(value);
  }
  static Word splat(unsigned char byte) noexcept { return Word(kOnes * byte); }
  [[nodiscard]] Word eq(unsigned char byte) const noexcept {
    const std::uint64_t x = value_ ^ (kOnes * byte);
    return Word(~(((x & kLows) + kLows) | x) & kTops);
  }
  // Unsigned: the low seven bits raised by what `byte` lacks of the next
  // 0x80 step carry into the top bit exactly when the byte reaches it.
  [[nodiscard]] Word ge(unsigned char byte) const noexcept {
    if (byte <= 0x80) return Word((((value_ & kLows) + kOnes * (0x80u - byte)) | value_) & kTops);
    return Word((((value_ & kLows) + kOnes * (0x100u - byte)) & value_) & kTops);
  }
  [[nodiscard]] Word lt(unsigned char byte) const noexcept { return Word(ge(byte).value_ ^ kTops); }
  // Bytes from `low` to `high`, which is below 0xFF.
  [[nodiscard]] Word in(unsigned char low, unsigned char high) const noexcept {
    return Word(lt(static_cast<unsigned char>(high + 1)).value_ & ge(low).value_);
  }
  Word operator|(Word other) const noexcept { return Word(value_ | other.value_); }
  Word operator&(Word other) const noexcept { return Word(value_ & other.value_); }
  Word operator^(Word other) const noexcept { return Word(value_ ^ other.value_); }
  [[nodiscard]] Word andNot(Word other) const noexcept { return Word(value_ & ~other.value_); }
  template <int kLanes>
  [[nodiscard]] Word shifted() const noexcept {
    return Word(value_ << (8 * kLanes));
  }
  [[nodiscard]] std::uint64_t mask() const noexcept {
    return ((value_ >> 7) * 0x0102040810204080u) >> 56;
  }
  // These lanes as counts (below 255), one more where `marks` is marked.
  [[nodiscard]] Word counted(Word marks) const noexcept {
    return Word(value_ + ((marks.value_ >> 7) & kOnes));
  }
  // The lanes' sum, as numbers.
  [[nodiscard]] std::uint64_t sum() const noexcept {
    const std::uint64_t pairs = (value_ & kEvenBytes) + ((value_ >> 8) & kEvenBytes);
    return (pairs * 0x0001000100010001u) >> 48;
  }
  template <int kPiece>
  [[nodiscard]] std::uint64_t piece() const noexcept {
    static_assert(kPiece == 0);
    return value_;
  }
  void store(void* at) const noexcept { std::memcpy(at, &value_, sizeof value_); }

 private:
  friend class WordUnits;
  static constexpr std::uint64_t kOnes = 0x0101010101010101u;
  static constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7Fu;
  static constexpr std::uint64_t kTops = 0x8080808080808080u;
  static constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFu;
  explicit Word(std::uint64_t value) noexcept : value_(value) {}
  std::uint64_t value_;
};

// 4 units of 16 bits in a 64-bit integer; a marked lane holds 0xFFFF. The
// arithmetic keeps each lane's carry in its lane.
class WordUnits {
 public:
  static constexpr int kUnits = 4;

  [[gnu::always_inline]] static WordUnits load(const char16_t* at) noexcept {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return WordUnits(value);
  }
  static WordUnits splat(std::uint16_t unit) noexcept { return WordUnits(kOnes * unit); }
  // Half a byte block, each byte widened to a unit.
  template <int kHalf>
  static WordUnits widen(Word bytes) noexcept {
    return WordUnits(spread(kHalf == 0 ? bytes.value_ & 0xFFFFFFFFu : bytes.value_ >> 32, 8));
  }
  // Where (unit & mask) == value.
  [[nodiscard]] WordUnits is(std::uint16_t mask, std::uint16_t value) const noexcept {
    const std::uint64_t x = (value_ & (kOnes * mask)) ^ (kOnes * value);
    return full(~(((x & kLows) + kLows) | x));
  }
  // Where the unit, which is below 0x8000, is at least `value`.
  [[nodiscard]] WordUnits atLeast(std::uint16_t value) const noexcept {
    return full((value_ | kTops) - kOnes * value);
  }
  WordUnits operator|(WordUnits other) const noexcept { return WordUnits(value_ | other.value_); }
  WordUnits operator&(WordUnits other) const noexcept { return WordUnits(value_ & other.value_); }
  WordUnits operator+(WordUnits other) const noexcept {
    return WordUnits(((value_ & kLows) + (other.value_ & kLows)) ^
                     ((value_ ^ other.value_) & kTops));
  }
  WordUnits operator-(WordUnits other) const noexcept {
    return WordUnits(((value_ | kTops) - (other.value_ & kLows)) ^
                     ((value_ ^ ~other.value_) & kTops));
  }
  [[nodiscard]] WordUnits andNot(WordUnits other) const noexcept {
    return WordUnits(value_ & ~other.value_);
  }
  static WordUnits select(WordUnits marks, WordUnits yes, WordUnits no) noexcept {
    return WordUnits((marks.value_ & yes.value_) | (~marks.value_ & no.value_));
  }
  template <int kBits>
  [[nodiscard]] WordUnits shl() const noexcept {
    return WordUnits((value_ << kBits) & (kOnes * (0xFFFFu << kBits & 0xFFFFu)));
  }
  template <int kBits>
  [[nodiscard]] WordUnits shr() const noexcept {
    return WordUnits((value_ >> kBits) & (kOnes * (0xFFFFu >> kBits)));
  }
  // The units of half the lanes of `a` and `b` in turn: a0 b0 a1 b1 for the
  // first half.
  template <int kPart>
  static WordUnits interleave(WordUnits a, WordUnits b) noexcept {
    const auto half = [](std::uint64_t value) {
      return spread(kPart == 0 ? value & 0xFFFFFFFFu : value >> 32, 16);
    };
    return WordUnits(half(a.value_) | (half(b.value_) << 16));
  }
  // The lanes of `low` then `high`, each below 0x100, as bytes.
  static Word narrow(WordUnits low, WordUnits high) noexcept {
    return Word(gather(low.value_) | (gather(high.value_) << 32));
  }
  template <int kPiece>
  [[nodiscard]] std::uint64_t piece() const noexcept {
    static_assert(kPiece == 0);
    return value_;
  }
  // The lanes' sum, as numbers below 0x10000.
  [[nodiscard]] std::uint64_t sum() const noexcept {
    const std::uint64_t pairs = (value_ & kEvenUnits) + ((value_ >> 16) & kEvenUnits);
    return (pairs & 0xFFFFFFFFu) + (pairs >> 32);
  }
  void store(char16_t* at) const noexcept { std::memcpy(at, &value_, sizeof value_); }

 private:
  static constexpr std::uint64_t kOnes = 0x0001000100010001u;
  static constexpr std::uint64_t kLows = 0x7FFF7FFF7FFF7FFFu;
  static constexpr std::uint64_t kTops = 0x8000800080008000u;
  static constexpr std::uint64_t kEvenUnits = 0x0000FFFF0000FFFFu;
  explicit WordUnits(std::uint64_t value) noexcept : value_(value) {}
  // A lane of all ones where `tops` has the lane's top bit.
  static WordUnits full(std::uint64_t tops) noexcept {
    return WordUnits(((tops & kTops) >> 15) * 0xFFFFu);
  }
  // Four `bits`-wide fields at the bottom of `value` moved to a lane each
  // of twice their width.
  static std::uint64_t spread(std::uint64_t value, int bits) noexcept {
    if (bits == 8) {
      value = (value | (value << 16)) & 0x0000FFFF0000FFFFu;
      return (value | (value << 8)) & 0x00FF00FF00FF00FFu;
    }
    return (value | (value << 16)) & 0x0000FFFF0000FFFFu;
  }
  // The low bytes of the four lanes, as the bottom four bytes.
  static std::uint64_t gather(std::uint64_t value) noexcept {
    value = (value | (value >> 8)) & 0x0000FFFF0000FFFFu;
    return (value | (value >> 16)) & 0xFFFFFFFFu;
  }
  std::uint64_t value_;
};

#if TSKELVAR_BLOCKS_X86

// The low 8 bytes of `value` as a number.
[[TSKELVAR_BLOCKS_SSE2_MEMBER]] inline std::uint64_t low64(__m128i value) noexcept {
#if defined(__x86_64__) || defined(_M_X64)
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(value));
#else
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(value)) |
         std::uint64_t{static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(value, 4)))}
             << 32;
#endif
}

// The 8 bytes of `value` from byte 8 * kPiece, as a number.
template <int kPiece>
[[TSKELVAR_BLOCKS_SSE2_MEMBER]] inline std::uint64_t piece128(__m128i value) noexcept {
  static_assert(kPiece == 0 || kPiece == 1);
  return low64(kPiece == 0 ? value : _mm_unpackhi_epi64(value, value));
}

class Sse2Units;

// 16 bytes; a marked lane holds 0xFF.
class Sse2 {
 public:
  static constexpr int kBytes = 16;
  using Units = Sse2Units;

  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] static Sse2 load(const void* at) noexcept {
    return Sse2(_mm_loadu_si128(static_cast<const __m128i*>(at)));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] static Sse2 splat(unsigned char byte) noexcept {
    return Sse2(_mm_set1_epi8(static_cast<char>(byte)));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2 eq(unsigned char byte) const noexcept {
    return Sse2(_mm_cmpeq_epi8(value_, _mm_set1_epi8(static_cast<char>(byte))));
  }
  // Unsigned: a byte is below `byte` when raising it to byte - 1 leaves that.
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2 lt(unsigned char byte) const noexcept {
    const __m128i floor = _mm_set1_epi8(static_cast<char>(byte - 1));
    return Sse2(_mm_cmpeq_epi8(_mm_max_epu8(value_, floor), floor));
  }
  // Unsigned: raising the byte to `byte` leaves it; from 0x80, a sign.
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2 ge(unsigned char byte) const noexcept {
    if (byte == 0x80) return Sse2(_mm_cmplt_epi8(value_, _mm_setzero_si128()));
    return Sse2(
        _mm_cmpeq_epi8(_mm_max_epu8(value_, _mm_set1_epi8(static_cast<char>(byte))), value_));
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
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2 operator^(Sse2 other) const noexcept {
    return Sse2(_mm_xor_si128(value_, other.value_));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2 andNot(Sse2 other) const noexcept {
    return Sse2(_mm_andnot_si128(other.value_, value_));
  }
  template <int kLanes>
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2 shifted() const noexcept {
    return Sse2(_mm_slli_si128(value_, kLanes));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] std::uint64_t mask() const noexcept {
    return static_cast<unsigned>(_mm_movemask_epi8(value_));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2 counted(Sse2 marks) const noexcept {
    return Sse2(_mm_sub_epi8(value_, marks.value_));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] std::uint64_t sum() const noexcept {
    const __m128i sums = _mm_sad_epu8(value_, _mm_setzero_si128());
    return piece128<0>(sums) + piece128<1>(sums);
  }
  template <int kPiece>
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] std::uint64_t piece() const noexcept {
    return piece128<kPiece>(value_);
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] void store(void* at) const noexcept {
    _mm_storeu_si128(static_cast<__m128i*>(at), value_);
  }

 private:
  friend class Sse2Units;
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] explicit Sse2(__m128i value) noexcept : value_(value) {}
  __m128i value_;
};

// 8 units of 16 bits; a marked lane holds 0xFFFF.
class Sse2Units {
 public:
  static constexpr int kUnits = 8;

  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] static Sse2Units load(const char16_t* at) noexcept {
    return Sse2Units(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] static Sse2Units splat(std::uint16_t unit) noexcept {
    return Sse2Units(_mm_set1_epi16(static_cast<short>(unit)));
  }
  template <int kHalf>
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] static Sse2Units widen(Sse2 bytes) noexcept {
    const __m128i zero = _mm_setzero_si128();
    return Sse2Units(kHalf == 0 ? _mm_unpacklo_epi8(bytes.value_, zero)
                                : _mm_unpackhi_epi8(bytes.value_, zero));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2Units is(std::uint16_t mask,
                                               std::uint16_t value) const noexcept {
    return Sse2Units(
        _mm_cmpeq_epi16(_mm_and_si128(value_, _mm_set1_epi16(static_cast<short>(mask))),
                        _mm_set1_epi16(static_cast<short>(value))));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2Units atLeast(std::uint16_t value) const noexcept {
    return Sse2Units(_mm_cmpgt_epi16(value_, _mm_set1_epi16(static_cast<short>(value - 1))));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2Units operator|(Sse2Units other) const noexcept {
    return Sse2Units(_mm_or_si128(value_, other.value_));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2Units operator&(Sse2Units other) const noexcept {
    return Sse2Units(_mm_and_si128(value_, other.value_));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2Units operator+(Sse2Units other) const noexcept {
    return Sse2Units(_mm_add_epi16(value_, other.value_));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2Units operator-(Sse2Units other) const noexcept {
    return Sse2Units(_mm_sub_epi16(value_, other.value_));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2Units andNot(Sse2Units other) const noexcept {
    return Sse2Units(_mm_andnot_si128(other.value_, value_));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] static Sse2Units select(Sse2Units marks, Sse2Units yes,
                                                          Sse2Units no) noexcept {
    return Sse2Units(_mm_or_si128(_mm_and_si128(marks.value_, yes.value_),
                                  _mm_andnot_si128(marks.value_, no.value_)));
  }
  template <int kBits>
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2Units shl() const noexcept {
    return Sse2Units(_mm_slli_epi16(value_, kBits));
  }
  template <int kBits>
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] Sse2Units shr() const noexcept {
    return Sse2Units(_mm_srli_epi16(value_, kBits));
  }
  template <int kPart>
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] static Sse2Units interleave(Sse2Units a, Sse2Units b) noexcept {
    return Sse2Units(kPart == 0 ? _mm_unpacklo_epi16(a.value_, b.value_)
                                : _mm_unpackhi_epi16(a.value_, b.value_));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] static Sse2 narrow(Sse2Units low, Sse2Units high) noexcept {
    return Sse2(_mm_packus_epi16(low.value_, high.value_));
  }
  template <int kPiece>
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] std::uint64_t piece() const noexcept {
    return piece128<kPiece>(value_);
  }
  // The lanes' sum, as numbers below 0x8000.
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] std::uint64_t sum() const noexcept {
    const __m128i pairs = _mm_madd_epi16(value_, _mm_set1_epi16(1));
    const __m128i halves = _mm_add_epi32(pairs, _mm_unpackhi_epi64(pairs, pairs));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(halves)) +
           static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 4)));
  }
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] void store(char16_t* at) const noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value_);
  }

 private:
  friend class Avx2Units;
  [[TSKELVAR_BLOCKS_SSE2_MEMBER]] explicit Sse2Units(__m128i value) noexcept : value_(value) {}
  __m128i value_;
};

class Avx2Units;

// 32 bytes; a marked lane holds 0xFF.
class Avx2 {
 public:
  static constexpr int kBytes = 32;
  using Units = Avx2Units;

  [[TSKELVAR_BLOCKS_AVX2]] static Avx2 load(const void* at) noexcept {
    return Avx2(_mm256_loadu_si256(static_cast<const __m256i*>(at)));
  }
  [[TSKELVAR_BLOCKS_AVX2]] static Avx2 splat(unsigned char byte) noexcept {
    return Avx2(_mm256_set1_epi8(static_cast<char>(byte)));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2 eq(unsigned char byte) const noexcept {
    return Avx2(_mm256_cmpeq_epi8(value_, _mm256_set1_epi8(static_cast<char>(byte))));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2 lt(unsigned char byte) const noexcept {
    const __m256i floor = _mm256_set1_epi8(static_cast<char>(byte - 1));
    return Avx2(_mm256_cmpeq_epi8(_mm256_max_epu8(value_, floor), floor));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2 ge(unsigned char byte) const noexcept {
    if (byte == 0x80) return Avx2(_mm256_cmpgt_epi8(_mm256_setzero_si256(), value_));
    return Avx2(_mm256_cmpeq_epi8(
        _mm256_max_epu8(value_, _mm256_set1_epi8(static_cast<char>(byte))), value_));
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
  [[TSKELVAR_BLOCKS_AVX2]] Avx2 operator^(Avx2 other) const noexcept {
    return Avx2(_mm256_xor_si256(value_, other.value_));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2 andNot(Avx2 other) const noexcept {
    return Avx2(_mm256_andnot_si256(other.value_, value_));
  }
  // Across the two 128-bit halves: the low half's last bytes move into the
  // high one.
  template <int kLanes>
  [[TSKELVAR_BLOCKS_AVX2]] Avx2 shifted() const noexcept {
    const __m256i lowUp = _mm256_permute2x128_si256(value_, value_, 0x08);
    return Avx2(_mm256_alignr_epi8(value_, lowUp, 16 - kLanes));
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
  [[TSKELVAR_BLOCKS_AVX2]] Avx2 counted(Avx2 marks) const noexcept {
    return Avx2(_mm256_sub_epi8(value_, marks.value_));
  }
  [[TSKELVAR_BLOCKS_AVX2]] std::uint64_t sum() const noexcept {
    const __m256i sums = _mm256_sad_epu8(value_, _mm256_setzero_si256());
    const __m128i both =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return piece128<0>(both) + piece128<1>(both);
  }
  template <int kPiece>
  [[TSKELVAR_BLOCKS_AVX2]] std::uint64_t piece() const noexcept {
    return piece128<kPiece % 2>(kPiece < 2 ? _mm256_castsi256_si128(value_)
                                           : _mm256_extracti128_si256(value_, 1));
  }
  [[TSKELVAR_BLOCKS_AVX2]] void store(void* at) const noexcept {
    _mm256_storeu_si256(static_cast<__m256i*>(at), value_);
  }

 private:
  friend class Avx2Units;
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

// 16 units of 16 bits; a marked lane holds 0xFFFF. The instructions that
// move lanes work in each 128-bit half; widen, interleave and narrow put
// the lanes back in memory order.
class Avx2Units {
 public:
  static constexpr int kUnits = 16;

  [[TSKELVAR_BLOCKS_AVX2]] static Avx2Units load(const char16_t* at) noexcept {
    return Avx2Units(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
  }
  [[TSKELVAR_BLOCKS_AVX2]] static Avx2Units splat(std::uint16_t unit) noexcept {
    return Avx2Units(_mm256_set1_epi16(static_cast<short>(unit)));
  }
  template <int kHalf>
  [[TSKELVAR_BLOCKS_AVX2]] static Avx2Units widen(Avx2 bytes) noexcept {
    return Avx2Units(_mm256_cvtepu8_epi16(kHalf == 0 ? _mm256_castsi256_si128(bytes.value_)
                                                     : _mm256_extracti128_si256(bytes.value_, 1)));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2Units is(std::uint16_t mask, std::uint16_t value) const noexcept {
    return Avx2Units(
        _mm256_cmpeq_epi16(_mm256_and_si256(value_, _mm256_set1_epi16(static_cast<short>(mask))),
                           _mm256_set1_epi16(static_cast<short>(value))));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2Units atLeast(std::uint16_t value) const noexcept {
    return Avx2Units(_mm256_cmpgt_epi16(value_, _mm256_set1_epi16(static_cast<short>(value - 1))));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2Units operator|(Avx2Units other) const noexcept {
    return Avx2Units(_mm256_or_si256(value_, other.value_));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2Units operator&(Avx2Units other) const noexcept {
    return Avx2Units(_mm256_and_si256(value_, other.value_));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2Units operator+(Avx2Units other) const noexcept {
    return Avx2Units(_mm256_add_epi16(value_, other.value_));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2Units operator-(Avx2Units other) const noexcept {
    return Avx2Units(_mm256_sub_epi16(value_, other.value_));
  }
  [[TSKELVAR_BLOCKS_AVX2]] Avx2Units andNot(Avx2Units other) const noexcept {
    return Avx2Units(_mm256_andnot_si256(other.value_, value_));
  }
  [[TSKELVAR_BLOCKS_AVX2]] static Avx2Units select(Avx2Units marks, Avx2Units yes,
                                                   Avx2Units no) noexcept {
    return Avx2Units(_mm256_blendv_epi8(no.value_, yes.value_, marks.value_));
  }
  template <int kBits>
  [[TSKELVAR_BLOCKS_AVX2]] Avx2Units shl() const noexcept {
    return Avx2Units(_mm256_slli_epi16(value_, kBits));
  }
  template <int kBits>
  [[TSKELVAR_BLOCKS_AVX2]] Avx2Units shr() const noexcept {
    return Avx2Units(_mm256_srli_epi16(value_, kBits));
  }
  template <int kPart>
  [[TSKELVAR_BLOCKS_AVX2]] static Avx2Units interleave(Avx2Units a, Avx2Units b) noexcept {
    const __m256i low = _mm256_unpacklo_epi16(a.value_, b.value_);
    const __m256i high = _mm256_unpackhi_epi16(a.value_, b.value_);
    return Avx2Units(_mm256_permute2x128_si256(low, high, kPart == 0 ? 0x20 : 0x31));
  }
  [[TSKELVAR_BLOCKS_AVX2]] static Avx2 narrow(Avx2Units low, Avx2Units high) noexcept {
    return Avx2(_mm256_permute4x64_epi64(_mm256_packus_epi16(low.value_, high.value_), 0xD8));
  }
  template <int kPiece>
  [[TSKELVAR_BLOCKS_AVX2]] std::uint64_t piece() const noexcept {
    return piece128<kPiece % 2>(kPiece < 2 ? _mm256_castsi256_si128(value_)
                                           : _mm256_extracti128_si256(value_, 1));
  }
  [[TSKELVAR_BLOCKS_AVX2]] std::uint64_t sum() const noexcept {
    return Sse2Units(
               _mm_add_epi16(_mm256_castsi256_si128(value_), _mm256_extracti128_si256(value_, 1)))
        .sum();
  }
  [[TSKELVAR_BLOCKS_AVX2]] void store(char16_t* at) const noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value_);
  }

 private:
  [[TSKELVAR_BLOCKS_AVX2]] explicit Avx2Units(__m256i value) noexcept : value_(value) {}
  __m256i value_;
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
