#include "tools/host/json_command.h"

#include <cstddef>

#include "platform/json/json_parser.h"
#include "platform/json/json_value.h"

namespace host {
namespace {

using platform::JsonDiagnosis;

// "NAME:LINE:COLUMN" of byte `offset` of `text`.
std::string place(const std::string& text, const std::string& name, std::size_t offset) {
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return name + ":" + std::to_string(line) + ":" + std::to_string(offset - lineStart + 1);
}

bool isNulAt(const std::string& text, std::size_t offset) {
  return offset < text.size() && text[offset] == '\0';
}

std::string rejection(const std::string& text, const std::string& name,
                      const JsonDiagnosis& diagnosis) {
  std::string line = place(text, name, diagnosis.offset) + ": rejected: " + diagnosis.reason;
  if (isNulAt(text, diagnosis.offset)) line += " (here is a NUL byte, where the text ends)";
  if (diagnosis.offset == 0 && text.starts_with("\xEF\xBB\xBF")) {
    line += " (the text starts with a UTF-8 byte-order mark, which the plug-in does not skip)";
  }
  return line + "\n";
}

}  // namespace

int printJson(const std::string& text, std::uint32_t depth, const std::string& name,
              std::ostream& out, std::ostream& errors) {
  JsonDiagnosis diagnosis;
  const auto value = platform::JsonParser::ParseJson(text, depth, diagnosis);
  if (value == nullptr) {
    errors << rejection(text, name, diagnosis);
    return 1;
  }
  value->write(out);
  out << '\n';
  return 0;
}

int explainJson(const std::string& text, std::uint32_t depth, const std::string& name,
                std::ostream& out) {
  const JsonDiagnosis diagnosis = platform::JsonParser::ExplainJson(text, depth);
  if (!diagnosis.accepted) {
    out << rejection(text, name, diagnosis);
    return 1;
  }
  out << name << ": accepted\n";
  std::size_t rest = diagnosis.offset;
  while (rest < text.size() &&
         (text[rest] == ' ' || text[rest] == '\t' || text[rest] == '\n' || text[rest] == '\r')) {
    ++rest;
  }
  if (isNulAt(text, rest)) {
    out << place(text, name, rest) << ": note: a NUL byte; the plug-in reads nothing after it\n";
  } else if (rest < text.size()) {
    out << place(text, name, rest)
        << ": note: the plug-in reads the value before this and ignores the text from here on\n";
  }
  return 0;
}

}  // namespace host
