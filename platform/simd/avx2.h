// The 32-byte blocks: Avx2 and its units, Avx2Units (16 lanes of 16 bits),
// for the x86 processors that have AVX2. A marked lane is all ones. The
// instructions that shuffle, pack and unpack lanes work in each 128-bit
// half, so the operations that move lanes across (shifted, widen,
// interleave, narrow) put them back in memory order with a cross-half move.
// Avx2 also looks bytes up by their low four bits (byLowBits), the table
// repeated in each half. Reading pieces and sums goes through the halves as
// Sse2 registers.
//
// Part of platform/simd/byte_blocks.h, which includes it after the target
// macros and NibbleTable it uses; code includes byte_blocks.h, not this.
#pragma once

namespace platform::simd {

#if TSKELVAR_BLOCKS_X86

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

}  // namespace platform::simd
