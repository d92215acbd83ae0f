#include "scenario/json_departures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <utility>

namespace scenario {
namespace {

using platform::JsonDeparture;
using platform::JsonValue;

std::string written(const JsonValue& value) {
  std::ostringstream out;
  value.write(out);
  return out.str();
}

}  // namespace

std::string jsonQuoted(std::string_view bytes) {
  return written(platform::JsonString(std::string(bytes)));
}

namespace {

// The cast matters where char is signed: byte E9 would otherwise be widened as a negative int and
// print as FFFFFFE9 instead of 0xE9.
std::string hexByte(char byte) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "0x%02X", static_cast<unsigned char>(byte));
  return digits;
}

// The number `token`, which lacks digits, as standard JSON writes its value.
std::string withDigits(std::string_view token) {
  // A minus sign stays in front of the added zero: for "-.5" sign is 1 and the result is "-" + "0"
  // + ".5", or "-0.5". A lone "-" has nothing after the sign and falls through to "0".
  const std::size_t sign = token.starts_with('-') ? 1 : 0;
  if (sign < token.size() && token[sign] == '.') {
    return std::string(token.substr(0, sign)) + "0" + std::string(token.substr(sign));
  }
  return "0";  // no digit at all: the reader makes it 0
}

// The escape that stands for a control byte.
std::string escapeOf(char byte) {
  switch (byte) {
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default: {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(byte));
      return escape;
    }
  }
}

}  // namespace

void JsonReading::value(const JsonValue& value, std::size_t offset, std::size_t keyOffset,
                        std::string_view key) {
  // Comes before the early return, because places are wanted for values without departures too.
  // The address is the identity placeOf looks up, so it is of use only while the parsed tree stays
  // where it is.
  if (keepPlaces_) places_.push_back({&value, offset, keyOffset});
  if (untold_ == departures_.size()) return;
  // Departures are told before the value that holds them, or whose key does;
  // a container is told as it opens, holding nothing yet.
  const bool container =
      value.isType(JsonValue::ArrayType) || value.isType(JsonValue::PropertyTreeType);
  // Each index stays npos until its first departure, so several departures in one value or key
  // share one holders_ entry and the text is written once.
  std::size_t valueHolder = std::string::npos;
  std::size_t keyHolder = std::string::npos;
  for (; untold_ < departures_.size(); ++untold_) {
    JsonDepartureFound& found = departures_[untold_];
    // In {"a\q": "\z"} the key starts at 1 and the value at 8. The departure at 3 lies before the
    // value and gets the key as holder; the one at 9 gets the value.
    const bool inKey = keyOffset != std::string::npos && found.offset < offset;
    // The departure is passed over for good: untold_ still advances and its holder stays npos.
    if (!inKey && container) continue;
    std::size_t& holder = inKey ? keyHolder : valueHolder;
    if (holder == std::string::npos) {
      holders_.push_back(inKey ? jsonQuoted(key) : written(value));
      holder = holders_.size() - 1;
    }
    found.holder = holder;
  }
}

void JsonReading::departure(JsonDeparture kind, std::size_t offset, std::size_t length) {
  departures_.push_back({kind, offset, length, std::string::npos});
}

// Returns npos for every value when keepPlaces_ is false. With atKey, a value outside an object
// has no key offset and answers its own offset instead.
std::size_t JsonReading::placeOf(const JsonValue* value, bool atKey) const noexcept {
  for (const auto& place : places_) {
    if (place.value != value) continue;
    return atKey && place.keyOffset != std::string::npos ? place.keyOffset : place.offset;
  }
  return std::string::npos;
}

