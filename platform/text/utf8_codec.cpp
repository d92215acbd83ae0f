// Every call is one pass over the source (the converting call of UTF-8 reads
// it twice: a check, then the conversion).
//
// The checked pass (decode, encode) is the rule for every input and the whole
// codec on the portable build: runs of ASCII go a block at a time
// (text_blocks.h), any other character is read with the bounds checked once
// for the whole sequence, and the room is checked once per block; the last
// units of the source, or of the room, go one character at a time with every
// check.
//
// On x86_64 (where SSE2 is the baseline of platform/simd, and not with
// TSKELVAR_PORTABLE_BLOCKS) the common cases go 16 bytes or 16 units at a time: the
// length calls count without converting (UTF-8 when all of it is well-formed,
// UTF-16 always), well-formed UTF-8 and any UTF-16 are converted block by
// block, and whatever the blocks leave, ill-formed UTF-8 included, goes through
// the checked pass. Both builds give the same answers, which the codec's tests
// check on each.
//
// Within the capacity, units after the result may be written over as scratch.
#include "platform/text/utf8_codec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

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
TSKELVAR_TEXT_INLINE Character readUtf8(const unsigned char* in, const unsigned char* end) {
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

#if TSKELVAR_BLOCKS_BASELINE_SSE2

// Counting at once, 16 bytes or 8 units a step, for the length calls. Every
// check looks at each position and the three before it, so no step waits for
// the one before it.

constexpr std::uint64_t kIllFormed = std::numeric_limits<std::uint64_t>::max();

// Lanes of all ones where the unsigned byte is at least `floor`.
inline __m128i atLeast(__m128i bytes, unsigned char floor) {
  return _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(static_cast<char>(floor))), bytes);
}
inline __m128i equal(__m128i bytes, unsigned char value) {
  return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(value)));
}

// Checks UTF-8 16 bytes a step and counts its UTF-16 units: a byte must be a
// continuation byte exactly when one of the three before it is a lead that
// promises it, and the table's narrow first ranges and unused bytes are checked
// on their own. Each character gives one unit, two for a four-byte sequence.
class Utf8Check {
 public:
  // The first block of a source: nothing comes before it.
  TSKELVAR_TEXT_INLINE void first(const unsigned char* at) {
    const __m128i bytes = load(at);
    block(bytes, _mm_slli_si128(bytes, 1), _mm_slli_si128(bytes, 2), _mm_slli_si128(bytes, 3),
          _mm_set1_epi8(-1), 16);
  }
  // A block with at least three bytes of the source before it.
  TSKELVAR_TEXT_INLINE void at(const unsigned char* at) {
    block(load(at), load(at - 1), load(at - 2), load(at - 3), _mm_set1_epi8(-1), 16);
  }
  // The block that ends at `end`, of which the last `fresh` bytes count, and
  // the end itself, which must not cut a sequence short.
  TSKELVAR_TEXT_INLINE void last(const unsigned char* end, int fresh) {
    alignas(16) static constexpr unsigned char kLanes[32] = {
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const unsigned char* at = end - 16;
    block(load(at), load(at - 1), load(at - 2), load(at - 3), load(kLanes + fresh), fresh);
    cutShort(end);
  }
  // The end of a source, which must not cut a sequence short.
  void cutShort(const unsigned char* end) {
    if (end[-1] >= 0xC0 || end[-2] >= 0xE0 || end[-3] >= 0xF0) errors_ = _mm_set1_epi8(-1);
  }
  // A block whose bytes before it are given too, shifted into place; `kept`
  // selects the lanes that count.
  TSKELVAR_TEXT_INLINE void block(__m128i bytes, __m128i before1, __m128i before2, __m128i before3,
                                  __m128i kept, int keptCount) {
    // ASCII after ASCII needs no check.
    if (_mm_movemask_epi8(_mm_or_si128(bytes, before3)) == 0) {
      ascii_ += static_cast<std::uint64_t>(keptCount);
      return;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i continuation = _mm_cmplt_epi8(bytes, _mm_set1_epi8(-64));  // 80..BF
    // Lanes above zero where a lead before promises this byte.
    const __m128i promises =
        _mm_or_si128(_mm_or_si128(_mm_subs_epu8(before1, _mm_set1_epi8(static_cast<char>(0xBF))),
                                  _mm_subs_epu8(before2, _mm_set1_epi8(static_cast<char>(0xDF)))),
                     _mm_subs_epu8(before3, _mm_set1_epi8(static_cast<char>(0xEF))));
    const __m128i from90 = atLeast(bytes, 0x90);
    const __m128i fromA0 = atLeast(bytes, 0xA0);
    __m128i error = _mm_xor_si128(_mm_cmpgt_epi8(promises, zero), continuation);
    error = _mm_or_si128(error, atLeast(bytes, 0xF5));
    error = _mm_or_si128(error, equal(_mm_and_si128(bytes, _mm_set1_epi8(-2)), 0xC0));  // C0, C1
    error = _mm_or_si128(error, _mm_andnot_si128(fromA0, equal(before1, 0xE0)));        // overlong
    error = _mm_or_si128(error, _mm_and_si128(fromA0, equal(before1, 0xED)));           // surrogate
    error = _mm_or_si128(error, _mm_andnot_si128(from90, equal(before1, 0xF0)));        // overlong
    error = _mm_or_si128(error, _mm_and_si128(from90, equal(before1, 0xF4)));           // too large
    errors_ = _mm_or_si128(errors_, error);
    // 1 per lane, 0 for a continuation byte, 2 for a four-byte lead.
    const __m128i units =
        _mm_sub_epi8(_mm_add_epi8(_mm_set1_epi8(1), continuation), atLeast(bytes, 0xF0));
    sums_ = _mm_add_epi64(sums_, _mm_sad_epu8(_mm_and_si128(units, kept), zero));
  }

  [[nodiscard]] bool failed() const { return _mm_movemask_epi8(errors_) != 0; }
  [[nodiscard]] std::uint64_t units() const {
    return ascii_ + static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums_)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(sums_, 8)));
  }

 private:
  static __m128i load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }

  __m128i errors_ = _mm_setzero_si128();
  __m128i sums_ = _mm_setzero_si128();  // two 64-bit sums of the units
  std::uint64_t ascii_ = 0;
};

