// Every call is one pass over the source: the converting call of UTF-8 checks
// each block as it converts it.
//
// The checked pass (decode, encode) is the rule for every input: runs of
// ASCII go a block at a time (text_blocks.h), any other character is read
// with the bounds checked once for the whole sequence, and the room is
// checked once per block; the last units of the source, or of the room, go
// one character at a time with every check.
//
// The common cases go a whole block at a time ("At once", below), over the
// widest byte block of platform/simd that the processor has, chosen per call:
// 32 bytes or 32 units of AVX2, 16 of SSE2, 8 of a 64-bit word without them
// and with TSKELVAR_PORTABLE_BLOCKS. The code is the same for each width, and
// gives the same answers as the checked pass, which the codec's tests check
// on each (the switches of platform/simd choose the width).
//
// Within the capacity, units after the result may be written over as scratch.
#include "platform/text/utf8_codec.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "platform/text/text_blocks.h"
#include "platform/text/utf8_ranges.h"

namespace platform::codepage {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// The length a writing pass answers when the result does not fit.
constexpr std::uint64_t kTooSmall = std::numeric_limits<std::uint64_t>::max();

// One character of the source: its value and how many source units it took.
struct Character {
  char32_t value;
  int length;
};

using utf8::kLeads;
using utf8::Lead;

// Any character at `in` (before `end`). Past a lead, continuation bytes are
// taken while they fit its promise: a sequence that breaks off ends before the
// byte that breaks it, which is then read afresh, so each maximal ill-formed
// subsequence gives one U+FFFD. With four bytes in reach the bounds are
// checked once for the whole sequence, and each length has its own branch, so
// that the processor can run ahead on a predicted length.
[[gnu::always_inline]] inline Character readUtf8(const unsigned char* in,
                                                 const unsigned char* end) {
  const unsigned lead = in[0];
  if (lead < 0x80) return {lead, 1};
  const Lead form = kLeads[lead];
  if (end - in >= 4 && in[1] >= form.low && in[1] <= form.high) {
    const char32_t start = ((lead & form.bits) << 6) | (in[1] & 0x3Fu);
    if (form.trail == 1) return {start, 2};
    const bool second = (in[2] & 0xC0u) == 0x80;
    if (form.trail == 2 && second) return {(start << 6) | (in[2] & 0x3Fu), 3};
    if (second && (in[3] & 0xC0u) == 0x80) {
      return {(start << 12) | ((in[2] & 0x3Fu) << 6) | (in[3] & 0x3Fu), 4};
    }
  }
  char32_t value = lead & form.bits;
  unsigned low = form.low;
  unsigned high = form.high;
  int taken = 0;
  while (taken < form.trail && end - in > taken + 1 && in[taken + 1] >= low &&
         in[taken + 1] <= high) {
    value = (value << 6) | (in[taken + 1] & 0x3Fu);
    low = 0x80;
    high = 0xBF;
    ++taken;
  }
  return {form.trail != 0 && taken == form.trail ? value : kReplacement, taken + 1};
}

int utf16Length(char32_t value) { return value < 0x10000 ? 1 : 2; }

// Writes `value` as one unit or a surrogate pair; two units are always written.
inline int putPair(char32_t value, char16_t* out) {
  const bool pair = value >= 0x10000;
  const char32_t offset = value - 0x10000;
  out[0] = static_cast<char16_t>(pair ? 0xD800 + (offset >> 10) : value);
  out[1] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
  return pair ? 2 : 1;
}

// UTF-8 to UTF-16; with kWrite the units go to `out`, which holds `capacity`.
template <bool kWrite>
std::uint64_t decode(const char* source, const char* sourceEnd, char16_t* out,
                     std::uint64_t capacity) {
  const auto* in = reinterpret_cast<const unsigned char*>(source);
  const auto* end = reinterpret_cast<const unsigned char*>(sourceEnd);
  std::uint64_t length = 0;
  // A block and the longest sequence after it are in reach, and there is room
  // for the block's characters (at most one unit per byte) and a spare unit.
  while (end - in >= blocks::kBlock + 3 && (!kWrite || capacity - length >= blocks::kBlock + 4)) {
    if (blocks::asciiPrefix(in) == blocks::kBlock) {
      if constexpr (kWrite) blocks::widen(in, out + length);
      in += blocks::kBlock;
      length += blocks::kBlock;
      continue;
    }
    // One character at a time to the block's end: each length has its own
    // branch, so that the next character's read does not wait for this one's.
    for (const unsigned char* blockEnd = in + blocks::kBlock; in < blockEnd;) {
      const Character c = readUtf8(in, end);
      if constexpr (kWrite) {
        length += static_cast<std::uint64_t>(putPair(c.value, out + length));
      } else {
        length += static_cast<std::uint64_t>(utf16Length(c.value));
      }
      in += c.length;
    }
  }
  while (in < end) {
    const Character c = readUtf8(in, end);
    const int units = utf16Length(c.value);
    if constexpr (kWrite) {
      if (capacity - length < static_cast<std::uint64_t>(units)) return kTooSmall;
      if (units == 1) {
        out[length] = static_cast<char16_t>(c.value);
      } else {
        putPair(c.value, out + length);
      }
    }
    length += static_cast<std::uint64_t>(units);
    in += c.length;
  }
  return length;
}

// The character that begins at `in`: a unit that is no surrogate, a valid
// surrogate pair, or U+FFFD for an unpaired surrogate.
inline Character readUtf16(const char16_t* in, const char16_t* end) {
  const char32_t unit = in[0];
  if (!utf8::isHighSurrogate(unit) && !utf8::isLowSurrogate(unit)) return {unit, 1};
  if (utf8::isHighSurrogate(unit) && end - in >= 2 && utf8::isLowSurrogate(in[1])) {
    return {utf8::pairValue(unit, in[1]), 2};
  }
  return {kReplacement, 1};
}

inline int utf8Length(char32_t value) {
  return value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
}

// UTF-16 to UTF-8; with kWrite the bytes go to `out`, which holds `capacity`.
template <bool kWrite>
std::uint64_t encode(const char16_t* in, const char16_t* end, char* out, std::uint64_t capacity) {
  std::uint64_t length = 0;
  // A block and the unit after it are in reach, and there is room for the
  // block's characters (at most three bytes per unit, four for a pair that
  // ends past the block).
  while (end - in > blocks::kBlock && (!kWrite || capacity - length >= 3 * blocks::kBlock + 1)) {
    if (blocks::asciiPrefix(in) == blocks::kBlock) {
      if constexpr (kWrite) blocks::narrow(in, out + length);
      in += blocks::kBlock;
      length += blocks::kBlock;
      continue;
    }
    for (const char16_t* blockEnd = in + blocks::kBlock; in < blockEnd;) {
      const Character c = readUtf16(in, end);
      if constexpr (kWrite) {
        length += static_cast<std::uint64_t>(utf8::put(c.value, out + length));
      } else {
        length += static_cast<std::uint64_t>(utf8Length(c.value));
      }
      in += c.length;
    }
  }
  while (in < end) {
    const Character c = readUtf16(in, end);
    const int bytes = utf8Length(c.value);
    if constexpr (kWrite) {
      if (capacity - length < static_cast<std::uint64_t>(bytes)) return kTooSmall;
      utf8::put(c.value, out + length);
    }
    length += static_cast<std::uint64_t>(bytes);
    in += c.length;
  }
  return length;
}

// ---- At once -----------------------------------------------------------------
//
// The common cases, a block at a time (B, a byte block of platform/simd, and
// its units B::Units): the length calls count without converting (UTF-8 when
// all of it is well-formed, UTF-16 always), well-formed UTF-8 and any UTF-16
// are converted block by block, and whatever the blocks leave, ill-formed
// UTF-8 included, goes through the checked pass. The code is the same for
// every width; the stores of whole pieces assume a little-endian processor,
// and a big-endian one takes the checked pass throughout.

constexpr bool kAtOnce = std::endian::native == std::endian::little;

constexpr std::uint64_t kIllFormed = std::numeric_limits<std::uint64_t>::max();

// Calls each(std::integral_constant<int, I>{}) for I from 0 to kCount - 1, so
// that each step's lanes and pieces are chosen when compiling.
template <int kCount, class Each>
[[gnu::always_inline]] inline void unrolled(Each each) {
  [&each]<int... kAt>(std::integer_sequence<int, kAt...>) __attribute__((always_inline)) {
    (each(std::integral_constant<int, kAt>{}), ...);
  }
  (std::make_integer_sequence<int, kCount>{});
}

// What the lead table says that the block check tests on its own: the leads
// whose first continuation byte has a narrower range than 80..BF, the lowest
// lead from C0 (below it, C0 and C1 begin nothing) and the first byte past
// the leads.
struct NarrowLead {
  unsigned char byte;
  unsigned char low;
  unsigned char high;
};
constexpr bool isNarrow(unsigned byte) {
  return kLeads[byte].trail != 0 && (kLeads[byte].low != 0x80 || kLeads[byte].high != 0xBF);
}
constexpr std::size_t kNarrowCount = [] {
  std::size_t count = 0;
  for (unsigned byte = 0; byte < 256; ++byte) count += isNarrow(byte) ? 1 : 0;
  return count;
}();
constexpr std::array<NarrowLead, kNarrowCount> kNarrowLeads = [] {
  std::array<NarrowLead, kNarrowCount> leads{};
  std::size_t at = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (isNarrow(byte)) {
      leads[at++] = {static_cast<unsigned char>(byte), kLeads[byte].low, kLeads[byte].high};
    }
  }
  return leads;
}();
constexpr unsigned char kFirstLead = [] {
  unsigned byte = 0xC0;
  while (kLeads[byte].trail == 0) ++byte;
  return static_cast<unsigned char>(byte);
}();
constexpr unsigned char kPastLeads = [] {
  unsigned byte = 0xFF;
  while (kLeads[byte].trail == 0) --byte;
  return static_cast<unsigned char>(byte + 1);
}();
static_assert(kFirstLead > 0xC0 && kPastLeads > 0xF0);

