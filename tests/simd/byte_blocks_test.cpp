// The byte-block operations under the codec, for every width this processor
// has: each is traced over bytes and units of every kind and compared with
// its lane-by-lane definition. The codec's own tests cannot see every fault
// here, since a check that fails for nothing only sends its text down the
// checked pass.
#include "platform/simd/byte_blocks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

namespace simd = platform::simd;

using Trace = std::vector<std::uint64_t>;

// Bytes 0..255, in an order that puts each kind of byte beside every other.
const std::array<unsigned char, 256> kByteSamples = [] {
  std::array<unsigned char, 256> bytes{};
  for (unsigned i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i * 167 + 13);
  return bytes;
}();

// Units of every kind: ASCII, two- and three-byte values, both surrogates,
// and the top of the range; below 0x8000 where a comparison needs it.
const std::array<char16_t, 64> kUnitSamples = [] {
  std::array<char16_t, 64> units{};
  const char16_t kinds[] = {0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xD800, 0xDBFF, 0xDC00, 0xFFFF};
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(kinds[i % 9] + (i / 9) * 3);
  }
  return units;
}();

constexpr unsigned char kFloors[] = {0x01, 0x7F, 0x80, 0x81, 0xA0, 0xC0, 0xF5, 0xFF};

// What each operation gives over the bytes and units above, a block at a time.
template <class B>
[[gnu::always_inline]] inline Trace traced() {
  using U = typename B::Units;
  Trace trace;
  for (std::size_t at = 0; at + B::kBytes <= kByteSamples.size(); at += B::kBytes) {
    const B block = B::load(kByteSamples.data() + at);
    for (const unsigned char floor : kFloors) {
      trace.push_back(block.ge(floor).mask());
      trace.push_back(block.lt(floor).mask());
    }
    trace.push_back(block.in(0x80, 0xBF).mask());
    trace.push_back(block.in(0xC0, 0xC1).mask());
    trace.push_back((block.ge(0x80) ^ block.eq(0xC0)).andNot(block.ge(0xF0)).mask());
    trace.push_back(block.template shifted<1>().eq(0).mask());
    trace.push_back(block.template shifted<3>().ge(0x80).mask());
    trace.push_back(B::splat(0).counted(block.ge(0x80)).counted(block.lt(0x20)).sum());
    trace.push_back(block.template piece<0>());
    trace.push_back(block.template piece<B::kBytes / 8 - 1>());
    std::array<char16_t, B::kBytes> units{};
    U::template widen<0>(block).store(units.data());
    U::template widen<1>(block).store(units.data() + B::kBytes / 2);
    trace.insert(trace.end(), units.begin(), units.end());
  }
  for (std::size_t at = 0; at + U::kUnits <= kUnitSamples.size(); at += U::kUnits) {
    const U units = U::load(kUnitSamples.data() + at);
    const U small = units & U::splat(0x7FFF);
    const U results[] = {
        units.is(0xFC00, 0xD800),
        small.atLeast(0x800),
        units + U::splat(0x9000),
        units - U::splat(0x0801),
        units.template shl<6>(),
        units.template shr<12>(),
        U::select(units.is(0xFF80, 0), units, U::splat(0xFFFD)),
        units.andNot(U::splat(0x3F)) | U::splat(0x1),
        U::template interleave<0>(units, small),
        U::template interleave<1>(units, small),
    };
    for (const U result : results) {
      std::array<char16_t, U::kUnits> lanes{};
      result.store(lanes.data());
      trace.insert(trace.end(), lanes.begin(), lanes.end());
      trace.push_back(result.template piece<0>());
    }
    trace.push_back((units & U::splat(0x7FF)).sum());
    std::array<unsigned char, B::kBytes> narrowed{};
    U::narrow(units & U::splat(0xFF), units.template shr<8>()).store(narrowed.data());
    trace.insert(trace.end(), narrowed.begin(), narrowed.end());
  }
  return trace;
}