// The UTF-16 length of the source when all of it is well-formed UTF-8, or
// kIllFormed.
std::uint64_t wellFormedUtf16Length(const unsigned char* in, const unsigned char* end) {
  Utf8Check check;
  const auto size = static_cast<std::size_t>(end - in);
  if (size < 32) {
    // A short source is read from a copy with zeros around it: nothing comes
    // before it, and the zeros after it, which count one each, catch a
    // sequence that its end cuts short.
    alignas(16) unsigned char window[3 + 48] = {};
    std::memcpy(window + 3, in, size);
    for (std::size_t block = 0; block <= size; block += 16) check.at(window + 3 + block);
    return check.failed() ? kIllFormed : check.units() - (16 * (size / 16 + 1) - size);
  }
  check.first(in);
  for (in += 16; end - in >= 16; in += 16) {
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

// Writes well-formed UTF-8 (as wellFormedUtf16Length found it) to `out` as
// UTF-16, `out` having room for the whole result. Every byte of well-formed
// text says on its own whether it begins a character, so a block's units are
// computed for all 16 positions at once and those of the characters that begin
// in it are then stored one after the other: each position stores its two
// units and moves on by its count, 0 for a continuation byte. The blocks end
// early enough that the last store's second unit is still inside the result;
// the rest goes through the checked pass.
void decodeWellFormed(const unsigned char* in, const unsigned char* end, char16_t* out,
                      std::uint64_t capacity) {
  const __m128i zero = _mm_setzero_si128();
  const auto word = [](int value) { return _mm_set1_epi16(static_cast<short>(value)); };
  const auto at = [](const unsigned char* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  };
  const char16_t* const start = out;
  while (end - in >= 24) {
    const __m128i lead = at(in);
    if (_mm_movemask_epi8(lead) == 0) {
      blocks::widen(in, out);
      in += 16;
      out += 16;
      continue;
    }
    const __m128i next1 = at(in + 1);
    const __m128i next2 = at(in + 2);
    const __m128i next3 = at(in + 3);
    // Positions 0..7 from the low halves, 8..15 from the high ones: each
    // position's two units, four positions to a register, and its count.
    __m128i pairs[4];
    __m128i steps[2];
    // Unrolled, so that the registers stay registers.
#pragma GCC unroll 2
    for (std::size_t half = 0; half < 2; ++half) {
      const auto widened = [half, zero](__m128i bytes) {
        return half == 0 ? _mm_unpacklo_epi8(bytes, zero) : _mm_unpackhi_epi8(bytes, zero);
      };
      const __m128i b0 = widened(lead);
      const __m128i b1 = _mm_and_si128(widened(next1), word(0x3F));
      const __m128i b2 = _mm_and_si128(widened(next2), word(0x3F));
      const __m128i b3 = _mm_and_si128(widened(next3), word(0x3F));
      const __m128i two = _mm_cmpgt_epi16(b0, word(0xBF));
      const __m128i three = _mm_cmpgt_epi16(b0, word(0xDF));
      const __m128i four = _mm_cmpgt_epi16(b0, word(0xEF));
      // The lead's bits and the next byte's; a longer sequence shifts the
      // lead's marker bits out of the 16-bit lane.
      const __m128i leading = _mm_or_si128(_mm_slli_epi16(b0, 6), b1);
      const __m128i value2 = _mm_and_si128(leading, word(0x7FF));
      const __m128i value3 = _mm_or_si128(_mm_slli_epi16(leading, 6), b2);
      // A four-byte sequence: the two surrogates of its value.
      const __m128i high = _mm_add_epi16(
          word(0xD7C0),
          _mm_and_si128(_mm_or_si128(_mm_slli_epi16(leading, 2), _mm_srli_epi16(b2, 4)),
                        word(0x7FF)));
      const __m128i low = _mm_or_si128(
          word(0xDC00), _mm_and_si128(_mm_or_si128(_mm_slli_epi16(b2, 6), b3), word(0x3FF)));
      __m128i unit = b0;
      unit = _mm_or_si128(_mm_andnot_si128(two, unit), _mm_and_si128(two, value2));
      unit = _mm_or_si128(_mm_andnot_si128(three, unit), _mm_and_si128(three, value3));
      unit = _mm_or_si128(_mm_andnot_si128(four, unit), _mm_and_si128(four, high));
      const __m128i second = _mm_and_si128(four, low);
      pairs[2 * half] = _mm_unpacklo_epi16(unit, second);
      pairs[2 * half + 1] = _mm_unpackhi_epi16(unit, second);
      steps[half] = _mm_sub_epi16(word(1), four);
    }
    // Each position stores its two units and moves on by 0 for a continuation
    // byte, otherwise by 1, or by 2 for a four-byte sequence. The units and the
    // counts are taken from the registers: going through memory would make
    // every store wait for a forwarded load.
    const __m128i continuation = _mm_cmplt_epi8(lead, _mm_set1_epi8(-64));
    const __m128i counts = _mm_andnot_si128(continuation, _mm_packus_epi16(steps[0], steps[1]));
    const auto lowCounts = static_cast<std::uint64_t>(_mm_cvtsi128_si64(counts));
    const auto highCounts =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(counts, counts)));
    const auto putTwo = [&out](std::uint64_t twoPairs, std::uint64_t twoCounts)
        __attribute__((always_inline)) {
      const auto first = static_cast<std::uint32_t>(twoPairs);
      const auto second = static_cast<std::uint32_t>(twoPairs >> 32);
      std::memcpy(out, &first, sizeof first);
      out += twoCounts & 0xFF;
      std::memcpy(out, &second, sizeof second);
      out += (twoCounts >> 8) & 0xFF;
    };
#pragma GCC unroll 4
    for (int quarter = 0; quarter < 4; ++quarter) {
      const __m128i four = pairs[quarter];
      const std::uint64_t fourCounts =
          (quarter < 2 ? lowCounts : highCounts) >> (32 * (quarter & 1));
      putTwo(static_cast<std::uint64_t>(_mm_cvtsi128_si64(four)), fourCounts);
      putTwo(static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(four, four))),
             fourCounts >> 16);
    }
    in += 16;
  }
  while ((*in & 0xC0) == 0x80) ++in;  // the end of a character begun in the last block
  const auto written = static_cast<std::uint64_t>(out - start);
  decode<true>(reinterpret_cast<const char*>(in), reinterpret_cast<const char*>(end), out,
               capacity - written);
}