// Checks UTF-8 a block a step and counts its UTF-16 units: a byte must be a
// continuation byte exactly when one of the three before it is a lead that
// promises it, and the table's narrow first ranges and unused bytes are
// checked on their own. Each character gives one unit, two for a four-byte
// sequence. Every check looks at each position and the three before it, so no
// step waits for the one before it.
template <class B>
class Utf8Check {
 public:
  // Inlined like every other function here, since the blocks are made here.
  [[gnu::always_inline]] Utf8Check() : errors_(B::splat(0)), counts_(B::splat(0)) {}

  // The first block of a source: nothing comes before it.
  [[gnu::always_inline]] void first(const unsigned char* at) {
    const B bytes = B::load(at);
    block(bytes, bytes.template shifted<1>(), bytes.template shifted<2>(),
          bytes.template shifted<3>(), B::splat(0xFF), B::kBytes);
  }
  // A block with at least three bytes of the source before it.
  [[gnu::always_inline]] void at(const unsigned char* at) {
    block(B::load(at), B::load(at - 1), B::load(at - 2), B::load(at - 3), B::splat(0xFF),
          B::kBytes);
  }
  // The block that ends at `end`, of which the last `fresh` bytes count, and
  // the end itself, which must not cut a sequence short.
  [[gnu::always_inline]] void last(const unsigned char* end, int fresh) {
    // From kLanes + 32 - fresh, a block whose last `fresh` lanes are marked.
    alignas(32) static constexpr std::array<unsigned char, 64> kLanes = [] {
      std::array<unsigned char, 64> lanes{};
      for (std::size_t at = 32; at < 64; ++at) lanes[at] = 0xFF;
      return lanes;
    }();
    const unsigned char* at = end - B::kBytes;
    block(B::load(at), B::load(at - 1), B::load(at - 2), B::load(at - 3),
          B::load(kLanes.data() + 32 - B::kBytes + fresh), fresh);
    cutShort(end);
  }
  // The end of a source, which must not cut a sequence short.
  [[gnu::always_inline]] void cutShort(const unsigned char* end) {
    if (end[-1] >= 0xC0 || end[-2] >= 0xE0 || end[-3] >= 0xF0) cut_ = true;
  }
  // A block whose bytes before it are given too, shifted into place; `kept`
  // marks the lanes that count.
  [[gnu::always_inline]] void block(B bytes, B before1, B before2, B before3, B kept,
                                    int keptCount) {
    // ASCII after ASCII needs no check.
    if ((bytes | before3).ge(0x80).mask() == 0) {
      ascii_ += static_cast<std::uint64_t>(keptCount);
      return;
    }
    const B continuation = bytes.in(0x80, 0xBF);
    const B promised = before1.ge(0xC0) | before2.ge(0xE0) | before3.ge(0xF0);
    B error = (promised ^ continuation) | bytes.ge(kPastLeads) | bytes.in(0xC0, kFirstLead - 1);
    unrolled<kNarrowCount>([&](auto row) __attribute__((always_inline)) {
      constexpr NarrowLead kLead = kNarrowLeads[decltype(row)::value];
      error = error | before1.eq(kLead.byte).andNot(bytes.in(kLead.low, kLead.high));
    });
    errors_ = errors_ | error;
    counts_ = counts_.counted(kept.andNot(continuation)).counted(bytes.ge(0xF0) & kept);
    // Each lane counts at most two a block, and holds at most 255.
    if (++counted_ == 127) {
      sum_ += counts_.sum();
      counts_ = B::splat(0);
      counted_ = 0;
    }
  }

