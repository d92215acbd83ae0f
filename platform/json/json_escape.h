// Strings as JSON text: bytes pass through unchanged except the double quote,
// the backslash and bytes below 0x20, which are escaped. A string that needs
// no escape is checked and copied in the same pass, together with the quotes
// and the separator or colon around it, a block of platform/simd at a time:
// the baseline block of the architecture (SSE2 on x86_64, 64-bit words
// elsewhere and with TSKELVAR_PORTABLE_BLOCKS; a choice per string would cost
// more than it saves); the tests run against both. A string with escapes, or
// too long for one piece, is written piece by piece (json_escape.cpp).
//
// Only the writer's own units include this header. The check for plain text
// is defined here with internal linkage, so that the compiler inlines it into
// each string writer, where most strings are short.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/json/json_output.h"
#include "platform/simd/byte_blocks.h"

namespace platform::detail::writer {

// Bytes of a string that are written as an escape.
inline constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> escaped{};
  for (int byte = 0; byte < 0x20; ++byte) escaped[static_cast<std::size_t>(byte)] = true;
  escaped['"'] = escaped['\\'] = true;
  return escaped;
}();

// A bit for each byte of `block` that is written as an escape (a byte below
// 0x20, a double quote or a backslash).
template <class Block>
static std::uint64_t escapes(Block block) noexcept {
  return (block.eq('"') | block.eq('\\') | block.lt(0x20)).mask();
}

template <class Word>
static Word load(const char* bytes) noexcept {
  Word word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

template <class Word>
static void store(char* to, Word word) noexcept {
  std::memcpy(to, &word, sizeof word);
}

// Texts of at least 8 bytes, a Block at a time; the last block overlaps the
// one before it. Texts shorter than a block go a word at a time.
template <class Block = simd::Baseline>
static bool copyPlainWords(char* to, const char* from, std::size_t count) noexcept {
  if constexpr (Block::kBytes > simd::Word::kBytes) {
    if (count < Block::kBytes) return copyPlainWords<simd::Word>(to, from, count);
  }
  const std::size_t last = count - Block::kBytes;
  for (std::size_t at = 0; at < last; at += Block::kBytes) {
    if (escapes(Block::load(from + at)) != 0) return false;
    std::memcpy(to + at, from + at, Block::kBytes);
  }
  if (escapes(Block::load(from + last)) != 0) return false;
  std::memcpy(to + last, from + last, Block::kBytes);
  return true;
}

// Copies `count` bytes from `from` to `to` when none of them is written as an
// escape, and answers whether it did; `to` may hold anything afterwards when
// it did not. Words overlap at the end rather than leaving a tail to test
// byte by byte. Inlined into each string writer, where most strings are
// short: a call would cost as much as the check.
[[gnu::always_inline]] static inline bool copyPlain(char* to, const char* from,
                                                    std::size_t count) noexcept {
  if (count >= 8) return copyPlainWords(to, from, count);
  if (count >= 4) {
    const auto head = load<std::uint32_t>(from);
    const auto tail = load<std::uint32_t>(from + count - 4);
    const std::uint64_t both = head | std::uint64_t{tail} << 32;
    if (escapes(simd::Word::load(&both)) != 0) return false;
    store(to, head);
    store(to + count - 4, tail);
    return true;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (kEscaped[static_cast<unsigned char>(from[i])]) return false;
    to[i] = from[i];
  }
  return true;
}

// Writes `text` as a string, escapes and all, piece by piece.
void writeEscaped(Output& out, std::string_view text);

// Writes `before`, `text` as a string and `after`: a member's separator, key
// and colon, or a string value, in one piece when the text needs no escape.
template <std::size_t B, std::size_t A>
static void writeString(Output& out, const char (&before)[B], std::string_view text,
                        const char (&after)[A]) {
  constexpr std::size_t kBefore = B - 1;
  constexpr std::size_t kAfter = A - 1;
  constexpr std::size_t kFrame = kBefore + kAfter + 2;
  const std::size_t size = text.size();
  if (size <= Output::kRoom - kFrame) {
    char* at = out.room(size + kFrame);
    std::memcpy(at, before, kBefore);
    at += kBefore;
    *at++ = '"';
    if (copyPlain(at, text.data(), size)) {
      at += size;
      *at++ = '"';
      std::memcpy(at, after, kAfter);
      out.advance(at + kAfter);
      return;
    }
  }
  out.literal(before);
  writeEscaped(out, text);
  out.literal(after);
}

}  // namespace platform::detail::writer