// The converting call: at once when the source is well-formed.
std::uint64_t writeUtf16(const char* source, const char* end, char16_t* out,
                         std::uint64_t capacity) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  const auto* last = reinterpret_cast<const unsigned char*>(end);
  const std::uint64_t length = wellFormedUtf16Length(bytes, last);
  if (length == kIllFormed) return decode<true>(source, end, out, capacity);
  if (length > capacity) return kTooSmall;
  decodeWellFormed(bytes, last, out, capacity);
  return length;
}

// The UTF-8 length of the source: one to three bytes by the unit's value, three
// for an unpaired surrogate, four for a pair (one for its first unit, three for
// its second), eight units a step; the last few units are counted one by one.
std::uint64_t utf8Length(const char16_t* in, const char16_t* end) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  const auto load = [](const char16_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  const auto masked = [](__m128i units, int mask, int value) {
    return _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(mask))),
                           _mm_set1_epi16(static_cast<short>(value)));
  };
  std::uint64_t length = 0;
  while (end - in > 8) {
    // 32-bit sums, flushed before they could overflow.
    __m128i sums = zero;
    for (int steps = 0; steps < 65536 && end - in > 8; ++steps, in += 8) {
      const __m128i units = load(in);
      const __m128i pairs =
          _mm_and_si128(masked(units, 0xFC00, 0xD800), masked(load(in + 1), 0xFC00, 0xDC00));
      __m128i bytes = _mm_add_epi16(_mm_set1_epi16(3), masked(units, 0xFF80, 0));
      bytes = _mm_add_epi16(bytes, masked(units, 0xF800, 0));
      bytes = _mm_add_epi16(bytes, _mm_add_epi16(pairs, pairs));
      sums = _mm_add_epi32(sums, _mm_madd_epi16(bytes, ones));
    }
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    length += std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
  }
  return length + encode<false>(in, end, nullptr, 0);
}

