#include "tools/host/json_command.h"

#include "platform/json/json_parser.h"
#include "platform/json/json_value.h"

namespace host {

int printJson(const std::string& text, std::uint32_t depth, std::ostream& out,
              std::ostream& errors) {
  const auto value = platform::JsonParser::ParseJson(text.c_str(), depth);
  if (value == nullptr) {
    errors << "rejected\n";
    return 1;
  }
  value->write(out);
  out << '\n';
  return 0;
}

}  // namespace host