  [[nodiscard, gnu::always_inline]] bool failed() const { return cut_ || errors_.mask() != 0; }
  [[nodiscard, gnu::always_inline]] std::uint64_t units() const {
    return ascii_ + sum_ + counts_.sum();
  }

 private:
  B errors_;
  B counts_;         // units per lane, since the last sum
  int counted_ = 0;  // blocks in counts_
  std::uint64_t sum_ = 0;
  std::uint64_t ascii_ = 0;
  bool cut_ = false;
};

// The UTF-16 length of the source when all of it is well-formed UTF-8, or
// kIllFormed.
template <class B>
[[gnu::always_inline]] inline std::uint64_t wellFormedUtf16Length(const unsigned char* in,
                                                                  const unsigned char* end) {
  constexpr int kBytes = B::kBytes;
  Utf8Check<B> check;
  const auto size = static_cast<std::size_t>(end - in);
  if (size < std::size_t{2} * kBytes) {
    // A short source is read from a copy with zeros around it: nothing comes
    // before it, and the zeros after it, which count one each, catch a
    // sequence that its end cuts short.
    alignas(32) unsigned char window[3 + 3 * kBytes] = {};
    std::memcpy(window + 3, in, size);
    for (std::size_t block = 0; block <= size; block += kBytes) check.at(window + 3 + block);
    return check.failed() ? kIllFormed : check.units() - (kBytes * (size / kBytes + 1) - size);
  }
  check.first(in);
  for (in += kBytes; end - in >= kBytes; in += kBytes) {
    check.at(in);
    if (check.failed()) return kIllFormed;
  }
  if (in != end) {
    check.last(end, static_cast<int>(end - in));
  } else {
    check.cutShort(end);
  }
  return check.failed() ? kIllFormed : check.units();
}

