// The grammar, written once over a sink: TreeBuilder makes the tree for
// ParseJson, Checker keeps nothing for ValidateJson. Open containers are kept
// on an explicit stack (one bit each for the grammar, one frame each for the
// tree), so nesting costs heap, never call stack. Runs of whitespace, string
// bytes and digits are crossed by the scanner of json_scan.h; a rejection
// records where and why on its way out, so accepting costs nothing for it.
//
// The tree builder's choices: a string or key without escapes is copied once,
// from the text into its value, at its exact size; each container's children
// gather on a scratch list and move into a list of their final size when it
// closes; short decimal numbers are converted by one exact multiplication or
// division, the rest by std::from_chars; a large object's keys are found
// through a KeyIndex.
#include "platform/json/json_parser.h"

#include "platform/json/json_scan.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <locale>
#include <sstream>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

namespace {

// ---- Bytes -------------------------------------------------------------------

using detail::scan::isDigit;

// The bytes that may follow a number.
constexpr bool endsNumber(char byte) noexcept {
  // NUL, the whitespace and ',' are bits of one word; ']' and '}' differ in
  // one bit, 0x20.
  constexpr auto bit = [](char low) { return std::uint64_t{1} << low; };
  constexpr std::uint64_t kLow =
      bit('\0') | bit('\t') | bit('\n') | bit('\r') | bit(' ') | bit(',');
  const auto value = static_cast<unsigned char>(byte);
  return value < 64 ? ((kLow >> value) & 1) != 0 : (value | 0x20) == '}';
}

// The value of a hexadecimal digit, or -1.
constexpr int hexValue(char byte) noexcept {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

// ---- Failures ----------------------------------------------------------------

// Why a reading stopped. Each reader that fails records where and why, then
// answers null; the first record is the only one, since every caller passes
// the null straight up.
using Fault = JsonFault;

std::string describe(Fault fault, std::uint32_t depth) {
  switch (fault) {
    case Fault::kNone:
      return {};
    case Fault::kEmptyText:
      return "empty text";
    case Fault::kNoDepth:
      return "a nesting limit of 0 admits no value";
    case Fault::kTooDeep:
      return "nesting deeper than " + std::to_string(depth) + (depth == 1 ? " level" : " levels");
    case Fault::kExpectedValue:
      return "expected a value";
    case Fault::kExpectedTrue:
      return "expected 'true'";
    case Fault::kExpectedFalse:
      return "expected 'false'";
    case Fault::kExpectedNull:
      return "expected 'null'";
    case Fault::kExpectedKey:
      return "expected an object key";
    case Fault::kExpectedColon:
      return "expected ':' after an object key";
    case Fault::kExpectedCommaOrBrace:
      return "expected ',' or '}'";
    case Fault::kExpectedCommaOrBracket:
      return "expected ',' or ']'";
    case Fault::kEndInArray:
      return "text ends inside an array";
    case Fault::kEndInObject:
      return "text ends inside an object";
    case Fault::kUnterminatedString:
      return "unterminated string";
    case Fault::kBadUnitDigit:
      return "expected a hexadecimal digit in a \\u escape";
    case Fault::kFractionDigit:
      return "expected a digit after '.'";
    case Fault::kExponentSign:
      return "exponent needs a sign";
    case Fault::kExponentDigit:
      return "expected a digit in the exponent";
    case Fault::kAfterNumber:
      return "unexpected byte after a number";
  }
  return {};
}

struct Failure {
  const char* at = nullptr;
  Fault fault = Fault::kNone;
};

// What every reader of one text shares: the scanner of its runs and the
// record of its failure.
template <class Scanner>
struct Reading {
  Scanner scanner;
  Failure failure;
};

// Records a failure and answers null. Kept out of line: only a rejected text
// comes here, so the readers' accepting paths stay short.
[[gnu::cold, gnu::noinline]] const char* fail(Failure& failure, const char* at,
                                              Fault fault) noexcept {
  failure = {at, fault};
  return nullptr;
}

// The cursor past `word` when the text continues with it, else null, failing
// at the first differing byte; so it never reads past the NUL.
template <std::size_t N, class Scanner>
const char* skipWord(const char* cursor, const char (&word)[N], Fault fault,
                     Reading<Scanner>& reading) noexcept {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (cursor[i] != word[i]) return fail(reading.failure, cursor + i, fault);
  }
  return cursor + (N - 1);
}

// ---- Numbers -----------------------------------------------------------------

// The end of the number at `cursor`, or null. Every part is optional (so a
// number may hold no digit at all), but a fraction needs a digit after the
// point and an exponent needs a sign and a digit; the number must be followed
// by NUL, ",", "]", "}" or whitespace.
template <class Scanner>
[[gnu::always_inline]] inline const char* checkNumber(const char* cursor,
                                                      Reading<Scanner>& reading) noexcept {
  const char* const start = cursor;
  if (*cursor == '-') ++cursor;
  if (*cursor == '0') {
    ++cursor;
  } else {
    cursor = reading.scanner.skipDigits(cursor);
  }
  // Most numbers are whole: their end is tested first.
  if (endsNumber(*cursor)) return cursor;
  if (*cursor == '.') {
    ++cursor;
    if (!isDigit(*cursor)) return fail(reading.failure, cursor, Fault::kFractionDigit);
    cursor = reading.scanner.skipDigits(cursor);
  }
  if (*cursor == 'e' || *cursor == 'E') {
    ++cursor;
    if (*cursor != '+' && *cursor != '-')
      return fail(reading.failure, cursor, Fault::kExponentSign);
    ++cursor;
    if (!isDigit(*cursor)) return fail(reading.failure, cursor, Fault::kExponentDigit);
    cursor = reading.scanner.skipDigits(cursor);
  }
  if (endsNumber(*cursor)) return cursor;
  // Nothing read: the byte begins no value at all.
  return fail(reading.failure, cursor,
              cursor == start ? Fault::kExpectedValue : Fault::kAfterNumber);
}

// What formatted input of a double in the classic locale stores for the
// bytes, starting from 0.
double streamConversion(const char* begin, const char* end) {
  std::istringstream in(std::string(begin, end));
  in.imbue(std::locale::classic());
  double number = 0;
  in >> number;
  return number;
}

#if defined(__GNUC__) && defined(__i386__) && FLT_EVAL_METHOD != 0
// The x87 unit rounds a result to 64 significant bits, and again to 53 when
// it stores a double: twice, which may miss the nearest double by a unit
// (10375e+22). While a RoundingOnce lives, the unit rounds every result once,
// straight to a double, to nearest, with its exceptions masked; the caller's
// control word comes back after. settle() pins a value inside that span, so
// that the compiler moves no computation of it out.
constexpr bool kRoundsOnce = true;
class RoundingOnce {
 public:
  RoundingOnce() noexcept {
    asm volatile("fnstcw %0\n\tfldcw %1" : "=m"(saved_) : "m"(kDoubleToNearest) : "memory");
  }
  ~RoundingOnce() { asm volatile("fldcw %0" : : "m"(saved_) : "memory"); }
  RoundingOnce(const RoundingOnce&) = delete;
  RoundingOnce& operator=(const RoundingOnce&) = delete;

