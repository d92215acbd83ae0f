// The grammar, written once over a sink: TreeBuilder makes the tree for
// ParseJson, Checker keeps nothing for ValidateJson. Open containers are kept
// on an explicit stack (one bit each for the grammar, one pointer each for
// the tree), so nesting costs heap, never call stack.
#include "platform/json/json_parser.h"

#include "platform/json/json_scan.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <locale>
#include <sstream>
#include <vector>

namespace platform {

namespace {

// ---- Bytes -------------------------------------------------------------------

using detail::scan::isDigit;
using detail::scan::isWhitespace;
namespace scan = detail::scan::chosen;

// The bytes that may follow a number.
constexpr bool endsNumber(char byte) noexcept {
  return byte == '\0' || byte == ',' || byte == ']' || byte == '}' || isWhitespace(byte);
}

// The value of a hexadecimal digit, or -1.
constexpr int hexValue(char byte) noexcept {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

const char* skipWhitespace(const char* cursor) noexcept { return scan::skipWhitespace(cursor); }

// ---- Failures ----------------------------------------------------------------

// Why a reading stopped. Each reader that fails records where and why, then
// answers null; the first record is the only one, since every caller passes
// the null straight up.
enum class Fault : std::uint8_t {
  kNone,
  kEmptyText,
  kNoDepth,
  kTooDeep,
  kExpectedValue,
  kExpectedTrue,
  kExpectedFalse,
  kExpectedNull,
  kExpectedKey,
  kExpectedColon,
  kExpectedCommaOrBrace,
  kExpectedCommaOrBracket,
  kEndInArray,
  kEndInObject,
  kUnterminatedString,
  kBadUnitDigit,
  kFractionDigit,
  kExponentSign,
  kExponentDigit,
  kAfterNumber,
};

std::string describe(Fault fault, std::uint32_t depth) {
  switch (fault) {
    case Fault::kNone:
      return {};
    case Fault::kEmptyText:
      return "empty text";
    case Fault::kNoDepth:
      return "a nesting limit of 0 admits no value";
    case Fault::kTooDeep:
      return "nesting deeper than " + std::to_string(depth) + " levels";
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

// Records a failure and answers null. Kept out of line: only a rejected text
// comes here, so the readers' accepting paths stay short.
[[gnu::cold, gnu::noinline]] const char* fail(Failure& failure, const char* at,
                                              Fault fault) noexcept {
  failure = {at, fault};
  return nullptr;
}

// The cursor past `word` when the text continues with it, else null, failing
// at the first differing byte; so it never reads past the NUL.
template <std::size_t N>
const char* skipWord(const char* cursor, const char (&word)[N], Fault fault,
                     Failure& failure) noexcept {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (cursor[i] != word[i]) return fail(failure, cursor + i, fault);
  }
  return cursor + (N - 1);
}

// ---- Numbers -----------------------------------------------------------------

// The end of the number at `cursor`, or null. Every part is optional (so a
// number may hold no digit at all), but a fraction needs a digit after the
// point and an exponent needs a sign and a digit; the number must be followed
// by NUL, ",", "]", "}" or whitespace.
[[gnu::always_inline]] inline const char* checkNumber(const char* cursor,
                                                      Failure& failure) noexcept {
  const char* const start = cursor;
  if (*cursor == '-') ++cursor;
  if (*cursor == '0') {
    ++cursor;
  } else {
    cursor = scan::skipDigits(cursor);
  }
  if (*cursor == '.') {
    ++cursor;
    if (!isDigit(*cursor)) return fail(failure, cursor, Fault::kFractionDigit);
    cursor = scan::skipDigits(cursor);
  }
  if (*cursor == 'e' || *cursor == 'E') {
    ++cursor;
    if (*cursor != '+' && *cursor != '-') return fail(failure, cursor, Fault::kExponentSign);
    ++cursor;
    if (!isDigit(*cursor)) return fail(failure, cursor, Fault::kExponentDigit);
    cursor = scan::skipDigits(cursor);
  }
  if (endsNumber(*cursor)) return cursor;
  // Nothing read: the byte begins no value at all.
  return fail(failure, cursor, cursor == start ? Fault::kExpectedValue : Fault::kAfterNumber);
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

// The value of the checked number in [begin, end): the conversion of
// formatted input in the classic locale, with 0 for a number without digits.
// The common case takes the equivalent, faster std::from_chars.
double numberValue(const char* begin, const char* end) {
  bool hasDigit = false;
  for (const char* p = begin; p != end && !hasDigit; ++p) hasDigit = isDigit(*p);
  if (!hasDigit) return 0;
  double number = 0;
  const auto result = std::from_chars(begin, end, number);
  if (result.ec == std::errc() && result.ptr == end) return number;
  return streamConversion(begin, end);  // out of range
}

// ---- Strings -----------------------------------------------------------------

// Receives a decoded string.
class DecodedText {
 public:
  std::string& bytes() noexcept { return bytes_; }

  void clear() noexcept { bytes_.clear(); }
  void append(const char* run, std::size_t count) { bytes_.append(run, count); }
  void push(char byte) { bytes_.push_back(byte); }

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
  std::string bytes_;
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
template <bool kMayEndOpen, class Text>
[[gnu::always_inline]] inline const char* readString(const char* cursor, Text& text,
                                                     Failure& failure) {
  const auto ended = [&failure](const char* end) {
    return kMayEndOpen ? end : fail(failure, end, Fault::kUnterminatedString);
  };
  text.clear();
  ++cursor;
  unsigned held = 0;  // a high surrogate waiting for its low half, or 0
  for (;;) {
    const char* run = cursor;
    cursor = scan::skipStringRun(cursor);
    if (cursor != run) {
      held = 0;
      text.append(run, static_cast<std::size_t>(cursor - run));
    }
    if (*cursor == '"') return cursor + 1;
    if (*cursor == '\0') return ended(cursor);
    // A backslash: the next byte says what it stands for.
    const char kind = *++cursor;
    if (kind == '\0') return ended(cursor);
    ++cursor;
    if (kind != 'u' && kind != 'U') {
      held = 0;
      text.push(escaped(kind));
      continue;
    }
    unsigned unit = 0;
    for (int digit = 0; digit < 4; ++digit, ++cursor) {
      if (*cursor == '"') return cursor + 1;
      if (*cursor == '\0') return ended(cursor);
      const int value = hexValue(*cursor);
      if (value < 0) return fail(failure, cursor, Fault::kBadUnitDigit);
      unit = (unit << 4) | static_cast<unsigned>(value);
    }
    if (held == 0 && isHighSurrogate(unit)) {
      held = unit;
      continue;
    }
    if (held != 0 && isLowSurrogate(unit)) {
      text.pair(held, unit);
    } else if (!isHighSurrogate(unit) && !isLowSurrogate(unit) && unit != 0) {
      text.unit(unit);
    }
    held = 0;
  }
}

// ---- Nesting -----------------------------------------------------------------

// The kinds of the open containers, one bit each (set for an object). The
// first few thousand levels live inline; deeper ones grow a heap part.
class OpenContainers {
 public:
  bool empty() const noexcept { return size_ == 0; }
  std::uint64_t size() const noexcept { return size_; }
  bool objectOnTop() const noexcept { return objectOnTop_; }

  void push(bool object) {
    const std::uint64_t word = size_ / 64;
    const std::uint64_t mask = std::uint64_t{1} << (size_ % 64);
    std::uint64_t& bits = word < kInlineWords ? inline_[static_cast<std::size_t>(word)]
                                              : spilledWord(word - kInlineWords);
    bits = object ? bits | mask : bits & ~mask;
    ++size_;
    objectOnTop_ = object;
  }

  void pop() noexcept {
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

  std::uint64_t& spilledWord(std::uint64_t index) {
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
// with the bytes of the number.
template <class Sink>
class Grammar {
 public:
  Grammar(Sink& sink, std::uint32_t depth) noexcept : sink_(sink), depth_(depth) {}

  // Reads the first value of `text`; answers the cursor just past it, or null
  // with failure() saying where and why.
  const char* document(const char* text) {
    if (*text == '\0') return fail(failure_, text, Fault::kEmptyText);
    if (depth_ == 0) return fail(failure_, text, Fault::kNoDepth);
    const char* cursor = skipWhitespace(text);
    switch (*cursor) {
      case '[':
      case '{':
        return containers(cursor);
      case '"':
        // The closing quote may be missing: the string then runs to the end.
        cursor = readString<true>(cursor, sink_.text(), failure_);
        if (cursor != nullptr) sink_.string();
        return cursor;
      case 't':
        return scalarWord(cursor, "true", Fault::kExpectedTrue, [this] { sink_.boolean(true); });
      case 'f':
        return scalarWord(cursor, "false", Fault::kExpectedFalse, [this] { sink_.boolean(false); });
      case 'n':
        return scalarWord(cursor, "null", Fault::kExpectedNull, [this] { sink_.null(); });
      default: {
        const char* end = checkNumber(cursor, failure_);
        if (end != nullptr) sink_.number(cursor, end);
        return end;
      }
    }
  }

  const Failure& failure() const noexcept { return failure_; }

 private:
  template <std::size_t N, class Emit>
  const char* scalarWord(const char* cursor, const char (&word)[N], Fault fault, Emit emit) {
    cursor = skipWord(cursor, word, fault, failure_);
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
  // the cursor past its closing bracket, or null.
  const char* containers(const char* cursor) {
    open(*cursor++ == '{');
    bool first = true;
    for (;;) {
      cursor = skipWhitespace(cursor);
      const bool inObject = open_.objectOnTop();
      if (*cursor == (inObject ? '}' : ']')) {
        ++cursor;
        sink_.close();
        open_.pop();
        if (open_.empty()) return cursor;
        first = false;
        continue;
      }
      if (*cursor == '\0') {
        return fail(failure_, cursor, inObject ? Fault::kEndInObject : Fault::kEndInArray);
      }
      if (!first) {
        if (*cursor != ',') {
          return fail(failure_, cursor,
                      inObject ? Fault::kExpectedCommaOrBrace : Fault::kExpectedCommaOrBracket);
        }
        cursor = skipWhitespace(cursor + 1);
      }
      first = false;
      if (inObject) {
        if (*cursor != '"') return fail(failure_, cursor, Fault::kExpectedKey);
        const char* const key = cursor;
        cursor = readString<false>(cursor, sink_.key(key), failure_);
        if (cursor == nullptr) return nullptr;
        cursor = skipWhitespace(cursor);
        if (*cursor != ':') return fail(failure_, cursor, Fault::kExpectedColon);
        cursor = skipWhitespace(cursor + 1);
      }
      switch (*cursor) {
        case '[':
        case '{':
          if (open_.size() >= depth_) return fail(failure_, cursor, Fault::kTooDeep);
          open(*cursor++ == '{');
          first = true;
          continue;
        case '"':
          cursor = readString<false>(cursor, sink_.text(), failure_);
          if (cursor == nullptr) return nullptr;
          sink_.string();
          break;
        case 'n':
          cursor = skipWord(cursor, "null", Fault::kExpectedNull, failure_);
          if (cursor == nullptr) return nullptr;
          sink_.null();
          break;
        case 't':
          cursor = skipWord(cursor, "true", Fault::kExpectedTrue, failure_);
          if (cursor == nullptr) return nullptr;
          sink_.boolean(true);
          break;
        case 'f':
          cursor = skipWord(cursor, "false", Fault::kExpectedFalse, failure_);
          if (cursor == nullptr) return nullptr;
          sink_.boolean(false);
          break;
        default: {
          // Anything that is not a number fails here: checkNumber reads
          // nothing from it and finds no byte that may end a number.
          const char* end = checkNumber(cursor, failure_);
          if (end == nullptr) return nullptr;
          sink_.number(cursor, end);
          cursor = end;
        }
      }
    }
  }

  Sink& sink_;
  const std::uint32_t depth_;
  OpenContainers open_;
  Failure failure_;
};

// ---- Sinks ---------------------------------------------------------------------

// Builds the tree: nested containers are stored into their parent first and
// filled in place, so keys that repeat merge or replace as set() and
// subtree()/array() do. When asked to, it notes the first key that repeats a
// key of its object.
class TreeBuilder {
 public:
  explicit TreeBuilder(bool noteRepeats) noexcept : noteRepeats_(noteRepeats) {}

  DecodedText& key(const char* at) noexcept {
    keyAt_ = at;
    return key_;
  }
  DecodedText& text() noexcept { return text_; }

  void null() { store(std::make_shared<JsonNull>()); }
  void boolean(bool flag) { store(std::make_shared<JsonBool>(flag)); }
  void string() { store(std::make_shared<JsonString>(std::move(text_.bytes()))); }
  void number(const char* begin, const char* end) {
    store(std::make_shared<JsonNumber>(numberValue(begin, end)));
  }

  void openArray() {
    if (open_.empty()) {
      auto root = std::make_shared<JsonArray>();
      open_.push_back({root.get(), nullptr});
      root_ = std::move(root);
    } else if (open_.back().array != nullptr) {
      open_.push_back({&open_.back().array->addArray(), nullptr});
    } else {
      noteRepeat();
      open_.push_back({&open_.back().object->array(key_.bytes()), nullptr});
    }
  }

  void openObject() {
    if (open_.empty()) {
      auto root = std::make_shared<JsonPropertyTree>();
      open_.push_back({nullptr, root.get()});
      root_ = std::move(root);
    } else if (open_.back().array != nullptr) {
      open_.push_back({nullptr, &open_.back().array->addPropertyTree()});
    } else {
      noteRepeat();
      open_.push_back({nullptr, &open_.back().object->subtree(key_.bytes())});
    }
  }

  void close() noexcept { open_.pop_back(); }

  std::shared_ptr<JsonValue> result() noexcept { return std::move(root_); }
  // The opening quote of the first key that repeats one of its object, or null.
  const char* repeatedKey() const noexcept { return repeatedAt_; }

 private:
  struct Open {
    JsonArray* array;
    JsonPropertyTree* object;
  };

  void noteRepeat() {
    if (noteRepeats_ && repeatedAt_ == nullptr && open_.back().object->has(key_.bytes())) {
      repeatedAt_ = keyAt_;
    }
  }

  void store(std::shared_ptr<JsonValue> value) {
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (open_.back().array != nullptr) {
      open_.back().array->add(std::move(value));
    } else {
      noteRepeat();
      open_.back().object->set(key_.bytes(), std::move(value));
    }
  }

  std::shared_ptr<JsonValue> root_;
  std::vector<Open> open_;
  DecodedText key_;
  DecodedText text_;
  const char* keyAt_ = nullptr;
  const char* repeatedAt_ = nullptr;
  const bool noteRepeats_;
};

// Keeps nothing: acceptance only.
class Checker {
 public:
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

// What a grammar that read `text` found.
template <class Sink>
JsonDiagnosis diagnose(const char* text, const char* end, const Grammar<Sink>& grammar,
                       std::uint32_t depth) {
  JsonDiagnosis result;
  result.accepted = end != nullptr;
  const Failure& failure = grammar.failure();
  result.offset = static_cast<std::size_t>((result.accepted ? end : failure.at) - text);
  if (!result.accepted) result.reason = describe(failure.fault, depth);
  return result;
}

}  // namespace

std::shared_ptr<JsonValue> JsonParser::ParseJson(const char* text, std::uint32_t depth) {
  if (text == nullptr) return nullptr;
  TreeBuilder builder(false);
  Grammar<TreeBuilder> grammar(builder, depth);
  if (grammar.document(text) == nullptr) return nullptr;
  return builder.result();
}

std::shared_ptr<JsonValue> JsonParser::ParseJson(const std::string& text, std::uint32_t depth) {
  return ParseJson(text.c_str(), depth);
}

std::shared_ptr<JsonValue> JsonParser::ParseJson(const std::string& text, std::uint32_t depth,
                                                 JsonDiagnosis& diagnosis) {
  TreeBuilder builder(true);
  Grammar<TreeBuilder> grammar(builder, depth);
  const char* end = grammar.document(text.c_str());
  diagnosis = diagnose(text.c_str(), end, grammar, depth);
  if (end == nullptr) return nullptr;
  if (builder.repeatedKey() != nullptr) {
    diagnosis.repeatedKeyOffset = static_cast<std::size_t>(builder.repeatedKey() - text.c_str());
  }
  return builder.result();
}

bool JsonParser::ValidateJson(const char* text, std::uint32_t depth) {
  if (text == nullptr) return false;
  Checker checker;
  Grammar<Checker> grammar(checker, depth);
  return grammar.document(text) != nullptr;
}

JsonDiagnosis JsonParser::ExplainJson(const std::string& text, std::uint32_t depth) {
  Checker checker;
  Grammar<Checker> grammar(checker, depth);
  const char* end = grammar.document(text.c_str());
  return diagnose(text.c_str(), end, grammar, depth);
}

}  // namespace platform