// Writes UTF-8 to `out` as UTF-16, `out` holding `capacity` units, and
// answers the length or kTooSmall: the blocks are checked as Utf8Check does
// and converted while they are well-formed, and the checked pass takes
// whatever they leave, from the first block that is not, so that the source is
// read once. Each block is checked before the one before it is converted, so
// that a character which one block begins and the next ends is known to be
// well-formed when it is converted. Every byte of well-formed text says on its
// own whether it begins a character, so a block's units are computed for all
// its positions at once and those of the characters that begin in it are then
// stored one after the other: each position stores its two units and moves on
// by its count, 0 for a continuation byte.
template <class B>
[[gnu::always_inline]] inline std::uint64_t decodeAtOnce(const unsigned char* in,
                                                         const unsigned char* end, char16_t* out,
                                                         std::uint64_t capacity) {
  using U = typename B::Units;
  constexpr int kBytes = B::kBytes;
  char16_t* const start = out;
  const unsigned char* const begin = in;
  // The converted block and the checked one after it.
  constexpr std::ptrdiff_t kReach = std::ptrdiff_t{2} * kBytes;
  Utf8Check<B> check;
  if (end - in >= kReach) check.first(in);
  // A block gives at most one unit a byte and two for a four-byte sequence
  // that it ends with, and its last store writes one unit more.
  constexpr std::uint64_t kRoom = kBytes + 4;
  while (end - in >= kReach && capacity - static_cast<std::uint64_t>(out - start) >= kRoom) {
    check.at(in + kBytes);
    if (check.failed()) break;
    const B lead = B::load(in);
    if (lead.ge(0x80).mask() == 0) {
      U::template widen<0>(lead).store(out);
      U::template widen<1>(lead).store(out + kBytes / 2);
      in += kBytes;
      out += kBytes;
      continue;
    }
    const B next1 = B::load(in + 1);
    const B next2 = B::load(in + 2);
    const B next3 = B::load(in + 3);
    // The first half of the positions, then the second: each position's two
    // units, a quarter of the positions to a block, and its count.
    const U none = U::splat(0);
    U pairs[4] = {none, none, none, none};
    U steps[2] = {none, none};
    unrolled<2>([&](auto half) __attribute__((always_inline)) {
      constexpr int kHalf = decltype(half)::value;
      const U b0 = U::template widen<kHalf>(lead);
      const U b1 = U::template widen<kHalf>(next1) & U::splat(0x3F);
      const U b2 = U::template widen<kHalf>(next2) & U::splat(0x3F);
      const U b3 = U::template widen<kHalf>(next3) & U::splat(0x3F);
      const U two = b0.atLeast(0xC0);
      const U three = b0.atLeast(0xE0);
      const U four = b0.atLeast(0xF0);
      // The lead's bits and the next byte's; a longer sequence shifts the
      // lead's marker bits out of the 16-bit lane.
      const U leading = b0.template shl<6>() | b1;
      const U value2 = leading & U::splat(0x7FF);
      const U value3 = leading.template shl<6>() | b2;
      // A four-byte sequence: the two surrogates of its value.
      const U high =
          U::splat(0xD7C0) + ((leading.template shl<2>() | b2.template shr<4>()) & U::splat(0x7FF));
      const U low = U::splat(0xDC00) | ((b2.template shl<6>() | b3) & U::splat(0x3FF));
      U unit = U::select(two, value2, b0);
      unit = U::select(three, value3, unit);
      unit = U::select(four, high, unit);
      const U second = low & four;
      pairs[2 * kHalf] = U::template interleave<0>(unit, second);
      pairs[2 * kHalf + 1] = U::template interleave<1>(unit, second);
      // 1, less 1 for a byte from 80, plus 1 for a lead from C0 and one more
      // from F0 (a mark is -1): 0 for a continuation byte, 2 for a four-byte
      // sequence.
      steps[kHalf] = U::splat(1) + b0.atLeast(0x80) - two - four;
    });
    // Each position stores its two units and moves on by its count. The units
    // and the counts are taken from the registers: going through memory would
    // make every store wait for a forwarded load.
    const B counts = U::narrow(steps[0], steps[1]);
    unrolled<kBytes / 2>([&](auto at) __attribute__((always_inline)) {
      constexpr int kAt = decltype(at)::value;  // the positions 2 kAt and 2 kAt + 1
      constexpr int kPieces = kBytes / 8;       // of a pairs block
      const std::uint64_t twoPairs = pairs[kAt / kPieces].template piece<kAt % kPieces>();
      const std::uint64_t twoCounts = counts.template piece<kAt / 4>() >> (16 * (kAt % 4));
      const auto first = static_cast<std::uint32_t>(twoPairs);
      const auto second = static_cast<std::uint32_t>(twoPairs >> 32);
      std::memcpy(out, &first, sizeof first);
      out += twoCounts & 0xFF;
      std::memcpy(out, &second, sizeof second);
      out += (twoCounts >> 8) & 0xFF;
    });
    in += kBytes;
  }
  // The end of a character begun in the last block converted, which the
  // check of this block found well-formed.
  if (in != begin) {
    while ((*in & 0xC0) == 0x80) ++in;
  }
  const auto written = static_cast<std::uint64_t>(out - start);
  const std::uint64_t rest =
      decode<true>(reinterpret_cast<const char*>(in), reinterpret_cast<const char*>(end), out,
                   capacity - written);
  return rest == kTooSmall ? kTooSmall : written + rest;
}

