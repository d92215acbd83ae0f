// The block readers under the codec's and the conversions' fast paths: the
// ASCII prefix of a block and the first NUL of a wide string, with the odd
// unit at every position. This file is built for both block widths.
#include "platform/text/text_blocks.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

namespace blocks = platform::codepage::blocks;

TEST(TextBlocks, AsciiPrefixStopsAtTheFirstUnitFrom0x80) {
  const unsigned char bytes[] = {0x80, 0xC3, 0xFF};
  const char16_t units[] = {0x80, 0xFF, 0x100, 0x7FF, 0xD800, 0xFFFF};
  for (int at = 0; at <= blocks::kBlock; ++at) {
    SCOPED_TRACE(at);
    for (const unsigned char odd : bytes) {
      std::array<unsigned char, blocks::kBlock> block{};
      block.fill(0x7F);
      if (at < blocks::kBlock) block[static_cast<std::size_t>(at)] = odd;
      EXPECT_EQ(blocks::asciiPrefix(block.data()), at);
    }
    for (const char16_t odd : units) {
      std::array<char16_t, blocks::kBlock> block{};
      block.fill(0x7F);
      if (at < blocks::kBlock) block[static_cast<std::size_t>(at)] = odd;
      EXPECT_EQ(blocks::asciiPrefix(block.data()), at);
    }
  }
}

TEST(TextBlocks, WidenAndNarrowKeepAscii) {
  std::array<unsigned char, blocks::kBlock> bytes{};
  std::array<char16_t, blocks::kBlock> units{};
  std::array<char, blocks::kBlock> back{};
  for (int i = 0; i < blocks::kBlock; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(0x41 + 3 * i);
  blocks::widen(bytes.data(), units.data());
  blocks::narrow(units.data(), back.data());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_EQ(units[i], bytes[i]);
    EXPECT_EQ(static_cast<unsigned char>(back[i]), bytes[i]);
  }
}

TEST(TextBlocks, FindNulFindsTheFirstOne) {
  for (std::size_t size = 0; size <= 40; ++size) {
    // No NUL at all, with units that share no bit pattern with zero's test.
    const std::u16string none(size, char16_t{0x8001});
    EXPECT_EQ(blocks::findNul(none.data(), none.data() + size), none.data() + size);
    for (std::size_t at = 0; at < size; ++at) {
      SCOPED_TRACE(std::to_string(size) + " units, NUL at " + std::to_string(at));
      std::u16string text(size, u'\x100');
      text[at] = u'\0';
      if (at + 2 < size) text[at + 2] = u'\0';
      EXPECT_EQ(blocks::findNul(text.data(), text.data() + size), text.data() + at);
    }
  }
}

}  // namespace
