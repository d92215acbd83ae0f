#include "tools/host/json_command.h"

#include <cstddef>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/json/json_parser.h"
#include "platform/json/json_value.h"

namespace host {
namespace {

using platform::JsonDeparture;
using platform::JsonDiagnosis;
using platform::JsonFault;

// "NAME:LINE:COLUMN" of byte `offset` of `text`. A line ends at LF, CR or
// CRLF; the column counts bytes from 1.
std::string place(const std::string& text, const std::string& name, std::size_t offset) {
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CRLF: at LF
    if (text[i] == '\n' || text[i] == '\r') {
      ++line;
      lineStart = i + 1;
    }
  }
  return name + ":" + std::to_string(line) + ":" + std::to_string(offset - lineStart + 1);
}

bool isNulAt(const std::string& text, std::size_t offset) {
  return offset < text.size() && text[offset] == '\0';
}

std::string written(const platform::JsonValue& value) {
  std::ostringstream out;
  value.write(out);
  return out.str();
}

std::string hexByte(char byte) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "0x%02X", static_cast<unsigned char>(byte));
  return digits;
}

// What a text's first bytes say of its encoding when it is not UTF-8
// without a byte-order mark, else empty.
std::string encodingHint(const std::string& text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    return " (the text starts with a UTF-8 byte-order mark, which the plug-in does not skip: save "
           "it without one)";
  }
  const bool bom = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
  const bool interleaved = text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0');
  if (bom || interleaved) {
    return " (the text is UTF-16, as PowerShell 5 redirection and Notepad's \"Unicode\" write it; "
           "the plug-in reads UTF-8: save it as UTF-8)";
  }
  return {};
}

// The number `token` lacking digits, as standard JSON writes it.
std::string withDigits(std::string_view token) {
  const std::size_t sign = token.starts_with('-') ? 1 : 0;
  if (sign < token.size() && token[sign] == '.') {
    return std::string(token.substr(0, sign)) + "0" + std::string(token.substr(sign));
  }
  return "0";  // no digit at all: the plug-in reads 0
}

// The fix for a raw control byte in a string: its escape.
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

// A departure the grammar told, with what the plug-in makes of the value (or
// key) that holds it.
struct Departure {
  JsonDeparture kind;
  std::size_t offset;
  std::size_t length;
  std::string reads;  // the value or key as the plug-in reads it, as JSON; may be empty
};

// Gathers the departures and gives each the value it lies in: departures are
// told before their value, a key's before its member's value.
class DepartureList : public platform::JsonObserver {
 public:
  void value(const platform::JsonValue& value, std::size_t offset, std::size_t keyOffset,
             std::string_view key) override {
    for (; told_ < departures_.size(); ++told_) {
      Departure& departure = departures_[told_];
      if (departure.offset >= offset || keyOffset == std::string::npos) {
        // A container is told before its children: it holds nothing yet.
        if (!value.isType(platform::JsonValue::ArrayType) &&
            !value.isType(platform::JsonValue::PropertyTreeType)) {
          departure.reads = written(value);
        }
      } else {
        departure.reads = written(platform::JsonString(std::string(key)));
      }
    }
  }
  void departure(JsonDeparture kind, std::size_t offset, std::size_t length) override {
    departures_.push_back({kind, offset, length, {}});
  }

  const std::vector<Departure>& departures() const noexcept { return departures_; }

 private:
  std::vector<Departure> departures_;
  std::size_t told_ = 0;
};

// ", making READS" when the value is known.
std::string making(const Departure& departure) {
  return departure.reads.empty() ? std::string() : ", which makes " + departure.reads;
}

