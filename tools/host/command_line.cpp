#include "tools/host/command_line.h"

#include <cstddef>
#include <limits>

namespace host {
namespace {

bool isOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

// A decimal number from 0 to 4294967295, digits only.
std::optional<std::uint32_t> depthOf(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

const char* usage() noexcept {
  return R"(tskelvar-host: a stand-in host that loads the tskelvar plug-in and runs sessions against it.

Usage:
  tskelvar-host [--plugin PATH]              run the built-in default session
  tskelvar-host [--plugin PATH] run FILE...  run scenario files (JSON Lines) as one session;
                                             "-" reads standard input
  tskelvar-host json [--depth N] FILE|-      read a JSON text as the plug-in reads a web-gateway
                                             configuration (nesting limit N, 20 unless given)
                                             and print it back, or say "rejected"
  tskelvar-host --help                       show this text

Options:
  --plugin PATH  the plug-in library to load (default: the one beside this program)
  --depth N      the nesting limit for json, 0 to 4294967295

Exit status: 0 when everything ran and every check held; 1 when a check failed
or json rejected its text; 2 for a usage error, a plug-in that cannot be loaded,
or bad scenario input (reported as FILE:LINE: what is wrong).
)";
}

std::optional<CommandLine> readCommandLine(const std::vector<std::string>& arguments,
                                           std::string& error) {
  CommandLine line;
  bool commandSeen = false;
  bool optionsEnded = false;  // after "--" every argument is a file
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!optionsEnded && isOption(argument)) {
      if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "--help" || argument == "-h") {
        line.command = CommandLine::Command::Help;
        return line;
      } else if (argument == "--plugin" && line.command != CommandLine::Command::Json) {
        if (i + 1 == arguments.size()) {
          error = "--plugin needs a path";
          return std::nullopt;
        }
        line.plugin = arguments[++i];
      } else if (argument == "--depth" && line.command == CommandLine::Command::Json) {
        const auto depth = i + 1 < arguments.size() ? depthOf(arguments[i + 1]) : std::nullopt;
        if (!depth) {
          error = "--depth needs a whole number from 0 to 4294967295";
          return std::nullopt;
        }
        line.depth = *depth;
        ++i;
      } else {
        error = "unknown option \"" + argument + "\"";
        return std::nullopt;
      }
      continue;
    }
    if (!commandSeen && !optionsEnded) {
      commandSeen = true;
      if (argument == "run") {
        line.command = CommandLine::Command::Run;
      } else if (argument == "json") {
        if (line.plugin) {
          error = "json does not load the plug-in: --plugin does not apply";
          return std::nullopt;
        }
        line.command = CommandLine::Command::Json;
      } else {
        error = "unknown command \"" + argument + "\"";
        return std::nullopt;
      }
      continue;
    }
    if (!commandSeen) {
      error = "a file needs a command: run or json";
      return std::nullopt;
    }
    line.inputs.push_back(argument);
  }
  if (line.command == CommandLine::Command::Run && line.inputs.empty()) {
    error = "run needs at least one scenario file (or - for standard input)";
    return std::nullopt;
  }
  if (line.command == CommandLine::Command::Json && line.inputs.size() != 1) {
    error = "json needs exactly one file (or - for standard input)";
    return std::nullopt;
  }
  return line;
}

}  // namespace host
