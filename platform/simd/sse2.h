// The 16-byte blocks: Sse2 and its units, Sse2Units (8 lanes of 16 bits),
// for every x86_64 processor and the i686 ones that have SSE2. A marked
// lane is all ones, as the comparisons answer it. Also the helpers that
// read 8 bytes of a 128-bit register as a number, which the Avx2 blocks
// share; i686 has no 64-bit move out of a register, so they join two
// 32-bit ones there.
//
// Part of platform/simd/byte_blocks.h, which includes it after the target
// macros and NibbleTable it uses; code includes byte_blocks.h, not this.
#pragma once

namespace platform::simd {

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

#endif  // TSKELVAR_BLOCKS_X86

}  // namespace platform::simd