// The UTF-8 length of the source: one to three bytes by the unit's value, three
// for an unpaired surrogate, four for a pair (one for its first unit, three for
// its second), B::kBytes units a step, a byte each where they are all ASCII;
// the last few units are counted one by one.
template <class B>
[[gnu::always_inline]] inline std::uint64_t utf8Length(const char16_t* in, const char16_t* end) {
  using U = typename B::Units;
  std::uint64_t length = 0;
  while (end - in > B::kBytes) {
    // Sums per lane, at most 8 a step, added up before they reach 0x8000.
    U sums = U::splat(0);
    for (int steps = 0; steps < 4095 && end - in > B::kBytes; ++steps, in += B::kBytes) {
      if (blocks::asciiPrefix<B>(in) == B::kBytes) {
        length += B::kBytes;
        continue;
      }
      unrolled<2>([&](auto half) __attribute__((always_inline)) {
        const char16_t* at = in + U::kUnits * decltype(half)::value;
        const U units = U::load(at);
        const U pairs = units.is(0xFC00, 0xD800) & U::load(at + 1).is(0xFC00, 0xDC00);
        // 3, less 1 below 0x800 and 1 more below 0x80, less 2 for a pair's
        // first unit (a mark is -1).
        sums = sums + U::splat(3) + units.is(0xFF80, 0) + units.is(0xF800, 0) + pairs + pairs;
      });
    }
    length += sums.sum();
  }
  return length + encode<false>(in, end, nullptr, 0);
}