 private:
  static constexpr std::uint16_t kDoubleToNearest = 0x027F;
  std::uint16_t saved_;
};
inline void settle(double& value) noexcept { asm volatile("" : "+m"(value)); }
#else
// Elsewhere arithmetic on doubles rounds each result once, to a double, where
// FLT_EVAL_METHOD is 0. Where it is not, the arithmetic may carry more
// precision in a way this unit cannot switch off: it scales nothing itself.
constexpr bool kRoundsOnce = FLT_EVAL_METHOD == 0;
class RoundingOnce {};
inline void settle(double&) noexcept {}
#endif

// The value of a checked number whose digits, read as one whole number
// `mantissa`, are scaled by ten to `exponent`, when both are exact doubles:
// one multiplication or division, rounded once, then rounds as a correct
// conversion does. False when they are not exact, or where the arithmetic
// cannot be made to round once.
bool exactValue(std::uint64_t mantissa, int exponent, double& value) noexcept {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr int kLargestPower = 22;
  if (!kRoundsOnce || exponent < -kLargestPower || exponent > kLargestPower) return false;
  auto whole = static_cast<double>(mantissa);
  double power = kPowers[exponent >= 0 ? exponent : -exponent];
  [[maybe_unused]] const RoundingOnce once;
  settle(whole);
  settle(power);
  value = exponent >= 0 ? whole * power : whole / power;
  settle(value);
  return true;
}

// std::from_chars over the whole of [begin, end), in range. On x87 it takes
// a short path of its own that multiplies as exactValue does.
bool fromChars(const char* begin, const char* end, double& number) noexcept {
  [[maybe_unused]] const RoundingOnce once;
  const auto result = std::from_chars(begin, end, number);
  return result.ec == std::errc() && result.ptr == end;
}

// The value of the checked number in [begin, end): the conversion of
// formatted input in the classic locale, with 0 for a number without digits.
// Numbers of up to 15 digits with a small exponent, nearly all in practice,
// are exact doubles scaled once (exactValue); the others take the
// equivalent std::from_chars.
double numberValue(const char* begin, const char* end) {
  constexpr int kExactDigits = 15;  // below 2^53
  const char* p = begin;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  // The digits are counted first and read into a whole number only when they
  // are few enough to scale: longer numbers skip that 64-bit arithmetic,
  // which 32-bit builds pay dearly for.
  const char* const first = p;
  int digits = 0;
  int exponent = 0;
  for (; p != end && isDigit(*p); ++p) ++digits;
  if (p != end && *p == '.') {
    for (++p; p != end && isDigit(*p); ++p, ++digits) --exponent;
  }
  if (digits == 0) return 0;
  if (digits <= kExactDigits) {
    std::uint64_t mantissa = 0;
    for (const char* digit = first; digit != p; ++digit) {
      if (*digit != '.') mantissa = mantissa * 10 + static_cast<unsigned>(*digit - '0');
    }
    if (p != end) {  // an exponent: 'e' or 'E', its sign and digits
      const bool below = p[1] == '-';
      int scale = 0;
      for (p += 2; p != end && scale < 1000; ++p) scale = scale * 10 + (*p - '0');
      exponent += below ? -scale : scale;
    }
    double value = 0;
    if (p == end && exactValue(mantissa, exponent, value)) return negative ? -value : value;
  }
  double number = 0;
  if (fromChars(begin, end, number)) return number;
  return streamConversion(begin, end);  // out of range
}

// ---- Strings -----------------------------------------------------------------

// Receives a decoded string. A string without escapes is one run of the
// text itself, so it is kept as a view of the text and copied only once, into
// its value; escapes make it gather the bytes in a buffer of its own.
class DecodedText {
 public:
  std::string_view bytes() const noexcept {
    return buffered_ ? std::string_view(buffer_) : std::string_view(run_, runSize_);
  }
  // Whether bytes() lies in a buffer of its own, which the next string reuses,
  // rather than in the text.
  bool buffered() const noexcept { return buffered_; }

  void clear() noexcept {
    runSize_ = 0;
    buffered_ = false;
  }
  void append(const char* run, std::size_t count) {
    if (!buffered_ && runSize_ == 0) {
      run_ = run;
      runSize_ = count;
      return;
    }
    buffer().append(run, count);
  }
  void push(char byte) { buffer().push_back(byte); }