// Writes UTF-16 as UTF-8 to `out`, which holds `capacity` bytes. The first
// character goes alone, then 16 units a step: each unit's bytes (up to three,
// four for the first unit of a pair and none for its second, EF BF BD for an
// unpaired surrogate) are computed for all 16 at once, looking at the units on
// either side for pairs, and stored one after the other as four bytes, each
// moving on by its count. Whatever the blocks leave goes through the checked
// pass; so does everything once fewer than 36 bytes of room are left.
std::uint64_t encodeWide(const char16_t* in, const char16_t* end, char* out,
                         std::uint64_t capacity) {
  const auto load = [](const char16_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  const auto word = [](int value) { return _mm_set1_epi16(static_cast<short>(value)); };
  const auto is = [&word](__m128i units, int mask, int value) {
    return _mm_cmpeq_epi16(_mm_and_si128(units, word(mask)), word(value));
  };
  const auto select = [](__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  };
  // The blocks need the unit before them: the first character goes alone.
  if (end - in < 18 || capacity < 52) return encode<true>(in, end, out, capacity);
  const Character head = readUtf16(in, end);
  char* cursor = out + utf8::put(head.value, out);
  in += head.length;
  char* const roomEnd = out + capacity;
  while (end - in >= 17 && roomEnd - cursor >= 52) {
    if (blocks::asciiPrefix(in) == blocks::kBlock) {
      blocks::narrow(in, cursor);
      in += blocks::kBlock;
      cursor += blocks::kBlock;
      continue;
    }
    __m128i words[4];
    __m128i counts[2];
    // Unrolled, so that the registers stay registers.
#pragma GCC unroll 2
    for (std::size_t half = 0; half < 2; ++half) {
      const char16_t* at = in + 8 * half;
      const __m128i units = load(at);
      const __m128i after = load(at + 1);
      const __m128i pairStart = _mm_and_si128(is(units, 0xFC00, 0xD800), is(after, 0xFC00, 0xDC00));
      const __m128i pairEnd =
          _mm_and_si128(is(units, 0xFC00, 0xDC00), is(load(at - 1), 0xFC00, 0xD800));
      const __m128i unpaired =
          _mm_andnot_si128(_mm_or_si128(pairStart, pairEnd), is(units, 0xF800, 0xD800));
      const __m128i value = select(unpaired, word(0xFFFD), units);
      const __m128i below80 = is(value, 0xFF80, 0);
      const __m128i below800 = is(value, 0xF800, 0);
      const __m128i low6 = _mm_or_si128(word(0x80), _mm_and_si128(value, word(0x3F)));
      const __m128i middle6 =
          _mm_or_si128(word(0x80), _mm_and_si128(_mm_srli_epi16(value, 6), word(0x3F)));
      // Two-byte and three-byte forms: the first two bytes, and the third.
      const __m128i two =
          _mm_or_si128(_mm_or_si128(word(0xC0), _mm_srli_epi16(value, 6)), _mm_slli_epi16(low6, 8));
      const __m128i three = _mm_or_si128(_mm_or_si128(word(0xE0), _mm_srli_epi16(value, 12)),
                                         _mm_slli_epi16(middle6, 8));
      // A pair's four bytes from its plane and the two halves' ten bits each.
      const __m128i plane = _mm_add_epi16(_mm_and_si128(units, word(0x3FF)), word(0x40));
      const __m128i trail = _mm_and_si128(after, word(0x3FF));
      const __m128i four01 = _mm_or_si128(
          _mm_or_si128(word(0xF0), _mm_srli_epi16(plane, 8)),
          _mm_slli_epi16(
              _mm_or_si128(word(0x80), _mm_and_si128(_mm_srli_epi16(plane, 2), word(0x3F))), 8));
      const __m128i four23 = _mm_or_si128(
          _mm_or_si128(word(0x80), _mm_or_si128(_mm_slli_epi16(_mm_and_si128(plane, word(0x3)), 4),
                                                _mm_srli_epi16(trail, 6))),
          _mm_slli_epi16(_mm_or_si128(word(0x80), _mm_and_si128(trail, word(0x3F))), 8));
      __m128i first = select(below800, two, three);
      first = select(below80, value, first);
      first = select(pairStart, four01, first);
      __m128i second = _mm_andnot_si128(below800, low6);
      second = select(pairStart, four23, second);
      words[2 * half] = _mm_unpacklo_epi16(first, second);
      words[2 * half + 1] = _mm_unpackhi_epi16(first, second);
      // 1 to 3 bytes by value, 4 for a pair's first unit, 0 for its second.
      __m128i count = _mm_add_epi16(_mm_add_epi16(word(3), below80), below800);
      count = _mm_sub_epi16(count, pairStart);
      counts[half] = _mm_andnot_si128(pairEnd, count);
    }
    const __m128i packed = _mm_packus_epi16(counts[0], counts[1]);
    const auto lowCounts = static_cast<std::uint64_t>(_mm_cvtsi128_si64(packed));
    const auto highCounts =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(packed, packed)));
    const auto putTwo = [&cursor](std::uint64_t twoForms, std::uint64_t twoCounts)
        __attribute__((always_inline)) {
      const auto low = static_cast<std::uint32_t>(twoForms);
      const auto high = static_cast<std::uint32_t>(twoForms >> 32);
      std::memcpy(cursor, &low, sizeof low);
      cursor += twoCounts & 0xFF;
      std::memcpy(cursor, &high, sizeof high);
      cursor += (twoCounts >> 8) & 0xFF;
    };
#pragma GCC unroll 4
    for (int quarter = 0; quarter < 4; ++quarter) {
      const __m128i forms = words[quarter];
      const std::uint64_t fourCounts =
          (quarter < 2 ? lowCounts : highCounts) >> (32 * (quarter & 1));
      putTwo(static_cast<std::uint64_t>(_mm_cvtsi128_si64(forms)), fourCounts);
      putTwo(static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(forms, forms))),
             fourCounts >> 16);
    }
    in += blocks::kBlock;
  }
  // The second unit of a pair that the last block began is written already.
  if (utf8::isLowSurrogate(in[0]) && utf8::isHighSurrogate(in[-1])) ++in;
  const auto length = static_cast<std::uint64_t>(cursor - out);
  const std::uint64_t rest = in < end ? encode<true>(in, end, cursor, capacity - length) : 0;
  return rest == kTooSmall ? kTooSmall : length + rest;
}