// Writes UTF-16 as UTF-8 to `out`, which holds `capacity` bytes. The first
// character goes alone, then B::kBytes units a step: each unit's bytes (up to
// three, four for the first unit of a pair and none for its second, EF BF BD
// for an unpaired surrogate) are computed for all of them at once, looking at
// the units on either side for pairs, and stored one after the other as four
// bytes, each moving on by its count. Whatever the blocks leave goes through
// the checked pass; so does everything once the room left could not take a
// step's longest result.
template <class B>
[[gnu::always_inline]] inline std::uint64_t encodeWide(const char16_t* in, const char16_t* end,
                                                       char* out, std::uint64_t capacity) {
  using U = typename B::Units;
  constexpr int kUnits = B::kBytes;  // a step
  // Three bytes a unit, a pair's fourth byte and the last store's spare ones.
  constexpr int kRoom = 3 * kUnits + 4;
  // The blocks need the unit before them: the first character goes alone.
  if (end - in < kUnits + 2 || capacity < kRoom) return encode<true>(in, end, out, capacity);
  const Character head = readUtf16(in, end);
  char* cursor = out + utf8::put(head.value, out);
  in += head.length;
  char* const roomEnd = out + capacity;
  while (end - in >= kUnits + 1 && roomEnd - cursor >= kRoom) {
    if (blocks::asciiPrefix<B>(in) == kUnits) {
      blocks::narrow<B>(in, cursor);
      in += kUnits;
      cursor += kUnits;
      continue;
    }
    const U none = U::splat(0);
    U words[4] = {none, none, none, none};
    U counts[2] = {none, none};
    unrolled<2>([&](auto half) __attribute__((always_inline)) {
      constexpr int kHalf = decltype(half)::value;
      const char16_t* at = in + U::kUnits * kHalf;
      const U units = U::load(at);
      const U after = U::load(at + 1);
      const U pairStart = units.is(0xFC00, 0xD800) & after.is(0xFC00, 0xDC00);
      const U pairEnd = units.is(0xFC00, 0xDC00) & U::load(at - 1).is(0xFC00, 0xD800);
      const U unpaired = units.is(0xF800, 0xD800).andNot(pairStart | pairEnd);
      const U value = U::select(unpaired, U::splat(0xFFFD), units);
      const U below80 = value.is(0xFF80, 0);
      const U below800 = value.is(0xF800, 0);
      const U low6 = U::splat(0x80) | (value & U::splat(0x3F));
      const U middle6 = U::splat(0x80) | (value.template shr<6>() & U::splat(0x3F));
      // Two-byte and three-byte forms: the first two bytes, and the third.
      const U two = U::splat(0xC0) | value.template shr<6>() | low6.template shl<8>();
      const U three = U::splat(0xE0) | value.template shr<12>() | middle6.template shl<8>();
      // A pair's four bytes from its plane and the two halves' ten bits each.
      const U plane = (units & U::splat(0x3FF)) + U::splat(0x40);
      const U trail = after & U::splat(0x3FF);
      const U four01 =
          U::splat(0xF0) | plane.template shr<8>() |
          (U::splat(0x80) | (plane.template shr<2>() & U::splat(0x3F))).template shl<8>();
      const U four23 = U::splat(0x80) | (plane & U::splat(0x3)).template shl<4>() |
                       trail.template shr<6>() |
                       (U::splat(0x80) | (trail & U::splat(0x3F))).template shl<8>();
      U first = U::select(below800, two, three);
      first = U::select(below80, value, first);
      first = U::select(pairStart, four01, first);
      const U second = U::select(pairStart, four23, low6.andNot(below800));
      words[2 * kHalf] = U::template interleave<0>(first, second);
      words[2 * kHalf + 1] = U::template interleave<1>(first, second);
      // 1 to 3 bytes by value, 4 for a pair's first unit, 0 for its second
      // (a mark is -1).
      counts[kHalf] = (U::splat(3) + below80 + below800 - pairStart).andNot(pairEnd);
    });
    const B packed = U::narrow(counts[0], counts[1]);
    unrolled<kUnits / 2>([&](auto at) __attribute__((always_inline)) {
      constexpr int kAt = decltype(at)::value;  // the units 2 kAt and 2 kAt + 1
      constexpr int kPieces = B::kBytes / 8;    // of a words block
      const std::uint64_t twoForms = words[kAt / kPieces].template piece<kAt % kPieces>();
      const std::uint64_t twoCounts = packed.template piece<kAt / 4>() >> (16 * (kAt % 4));
      const auto low = static_cast<std::uint32_t>(twoForms);
      const auto high = static_cast<std::uint32_t>(twoForms >> 32);
      std::memcpy(cursor, &low, sizeof low);
      cursor += twoCounts & 0xFF;
      std::memcpy(cursor, &high, sizeof high);
      cursor += (twoCounts >> 8) & 0xFF;
    });
    in += kUnits;
  }
  // The second unit of a pair that the last block began is written already.
  if (utf8::isLowSurrogate(in[0]) && utf8::isHighSurrogate(in[-1])) ++in;
  const auto length = static_cast<std::uint64_t>(cursor - out);
  const std::uint64_t rest = in < end ? encode<true>(in, end, cursor, capacity - length) : 0;
  return rest == kTooSmall ? kTooSmall : length + rest;
}

