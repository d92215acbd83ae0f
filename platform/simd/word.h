// The portable blocks: Word, 8 bytes in a 64-bit integer, and WordUnits, 4
// 16-bit units in one, for every processor. Each lane is worked on inside
// the integer: a marked byte has only its top bit set (0x80), which is what
// the arithmetic comparisons leave, and the units' arithmetic keeps each
// lane's carry in its lane. Loads are little-endian on every processor.
//
// Part of platform/simd/byte_blocks.h, which includes it after the target
// macros and NibbleTable it uses; code includes byte_blocks.h, not this.
#pragma once

namespace platform::simd {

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

}  // namespace platform::simd
