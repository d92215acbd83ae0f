#include "tools/host/json_command.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/json_parser.h"
#include "platform/json/json_value.h"
#include "platform/text/utf8_ranges.h"
#include "scenario/json_departures.h"
#include "tools/host/byte_streams.h"

namespace host {
namespace {

using platform::JsonDeparture;
using platform::JsonDiagnosis;
using platform::JsonFault;
using scenario::describeDeparture;
using scenario::JsonDepartureFound;
using scenario::jsonQuoted;
using scenario::JsonReading;
using scenario::rejectionWords;
using scenario::utf16Words;
using scenario::withWords;

struct LineColumn {
  std::size_t line;
  std::size_t column;
};

// The line and column of byte `offset` of `text`. A line ends at LF, CR or
// CRLF; the column counts bytes from 1.
LineColumn lineColumn(const std::string& text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CRLF: at LF
    if (text[i] == '\n' || text[i] == '\r') {
      ++line;
      lineStart = i + 1;
    }
  }
  return {line, offset - lineStart + 1};
}

// "NAME:LINE:COLUMN" of byte `offset` of `text`.
std::string place(const std::string& text, const std::string& name, std::size_t offset) {
  const auto [line, column] = lineColumn(text, offset);
  return name + ":" + std::to_string(line) + ":" + std::to_string(column);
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
    case JsonDeparture::kNumberOutOfRange:
      return "the plug-in reads the largest double of its sign, which its writer writes " + holder +
             "; other readers read infinity or reject it";
  }
  return {};
}

// One place that --explain names: a departure, or the rejection.
struct Place {
  std::size_t offset;
  bool rejection;
  std::string what;     // the departure or mistake named; for a rejection, may be empty
  std::string reading;  // what the plug-in makes of it
  std::string fix;      // may be empty for a rejection
  bool whatInReading;   // the reading says what it is: the text form leaves `what` out
  std::string reason;   // a rejection's: the grammar's words
};

Place departurePlace(const JsonDepartureFound& found, const JsonReading& reading,
                     const std::string& text) {
  const std::string holder =
      found.holder == std::string::npos ? std::string() : reading.holders()[found.holder];
  auto words = describeDeparture(found, text, holder);
  return {found.offset,
          false,
          std::move(words.what),
          readings(found.kind, holder, text[found.offset]),
          std::move(words.fix),
          found.kind == JsonDeparture::kTextAfterValue,
          {}};
}

Place rejectionPlace(const std::string& text, const JsonDiagnosis& diagnosis, std::uint32_t depth) {
  auto words = rejectionWords(text, diagnosis);
  if (diagnosis.fault == JsonFault::kTooDeep) {
    words = {"standard JSON sets no limit, the plug-in reads at most " + std::to_string(depth) +
                 (depth == 1 ? " level" : " levels"),
             ""};
  }
  return {diagnosis.offset,     true,  std::move(words.what), "the plug-in rejects the text",
          std::move(words.fix), false, diagnosis.reason};
}

std::string textLine(const std::string& text, const std::string& name, const Place& at) {
  std::string line = place(text, name, at.offset) + ": ";
  if (at.rejection) {
    line += withWords("rejected: " + at.reason, {at.what, at.fix});
  } else {
    line += (at.whatInReading ? "" : at.what + ": ") + at.reading + "; " + at.fix;
  }
  return line + "\n";
}

// `bytes` as a JSON string of UTF-8: each ill-formed sequence is U+FFFD.
std::string jsonText(const std::string& bytes) {
  std::string wellFormed;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto* byte = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    // No sequence runs past the string's NUL, which breaks it.
    const std::size_t ill = *byte < 0x80 ? 0 : platform::utf8::illFormedLength(byte);
    if (ill != 0) {
      wellFormed += "\xEF\xBF\xBD";
      at += ill;
    } else {
      const std::size_t length = std::size_t{platform::utf8::kLeads[*byte].trail} + 1;
      wellFormed.append(bytes, at, length);
      at += length;
    }
  }
  return jsonQuoted(wellFormed);
}

