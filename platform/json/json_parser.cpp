// The parser's entry points: ParseJson, ValidateJson and ExplainJson, each
// one run of the grammar (json_grammar.h) over a sink of its own. TreeBuilder
// (json_tree_builder.h) makes the tree; ObservedTreeBuilder makes it too and
// tells a JsonObserver where each value lies and where the reading departs
// from standard JSON; AcceptanceSink keeps nothing. The values of a parsed
// tree come from one arena, opened for the reading.
#include "platform/json/json_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/json/json_grammar.h"
#include "platform/json/json_tree_builder.h"

namespace platform {

namespace {

using detail::parse::Failure;
using detail::parse::Fault;
using detail::parse::Grammar;
using detail::parse::TreeBuilder;
using detail::scan::withScanner;

// What went wrong, in the few words of JsonDiagnosis::reason.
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

// Builds the tree as TreeBuilder does and tells a JsonObserver where each
// value lies and where the reading departs from standard JSON; reads
// numbers in `form`. One form of the grammar serves both forms of numbers,
// so that the plug-in, which links this unit, carries no second one.
class ObservedTreeBuilder : public TreeBuilder {
 public:
  static constexpr bool kNotes = true;

  ObservedTreeBuilder(const char* text, JsonObserver& observer, JsonNumberForm form) noexcept
      : text_(text), observer_(observer), standard_(form == JsonNumberForm::kStandard) {}

  bool standardNumbers() const noexcept { return standard_; }

  void note(JsonDeparture kind, const char* at, std::size_t length) {
    observer_.departure(kind, offset(at), length);
  }

  void null(const char* at) {
    told(at, [&] { return TreeBuilder::null(at); });
  }
  void boolean(const char* at, bool flag) {
    told(at, [&] { return TreeBuilder::boolean(at, flag); });
  }
  void string(const char* at) {
    told(at, [&] { return TreeBuilder::string(at); });
  }
  void number(const char* begin, const char* end) {
    told(begin, [&] {
      JsonValue* value = standardNumber(begin, end);
      // The reader stores the largest double for a number beyond it, which
      // other readers make infinity or refuse; a number that rounds to it
      // is in range.
      const double stored = value->asNumber().getValue();
      if (std::fabs(stored) == std::numeric_limits<double>::max() && beyondDoubles(begin, end)) {
        note(JsonDeparture::kNumberOutOfRange, begin, static_cast<std::size_t>(end - begin));
      }
      return value;
    });
  }
  void openArray(const char* at) {
    told(at, [&] { return TreeBuilder::openArray(at); });
  }
  void openObject(const char* at) {
    told(at, [&] { return TreeBuilder::openObject(at); });
  }

 private:
  std::size_t offset(const char* at) const noexcept { return static_cast<std::size_t>(at - text_); }

  // Stores the number in [begin, end): the number reader takes an exponent
  // with its sign, so a standard one without is given one.
  JsonValue* standardNumber(const char* begin, const char* end) {
    const auto* exponent =
        standard_ ? std::find_if(begin, end, [](char c) { return c == 'e' || c == 'E'; }) : end;
    if (exponent != end && exponent[1] != '+' && exponent[1] != '-') {
      std::string withSign(begin, exponent + 1);
      withSign.push_back('+');
      withSign.append(exponent + 1, end);
      return TreeBuilder::number(withSign.data(), withSign.data() + withSign.size());
    }
    return TreeBuilder::number(begin, end);
  }

  static bool beyondDoubles(const char* begin, const char* end) noexcept {
    double value = 0;
    return std::from_chars(begin, end, value).ec == std::errc::result_out_of_range;
  }

  // Stores the value that begins at `at` through `store` and tells it, after
  // its key when that repeats one of its object.
  template <class Store>
  void told(const char* at, Store store) {
    const bool member = inObject();
    const std::size_t repeatsBefore = repeats();
    const JsonValue& value = *store();
    if (repeats() != repeatsBefore) note(JsonDeparture::kRepeatedKey, keyAt(), 0);
    observer_.value(value, offset(at), member ? offset(keyAt()) : std::string::npos,
                    member ? keyRead() : std::string_view());
  }

  const char* text_;
  JsonObserver& observer_;
  bool standard_;
};

// Receives nothing: the string is only checked.
struct SkippedText {
  void clear() noexcept {}
  void append(const char*, std::size_t) noexcept {}
  void push(char) noexcept {}
  void codePoint(char32_t) noexcept {}
};

// Keeps nothing: acceptance only.
class AcceptanceSink {
 public:
  static constexpr bool kNotes = false;
  static constexpr bool standardNumbers() noexcept { return false; }

  SkippedText& key(const char*) noexcept { return skipped_; }
  SkippedText& stringTarget() noexcept { return skipped_; }
  void null(const char*) noexcept {}
  void boolean(const char*, bool) noexcept {}
  void string(const char*) noexcept {}
  void number(const char*, const char*) noexcept {}
  void openArray(const char*) noexcept {}
  void openObject(const char*) noexcept {}
  void close(const char*) noexcept {}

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

// Every form of ParseJson: the tree's values come from one arena, opened for
// the reading, which expects the tree of a text of short values (a
// configuration's: names, flags, small numbers take about 3.6 bytes of arena
// a byte of text), so that such a tree fits its first block with a few per
// cent to spare; a text of longer strings leaves part of it unused, a text
// of denser values goes on in a second block. `Builder` is a TreeBuilder,
// made from `made`. Fills `diagnosis` when given.
template <class Builder, class Scanner, class... Made>
std::shared_ptr<JsonValue> readTree(const char* text, const char* nul, std::uint32_t depth,
                                    JsonDiagnosis* diagnosis, Made&... made) {
  constexpr std::size_t kTreeQuartersPerTextByte = 15;  // 3.75 bytes a byte
  const auto length = static_cast<std::size_t>(nul - text);
  const JsonArena::Scope arena(
      length <= std::numeric_limits<std::size_t>::max() / kTreeQuartersPerTextByte
          ? kTreeQuartersPerTextByte * length / 4
          : std::numeric_limits<std::size_t>::max());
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
  AcceptanceSink sink;
  Grammar<AcceptanceSink, Scanner> grammar(sink, depth, Scanner(text, nul));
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
                                                 JsonDiagnosis& diagnosis, JsonObserver& observer,
                                                 JsonNumberForm form) {
  const char* const start = text.c_str();
  return readTree<ObservedTreeBuilder>(start, start + text.size(), depth, &diagnosis, start,
                                       observer, form);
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