// ---- The calls -----------------------------------------------------------------

// fast(std::type_identity<B>{}) for the widest block B of this processor,
// compiled for its instruction set (asked per call: it measured faster than
// the baseline block from 1 KB up), or checked() on a big-endian processor.
template <class Fast, class Checked>
std::uint64_t choose(Fast fast, Checked checked) {
  if constexpr (kAtOnce) {
    return simd::compiledForWidest(fast);
  } else {
    return checked();
  }
}

// The length calls: at once where the processor can, otherwise (and for
// UTF-8 that is not all well-formed) by the converting pass itself.
std::uint64_t countUtf16(const char* source, const char* end, char16_t* /*out*/,
                         std::uint64_t /*capacity*/) {
  const auto checked = [=] { return decode<false>(source, end, nullptr, 0); };
  return choose(
      [=](auto block) __attribute__((always_inline)) {
        using B = typename decltype(block)::type;
        const std::uint64_t length =
            wellFormedUtf16Length<B>(reinterpret_cast<const unsigned char*>(source),
                                     reinterpret_cast<const unsigned char*>(end));
        return length != kIllFormed ? length : checked();
      },
      checked);
}

// The converting call: at once while the source is well-formed.
std::uint64_t writeUtf16(const char* source, const char* end, char16_t* out,
                         std::uint64_t capacity) {
  return choose(
      [=](auto block) __attribute__((always_inline)) {
        return decodeAtOnce<typename decltype(block)::type>(
            reinterpret_cast<const unsigned char*>(source),
            reinterpret_cast<const unsigned char*>(end), out, capacity);
      },
      [=] { return decode<true>(source, end, out, capacity); });
}