JsonDepartureWords describeDeparture(const JsonDepartureFound& found, std::string_view text,
                                     std::string_view holder) {
  const std::string bytes(text.substr(found.offset, found.length));
  switch (found.kind) {
    case JsonDeparture::kMissingValue:
      if (found.offset < text.size() && text[found.offset] == ']') {
        return {"a comma before ']'", "remove the comma"};
      }
      return {"no value here", "write the value"};
    case JsonDeparture::kDigitlessNumber: {
      const std::string fixed = withDigits(bytes);
      return {"the number " + bytes +
                  (fixed == "0" ? " has no digits" : " lacks digits before its point"),
              "write " + fixed};
    }
    case JsonDeparture::kUnknownEscape: {
      const char byte = bytes[1];
      const bool shown = byte > ' ' && byte < 0x7F;
      return {(shown ? bytes : "a backslash before the byte " + hexByte(byte)) +
                  " is not a JSON escape",
              "write \\\\ for a backslash"};
    }
    case JsonDeparture::kUpperUnitEscape:
      return {"\\U is not a JSON escape", "write \\u, or \\\\ for a backslash"};
    case JsonDeparture::kShortUnitEscape:
      return {"a \\u escape with fewer than four digits",
              "write four hexadecimal digits, or \\\\ for a backslash"};
    case JsonDeparture::kControlByte:
      return {"a raw control byte (" + hexByte(bytes[0]) + ") in a string",
              "write " + escapeOf(bytes[0])};
    case JsonDeparture::kNotUtf8: {
      std::string shown;
      for (const char byte : bytes) shown += (shown.empty() ? "" : " ") + hexByte(byte);
      return {"bytes that are not UTF-8 (" + shown + ")", "save the text as UTF-8"};
    }
    case JsonDeparture::kNulEscape:
      return {"\\u0000", "leave it out"};
    case JsonDeparture::kLoneSurrogate:
      return {bytes + " is half of a surrogate pair",
              "write the whole pair, or the character itself"};
    case JsonDeparture::kOpenString:
      return {"the string has no closing quote", "add the closing quote"};
    case JsonDeparture::kRepeatedKey:
      return {"the key " + std::string(holder) + " is given twice in one object",
              "give each key once"};
    case JsonDeparture::kTextAfterValue:
      return {"text after the value", "remove it"};
    case JsonDeparture::kNumberOutOfRange:
      return {"the number " + bytes + " is beyond the range of a double",
              "write a number within the range of a double (up to 1.7976931348623157e+308 in "
              "size)"};
  }
  return {};
}

JsonDepartureWords utf16Words(std::string_view text) {
  const auto nul = [&](std::size_t at) { return text[at] == '\0'; };
  bool little = text.starts_with("\xFF\xFE");
  bool big = text.starts_with("\xFE\xFF");
  // Without a mark, a NUL at every other byte of the first units, and at
  // no byte between: at least two units, at most eight.
  const std::size_t span = std::min<std::size_t>(text.size() & ~std::size_t{1}, 16);
  if (!little && !big && span >= 4) {
    little = big = true;
    for (std::size_t at = 0; at < span; at += 2) {
      little = little && !nul(at) && nul(at + 1);
      big = big && nul(at) && !nul(at + 1);
    }
  }
  if (little) {
    return {
        "the text is UTF-16 (little-endian), as PowerShell 5 redirection and Notepad's "
        "\"Unicode\" write it",
        "save it as UTF-8"};
  }
  if (big) return {"the text is UTF-16 (big-endian)", "save it as UTF-8"};
  return {};
}

