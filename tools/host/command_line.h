// What the user asked `tskelvar-host` to do, read from its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/json_command.h"

namespace host {

struct CommandLine {
  enum class Command { DefaultSession, Run, Json, Steps, Help, Version };

  Command command = Command::DefaultSession;
  std::optional<std::string> plugin;            // --plugin PATH
  std::optional<std::string> expect;            // run --expect FILE
  std::vector<std::string> inputs;              // run: the scenarios; json: the texts
  std::uint32_t depth = kPluginDepth;           // json --depth N
  bool explain = false;                         // json --explain
  ExplainFormat format = ExplainFormat::kText;  // json --explain --format
  bool formatGiven = false;
};

// The usage text that --help prints.
const char* usage() noexcept;

// "tskelvar-host VERSION", the project's version, without a newline.
const char* versionLine() noexcept;

// Reads `arguments` (without the program's name). On a mistake returns no
// value and sets `error` to what is wrong.
std::optional<CommandLine> readCommandLine(const std::vector<std::string>& arguments,
                                           std::string& error);

}  // namespace host
