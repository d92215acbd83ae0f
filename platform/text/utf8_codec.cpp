// Both directions are one pass over the source, the same code for counting and
// for writing. Runs of ASCII go a block at a time (text_blocks.h); any other
// character is read with the bounds checked once for the whole sequence and
// written with the room checked once per block, so that the common path has no
// per-unit checks. The last units of the source, or of the output, go one
// character at a time with every check, through the same character readers.
// Within the capacity, units after the result may be written over as scratch.
#include "platform/text/utf8_codec.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/text/text_blocks.h"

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

// What a lead byte promises: how many continuation bytes follow and the range
// of the first of them (the later ones are always 80..BF). These are the rows
// of the Unicode Standard's table of well-formed byte sequences; the narrow
// first ranges exclude overlong forms, surrogates and values above U+10FFFF.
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
  return {0, 0, 0, 0};  // ASCII, 80..C1 and F5..FF begin no multi-byte sequence
}

constexpr std::array<Lead, 256> kLeads = [] {
  std::array<Lead, 256> leads{};
  for (unsigned byte = 0; byte < 256; ++byte) leads[byte] = leadOf(byte);
  return leads;
}();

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
  // for a block and a pair after it.
  while (end - in >= blocks::kBlock + 3 && (!kWrite || capacity - length > blocks::kBlock)) {
    if constexpr (kWrite) blocks::widen(in, out + length);
    const int ascii = blocks::asciiPrefix(in);
    // A whole block moves on by a constant, so that the next block's load does
    // not wait for this one's count.
    if (ascii == blocks::kBlock) {
      in += blocks::kBlock;
      length += blocks::kBlock;
      continue;
    }
    in += ascii;
    length += static_cast<std::uint64_t>(ascii);
    const Character c = readUtf8(in, end);
    if constexpr (kWrite) {
      length += static_cast<std::uint64_t>(putPair(c.value, out + length));
    } else {
      length += static_cast<std::uint64_t>(utf16Length(c.value));
    }
    in += c.length;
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
  if ((unit & 0xF800) != 0xD800) return {unit, 1};
  if (unit <= 0xDBFF && end - in >= 2 && (in[1] & 0xFC00) == 0xDC00) {
    return {0x10000 + ((unit - 0xD800) << 10) + (in[1] - 0xDC00u), 2};
  }
  return {kReplacement, 1};
}

// The UTF-8 form of `value`, computed without branches: its bytes in memory
// order from the low byte of `bytes`, and their number.
struct Utf8Form {
  std::uint32_t bytes;
  int length;
};