namespace {

using platform::JsonFault;

constexpr bool isDecimal(char byte) noexcept { return byte >= '0' && byte <= '9'; }

constexpr int hexDigit(char byte) noexcept {
  if (isDecimal(byte)) return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

constexpr bool isKeyByte(char byte) noexcept {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || isDecimal(byte) ||
         byte == '_' || byte == '$' || byte == '-';
}

// The exponent without a sign at `at`, the fault's place: the number begins
// after the last byte before it that no number holds, and its exponent's
// digits follow it.
JsonDepartureWords unsignedExponent(std::string_view text, std::size_t at) {
  std::size_t start = at;
  while (start > 0 &&
         std::string_view("0123456789.eE-").find(text[start - 1]) != std::string_view::npos) {
    --start;
  }
  std::size_t end = at;
  while (end < text.size() && isDecimal(text[end])) ++end;
  if (end == at) return {};
  const std::string number(text.substr(start, end - start));
  return {"other JSON readers accept " + number + ", the plug-in needs a sign in the exponent",
          "write " + std::string(text.substr(start, at - start)) + "+" +
              std::string(text.substr(at, end - at))};
}

// The hexadecimal number whose 'x' is at `at`, written in decimal when it
// holds few enough digits to be exact.
JsonDepartureWords hexadecimal(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  std::uint64_t value = 0;
  while (end < text.size() && hexDigit(text[end]) >= 0) {
    value = value * 16 + static_cast<std::uint64_t>(hexDigit(text[end]));
    ++end;
  }
  const std::size_t start = at >= 2 && text[at - 2] == '-' ? at - 2 : at - 1;
  const std::string number(text.substr(start, end - start));
  const bool exact = end > at + 1 && end - at - 1 <= 13;  // below 2^53
  return {"the hexadecimal number " + number + ", where JSON numbers are decimal",
          exact ? "write " + std::string(start + 1 < at ? "-" : "") + std::to_string(value)
                : "write it in decimal"};
}

// A string in single quotes whose opening quote is at the start of `rest`:
// the fix quotes its bytes, up to the closing quote on its line, with double
// quotes.
JsonDepartureWords singleQuoted(std::string_view rest) {
  const std::size_t close = rest.find_first_of("'\r\n", 1);
  const bool closed = close != std::string_view::npos && rest[close] == '\'';
  return {"single quotes, where JSON quotes strings and keys with double quotes",
          closed ? "write " + jsonQuoted(rest.substr(1, close - 1)) : "write it in double quotes"};
}

}  // namespace

JsonDepartureWords rejectionWords(std::string_view text, const platform::JsonDiagnosis& diagnosis) {
  const std::size_t at = diagnosis.offset;
  const std::string_view rest = at < text.size() ? text.substr(at) : std::string_view();
  const JsonFault fault = diagnosis.fault;
  if (at <= 2) {
    if (text.starts_with("\xEF\xBB\xBF")) {
      return {"the text starts with a UTF-8 byte-order mark, which the plug-in does not skip",
              "save it without one"};
    }
    auto utf16 = utf16Words(text);
    if (!utf16.what.empty()) return utf16;
  }
  if (rest.starts_with('\0')) return {"here is a NUL byte, where the text ends", "remove it"};
  if (fault == JsonFault::kExponentSign) return unsignedExponent(text, at);
  if (fault == JsonFault::kBadUnitDigit) {
    return {"a backslash that stands for itself is escaped too", "write \\\\ for a backslash"};
  }
  if (rest.starts_with('\'')) return singleQuoted(rest);
  if (rest.starts_with('#') || rest.starts_with("//")) {
    return {"a comment, which JSON does not allow", "remove it"};
  }
  if (rest.starts_with("/*")) {
    const bool closed = rest.find("*/", 2) != std::string_view::npos;
    return {closed ? "a comment, which JSON does not allow"
                   : "a comment that is never closed, which JSON does not allow",
            "remove it"};
  }
  if (rest.starts_with('+') && fault == JsonFault::kExpectedValue) {
    return {"a leading +, which JSON numbers do not take", "remove the +"};
  }
  for (const auto& [bytes, code] :
       {std::pair<std::string_view, std::string_view>{"\xE2\x80\x9C", "U+201C"},
        {"\xE2\x80\x9D", "U+201D"},
        {"\xE2\x80\x98", "U+2018"},
        {"\xE2\x80\x99", "U+2019"}}) {
    if (rest.starts_with(bytes)) {
      return {"a curly quote (" + std::string(code) +
                  "), as word processors write it, where JSON takes the straight double quote",
              "write \" in its place"};
    }
  }
  if (rest.starts_with("\xC2\xA0")) {
    return {"a non-breaking space (U+00A0), which JSON does not take for whitespace",
            "write a plain space"};
  }
  // Words of other formats, where a value or a number's digits belong.
  const bool valueHere = fault == JsonFault::kExpectedValue || fault == JsonFault::kAfterNumber;
  for (const std::string_view word : {"NaN", "Infinity"}) {
    if (valueHere && rest.starts_with(word)) {
      const bool negative = at > 0 && text[at - 1] == '-';
      return {(negative ? "-" : "") + std::string(word) + ", which JSON numbers do not include",
              "write a number, or null"};
    }
  }
  for (const auto& [word, written] : {std::pair<std::string_view, std::string_view>{"True", "true"},
                                      {"False", "false"},
                                      {"None", "null"}}) {
    if (valueHere && rest.starts_with(word)) {
      return {std::string(word) + ", which JSON writes in lower case",
              "write " + std::string(written)};
    }
  }
  if (fault == JsonFault::kAfterNumber && (rest.starts_with('x') || rest.starts_with('X')) &&
      at > 0 && text[at - 1] == '0' && (at == 1 || !isDecimal(text[at - 2]))) {
    return hexadecimal(text, at);
  }
  if (fault == JsonFault::kExpectedKey && !rest.empty() && isKeyByte(rest[0])) {
    std::size_t end = 0;
    while (end < rest.size() && isKeyByte(rest[end])) ++end;
    const std::string_view key = rest.substr(0, end);
    return {"the key " + std::string(key) + " without double quotes", "write " + jsonQuoted(key)};
  }
  const bool object = fault == JsonFault::kExpectedCommaOrBrace;
  if ((object || fault == JsonFault::kExpectedCommaOrBracket) && !rest.empty() &&
      std::string_view("\"-0123456789[{tfn").find(rest[0]) != std::string_view::npos) {
    return {object ? "a missing comma between two members" : "a missing comma between two elements",
            "write a comma before this one"};
  }
  return {};
}

std::string withWords(std::string reason, const JsonDepartureWords& words) {
  if (!words.what.empty()) reason += "; " + words.what;
  if (!words.what.empty() && !words.fix.empty()) reason += ": " + words.fix;
  return reason;
}

}  // namespace scenario