// What the plug-in makes of a departure and how to write it so that standard
// JSON reads it alike.
std::string describe(const std::string& text, const Departure& d) {
  const std::string bytes = text.substr(d.offset, d.length);
  switch (d.kind) {
    case JsonDeparture::kMissingValue:
      if (text[d.offset] == ']') {
        return "a comma before ']': the plug-in reads one more element, the number 0; standard "
               "JSON rejects it; remove the comma";
      }
      return "no value here: the plug-in reads the number 0; standard JSON rejects it; write the "
             "value";
    case JsonDeparture::kDigitlessNumber:
      return "the number " + bytes +
             (withDigits(bytes) == "0" ? " has no digits" : " lacks digits before its point") +
             ": the plug-in reads " + d.reads + "; standard JSON rejects it; write " +
             withDigits(bytes);
    case JsonDeparture::kUnknownEscape: {
      const char byte = bytes[1];
      const bool shown = byte > ' ' && byte < 0x7F;
      return (shown ? bytes : "a backslash before the byte " + hexByte(byte)) +
             " is not a JSON escape: the plug-in reads the byte after the backslash" + making(d) +
             "; standard JSON rejects it; write \\\\ for a backslash";
    }
    case JsonDeparture::kUpperUnitEscape:
      return "\\U is not a JSON escape: the plug-in reads it as \\u" + making(d) +
             "; standard JSON rejects it; write \\u, or \\\\ for a backslash";
    case JsonDeparture::kShortUnitEscape:
      return "a \\u escape with fewer than four digits: the plug-in drops it and ends the string" +
             making(d) +
             "; standard JSON rejects it; write four hexadecimal digits, or \\\\ for a "
             "backslash";
    case JsonDeparture::kControlByte:
      return "a raw control byte (" + hexByte(bytes[0]) +
             ") in a string: the plug-in takes it as it stands; standard JSON rejects it; write " +
             escapeOf(bytes[0]);
    case JsonDeparture::kNotUtf8: {
      std::string shown;
      for (const char byte : bytes) shown += (shown.empty() ? "" : " ") + hexByte(byte);
      return "bytes that are not UTF-8 (" + shown +
             "): the plug-in's reader keeps them as they stand, but its text reaches it from the "
             "core's UTF-16 string, where they are U+FFFD once read as UTF-8; standard JSON "
             "requires UTF-8; save the text as UTF-8";
    }
    case JsonDeparture::kNulEscape:
      return "\\u0000: the plug-in drops it (its strings hold no NUL)" + making(d) +
             "; standard JSON reads a NUL character; leave it out";
    case JsonDeparture::kLoneSurrogate:
      return bytes + " is half of a surrogate pair: the plug-in drops it" + making(d) +
             "; standard JSON readers keep or reject it; write the whole pair, or the character "
             "itself";
    case JsonDeparture::kOpenString:
      return "the string has no closing quote: the plug-in reads it to the end of the text" +
             making(d) + "; standard JSON rejects it; add the closing quote";
    case JsonDeparture::kRepeatedKey:
      return "the key " + d.reads +
             " is given twice in one object: the plug-in keeps the first one's place and the "
             "last value, and merges two objects or two arrays; other readers differ; give each "
             "key once";
    case JsonDeparture::kTextAfterValue:
      return "the plug-in reads the value before this and ignores the text from here on; "
             "standard JSON rejects it; remove it";
  }
  return {};
}

// The fix for a rejection that other JSON readers accept, or that a
// backslash meant as itself causes; else empty.
std::string strictness(const std::string& text, const JsonDiagnosis& diagnosis,
                       std::uint32_t depth) {
  if (diagnosis.fault == JsonFault::kExponentSign) {
    // The number ends at the first byte that no number holds.
    std::size_t start = diagnosis.offset;
    while (start > 0 &&
           std::string_view("0123456789.eE-").find(text[start - 1]) != std::string_view::npos) {
      --start;
    }
    std::size_t end = diagnosis.offset;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == diagnosis.offset) return {};
    return "; other JSON readers accept " + text.substr(start, end - start) +
           ", the plug-in needs a sign in the exponent: write " +
           text.substr(start, diagnosis.offset - start) + "+" +
           text.substr(diagnosis.offset, end - diagnosis.offset);
  }
  if (diagnosis.fault == JsonFault::kBadUnitDigit) return " (write \\\\ for a backslash)";
  if (diagnosis.fault == JsonFault::kTooDeep) {
    return "; standard JSON sets no limit, the plug-in reads at most " + std::to_string(depth) +
           (depth == 1 ? " level" : " levels");
  }
  return {};
}

std::string rejection(const std::string& text, const std::string& name,
                      const JsonDiagnosis& diagnosis, std::uint32_t depth) {
  std::string line = place(text, name, diagnosis.offset) + ": rejected: " + diagnosis.reason +
                     strictness(text, diagnosis, depth);
  if (isNulAt(text, diagnosis.offset)) line += " (here is a NUL byte, where the text ends)";
  if (diagnosis.offset <= 2) line += encodingHint(text);
  return line + "\n";
}

}  // namespace

int printJson(const std::string& text, std::uint32_t depth, const std::string& name,
              std::ostream& out, std::ostream& errors) {
  JsonDiagnosis diagnosis;
  const auto value = platform::JsonParser::ParseJson(text, depth, diagnosis);
  if (value == nullptr) {
    errors << rejection(text, name, diagnosis, depth);
    return 1;
  }
  value->write(out);
  out << '\n';
  return 0;
}

int explainJson(const std::string& text, std::uint32_t depth, const std::string& name,
                std::ostream& out, std::ostream& errors) {
  JsonDiagnosis diagnosis;
  DepartureList list;
  const auto value = platform::JsonParser::ParseJson(text, depth, diagnosis, list);
  if (value == nullptr) {
    errors << rejection(text, name, diagnosis, depth);
    return kRejected;
  }
  std::vector<std::string> lines;
  for (const auto& departure : list.departures()) {
    lines.push_back(place(text, name, departure.offset) + ": " + describe(text, departure));
  }
  // The grammar's text ends at the first NUL; the file may go on.
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    lines.push_back(place(text, name, nul) +
                    ": a NUL byte: the plug-in reads nothing after it; standard JSON rejects it; "
                    "remove it" +
                    encodingHint(text));
  }
  if (lines.empty()) {
    out << name << ": accepted, and read as standard JSON reads it\n";
    return kStandard;
  }
  out << name << ": accepted, but read otherwise than standard JSON at " << lines.size()
      << (lines.size() == 1 ? " place:\n" : " places:\n");
  for (const auto& line : lines) out << line << '\n';
  return kLenient;
}

}  // namespace host