std::uint64_t countUtf8(const char16_t* source, const char16_t* end, char* /*out*/,
                        std::uint64_t /*capacity*/) {
  return choose(
      [=](auto block) __attribute__((always_inline)) {
        return utf8Length<typename decltype(block)::type>(source, end);
      },
      [=] { return encode<false>(source, end, nullptr, 0); });
}

std::uint64_t writeUtf8(const char16_t* source, const char16_t* end, char* out,
                        std::uint64_t capacity) {
  return choose(
      [=](auto block) __attribute__((always_inline)) {
        return encodeWide<typename decltype(block)::type>(source, end, out, capacity);
      },
      [=] { return encode<true>(source, end, out, capacity); });
}

template <class In, class Out>
using Pass = std::uint64_t (*)(const In*, const In*, Out*, std::uint64_t);

// The argument checks of the contract, then one pass over the source in the
// call's mode.
template <class In, class Out>
int run(const In* source, int sourceLength, Out* output, int outputCapacity, Pass<In, Out> count,
        Pass<In, Out> write) {
  if (source == nullptr || sourceLength < 1 || outputCapacity < 0 ||
      (output == nullptr && outputCapacity > 0)) {
    return 0;
  }
  const In* end = source + sourceLength;
  const std::uint64_t length =
      outputCapacity == 0 ? count(source, end, nullptr, 0)
                          : write(source, end, output, static_cast<std::uint64_t>(outputCapacity));
  return length > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
             ? 0
             : static_cast<int>(length);
}

}  // namespace

int utf8ToUtf16(const char* source, int sourceLength, char16_t* output, int outputCapacity) {
  return run(source, sourceLength, output, outputCapacity, countUtf16, writeUtf16);
}

int utf16ToUtf8(const char16_t* source, int sourceLength, char* output, int outputCapacity) {
  return run(source, sourceLength, output, outputCapacity, countUtf8, writeUtf8);
}

}  // namespace platform::codepage
