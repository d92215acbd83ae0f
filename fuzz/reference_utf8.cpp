/*
 * Converts UTF-8 to UTF-16 and back by plain arithmetic on one sequence at a time. The decoder
 * takes the length a lead byte announces, lengthens a run while canBegin still finds a reachable
 * scalar value, then emits either that value or one U+FFFD. The UTF-8 well-formedness test is a
 * full decode whose replacement count must be zero, so it can't disagree with the decoder. Nothing
 * is kept between calls.
 */
#include "fuzz/reference_utf8.h"

#include <algorithm>
#include <cstdint>

#include "fuzz/check.h"

namespace fuzz {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The length in bytes that a lead byte announces by its high bits, or 0 for a
// byte that cannot lead (a continuation byte 10xxxxxx, or 11111xxx).
std::size_t announcedLength(unsigned char lead) {
  // C0 and C1 announce two bytes here although they lead no valid sequence; canBegin turns them
  // down by range, since C0 reaches at most 0x3F, below 0x80.
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// The scalar values that take exactly `length` bytes.
struct Range {
  char32_t low;
  char32_t high;
};
// Indexed by sequence length, so entry 0 is only a filler. The lower bounds are what exclude
// overlong forms.
constexpr Range kScalarsOfLength[] = {
    {0, 0}, {0, 0x7F}, {0x80, 0x7FF}, {0x800, 0xFFFF}, {0x10000, 0x10FFFF}};

// Plain char may be signed; without the cast a byte from 0x80 up would widen to a huge value and
// spoil the masks and shifts.
unsigned char byteAt(std::string_view bytes, std::size_t index) {
  return static_cast<unsigned char>(bytes[index]);
}

// Whether some scalar value of `length` bytes is encoded by bytes that begin
// with `run`: the run's payload bits, completed with all zeros and with all
// ones, bound the values it can still become.
bool canBegin(std::string_view run, std::size_t length) {
  for (std::size_t k = 1; k < run.size(); ++k) {
    if ((byteAt(run, k) & 0xC0) != 0x80) return false;
  }
  // The shift leaves just the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  char32_t low = byteAt(run, 0) & (0x7Fu >> length);
  char32_t high = low;
  for (std::size_t k = 1; k < length; ++k) {
    const char32_t bits = k < run.size() ? byteAt(run, k) & 0x3Fu : 0;
    low = (low << 6) | bits;
    high = (high << 6) | (k < run.size() ? bits : 0x3Fu);
  }
  const Range scalars = kScalarsOfLength[length];
  // Clipping to the length's range empties the interval for overlong or too large starts: E0 80
  // spans 0 to 0x3F, below 0x800, and F4 90 starts at 0x110000, above 0x10FFFF.
  low = std::max(low, scalars.low);
  high = std::min(high, scalars.high);
  if (low > high) return false;
  // ED alone spans D000 to DFFF and may go on, but ED A0 spans D800 to D83F, so the run stops
  // after ED.
  return !(low >= 0xD800 && high <= 0xDFFF);  // not only surrogates
}

// Expects a complete sequence of two to four bytes that canBegin has accepted; it checks nothing
// itself.
char32_t valueOf(std::string_view sequence) {
  char32_t value = byteAt(sequence, 0) & (0x7Fu >> sequence.size());
  for (std::size_t k = 1; k < sequence.size(); ++k)
    value = (value << 6) | (byteAt(sequence, k) & 0x3Fu);
  return value;
}

void appendUtf16(std::u16string& out, char32_t value) {
  if (value < 0x10000) {
    out.push_back(static_cast<char16_t>(value));
  } else {
    // For U+1F600 the offset is 0xF600: its upper bits 0x3D give D83D and its lower ten bits 0x200
    // give DE00.
    out.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
  }
}

bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

Decoded referenceDecode(std::string_view bytes) {
  Decoded result;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = byteAt(bytes, i);
    if (lead < 0x80) {
      result.units.push_back(lead);
      ++i;
      continue;
    }
    const std::size_t length = announcedLength(lead);
    std::size_t run = 0;
    // Each step tests the run with one more byte, so on exit `run` is the longest acceptable
    // start, cut short by a bad byte or the end of input.
    while (run < length && i + run < bytes.size() && canBegin(bytes.substr(i, run + 1), length)) {
      ++run;
    }
    if (length != 0 && run == length) {
      appendUtf16(result.units, valueOf(bytes.substr(i, length)));
      i += length;
    } else {
      result.units.push_back(kReplacement);
      // Counted apart from the units because a U+FFFD properly encoded in the input (EF BF BD)
      // yields the same unit without being an error.
      ++result.replacements;
      // A run of zero, as for a stray 80 or FF, must still consume one byte or the loop would
      // never end. The byte that broke a longer run is not consumed and is decoded afresh.
      i += std::max<std::size_t>(run, 1);
    }
  }
  return result;
}

std::string referenceEncode(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t value = units[i];
    if (isHigh(units[i]) && i + 1 < units.size() && isLow(units[i + 1])) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra increment then skips the low
      // half, which would otherwise be replaced as unpaired.
      value = 0x10000 + ((value - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    } else if (isSurrogate(units[i])) {
      value = kReplacement;
    }
    const auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };
    if (value < 0x80) {
      put(value);
    } else if (value < 0x800) {
      put(0xC0 | (value >> 6));
      put(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
      put(0xE0 | (value >> 12));
      put(0x80 | ((value >> 6) & 0x3F));
      put(0x80 | (value & 0x3F));
    } else {
      put(0xF0 | (value >> 18));
      put(0x80 | ((value >> 12) & 0x3F));
      put(0x80 | ((value >> 6) & 0x3F));
      put(0x80 | (value & 0x3F));
    }
  }
  return out;
}

bool isWellFormedUtf8(std::string_view bytes) { return referenceDecode(bytes).replacements == 0; }

bool isWellFormedUtf16(std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (isHigh(units[i]) && i + 1 < units.size() && isLow(units[i + 1])) {
      ++i;
    } else if (isSurrogate(units[i])) {
      return false;
    }
  }
  return true;
}

void checkReferenceUtf8() {
  struct Case {
    std::string_view bytes;
    std::u16string_view units;
  };
  // The first row is the Unicode Standard's example of U+FFFD substitution
  // for maximal subparts; the others are the edges of the ranges.
  static constexpr Case kCases[] = {
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       u"\u0061\uFFFD\uFFFD\uFFFD\u0062\uFFFD\u0063\uFFFD\uFFFD\u0064"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"\xED\x9F\xBF", u"\uD7FF"},
      {"\xEE\x80\x80", u"\uE000"},
      {"\xC0\x80", u"\uFFFD\uFFFD"},
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xE0\xA0", u"\uFFFD"},
      {"\xFF\xFE", u"\uFFFD\uFFFD"},
      {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : kCases) {
    require(referenceDecode(c.bytes).units == c.units, "the reference decoder misreads an example");
  }
  require(referenceEncode(u"\xD800") == "\xEF\xBF\xBD", "the reference encoder keeps a surrogate");
  require(referenceEncode(u"\U0001F600") == "\xF0\x9F\x98\x80",
          "the reference encoder splits a pair");
  require(referenceEncode(u"\xDE00\xD83D") == "\xEF\xBF\xBD\xEF\xBF\xBD",
          "the reference encoder pairs units in the wrong order");
}

}  // namespace fuzz
