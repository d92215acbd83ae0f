// What makes UTF-8 well-formed, and the two conversions that both the codec
// and the JSON reader need: the rows of the Unicode Standard's table of
// well-formed byte sequences, the two kinds of surrogate and the value of a
// pair, and a code point's UTF-8 bytes. Header-only, so that the JSON library
// shares it with the text library without linking to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::utf8 {

// What a lead byte promises: how many continuation bytes follow and the range
// of the first of them (the later ones are always 80..BF). The narrow first
// ranges exclude overlong forms, surrogates and values above U+10FFFF.
struct Lead {
  std::uint8_t trail;
  std::uint8_t low;
  std::uint8_t high;
  std::uint8_t bits;  // the lead's own value bits
};

constexpr Lead leadOf(unsigned byte) {
  const auto row = [](int trail, unsigned low, unsigned high) {
    return Lead{static_cast<std::uint8_t>(trail), static_cast<std::uint8_t>(low),
                static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(0x3Fu >> trail)};
  };
  if (byte >= 0xC2 && byte <= 0xDF) return row(1, 0x80, 0xBF);
  if (byte == 0xE0) return row(2, 0xA0, 0xBF);
  if (byte == 0xED) return row(2, 0x80, 0x9F);
  if (byte >= 0xE1 && byte <= 0xEF) return row(2, 0x80, 0xBF);
  if (byte == 0xF0) return row(3, 0x90, 0xBF);
  if (byte >= 0xF1 && byte <= 0xF3) return row(3, 0x80, 0xBF);
  if (byte == 0xF4) return row(3, 0x80, 0x8F);
  // ASCII, 80..C1 and F5..FF begin no multi-byte sequence. Their range is
  // empty (low above high), so that no byte, NUL included, continues them.
  return {0, 0xFF, 0x00, 0};
}

inline constexpr std::array<Lead, 256> kLeads = [] {
  std::array<Lead, 256> leads{};
  for (unsigned byte = 0; byte < 256; ++byte) leads[byte] = leadOf(byte);
  return leads;
}();

// The length of the maximal ill-formed sequence at `at`, a byte from 0x80 up,
// or 0 when a well-formed sequence starts there. Reads no byte past one that
// breaks the sequence, so never past a NUL.
inline std::size_t illFormedLength(const unsigned char* at) noexcept {
  const Lead form = kLeads[at[0]];
  if (form.trail == 0) return 1;
  unsigned low = form.low;
  unsigned high = form.high;
  for (std::size_t i = 1; i <= form.trail; ++i, low = 0x80, high = 0xBF) {
    if (at[i] < low || at[i] > high) return i;
  }
  return 0;
}

constexpr bool isHighSurrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point of a high surrogate followed by a low one.
constexpr char32_t pairValue(char32_t high, char32_t low) noexcept {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Writes the UTF-8 form of `value` (no surrogate, at most U+10FFFF), exactly
// its bytes, and answers their number.
[[gnu::always_inline]] inline int put(char32_t value, char* out) noexcept {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (value < 0x80) {
    out[0] = byte(value);
    return 1;
  }
  if (value < 0x800) {
    out[0] = byte(0xC0 | (value >> 6));
    out[1] = byte(0x80 | (value & 0x3F));
    return 2;
  }
  if (value < 0x10000) {
    out[0] = byte(0xE0 | (value >> 12));
    out[1] = byte(0x80 | ((value >> 6) & 0x3F));
    out[2] = byte(0x80 | (value & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (value >> 18));
  out[1] = byte(0x80 | ((value >> 12) & 0x3F));
  out[2] = byte(0x80 | ((value >> 6) & 0x3F));
  out[3] = byte(0x80 | (value & 0x3F));
  return 4;
}

}  // namespace platform::utf8
