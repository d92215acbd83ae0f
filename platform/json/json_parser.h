// The JSON reader: a lenient grammar over NUL-terminated text with a limit on
// nesting, producing either a tree (ParseJson) or only the answer whether the
// text is accepted (ValidateJson). Both run the same grammar.
//
// What the grammar accepts beyond RFC 8259: text after the first value is
// ignored; at the top level "true", "false" and "null" are recognised by
// their bytes alone and a string may lack its closing quote; strings may hold
// raw control bytes and escapes of any byte; a number may lack its integer
// part or all digits. It is stricter in one place: an exponent needs a sign,
// unless an observed reading asks for standard numbers (JsonNumberForm).
//
// Choices where the grammar leaves the value open:
// - A number reads as the correctly rounded (nearest) double, the value that
//   formatted input of a double in the classic locale gives in round-to-
//   nearest, on every build and whatever rounding mode the caller set: a
//   text means the same when the host rounds otherwise for its own work. Up
//   to 15 digits scaled by at most 10^22 take one multiplication or
//   division; the floating-point unit rounds to nearest while a number is
//   read (and on 32-bit x86, whose x87 unit would round that result twice,
//   once to a double), and the caller's mode and control words come back
//   unchanged, also when reading stops on an error or memory runs out.
// - A number without any digit ("", "-", "e+5") reads as 0, at the top level
//   and inside containers alike.
// - A number beyond the range of a double stores what formatted input of a
//   double in the classic locale stores: the largest finite double with the
//   number's sign when it is too large, and the nearest representable value
//   (zero, or a subnormal) when it is too small.
//
// Neither form recurses over nesting, so no text and no `depth` can overflow
// the call stack; reading touches no byte before the text or past its
// terminating NUL.
// Reading n members of one object costs O(n): a large object's keys are
// indexed while it is read, and the index goes with the reading; repeated
// keys still replace in place or merge, and every keyed operation on the
// tree still finds the first match.
//
// Each form can also say where its reading stopped and why a text is not
// accepted (ExplainJson, and ParseJson with a JsonDiagnosis); the answer to
// whether a text is accepted is the same in every form. A reason is a few
// fixed words ("expected ',' or '}'", "unterminated string", "nesting deeper
// than 20 levels"); it never quotes the text.
//
// A JsonObserver given to ParseJson is told where each value lies and each
// place where the reading departs from standard JSON (RFC 8259), as the
// grammar meets them (in a rejected text, those before the rejection); the
// other forms compile without these events, so they cost them nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/json/json_value.h"
#include "platform/json/json_whitespace.h"

namespace platform {

// Why a reading stopped.
enum class JsonFault : std::uint8_t {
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
  kExponentSign,  // "1e5": standard JSON accepts it, this reader needs "1e+5"
  kExponentDigit,
  kAfterNumber,
};

// A place where the reader accepts what standard JSON rejects, or reads it
// otherwise. Each is reported with the bytes it concerns (`length` may be 0).
enum class JsonDeparture : std::uint8_t {
  kMissingValue,      // no value where one belongs ("[1,]", "{"a": }", blank text): the number 0
  kDigitlessNumber,   // a number without integer digits (".5", "-", "e+5"): its value, 0 if none
  kUnknownEscape,     // a backslash and a byte that is no escape ("\P"): that byte
  kUpperUnitEscape,   // "\U" and four digits: read as "\u"
  kShortUnitEscape,   // a "\u" escape that the string's end cuts short: dropped
  kControlByte,       // a raw byte below 0x20 in a string: taken as it is
  kNotUtf8,           // a maximal ill-formed UTF-8 sequence in a string: taken as it is
  kNulEscape,         // "\u0000": dropped (a decoded string holds no NUL)
  kLoneSurrogate,     // a surrogate escape without its other half: dropped
  kOpenString,        // a top-level string without its closing quote: read to the end
  kRepeatedKey,       // a key given twice in one object: replaced in place, or merged
  kTextAfterValue,    // text after the first value: ignored
  kNumberOutOfRange,  // a number beyond the largest double: that double, with its sign
};

// How a number's exponent is read: with the sign the plug-in's reading
// needs ("1e+5"), or as RFC 8259 reads it, with a sign or without ("1e5").
// Every other rule of a number is the same in both.
enum class JsonNumberForm : std::uint8_t { kSignedExponent, kStandard };

// Told by ParseJson what it reads, in document order. Offsets count bytes
// from the start of the text.
class JsonObserver {
 public:
  virtual ~JsonObserver() = default;
  // `value` (as stored in the tree) begins at `offset`; a member's key begins
  // at `keyOffset` (its opening quote) and reads as `key`; outside objects
  // `keyOffset` is npos. A container is told when it opens, before its
  // children; a repeated key that merges tells the container merged into.
  virtual void value(const JsonValue& value, std::size_t offset, std::size_t keyOffset,
                     std::string_view key) = 0;
  // The reading departs from standard JSON at the `length` bytes from
  // `offset`. Told before the value that holds the place (or whose key does).
  virtual void departure(JsonDeparture kind, std::size_t offset, std::size_t length) = 0;
};

// Where a reading stopped and, when the text is not accepted, why.
struct JsonDiagnosis {
  bool accepted = false;
  // Accepted: just past the first value. Rejected: the byte where reading
  // failed (the end of the text when it ends too early).
  std::size_t offset = 0;
  // Rejected: what was expected or what is wrong, in a few words. Empty when
  // accepted.
  std::string reason;
  JsonFault fault = JsonFault::kNone;
  // ParseJson only, and only when accepted: the opening quote of the first
  // key that repeats a key of its object (its value replaced or merged with
  // the earlier one), or npos.
  std::size_t repeatedKeyOffset = std::string::npos;
};

class JsonParser {
 public:
  // Reads `text` (which may be null) with at most `depth` containers open at
  // once. Answers the value read, or an empty pointer when the text is not
  // accepted; throws only std::bad_alloc.
  static std::shared_ptr<JsonValue> ParseJson(const char* text, std::uint32_t depth);
  // The same over the bytes of `text` up to its first NUL.
  static std::shared_ptr<JsonValue> ParseJson(const std::string& text, std::uint32_t depth);
  // The same, and says in `diagnosis` where reading stopped and why.
  static std::shared_ptr<JsonValue> ParseJson(const std::string& text, std::uint32_t depth,
                                              JsonDiagnosis& diagnosis);
  // The same, and tells `observer` where each value lies and where the
  // reading departs from standard JSON; numbers are read in `form`.
  static std::shared_ptr<JsonValue> ParseJson(
      const std::string& text, std::uint32_t depth, JsonDiagnosis& diagnosis,
      JsonObserver& observer, JsonNumberForm form = JsonNumberForm::kSignedExponent);

  // Whether ParseJson(text, depth) would answer a value. Builds nothing:
  // it allocates only to track nesting beyond a few thousand levels, and
  // throws only std::bad_alloc, when that tracking cannot grow.
  static bool ValidateJson(const char* text, std::uint32_t depth);
  // What ValidateJson(text, depth) answers, with where reading stopped and
  // why; builds nothing, as ValidateJson.
  static JsonDiagnosis ExplainJson(const std::string& text, std::uint32_t depth);
};

}  // namespace platform