inline Utf8Form utf8Of(char32_t value) {
  static constexpr std::uint32_t kLeadMarks[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
  const int length = 1 + static_cast<int>(value >= 0x80) + static_cast<int>(value >= 0x800) +
                     static_cast<int>(value >= 0x10000);
  const auto continuation = [value](int shift) { return 0x80u | ((value >> shift) & 0x3Fu); };
  // The three continuation bytes of a four-byte form; shorter forms use its tail.
  const std::uint32_t tail = continuation(12) | (continuation(6) << 8) | (continuation(0) << 16);
  const std::uint32_t lead = kLeadMarks[length] | (value >> (6 * (length - 1)));
  return {lead | ((tail >> (8 * (4 - length))) << 8), length};
}

// All four bytes of a form, whatever its length, in one store.
inline void storeFour(std::uint32_t bytes, char* out) {
  const unsigned char inOrder[4] = {
      static_cast<unsigned char>(bytes), static_cast<unsigned char>(bytes >> 8),
      static_cast<unsigned char>(bytes >> 16), static_cast<unsigned char>(bytes >> 24)};
  std::memcpy(out, inOrder, sizeof inOrder);
}

// UTF-16 to UTF-8; with kWrite the bytes go to `out`, which holds `capacity`.
template <bool kWrite>
std::uint64_t encode(const char16_t* in, const char16_t* end, char* out, std::uint64_t capacity) {
  std::uint64_t length = 0;
  // A block and the unit after it are in reach, and there is room for the
  // block's characters (at most three bytes per unit, four for a pair that
  // ends past the block) and a spare byte.
  while (end - in > blocks::kBlock && (!kWrite || capacity - length >= 3 * blocks::kBlock + 2)) {
    if (blocks::asciiPrefix(in) == blocks::kBlock) {
      if constexpr (kWrite) blocks::narrow(in, out + length);
      in += blocks::kBlock;
      length += blocks::kBlock;
      continue;
    }
    // One character at a time, each written as four bytes and kept as long as
    // it is; no step waits for the one before it but through the counts.
    for (const char16_t* blockEnd = in + blocks::kBlock; in < blockEnd;) {
      const Character c = readUtf16(in, end);
      const Utf8Form form = utf8Of(c.value);
      if constexpr (kWrite) storeFour(form.bytes, out + length);
      length += static_cast<std::uint64_t>(form.length);
      in += c.length;
    }
  }
  while (in < end) {
    const Character c = readUtf16(in, end);
    const Utf8Form form = utf8Of(c.value);
    if constexpr (kWrite) {
      if (capacity - length < static_cast<std::uint64_t>(form.length)) return kTooSmall;
      for (int i = 0; i < form.length; ++i)
        out[length + static_cast<std::uint64_t>(i)] = static_cast<char>(form.bytes >> (8 * i));
    }
    length += static_cast<std::uint64_t>(form.length);
    in += c.length;
  }
  return length;
}

#if defined(TSKELVAR_TEXT_SSE2)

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

// The UTF-16 length of the source when all of it is well-formed UTF-8, or
// kIllFormed. A byte must be a continuation byte exactly when one of the three
// before it is a lead that promises it, and the table's narrow first ranges and
// unused bytes are checked on their own; a zero-padded block after the source
// catches a sequence that the end cuts short. Each character gives one unit,
// two for a four-byte sequence.
std::uint64_t wellFormedUtf16Length(const unsigned char* in, const unsigned char* end) {
  const __m128i zero = _mm_setzero_si128();
  __m128i previous = zero;
  __m128i errors = zero;
  __m128i sums = zero;  // two 64-bit sums of the units
  std::uint64_t ascii = 0;
  const auto step = [&](__m128i bytes) {
    // ASCII after ASCII needs no check.
    if ((_mm_movemask_epi8(bytes) | (_mm_movemask_epi8(previous) & 0xE000)) == 0) {
      ascii += 16;
      previous = bytes;
      return;
    }
    const __m128i before1 = _mm_or_si128(_mm_slli_si128(bytes, 1), _mm_srli_si128(previous, 15));
    const __m128i before2 = _mm_or_si128(_mm_slli_si128(bytes, 2), _mm_srli_si128(previous, 14));
    const __m128i before3 = _mm_or_si128(_mm_slli_si128(bytes, 3), _mm_srli_si128(previous, 13));
    const __m128i continuation = _mm_cmplt_epi8(bytes, _mm_set1_epi8(-64));  // 80..BF
    const __m128i promised = _mm_or_si128(
        _mm_or_si128(atLeast(before1, 0xC0), atLeast(before2, 0xE0)), atLeast(before3, 0xF0));
    const __m128i from90 = atLeast(bytes, 0x90);
    const __m128i fromA0 = atLeast(bytes, 0xA0);
    __m128i error = _mm_xor_si128(promised, continuation);
    error = _mm_or_si128(error, atLeast(bytes, 0xF5));
    error = _mm_or_si128(error, equal(_mm_and_si128(bytes, _mm_set1_epi8(-2)), 0xC0));  // C0, C1
    error = _mm_or_si128(error, _mm_andnot_si128(fromA0, equal(before1, 0xE0)));        // overlong
    error = _mm_or_si128(error, _mm_and_si128(fromA0, equal(before1, 0xED)));           // surrogate
    error = _mm_or_si128(error, _mm_andnot_si128(from90, equal(before1, 0xF0)));        // overlong
    error = _mm_or_si128(error, _mm_and_si128(from90, equal(before1, 0xF4)));           // too large
    errors = _mm_or_si128(errors, error);
    // 1 per lane, 0 for a continuation byte, 2 for a four-byte lead.
    const __m128i units =
        _mm_sub_epi8(_mm_add_epi8(_mm_set1_epi8(1), continuation), atLeast(bytes, 0xF0));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(units, zero));
    previous = bytes;
  };
  for (; end - in >= 16; in += 16) {
    step(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    if (_mm_movemask_epi8(errors) != 0) return kIllFormed;
  }
  // The rest and the padding after it; the padding's zeros count one each.
  alignas(16) unsigned char last[16] = {};
  const auto rest = static_cast<std::size_t>(end - in);
  std::memcpy(last, in, rest);
  step(_mm_load_si128(reinterpret_cast<const __m128i*>(last)));
  if (_mm_movemask_epi8(errors) != 0) return kIllFormed;
  const auto sum = [&sums](int lane) {
    return static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(lane == 0 ? sums : _mm_srli_si128(sums, 8)));
  };
  return ascii + sum(0) + sum(1) - (16 - rest);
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

#endif

// The length calls: at once where the build can, otherwise (and for UTF-8
// that is not all well-formed) by the converting pass itself.
std::uint64_t countUtf16(const char* source, const char* end, char16_t* /*out*/,
                         std::uint64_t /*capacity*/) {
#if defined(TSKELVAR_TEXT_SSE2)
  const std::uint64_t length = wellFormedUtf16Length(reinterpret_cast<const unsigned char*>(source),
                                                     reinterpret_cast<const unsigned char*>(end));
  if (length != kIllFormed) return length;
#endif
  return decode<false>(source, end, nullptr, 0);
}

std::uint64_t countUtf8(const char16_t* source, const char16_t* end, char* /*out*/,
                        std::uint64_t /*capacity*/) {
#if defined(TSKELVAR_TEXT_SSE2)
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
  return run(source, sourceLength, output, outputCapacity, countUtf16, decode<true>);
}

int utf16ToUtf8(const char16_t* source, int sourceLength, char* output, int outputCapacity) {
  return run(source, sourceLength, output, outputCapacity, countUtf8, encode<true>);
}

}  // namespace platform::codepage
