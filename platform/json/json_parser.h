// The JSON reader: a lenient grammar over NUL-terminated text with a limit on
// nesting, producing either a tree (ParseJson) or only the answer whether the
// text is accepted (ValidateJson). Both run the same grammar.
//
// What the grammar accepts beyond RFC 8259: text after the first value is
// ignored; at the top level "true", "false" and "null" are recognised by
// their bytes alone and a string may lack its closing quote; strings may hold
// raw control bytes and escapes of any byte; a number may lack its integer
// part or all digits. It is stricter in one place: an exponent needs a sign.
//
// Choices where the grammar leaves the value open:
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
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/json/json_value.h"

namespace platform {

// Where a reading stopped and, when the text is not accepted, why.
struct JsonDiagnosis {
  bool accepted = false;
  // Accepted: just past the first value. Rejected: the byte where reading
  // failed (the end of the text when it ends too early).
  std::size_t offset = 0;
  // Rejected: what was expected or what is wrong, in a few words. Empty when
  // accepted.
  std::string reason;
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

  // Whether ParseJson(text, depth) would answer a value. Builds nothing:
  // it allocates only to track nesting beyond a few thousand levels, and
  // throws only std::bad_alloc, when that tracking cannot grow.
  static bool ValidateJson(const char* text, std::uint32_t depth);
  // What ValidateJson(text, depth) answers, with where reading stopped and
  // why; builds nothing, as ValidateJson.
  static JsonDiagnosis ExplainJson(const std::string& text, std::uint32_t depth);
};

}  // namespace platform
