#include "tools/host/json_command.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/json/json_parser.h"
#include "platform/json/json_value.h"
#include "scenario/json_departures.h"

namespace host {
namespace {

using platform::JsonDeparture;
using platform::JsonDiagnosis;
using platform::JsonFault;
using scenario::describeDeparture;
using scenario::JsonReading;
using scenario::rejectionHint;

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

// What the plug-in makes of a departure and what standard JSON does, between
// the departure's name and its fix. `holder` is what the value or key that
// holds it reads as, `at` the byte where it lies.
std::string readings(JsonDeparture kind, const std::string& holder, char at) {
  const std::string making = holder.empty() ? std::string() : ", which makes " + holder;
  switch (kind) {
    case JsonDeparture::kMissingValue:
      return std::string(at == ']' ? "the plug-in reads one more element, the number 0"
                                   : "the plug-in reads the number 0") +
             "; standard JSON rejects it";
    case JsonDeparture::kDigitlessNumber:
      return "the plug-in reads " + holder + "; standard JSON rejects it";
    case JsonDeparture::kUnknownEscape:
      return "the plug-in reads the byte after the backslash" + making +
             "; standard JSON rejects it";
    case JsonDeparture::kUpperUnitEscape:
      return "the plug-in reads it as \\u" + making + "; standard JSON rejects it";
    case JsonDeparture::kShortUnitEscape:
      return "the plug-in drops it and ends the string" + making + "; standard JSON rejects it";
    case JsonDeparture::kControlByte:
      return "the plug-in takes it as it stands; standard JSON rejects it";
    case JsonDeparture::kNotUtf8:
      return "the plug-in's reader keeps them as they stand, but its text reaches it from the "
             "core's UTF-16 string, where they are U+FFFD once read as UTF-8; standard JSON "
             "requires UTF-8";
    case JsonDeparture::kNulEscape:
      return "the plug-in drops it (its strings hold no NUL)" + making +
             "; standard JSON reads a NUL character";
    case JsonDeparture::kLoneSurrogate:
      return "the plug-in drops it" + making + "; standard JSON readers keep or reject it";
    case JsonDeparture::kOpenString:
      return "the plug-in reads it to the end of the text" + making + "; standard JSON rejects it";
    case JsonDeparture::kRepeatedKey:
      return "the plug-in keeps the first one's place and the last value, and merges two "
             "objects or two arrays; other readers differ";
    case JsonDeparture::kTextAfterValue:
      return "the plug-in reads the value before this and ignores the text from here on; "
             "standard JSON rejects it";
  }
  return {};
}

// The fix for a rejection that other JSON readers accept, or empty.
std::string strictness(const std::string& text, const JsonDiagnosis& diagnosis,
                       std::uint32_t depth) {
  if (diagnosis.fault == JsonFault::kExponentSign) {
    // The number begins after the last byte before the fault that no number
    // holds, and its exponent's digits follow the fault.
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
  if (diagnosis.fault == JsonFault::kTooDeep) {
    return "; standard JSON sets no limit, the plug-in reads at most " + std::to_string(depth) +
           (depth == 1 ? " level" : " levels");
  }
  return {};
}

std::string rejection(const std::string& text, const std::string& name,
                      const JsonDiagnosis& diagnosis, std::uint32_t depth) {
  std::string line = place(text, name, diagnosis.offset) + ": rejected: " + diagnosis.reason +
                     strictness(text, diagnosis, depth) + rejectionHint(diagnosis);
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
  JsonReading reading(false);
  const auto value = platform::JsonParser::ParseJson(text, depth, diagnosis, reading);
  if (value == nullptr) {
    errors << rejection(text, name, diagnosis, depth);
    return kRejected;
  }
  std::vector<std::string> lines;
  for (const auto& found : reading.departures()) {
    const std::string holder =
        found.holder == std::string::npos ? std::string() : reading.holders()[found.holder];
    const auto words = describeDeparture(found, text, holder);
    // A text after the value is all the words there are: the plug-in's
    // reading says what it is.
    const std::string what =
        found.kind == JsonDeparture::kTextAfterValue ? std::string() : words.what + ": ";
    lines.push_back(place(text, name, found.offset) + ": " + what +
                    readings(found.kind, holder, text[found.offset]) + "; " + words.fix);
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