// The same, by each operation's definition, for blocks of `width` bytes.
Trace defined(std::size_t width) {
  const auto bits = [width](auto marked) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < width; ++i) mask |= std::uint64_t{marked(i)} << i;
    return mask;
  };
  const auto pieceOf = [](const auto* lanes) {
    std::uint64_t piece = 0;
    for (std::size_t i = 0; i < 8 / sizeof lanes[0]; ++i) {
      piece |= std::uint64_t{lanes[i]} << (8 * sizeof lanes[0] * i);
    }
    return piece;
  };
  Trace trace;
  for (std::size_t at = 0; at + width <= kByteSamples.size(); at += width) {
    const unsigned char* b = kByteSamples.data() + at;
    for (const unsigned char floor : kFloors) {
      trace.push_back(bits([&](std::size_t i) { return b[i] >= floor; }));
      trace.push_back(bits([&](std::size_t i) { return b[i] < floor; }));
    }
    trace.push_back(bits([&](std::size_t i) { return b[i] >= 0x80 && b[i] <= 0xBF; }));
    trace.push_back(bits([&](std::size_t i) { return b[i] >= 0xC0 && b[i] <= 0xC1; }));
    trace.push_back(
        bits([&](std::size_t i) { return ((b[i] >= 0x80) != (b[i] == 0xC0)) && b[i] < 0xF0; }));
    trace.push_back(bits([&](std::size_t i) { return i < 1 || b[i - 1] == 0; }));
    trace.push_back(bits([&](std::size_t i) { return i >= 3 && b[i - 3] >= 0x80; }));
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < width; ++i) count += (b[i] >= 0x80 ? 1 : 0) + (b[i] < 0x20 ? 1 : 0);
    trace.push_back(count);
    trace.push_back(pieceOf(b));
    trace.push_back(pieceOf(b + width - 8));
    trace.insert(trace.end(), b, b + width);
  }
  const std::size_t lanes = width / 2;
  for (std::size_t at = 0; at + lanes <= kUnitSamples.size(); at += lanes) {
    const char16_t* u = kUnitSamples.data() + at;
    const auto unit = [](unsigned value) { return static_cast<char16_t>(value); };
    const auto lanewise = [&](auto op) {
      std::vector<char16_t> result(lanes);
      for (std::size_t i = 0; i < lanes; ++i) result[i] = unit(op(i));
      return result;
    };
    const auto mark = [](bool marked) { return marked ? 0xFFFFu : 0u; };
    const auto interleaved = [&](std::size_t part) {
      return lanewise([&, part](std::size_t i) {
        const std::size_t from = part * lanes / 2 + i / 2;
        return i % 2 == 0 ? unsigned{u[from]} : u[from] & 0x7FFFu;
      });
    };
    const std::vector<char16_t> results[] = {
        lanewise([&](std::size_t i) { return mark((u[i] & 0xFC00) == 0xD800); }),
        lanewise([&](std::size_t i) { return mark((u[i] & 0x7FFF) >= 0x800); }),
        lanewise([&](std::size_t i) { return u[i] + 0x9000u; }),
        lanewise([&](std::size_t i) { return u[i] - 0x0801u; }),
        lanewise([&](std::size_t i) { return unsigned{u[i]} << 6; }),
        lanewise([&](std::size_t i) { return unsigned{u[i]} >> 12; }),
        lanewise([&](std::size_t i) { return u[i] < 0x80 ? unsigned{u[i]} : 0xFFFDu; }),
        lanewise([&](std::size_t i) { return (u[i] & ~0x3Fu) | 1u; }),
        interleaved(0),
        interleaved(1),
    };
    for (const auto& result : results) {
      trace.insert(trace.end(), result.begin(), result.end());
      trace.push_back(pieceOf(result.data()));
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < lanes; ++i) sum += u[i] & 0x7FFu;
    trace.push_back(sum);
    for (std::size_t i = 0; i < lanes; ++i) trace.push_back(u[i] & 0xFF);
    for (std::size_t i = 0; i < lanes; ++i) trace.push_back(u[i] >> 8);
  }
  return trace;
}

// traced<B>, compiled for the block's instruction set.
template <class B>
Trace tracedFor() {
  auto run = [](auto block) __attribute__((always_inline)) {
    return traced<typename decltype(block)::type>();
  };
  return simd::detail::compiledFor(std::type_identity<B>{}, run);
}

TEST(ByteBlocks, EveryWidthDoesWhatEachOperationDefines) {
  std::vector<std::pair<std::string, Trace>> widths = {{"words", tracedFor<simd::Word>()}};
#if TSKELVAR_BLOCKS_X86
  if (simd::widest() >= simd::Sse2::kBytes) widths.emplace_back("sse2", tracedFor<simd::Sse2>());
  if (simd::widest() >= simd::Avx2::kBytes) widths.emplace_back("avx2", tracedFor<simd::Avx2>());
#endif
  for (const auto& [name, trace] : widths) {
    SCOPED_TRACE(name);
    const std::size_t width = name == "words" ? 8 : name == "sse2" ? 16 : 32;
    const Trace expected = defined(width);
    ASSERT_EQ(trace.size(), expected.size());
    for (std::size_t i = 0; i < trace.size(); ++i) {
      ASSERT_EQ(trace[i], expected[i]) << "entry " << i;
    }
  }
}

}  // namespace