std::string jsonLine(const std::string& text, const std::string& name, const Place& at) {
  const auto [line, column] = lineColumn(text, at.offset);
  return "{\"file\": " + jsonText(name) + ", \"line\": " + std::to_string(line) +
         ", \"column\": " + std::to_string(column) +
         ", \"kind\": " + (at.rejection ? "\"rejection\"" : "\"departure\"") +
         ", \"what\": " + jsonText(at.what.empty() ? at.reason : at.what) +
         ", \"reading\": " + jsonText(at.rejection ? at.reading + ": " + at.reason : at.reading) +
         ", \"fix\": " + jsonText(at.fix) + "}\n";
}

const char* verdictName(int verdict) {
  switch (verdict) {
    case kStandard:
      return "standard";
    case kLenient:
      return "read-otherwise";
    case kRejected:
      return "rejected";
    default:
      return "unreadable";
  }
}

void writeVerdict(std::ostream& out, const std::string& name, int verdict) {
  out << "{\"file\": " << jsonText(name) << ", \"verdict\": \"" << verdictName(verdict) << "\"}\n";
}

// How bad a verdict is, for the status of several files.
int severity(int verdict) {
  switch (verdict) {
    case kStandard:
      return 0;
    case kLenient:
      return 1;
    case kRejected:
      return 2;
    default:
      return 3;
  }
}

}  // namespace

int printJson(const std::string& text, std::uint32_t depth, const std::string& name,
              std::ostream& out, std::ostream& errors) {
  JsonDiagnosis diagnosis;
  const auto value = platform::JsonParser::ParseJson(text, depth, diagnosis);
  if (value == nullptr) {
    errors << textLine(text, name, rejectionPlace(text, diagnosis, depth));
    return kRejected;
  }
  value->write(out);
  out << '\n';
  return kStandard;
}

int explainJson(const std::string& text, std::uint32_t depth, const std::string& name,
                std::ostream& out, std::ostream& errors, ExplainFormat format) {
  JsonDiagnosis diagnosis;
  JsonReading reading(false);
  const auto value = platform::JsonParser::ParseJson(text, depth, diagnosis, reading);
  std::vector<Place> places;
  for (const auto& found : reading.departures()) {
    places.push_back(departurePlace(found, reading, text));
  }
  // Told as the grammar met them: a key that repeats is told after its
  // value's own departures.
  std::ranges::stable_sort(places, {}, &Place::offset);
  if (value == nullptr) places.push_back(rejectionPlace(text, diagnosis, depth));
  // The grammar's text ends at the first NUL; the file may go on.
  const std::size_t nul = text.find('\0');
  if (value != nullptr && nul != std::string::npos) {
    const auto utf16 = utf16Words(text);
    places.push_back({nul,
                      false,
                      utf16.what.empty() ? "a NUL byte" : utf16.what + ", with a NUL byte here",
                      "the plug-in reads nothing after it; standard JSON rejects it",
                      utf16.what.empty() ? "remove it" : utf16.fix,
                      false,
                      {}});
  }
  const int verdict = value == nullptr ? kRejected : places.empty() ? kStandard : kLenient;
  if (format == ExplainFormat::kJson) {
    for (const auto& at : places) out << jsonLine(text, name, at);
    writeVerdict(out, name, verdict);
    return verdict;
  }
  if (verdict == kRejected) {
    // Standard output first, where an earlier file's verdict may wait.
    out.flush();
    for (const auto& at : places) errors << textLine(text, name, at);
  } else if (verdict == kStandard) {
    out << name << ": accepted, and read as standard JSON reads it\n";
  } else {
    out << name << ": accepted, but read otherwise than standard JSON at " << places.size()
        << (places.size() == 1 ? " place:\n" : " places:\n");
    for (const auto& at : places) out << textLine(text, name, at);
  }
  return verdict;
}

int explainFiles(const std::vector<std::string>& inputs, std::uint32_t depth, ExplainFormat format,
                 std::ostream& out, std::ostream& errors) {
  int status = kStandard;
  for (const auto& argument : inputs) {
    const auto input = readInput(argument);
    int verdict = kUnreadable;
    if (input.error.empty()) {
      verdict = explainJson(input.bytes, depth, input.name, out, errors, format);
    } else {
      out.flush();
      errors << "tskelvar-host: " << input.error << '\n';
      if (format == ExplainFormat::kJson) writeVerdict(out, input.name, verdict);
    }
    if (severity(verdict) > severity(status)) status = verdict;
  }
  return status;
}

}  // namespace host
