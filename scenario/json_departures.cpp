#include "scenario/json_departures.h"

#include <cstdio>
#include <sstream>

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

std::string hexByte(char byte) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "0x%02X", static_cast<unsigned char>(byte));
  return digits;
}

// The number `token`, which lacks digits, as standard JSON writes its value.
std::string withDigits(std::string_view token) {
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
  if (keepPlaces_) places_.push_back({&value, offset, keyOffset});
  if (untold_ == departures_.size()) return;
  // Departures are told before the value that holds them, or whose key does;
  // a container is told as it opens, holding nothing yet.
  const bool container =
      value.isType(JsonValue::ArrayType) || value.isType(JsonValue::PropertyTreeType);
  std::size_t valueHolder = std::string::npos;
  std::size_t keyHolder = std::string::npos;
  for (; untold_ < departures_.size(); ++untold_) {
    JsonDepartureFound& found = departures_[untold_];
    const bool inKey = keyOffset != std::string::npos && found.offset < offset;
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
  }
  return {};
}

std::string rejectionHint(const platform::JsonDiagnosis& diagnosis) {
  if (diagnosis.fault == platform::JsonFault::kBadUnitDigit) return " (write \\\\ for a backslash)";
  return {};
}

}  // namespace scenario