  // Appends the UTF-8 form of a code unit outside the surrogates, or of a
  // surrogate pair.
  void unit(unsigned unit) {
    if (unit < 0x80) {
      push(static_cast<char>(unit));
    } else if (unit < 0x800) {
      push(static_cast<char>(0xC0 | (unit >> 6)));
      push(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      push(static_cast<char>(0xE0 | (unit >> 12)));
      push(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      push(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
  void pair(unsigned high, unsigned low) {
    const unsigned point = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    push(static_cast<char>(0xF0 | (point >> 18)));
    push(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    push(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    push(static_cast<char>(0x80 | (point & 0x3F)));
  }

 private:
  // The buffer, holding every byte decoded so far.
  std::string& buffer() {
    if (!buffered_) {
      buffer_.assign(run_, runSize_);
      buffered_ = true;
    }
    return buffer_;
  }

  const char* run_ = nullptr;
  std::size_t runSize_ = 0;
  bool buffered_ = false;
  std::string buffer_;
};

// Receives nothing: the string is only checked.
struct SkippedText {
  void clear() noexcept {}
  void append(const char*, std::size_t) noexcept {}
  void push(char) noexcept {}
  void unit(unsigned) noexcept {}
  void pair(unsigned, unsigned) noexcept {}
};

constexpr bool isHighSurrogate(unsigned unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(unsigned unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The byte that a backslash and `byte` stand for, when not a unit escape.
constexpr char escaped(char byte) noexcept {
  switch (byte) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return byte;
  }
}

// The length of the maximal ill-formed UTF-8 sequence at `at`, a byte from
// 0x80 up, or 0 when a well-formed sequence starts there: the rows of the
// Unicode Standard's table, whose narrow second ranges exclude overlong
// forms, surrogates and values above U+10FFFF. Reads no byte past one that
// breaks the sequence, so never past the NUL.
std::size_t illFormedUtf8(const char* at) noexcept {
  const auto lead = static_cast<unsigned char>(at[0]);
  std::size_t trail = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  for (std::size_t i = 1; i <= trail; ++i, low = 0x80, high = 0xBF) {
    const auto byte = static_cast<unsigned char>(at[i]);
    if (byte < low || byte > high) return i;
  }
  return 0;
}

// Tells `sink` what in the plain run [run, end) of a string standard JSON
// rejects: each raw control byte, and each stretch of ill-formed UTF-8.
template <class Sink>
void noteRun(const char* run, const char* end, Sink& sink) {
  const char* illFormed = nullptr;  // the start of the stretch being crossed
  while (run != end) {
    const auto byte = static_cast<unsigned char>(*run);
    const std::size_t illLength = byte < 0x80 ? 0 : illFormedUtf8(run);
    const bool bad = illLength != 0;
    const std::size_t wellLength = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    const std::size_t length = bad ? illLength : wellLength;
    if (bad && illFormed == nullptr) illFormed = run;
    if (!bad && illFormed != nullptr) {
      sink.note(JsonDeparture::kNotUtf8, illFormed, static_cast<std::size_t>(run - illFormed));
      illFormed = nullptr;
    }
    if (byte < 0x20) sink.note(JsonDeparture::kControlByte, run, 1);
    run += length;
  }
  if (illFormed != nullptr) {
    sink.note(JsonDeparture::kNotUtf8, illFormed, static_cast<std::size_t>(end - illFormed));
  }
}

// Whether a backslash and `kind` make an escape of standard JSON other than
// a unit escape.
constexpr bool isStandardEscape(char kind) noexcept {
  switch (kind) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return true;
    default:
      return false;
  }
}

// Reads the string whose opening quote is at `cursor` into `text`. Answers the
// cursor past the closing quote; when the text ends first, the cursor at the
// NUL if `kMayEndOpen` (a string at the top level), else null; null as well
// when a unit escape holds a byte that is not a hexadecimal digit.
//
// Unit escapes ("\u" or "\U" and four digits) are decoded to UTF-8: a high
// surrogate is held until the next unit; with a low one it makes a code
// point, anything else drops it. Lone low surrogates and the unit 0000 give
// nothing, so a decoded string never holds a NUL byte. A quote or the NUL
// among the four digits ends the string and drops the unit.
//
// A sink that takes notes (Sink::kNotes) is told each place where this
// reading departs from standard JSON; for the others that code is not
// compiled.
template <bool kMayEndOpen, class Text, class Scanner, class Sink>
[[gnu::always_inline]] inline const char* readString(const char* cursor, Text& text,
                                                     Reading<Scanner>& reading, Sink& sink) {
  constexpr bool kNotes = Sink::kNotes;
  const char* heldAt = nullptr;  // noting only: the escape of the held surrogate
  const auto dropHeld = [&](unsigned held) {
    if constexpr (kNotes) {
      if (held != 0) sink.note(JsonDeparture::kLoneSurrogate, heldAt, 6);
    }
  };
  const auto ended = [&](const char* end, unsigned held) {
    dropHeld(held);
    if constexpr (kNotes && kMayEndOpen) sink.note(JsonDeparture::kOpenString, end, 0);
    return kMayEndOpen ? end : fail(reading.failure, end, Fault::kUnterminatedString);
  };
  text.clear();
  ++cursor;
  unsigned held = 0;  // a high surrogate waiting for its low half, or 0
  for (;;) {
    const char* run = cursor;
    cursor = reading.scanner.skipStringRun(cursor);
    if (cursor != run) {
      if constexpr (kNotes) noteRun(run, cursor, sink);
      dropHeld(held);
      held = 0;
      text.append(run, static_cast<std::size_t>(cursor - run));
    }
    if (*cursor == '"') {
      dropHeld(held);
      return cursor + 1;
    }
    if (*cursor == '\0') return ended(cursor, held);
    // A backslash: the next byte says what it stands for.
    const char* const escape = cursor;
    const char kind = *++cursor;
    if (kind == '\0') return ended(cursor, held);
    ++cursor;
    if (kind != 'u' && kind != 'U') {
      if constexpr (kNotes) {
        if (!isStandardEscape(kind)) sink.note(JsonDeparture::kUnknownEscape, escape, 2);
      }
      dropHeld(held);
      held = 0;
      text.push(escaped(kind));
      continue;
    }
    if constexpr (kNotes) {
      if (kind == 'U') sink.note(JsonDeparture::kUpperUnitEscape, escape, 2);
    }
    unsigned unit = 0;
    for (int digit = 0; digit < 4; ++digit, ++cursor) {
      if (*cursor == '"' || *cursor == '\0') {
        if constexpr (kNotes) {
          sink.note(JsonDeparture::kShortUnitEscape, escape,
                    static_cast<std::size_t>(cursor - escape));
        }
        if (*cursor == '\0') return ended(cursor, held);
        dropHeld(held);
        return cursor + 1;
      }
      const int value = hexValue(*cursor);
      if (value < 0) return fail(reading.failure, cursor, Fault::kBadUnitDigit);
      unit = (unit << 4) | static_cast<unsigned>(value);
    }
    if (held == 0 && isHighSurrogate(unit)) {
      held = unit;
      heldAt = escape;
      continue;
    }
    if (held != 0 && isLowSurrogate(unit)) {
      text.pair(held, unit);
    } else {
      dropHeld(held);
      if (!isHighSurrogate(unit) && !isLowSurrogate(unit) && unit != 0) {
        text.unit(unit);
      } else if constexpr (kNotes) {
        sink.note(unit == 0 ? JsonDeparture::kNulEscape : JsonDeparture::kLoneSurrogate, escape, 6);
      }
    }
    held = 0;
  }
}

// ---- Nesting -----------------------------------------------------------------

// The kinds of the open containers, one bit each (set for an object). The
// first few thousand levels live inline; deeper ones grow a heap part. Push
// and pop are inlined by request, as the scanners' runs are (json_scan.h).
class OpenContainers {
 public:
  bool empty() const noexcept { return size_ == 0; }
  std::uint64_t size() const noexcept { return size_; }
  bool objectOnTop() const noexcept { return objectOnTop_; }

  [[gnu::always_inline]] void push(bool object) {
    const std::uint64_t word = size_ / 64;
    const std::uint64_t mask = std::uint64_t{1} << (size_ % 64);
    std::uint64_t& bits = word < kInlineWords ? inline_[static_cast<std::size_t>(word)]
                                              : spilledWord(word - kInlineWords);
    bits = (bits & ~mask) | (object ? mask : 0);
    ++size_;
    objectOnTop_ = object;
  }

  [[gnu::always_inline]] void pop() noexcept {
    --size_;
    if (size_ == 0) return;
    const std::uint64_t index = size_ - 1;
    const std::uint64_t word = index / 64;
    const std::uint64_t bits = word < kInlineWords
                                   ? inline_[static_cast<std::size_t>(word)]
                                   : spilled_[static_cast<std::size_t>(word - kInlineWords)];
    objectOnTop_ = ((bits >> (index % 64)) & 1) != 0;
  }

 private:
  static constexpr std::uint64_t kInlineWords = 64;

  [[gnu::noinline]] std::uint64_t& spilledWord(std::uint64_t index) {
    if (index == spilled_.size()) spilled_.push_back(0);
    return spilled_[static_cast<std::size_t>(index)];
  }

  std::array<std::uint64_t, kInlineWords> inline_{};
  std::vector<std::uint64_t> spilled_;
  std::uint64_t size_ = 0;
  bool objectOnTop_ = false;
};

// ---- The grammar ---------------------------------------------------------------

// A sink receives, in document order: openArray/openObject and close around
// a container's children; for each member of an object, first the key read
// into key(at), `at` being its opening quote; and each scalar as null(),
// boolean(), string() (its bytes read into text() beforehand) or number()
// with the bytes of the number. Runs are crossed by a Scanner of json_scan.h.
template <class Sink, class Scanner>
class Grammar {
 public:
  // `scanner` is the scanner of the text that document() is given.
  Grammar(Sink& sink, std::uint32_t depth, Scanner scanner) noexcept
      : sink_(sink), depth_(depth), reading_{scanner, {}} {}

  // Reads the first value of `text`; answers the cursor just past it, or null
  // with failure() saying where and why.
  const char* document(const char* text) {
    if (*text == '\0') return fail(reading_.failure, text, Fault::kEmptyText);
    if (depth_ == 0) return fail(reading_.failure, text, Fault::kNoDepth);
    const char* cursor = reading_.scanner.skipWhitespace(text);
    const char* end = value(cursor);
    if constexpr (Sink::kNotes) {
      if (end != nullptr && *end != '\0') {
        const char* rest = reading_.scanner.skipWhitespace(end);
        if (*rest != '\0') sink_.note(JsonDeparture::kTextAfterValue, rest, 0);
      }
    }
    return end;
  }

  const Failure& failure() const noexcept { return reading_.failure; }

 private:
  // The top-level value at `cursor`.
  const char* value(const char* cursor) {
    if constexpr (Sink::kNotes) sink_.at(cursor);
    switch (*cursor) {
      case '[':
      case '{':
        return containers(cursor);
      case '"':
        // The closing quote may be missing: the string then runs to the end.
        cursor = readString<true>(cursor, sink_.text(), reading_, sink_);
        if (cursor != nullptr) sink_.string();
        return cursor;
      case 't':
        return scalarWord(cursor, "true", Fault::kExpectedTrue, [this] { sink_.boolean(true); });
      case 'f':
        return scalarWord(cursor, "false", Fault::kExpectedFalse, [this] { sink_.boolean(false); });
      case 'n':
        return scalarWord(cursor, "null", Fault::kExpectedNull, [this] { sink_.null(); });
      default:
        return number(cursor);
    }
  }

  // The number at `cursor`, which may lack digits; told to the sink. Inlined
  // by request, as the number's own reading was before it moved here.
  [[gnu::always_inline]] const char* number(const char* cursor) {
    const char* end = checkNumber(cursor, reading_);
    if (end == nullptr) return nullptr;
    if constexpr (Sink::kNotes) {
      const char* digits = cursor + (*cursor == '-' ? 1 : 0);
      if (end == cursor) {
        sink_.note(JsonDeparture::kMissingValue, cursor, 0);
      } else if (!isDigit(*digits)) {
        sink_.note(JsonDeparture::kDigitlessNumber, cursor, static_cast<std::size_t>(end - cursor));
      }
    }
    sink_.number(cursor, end);
    return end;
  }

  template <std::size_t N, class Emit>
  const char* scalarWord(const char* cursor, const char (&word)[N], Fault fault, Emit emit) {
    cursor = skipWord(cursor, word, fault, reading_);
    if (cursor != nullptr) emit();
    return cursor;
  }

  void open(bool object) {
    open_.push(object);
    if (object) {
      sink_.openObject();
    } else {
      sink_.openArray();
    }
  }

  // Reads the container at `cursor` with everything nested in it; answers
  // the cursor past its closing bracket, or null. The members of an object
  // and the elements of an array are read by the two forms of children(),
  // each until a container opens or the innermost one closes, so that
  // neither asks for every child which kind of container holds it.
  const char* containers(const char* cursor) {
    open(*cursor++ == '{');
    bool first = true;
    while (cursor != nullptr && !open_.empty()) {
      cursor = open_.objectOnTop() ? children<true>(cursor, first) : children<false>(cursor, first);
    }
    return cursor;
  }

  // Reads children of the innermost open container, an object if `kObject`,
  // from `cursor` on, `first` telling whether none has been read yet. Stops
  // when a child container opens (its first child is then pending) or the
  // innermost container closes, and answers the cursor after that, or null.
  template <bool kObject>
  const char* children(const char* cursor, bool& first) {
    bool atFirst = first;
    first = false;
    for (;; atFirst = false) {
      cursor = reading_.scanner.skipWhitespace(cursor);
      // After a child, a comma is by far the most frequent byte: it is
      // tested first, the close and the failures after it.
      if (!atFirst && *cursor == ',') {
        cursor = reading_.scanner.skipWhitespace(cursor + 1);
      } else if (*cursor == (kObject ? '}' : ']')) {
        sink_.close();
        open_.pop();
        return cursor + 1;
      } else if (*cursor == '\0') {
        return fail(reading_.failure, cursor, kObject ? Fault::kEndInObject : Fault::kEndInArray);
      } else if (!atFirst) {
        return fail(reading_.failure, cursor,
                    kObject ? Fault::kExpectedCommaOrBrace : Fault::kExpectedCommaOrBracket);
      }
      if constexpr (kObject) {
        if (*cursor != '"') return fail(reading_.failure, cursor, Fault::kExpectedKey);
        const char* const key = cursor;
        cursor = readString<false>(cursor, sink_.key(key), reading_, sink_);
        if (cursor == nullptr) return nullptr;
        cursor = reading_.scanner.skipWhitespace(cursor);
        if (*cursor != ':') return fail(reading_.failure, cursor, Fault::kExpectedColon);
        cursor = reading_.scanner.skipWhitespace(cursor + 1);
      }
      if constexpr (Sink::kNotes) sink_.at(cursor);
      switch (*cursor) {
        case '[':
        case '{':
          if (open_.size() >= depth_) return fail(reading_.failure, cursor, Fault::kTooDeep);
          open(*cursor++ == '{');
          first = true;
          return cursor;
        case '"':
          cursor = readString<false>(cursor, sink_.text(), reading_, sink_);
          if (cursor == nullptr) return nullptr;
          sink_.string();
          break;
        case 'n':
          cursor = skipWord(cursor, "null", Fault::kExpectedNull, reading_);
          if (cursor == nullptr) return nullptr;
          sink_.null();
          break;
        case 't':
          cursor = skipWord(cursor, "true", Fault::kExpectedTrue, reading_);
          if (cursor == nullptr) return nullptr;
          sink_.boolean(true);
          break;
        case 'f':
          cursor = skipWord(cursor, "false", Fault::kExpectedFalse, reading_);
          if (cursor == nullptr) return nullptr;
          sink_.boolean(false);
          break;
        default:
          // Anything that is not a number fails here: checkNumber reads
          // nothing from it and finds no byte that may end a number.
          cursor = number(cursor);
          if (cursor == nullptr) return nullptr;
      }
    }
  }

  Sink& sink_;
  const std::uint32_t depth_;
  OpenContainers open_;
  Reading<Scanner> reading_;
};

// ---- Sinks ---------------------------------------------------------------------

}  // namespace

namespace detail {

struct JsonParserAccess {
  static JsonArray::Elements& elements(JsonArray& array) noexcept { return array.elements_; }
  static JsonPropertyTree::Members& members(JsonPropertyTree& object) noexcept {
    return object.members_;
  }
};

}  // namespace detail

namespace {

using detail::JsonParserAccess;

// Where each key of one large object sits among its members: an open-addressed
// table of member positions, probed from the key's hash and kept at most half
// full, each slot eight bytes so that a large table stays small, with a bit a
// slot saying which are used, which stays in the cache when the slots do not
// (a new key, the usual case, mostly ends its probe on those bits). The reader
// builds one only for an object with many members, so that reading n
// distinct keys costs O(n) rather than O(n^2); it is dropped with the reader.
// The tag, the hash's low 32 bits, chooses the slot (tables stay below
// 2^32 slots) and rules out most other keys without reading them. It holds
// the first kLimit positions; a member beyond them is found by scanning (no
// text comes near that many).
class KeyIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kLimit = 0x7FFFFFFF;

  // The position of the member with `key` (whose hash is `hash`), or kNone;
  // `keyAt(position)` gives a member's key. A miss remembers where the key
  // goes, for addMissing().
  template <class KeyAt>
  std::size_t find(std::string_view key, std::size_t hash, KeyAt keyAt) noexcept {
    missing_ = kNoSlot;
    if (slots_.empty()) return kNone;
    const auto tag = static_cast<std::uint32_t>(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      if (!used(i)) {
        missing_ = i;
        missingTag_ = tag;
        return kNone;
      }
      const Slot& slot = slots_[i];
      if (slot.tag == tag && keyAt(slot.position) == key) return slot.position;
    }
  }

  // Adds the key that the last find() missed, at `position`.
  void addMissing(std::size_t hash, std::size_t position) {
    if (position > kLimit) return;
    if (missing_ == kNoSlot || 2 * (entries_ + 1) > slots_.size()) return insert(hash, position);
    fill(missing_, {missingTag_, static_cast<std::uint32_t>(position)});
    missing_ = kNoSlot;
    ++entries_;
  }

  void insert(std::size_t hash, std::size_t position) {
    if (position > kLimit) return;
    if (2 * (entries_ + 1) > slots_.size()) grow();
    place({static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(position)});
    ++entries_;
  }

 private:
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

  struct Slot {
    std::uint32_t tag;  // the low bits of the hash, which choose the slot
    std::uint32_t position;
  };

  bool used(std::size_t slot) const noexcept { return (usedBits_[slot / 64] >> (slot % 64)) & 1; }

  void fill(std::size_t slot, const Slot& entry) noexcept {
    slots_[slot] = entry;
    usedBits_[slot / 64] |= std::uint64_t{1} << (slot % 64);
  }

  void place(const Slot& entry) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = entry.tag & mask;
    while (used(i)) i = (i + 1) & mask;
    fill(i, entry);
  }

  void grow() {
    const std::size_t size = std::max<std::size_t>(64, 2 * slots_.size());
    std::vector<Slot> oldSlots(size);
    std::vector<std::uint64_t> oldBits(size / 64);
    oldSlots.swap(slots_);
    oldBits.swap(usedBits_);
    for (std::size_t i = 0; i < oldSlots.size(); ++i) {
      if ((oldBits[i / 64] >> (i % 64)) & 1) place(oldSlots[i]);
    }
    missing_ = kNoSlot;
  }

  std::vector<Slot> slots_;
  std::vector<std::uint64_t> usedBits_;  // one a slot, set when it is used
  std::size_t entries_ = 0;
  std::size_t missing_ = kNoSlot;
  std::uint32_t missingTag_ = 0;
};

// Builds the tree. The children of each open container are gathered on a
// scratch list and moved into it when it closes, so that every container is
// allocated once at its final size. Keys that repeat behave as set() and
// subtree()/array() do: a scalar replaces the value in place, a container
// under a key that holds one of its kind is read into that one (merging), and
// one of another kind replaces it in place. The first key that repeats a key
// of its object is noted.
class TreeBuilder {
 public:
  // Room for the children of a small document at once, so that the scratch
  // lists seldom grow.
  TreeBuilder() {
    open_.reserve(16);
    elements_.reserve(64);
    members_.reserve(32);
  }

  DecodedText& key(const char* at) noexcept {
    keyAt_ = at;
    return key_;
  }
  DecodedText& text() noexcept { return text_; }

  static constexpr bool kNotes = false;

  // Each answers the value stored.
  JsonValue* null() { return store(node<JsonNull>()); }
  JsonValue* boolean(bool flag) { return store(node<JsonBool>(flag)); }
  JsonValue* string() { return store(node<JsonString>(std::string(text_.bytes()))); }
  JsonValue* number(const char* begin, const char* end) {
    return store(node<JsonNumber>(numberValue(begin, end)));
  }

  JsonValue* openArray() { return open<JsonArray>(); }
  JsonValue* openObject() { return open<JsonPropertyTree>(); }

  void close() {
    Frame& frame = open_.back();
    if (frame.array != nullptr) {
      moveElements(JsonParserAccess::elements(*frame.array), frame.firstChild);
    } else {
      moveMembers(JsonParserAccess::members(*frame.object), frame.firstChild);
    }
    open_.pop_back();
  }

  std::shared_ptr<JsonValue> result() noexcept { return std::move(root_); }
  // The opening quote of the first key that repeats one of its object, or null.
  const char* repeatedKey() const noexcept { return repeatedAt_; }
  // How many keys so far repeated one of their object.
  std::size_t repeats() const noexcept { return repeats_; }
  // Whether the value read next is a member, whose key is then the last one
  // read: key(), at keyAt().
  bool inObject() const noexcept { return !open_.empty() && open_.back().object != nullptr; }
  const char* keyAt() const noexcept { return keyAt_; }
  std::string_view keyRead() const noexcept { return key_.bytes(); }

 private:
  // An open container: its children so far are the ones it held when opened
  // (when a repeated key merges into it) and those on the scratch list from
  // `firstChild` on.
  struct Frame {
    JsonArray* array;
    JsonPropertyTree* object;
    std::size_t held;
    std::size_t firstChild;
    KeyIndex* index;
  };

  // A member read and not yet in its object. Its key is a view of the text,
  // or of decodedKeys_ when it holds escapes, until the object closes and
  // makes the member's key once, in place.
  struct PendingMember {
    std::string_view key;
    std::shared_ptr<JsonValue> value;
  };

  // Objects with more members than this are searched through a KeyIndex.
  static constexpr std::size_t kScannedMembers = 16;

  template <class T, class... Args>
  static std::shared_ptr<T> node(Args&&... args) {
    return makeJsonValue<T>(std::forward<Args>(args)...);
  }

  void moveElements(JsonArray::Elements& elements, std::size_t first) {
    const auto begin = elements_.begin() + static_cast<std::ptrdiff_t>(first);
    elements.reserve(elements.size() + (elements_.size() - first));
    elements.insert(elements.end(), std::make_move_iterator(begin),
                    std::make_move_iterator(elements_.end()));
    elements_.erase(begin, elements_.end());
  }

  void moveMembers(JsonPropertyTree::Members& members, std::size_t first) {
    members.reserve(members.size() + (members_.size() - first));
    for (std::size_t i = first; i < members_.size(); ++i) {
      members.emplace_back(std::piecewise_construct, std::forward_as_tuple(members_[i].key),
                           std::forward_as_tuple(std::move(members_[i].value)));
    }
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(first), members_.end());
  }

  JsonValue* store(std::shared_ptr<JsonValue> value) {
    JsonValue* const stored = value.get();
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (open_.back().array != nullptr) {
      elements_.push_back(std::move(value));
    } else if (std::shared_ptr<JsonValue>* held = find(open_.back()); held != nullptr) {
      *held = std::move(value);
    } else {
      append(open_.back(), std::move(value));
    }
    return stored;
  }

  template <class T>
  [[gnu::always_inline]] JsonValue* open() {
    auto made = node<T>();
    T* filled = made.get();
    if (open_.empty()) {
      root_ = std::move(made);
    } else if (open_.back().array != nullptr) {
      elements_.push_back(std::move(made));
    } else if (std::shared_ptr<JsonValue>* held = find(open_.back()); held != nullptr) {
      if ((*held)->isType(made->getType())) {
        filled = static_cast<T*>(held->get());
      } else {
        *held = std::move(made);
      }
    } else {
      append(open_.back(), std::move(made));
    }
    if constexpr (std::is_same_v<T, JsonArray>) {
      open_.push_back({filled, nullptr, filled->size(), elements_.size(), nullptr});
    } else {
      const std::size_t held = filled->members().size();
      const auto known = held > kScannedMembers ? indexes_.find(filled) : indexes_.end();
      open_.push_back({nullptr, filled, held, members_.size(),
                       known != indexes_.end() ? &known->second : nullptr});
    }
    return filled;
  }

  std::size_t memberCount(const Frame& frame) const noexcept {
    return frame.held + (members_.size() - frame.firstChild);
  }

  // The key and the value of the member at `position` of the open object.
  std::string_view keyAt(const Frame& frame, std::size_t position) const noexcept {
    return position < frame.held
               ? std::string_view(JsonParserAccess::members(*frame.object)[position].first)
               : members_[frame.firstChild + (position - frame.held)].key;
  }
  std::shared_ptr<JsonValue>& valueAt(const Frame& frame, std::size_t position) noexcept {
    return position < frame.held ? JsonParserAccess::members(*frame.object)[position].second
                                 : members_[frame.firstChild + (position - frame.held)].value;
  }

  // The value of the member of the open object with the key just read, or
  // null. Notes the key when it repeats.
  std::shared_ptr<JsonValue>* find(Frame& frame) {
    const std::string_view key = key_.bytes();
    const std::size_t count = memberCount(frame);
    std::size_t found = KeyIndex::kNone;
    if (frame.index == nullptr && count > kScannedMembers) {
      frame.index = &indexes_[frame.object];
      for (std::size_t position = 0; position < count; ++position) {
        frame.index->insert(hash(keyAt(frame, position)), position);
      }
    }
    std::size_t scanFrom = 0;
    if (frame.index != nullptr) {
      keyHash_ = hash(key);
      found = frame.index->find(key, keyHash_, [&](std::size_t at) { return keyAt(frame, at); });
      scanFrom = KeyIndex::kLimit + 1;  // past what the index holds
    }
    for (std::size_t position = scanFrom; position < count && found == KeyIndex::kNone;
         ++position) {
      if (keyAt(frame, position) == key) found = position;
    }
    if (found == KeyIndex::kNone) return nullptr;
    if (repeatedAt_ == nullptr) repeatedAt_ = keyAt_;
    ++repeats_;
    return &valueAt(frame, found);
  }

  void append(Frame& frame, std::shared_ptr<JsonValue> value) {
    const std::size_t position = memberCount(frame);
    std::string_view key = key_.bytes();
    if (key_.buffered()) key = decodedKeys_.emplace_back(key);
    members_.push_back({key, std::move(value)});
    if (frame.index != nullptr) frame.index->addMissing(keyHash_, position);
  }

  static std::size_t hash(std::string_view key) noexcept {
    return std::hash<std::string_view>{}(key);
  }

  std::shared_ptr<JsonValue> root_;
  std::vector<Frame> open_;
  // The scratch lists come from the heap: the arena would keep every size
  // they grew through.
  std::vector<std::shared_ptr<JsonValue>> elements_;
  std::vector<PendingMember> members_;
  // The keys with escapes of the pending members; a deque, so that each
  // stays where it is while more are added.
  std::deque<std::string> decodedKeys_;
  std::unordered_map<const JsonPropertyTree*, KeyIndex> indexes_;
  DecodedText key_;
  DecodedText text_;
  const char* keyAt_ = nullptr;
  std::size_t keyHash_ = 0;  // of the key just read, when its object is indexed
  const char* repeatedAt_ = nullptr;
  std::size_t repeats_ = 0;
};

// Builds the tree as TreeBuilder does and tells a JsonObserver where each
// value lies and where the reading departs from standard JSON.
class ObservedTreeBuilder : public TreeBuilder {
 public:
  static constexpr bool kNotes = true;

  ObservedTreeBuilder(const char* text, JsonObserver& observer) noexcept
      : text_(text), observer_(observer) {}

  // The value read next begins at `value`.
  void at(const char* value) noexcept { valueAt_ = value; }
  void note(JsonDeparture kind, const char* at, std::size_t length) {
    observer_.departure(kind, offset(at), length);
  }

  void null() {
    told([this] { return TreeBuilder::null(); });
  }
  void boolean(bool flag) {
    told([this, flag] { return TreeBuilder::boolean(flag); });
  }
  void string() {
    told([this] { return TreeBuilder::string(); });
  }
  void number(const char* begin, const char* end) {
    told([this, begin, end] { return TreeBuilder::number(begin, end); });
  }
  void openArray() {
    told([this] { return TreeBuilder::openArray(); });
  }
  void openObject() {
    told([this] { return TreeBuilder::openObject(); });
  }

 private:
  std::size_t offset(const char* at) const noexcept { return static_cast<std::size_t>(at - text_); }

  // Stores the value through `store` and tells it, after its key when that
  // repeats one of its object.
  template <class Store>
  void told(Store store) {
    const bool member = inObject();
    const std::size_t repeatsBefore = repeats();
    const JsonValue& value = *store();
    if (repeats() != repeatsBefore) note(JsonDeparture::kRepeatedKey, keyAt(), 0);
    observer_.value(value, offset(valueAt_), member ? offset(keyAt()) : std::string::npos,
                    member ? keyRead() : std::string_view());
  }

  const char* text_;
  JsonObserver& observer_;
  const char* valueAt_ = nullptr;
};

// Keeps nothing: acceptance only.
class Checker {
 public:
  static constexpr bool kNotes = false;

  SkippedText& key(const char*) noexcept { return skipped_; }
  SkippedText& text() noexcept { return skipped_; }
  void null() noexcept {}
  void boolean(bool) noexcept {}
  void string() noexcept {}
  void number(const char*, const char*) noexcept {}
  void openArray() noexcept {}
  void openObject() noexcept {}
  void close() noexcept {}

 private:
  SkippedText skipped_;
};

// What a grammar that read `text` up to `end` (null when rejected) found.
template <class Sink, class Scanner>
JsonDiagnosis diagnose(const char* text, const char* end, const Grammar<Sink, Scanner>& grammar,
                       std::uint32_t depth) {
  JsonDiagnosis result;
  result.accepted = end != nullptr;
  const Failure& failure = grammar.failure();
  result.offset = static_cast<std::size_t>((result.accepted ? end : failure.at) - text);
  if (!result.accepted) {
    result.reason = describe(failure.fault, depth);
    result.fault = failure.fault;
  }
  return result;
}

using detail::scan::withScanner;

// Every form of ParseJson: the tree's values come from one arena, opened for
// the reading; `Builder` is a TreeBuilder, made from `made`. Fills
// `diagnosis` when given.
template <class Builder, class Scanner, class... Made>
std::shared_ptr<JsonValue> readTree(const char* text, const char* nul, std::uint32_t depth,
                                    JsonDiagnosis* diagnosis, Made&... made) {
  const JsonArena::Scope arena;
  Builder builder(made...);
  Grammar<Builder, Scanner> grammar(builder, depth, Scanner(text, nul));
  const char* end = grammar.document(text);
  if (diagnosis != nullptr) {
    *diagnosis = diagnose(text, end, grammar, depth);
    if (end != nullptr && builder.repeatedKey() != nullptr) {
      diagnosis->repeatedKeyOffset = static_cast<std::size_t>(builder.repeatedKey() - text);
    }
  }
  if (end == nullptr) return nullptr;
  return builder.result();
}

// Every form of ValidateJson and ExplainJson. Fills `diagnosis` when given.
template <class Scanner>
bool check(const char* text, const char* nul, std::uint32_t depth, JsonDiagnosis* diagnosis) {
  Checker checker;
  Grammar<Checker, Scanner> grammar(checker, depth, Scanner(text, nul));
  const char* end = grammar.document(text);
  if (diagnosis != nullptr) *diagnosis = diagnose(text, end, grammar, depth);
  return end != nullptr;
}

// `nul` is the text's terminating NUL (a std::string's may follow NULs of
// its own); the scanners read nothing past it.
template <class Builder = TreeBuilder, class... Made>
std::shared_ptr<JsonValue> readTree(const char* text, const char* nul, std::uint32_t depth,
                                    JsonDiagnosis* diagnosis, Made&... made) {
  return withScanner([&](auto scanner) {
    return readTree<Builder, typename decltype(scanner)::type>(text, nul, depth, diagnosis,
                                                               made...);
  });
}

bool check(const char* text, const char* nul, std::uint32_t depth, JsonDiagnosis* diagnosis) {
  return withScanner([&](auto scanner) {
    return check<typename decltype(scanner)::type>(text, nul, depth, diagnosis);
  });
}

}  // namespace

std::shared_ptr<JsonValue> JsonParser::ParseJson(const char* text, std::uint32_t depth) {
  if (text == nullptr) return nullptr;
  return readTree(text, text + std::strlen(text), depth, nullptr);
}

std::shared_ptr<JsonValue> JsonParser::ParseJson(const std::string& text, std::uint32_t depth) {
  return readTree(text.c_str(), text.c_str() + text.size(), depth, nullptr);
}

std::shared_ptr<JsonValue> JsonParser::ParseJson(const std::string& text, std::uint32_t depth,
                                                 JsonDiagnosis& diagnosis) {
  return readTree(text.c_str(), text.c_str() + text.size(), depth, &diagnosis);
}

std::shared_ptr<JsonValue> JsonParser::ParseJson(const std::string& text, std::uint32_t depth,
                                                 JsonDiagnosis& diagnosis, JsonObserver& observer) {
  const char* const start = text.c_str();
  return readTree<ObservedTreeBuilder>(start, start + text.size(), depth, &diagnosis, start,
                                       observer);
}

bool JsonParser::ValidateJson(const char* text, std::uint32_t depth) {
  return text != nullptr && check(text, text + std::strlen(text), depth, nullptr);
}

JsonDiagnosis JsonParser::ExplainJson(const std::string& text, std::uint32_t depth) {
  JsonDiagnosis diagnosis;
  check(text.c_str(), text.c_str() + text.size(), depth, &diagnosis);
  return diagnosis;
}

}  // namespace platform