#endif

// The length calls: at once where the build can, otherwise (and for UTF-8
// that is not all well-formed) by the converting pass itself.
std::uint64_t countUtf16(const char* source, const char* end, char16_t* /*out*/,
                         std::uint64_t /*capacity*/) {
#if TSKELVAR_BLOCKS_BASELINE_SSE2
  const std::uint64_t length = wellFormedUtf16Length(reinterpret_cast<const unsigned char*>(source),
                                                     reinterpret_cast<const unsigned char*>(end));
  if (length != kIllFormed) return length;
#endif
  return decode<false>(source, end, nullptr, 0);
}

std::uint64_t writeUtf8(const char16_t* source, const char16_t* end, char* out,
                        std::uint64_t capacity) {
#if TSKELVAR_BLOCKS_BASELINE_SSE2
  return encodeWide(source, end, out, capacity);
#else
  return encode<true>(source, end, out, capacity);
#endif
}

#if !TSKELVAR_BLOCKS_BASELINE_SSE2
std::uint64_t writeUtf16(const char* source, const char* end, char16_t* out,
                         std::uint64_t capacity) {
  return decode<true>(source, end, out, capacity);
}
#endif

std::uint64_t countUtf8(const char16_t* source, const char16_t* end, char* /*out*/,
                        std::uint64_t /*capacity*/) {
#if TSKELVAR_BLOCKS_BASELINE_SSE2
  return utf8Length(source, end);
#else
  return encode<false>(source, end, nullptr, 0);
#endif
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
