// The grammar of the JSON the reader accepts, written once over a sink
// (Grammar, below): the tree builder, the validator and the observing tree
// builder of json_parser.cpp are its sinks. Open containers are kept on an
// explicit stack of one bit each, so nesting costs heap, never call stack.
// Runs of whitespace, string bytes and digits are crossed by the scanners of
// json_scan.h; a rejection records where and why on its way out, so
// accepting costs nothing for it. Internal to the parser: included by
// json_parser.cpp alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/json/json_parser.h"
#include "platform/json/json_scan.h"
#include "platform/text/utf8_ranges.h"

namespace platform::detail::parse {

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

struct Failure {
  const char* at = nullptr;
  Fault fault = Fault::kNone;
};

// What every reader of one text shares: the scanner of its runs and the
// record of its failure.
template <class Scanner>
struct ReadState {
  Scanner scanner;
  Failure failure;
};

// Records a failure and answers null. Kept out of line: only a rejected text
// comes here, so the readers' accepting paths stay short.
[[gnu::cold, gnu::noinline]] inline const char* fail(Failure& failure, const char* at,
                                                     Fault fault) noexcept {
  failure = {at, fault};
  return nullptr;
}

// The cursor past `word` when the text continues with it, else null, failing
// at the first differing byte; so it never reads past the NUL.
template <std::size_t N, class Scanner>
const char* skipWord(const char* cursor, const char (&word)[N], Fault fault,
                     ReadState<Scanner>& state) noexcept {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (cursor[i] != word[i]) return fail(state.failure, cursor + i, fault);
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
                                                      ReadState<Scanner>& state) noexcept {
  const char* const start = cursor;
  if (*cursor == '-') ++cursor;
  if (*cursor == '0') {
    ++cursor;
  } else {
    cursor = state.scanner.skipDigits(cursor);
  }
  // Most numbers are whole: their end is tested first.
  if (endsNumber(*cursor)) return cursor;
  if (*cursor == '.') {
    ++cursor;
    if (!isDigit(*cursor)) return fail(state.failure, cursor, Fault::kFractionDigit);
    cursor = state.scanner.skipDigits(cursor);
  }
  if (*cursor == 'e' || *cursor == 'E') {
    ++cursor;
    if (*cursor != '+' && *cursor != '-') return fail(state.failure, cursor, Fault::kExponentSign);
    ++cursor;
    if (!isDigit(*cursor)) return fail(state.failure, cursor, Fault::kExponentDigit);
    cursor = state.scanner.skipDigits(cursor);
  }
  if (endsNumber(*cursor)) return cursor;
  // Nothing read: the byte begins no value at all.
  return fail(state.failure, cursor, cursor == start ? Fault::kExpectedValue : Fault::kAfterNumber);
}

// ---- Strings -----------------------------------------------------------------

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

// Tells `sink` what in the plain run [run, end) of a string standard JSON
// rejects: each raw control byte, and each stretch of ill-formed UTF-8.
template <class Sink>
void noteRun(const char* run, const char* end, Sink& sink) {
  const char* illFormed = nullptr;  // the start of the stretch being crossed
  while (run != end) {
    const auto byte = static_cast<unsigned char>(*run);
    const std::size_t illLength =
        byte < 0x80 ? 0 : utf8::illFormedLength(reinterpret_cast<const unsigned char*>(run));
    const bool bad = illLength != 0;
    const std::size_t wellLength = std::size_t{utf8::kLeads[byte].trail} + 1;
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

// Reads the string whose opening quote is at `cursor` into `target`. Answers the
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
template <bool kMayEndOpen, class StringTarget, class Scanner, class Sink>
[[gnu::always_inline]] inline const char* readString(const char* cursor, StringTarget& target,
                                                     ReadState<Scanner>& state, Sink& sink) {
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
    return kMayEndOpen ? end : fail(state.failure, end, Fault::kUnterminatedString);
  };
  target.clear();
  ++cursor;
  unsigned held = 0;  // a high surrogate waiting for its low half, or 0
  for (;;) {
    const char* run = cursor;
    cursor = state.scanner.skipStringRun(cursor);
    if (cursor != run) {
      if constexpr (kNotes) noteRun(run, cursor, sink);
      dropHeld(held);
      held = 0;
      target.append(run, static_cast<std::size_t>(cursor - run));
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
      target.push(escaped(kind));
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
      if (value < 0) return fail(state.failure, cursor, Fault::kBadUnitDigit);
      unit = (unit << 4) | static_cast<unsigned>(value);
    }
    if (held == 0 && utf8::isHighSurrogate(unit)) {
      held = unit;
      heldAt = escape;
      continue;
    }
    if (held != 0 && utf8::isLowSurrogate(unit)) {
      target.codePoint(utf8::pairValue(held, unit));
    } else {
      dropHeld(held);
      if (!utf8::isHighSurrogate(unit) && !utf8::isLowSurrogate(unit) && unit != 0) {
        target.codePoint(unit);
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

// Reads one text and tells a Sink what it finds, in document order. Every use
// of the grammar is a sink; none walks the text again. A sink offers:
//
//   static constexpr bool kNotes;   whether it is told departures, below
//   key(at)                         the target that a member's key is read
//                                   into, `at` being the key's opening quote
//   stringTarget()                  the target that a string value is read into
//   null(at), boolean(at, flag), string(at), number(begin, end)
//                                   a scalar, after it was read; a string's
//                                   bytes are in the target by then
//   openArray(at), openObject(at)   a container opens; its children follow
//   close(at)                       the innermost open container closes
//   note(kind, at, length)          with kNotes only: where the reading
//                                   departs from standard JSON (JsonDeparture)
//
// Every `at` (and `begin`) points into the text: the first byte of the value,
// the key's quote or the closing bracket, so that a sink that must say where
// something is subtracts the text's start. A member's value comes right after
// its key. A string target takes clear(), append(run, count) for a run of the
// text, push(byte) for an escape and codePoint(value) for a unit escape (a
// pair joined); DecodedText keeps the bytes, SkippedText drops them. A sink's
// events are inlined into the grammar, so one that ignores an offset pays
// nothing for it. Runs are crossed by a Scanner of json_scan.h.
template <class Sink, class Scanner>
class Grammar {
 public:
  // `scanner` is the scanner of the text that document() is given.
  Grammar(Sink& sink, std::uint32_t depth, Scanner scanner) noexcept
      : sink_(sink), depth_(depth), state_{scanner, {}} {}

  // Reads the first value of `text`; answers the cursor just past it, or null
  // with failure() saying where and why.
  const char* document(const char* text) {
    if (*text == '\0') return fail(state_.failure, text, Fault::kEmptyText);
    if (depth_ == 0) return fail(state_.failure, text, Fault::kNoDepth);
    const char* cursor = state_.scanner.skipWhitespace(text);
    bool opened = false;
    const char* end = value<false>(cursor, opened);
    if constexpr (Sink::kNotes) {
      if (end != nullptr && *end != '\0') {
        const char* rest = state_.scanner.skipWhitespace(end);
        if (*rest != '\0') sink_.note(JsonDeparture::kTextAfterValue, rest, 0);
      }
    }
    return end;
  }

  const Failure& failure() const noexcept { return state_.failure; }

 private:
  // The value at `cursor`, told to the sink; answers the cursor past it, or
  // null. The one dispatch on a value's first byte, for the top level and
  // for children (kChild). At the top level a container is read whole, and a
  // string may lack its closing quote, running to the end. A child container
  // is only opened, setting `opened`: the caller reads its children. Anything
  // that is not a container, a string or a word fails as a number:
  // checkNumber reads nothing from it and finds no byte that may end a number.
  template <bool kChild>
  [[gnu::always_inline]] const char* value(const char* cursor, bool& opened) {
    const char* const at = cursor;
    switch (*cursor) {
      case '[':
      case '{':
        if constexpr (!kChild) {
          return containers(cursor);
        } else {
          if (open_.size() >= depth_) return fail(state_.failure, cursor, Fault::kTooDeep);
          open(cursor);
          opened = true;
          return cursor + 1;
        }
      case '"':
        cursor = readString<!kChild>(cursor, sink_.stringTarget(), state_, sink_);
        if (cursor != nullptr) sink_.string(at);
        return cursor;
      case 'n':
        cursor = skipWord(cursor, "null", Fault::kExpectedNull, state_);
        if (cursor != nullptr) sink_.null(at);
        return cursor;
      case 't':
        cursor = skipWord(cursor, "true", Fault::kExpectedTrue, state_);
        if (cursor != nullptr) sink_.boolean(at, true);
        return cursor;
      case 'f':
        cursor = skipWord(cursor, "false", Fault::kExpectedFalse, state_);
        if (cursor != nullptr) sink_.boolean(at, false);
        return cursor;
      default:
        return number(cursor);
    }
  }

  // The number at `cursor`, which may lack digits; told to the sink. Inlined
  // by request, as the number's own reading was before it moved here.
  [[gnu::always_inline]] const char* number(const char* cursor) {
    const char* end = checkNumber(cursor, state_);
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

  // Opens the container whose bracket is at `at`.
  void open(const char* at) {
    const bool object = *at == '{';
    open_.push(object);
    if (object) {
      sink_.openObject(at);
    } else {
      sink_.openArray(at);
    }
  }

  // Reads the container at `cursor` with everything nested in it; answers
  // the cursor past its closing bracket, or null. The members of an object
  // and the elements of an array are read by the two forms of children(),
  // each until a container opens or the innermost one closes, so that
  // neither asks for every child which kind of container holds it.
  const char* containers(const char* cursor) {
    open(cursor++);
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
  [[gnu::always_inline]] const char* children(const char* cursor, bool& first) {
    bool atFirst = first;
    first = false;
    for (;; atFirst = false) {
      // After a child, a comma is by far the most frequent byte, mostly
      // right after it: it is looked for before any whitespace is crossed,
      // and tested first, the close and the failures after it.
      if (atFirst || *cursor != ',') cursor = state_.scanner.skipWhitespace(cursor);
      if (!atFirst && *cursor == ',') {
        cursor = state_.scanner.skipWhitespace(cursor + 1);
      } else if (*cursor == (kObject ? '}' : ']')) {
        sink_.close(cursor);
        open_.pop();
        return cursor + 1;
      } else if (*cursor == '\0') {
        return fail(state_.failure, cursor, kObject ? Fault::kEndInObject : Fault::kEndInArray);
      } else if (!atFirst) {
        return fail(state_.failure, cursor,
                    kObject ? Fault::kExpectedCommaOrBrace : Fault::kExpectedCommaOrBracket);
      }
      if constexpr (kObject) {
        if (*cursor != '"') return fail(state_.failure, cursor, Fault::kExpectedKey);
        const char* const key = cursor;
        cursor = readString<false>(cursor, sink_.key(key), state_, sink_);
        if (cursor == nullptr) return nullptr;
        // The colon mostly follows the key at once.
        if (*cursor != ':') cursor = state_.scanner.skipWhitespace(cursor);
        if (*cursor != ':') return fail(state_.failure, cursor, Fault::kExpectedColon);
        cursor = state_.scanner.skipWhitespace(cursor + 1);
      }
      // A child container that opens leaves `first` set for its children.
      cursor = value<true>(cursor, first);
      if (cursor == nullptr || first) return cursor;
    }
  }

  Sink& sink_;
  const std::uint32_t depth_;
  OpenContainers open_;
  ReadState<Scanner> state_;
};

}  // namespace platform::detail::parse
