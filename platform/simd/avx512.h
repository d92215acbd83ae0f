// The 64-byte block, Avx512, for the x86 processors with AVX-512 F and BW.
// It has the reader's operations only, and no units. Its comparisons answer
// a mask register (Avx512::Lanes, a bit per byte), not a block: a chunk of
// the reader is one load and its classes are bit masks with no conversion.
// Its lookup by low bits repeats the table in each 16-byte lane.
//
// Part of platform/simd/byte_blocks.h, which includes it after the target
// macros and NibbleTable it uses; code includes byte_blocks.h, not this.
#pragma once

namespace platform::simd {

#if TSKELVAR_BLOCKS_X86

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

}  // namespace platform::simd
