#include "tools/host/command_line.h"

#include <cstddef>
#include <limits>

namespace host {
namespace {

using Command = CommandLine::Command;

// A lone "-" is no option, because it stands for standard input where a file is expected; "--" is
// one, and the reader handles it first.
bool isOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

// DefaultSession is also the state before any command word is read, which is what lets --plugin
// and --expect come ahead of run.
bool runsSession(Command command) {
  return command == Command::DefaultSession || command == Command::Run;
}

// A decimal number from 0 to 4294967295, digits only.
std::optional<std::uint32_t> depthOf(const std::string& text) {
  // Ten digits reach at most 9999999999, so the 64-bit sum below cannot overflow. Leading zeros
  // count towards the ten: 00000000020 is refused although its value would fit.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // The length check alone lets 4294967296 through, since it has ten digits too; it is refused
  // here, before the cast could turn it into 0.
  if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// What is wrong with a session option given to a command that runs no session.
std::string sessionOptionMisplaced(const CommandLine& line, const std::string& command) {
  // With both options given, only --plugin is named.
  if (line.plugin) return command + " does not load the plug-in: --plugin does not apply";
  if (line.expect) return command + " runs no session: --expect does not apply";
  return {};
}

}  // namespace

const char* usage() noexcept {
  return R"(tskelvar-host: a stand-in host that loads the tskelvar plug-in and runs sessions against it.

Usage:
  tskelvar-host [--plugin PATH] [--expect OUT]
                                             run the built-in default session
  tskelvar-host [--plugin PATH] run [--expect OUT] FILE...
                                             run scenario files (JSON Lines) as one session;
                                             "-" reads standard input
  tskelvar-host steps                        list every scenario step with its fields, their
                                             kinds and defaults
  tskelvar-host json [--depth N] FILE|-      read a JSON text as the plug-in reads a web-gateway
                                             configuration (nesting limit N, 20 unless given)
                                             and print the tree it read, or say where and why
                                             it is rejected
  tskelvar-host json --explain [--format F] [--depth N] FILE|-...
                                             print no value but a verdict for each file: read
                                             as standard JSON reads it (status 0); read, but
                                             otherwise than standard JSON (status 3), with
                                             each place, what the plug-in makes of it and how
                                             to write it so that both agree; or rejected
                                             (status 1), with each such place before the
                                             rejection and the likely mistake and its fix
  tskelvar-host --help                       show this text
  tskelvar-host --version                    show the version

Options:
  --plugin PATH  the plug-in library to load (default: the one beside this program)
  --expect OUT   compare the transcript with the stored one in OUT instead of printing
                 it, and print a unified diff when they differ. Every byte must match but
                 a non-zero "last_policy_sync_time", the one value that depends on the
                 clock: it matches any non-zero stored value when it lies between the
                 run's own start and end
  --depth N      the nesting limit for json, 0 to 4294967295
  --format F     how json --explain writes: text (the default), or json: JSON Lines on
                 standard output, an object per place {"file", "line", "column", "kind":
                 "departure" or "rejection", "what", "reading", "fix"} and one last per
                 file {"file", "verdict": "standard", "read-otherwise", "rejected" or
                 "unreadable"}

What json prints is not the text a host receives (the plug-in hands on the
configuration's text itself) but the plug-in's JSON writer's form of the tree
the plug-in read. It keeps the kinds of the values, the keys in the order
they first appear, and each key and string as the bytes read, escapes decoded:
a byte that is not UTF-8 stays that byte, where the plug-in, which gets the
text through the core's UTF-16 string, sees U+FFFD. It drops the spacing, how
strings were escaped, a repeated key's earlier value (replaced, or merged with
the later one), whatever follows the value, and a number's digits beyond six
significant ones (4.94066e-324; 1.23457e+06 for 1234567.5), except in whole
numbers below 2^64 in size, written whole (-0 as 0).

Scenario files are read whole before anything runs: each line is blank, a
comment (first non-blank byte '#') or exactly one JSON object in standard
JSON (write \\ for a backslash; raw bytes from 0x80 up stand). A place is
FILE:LINE:COLUMN, a line ending at LF, CR or CRLF and the column counting
bytes from 1. Every mistake in an input (a rejected text, a bad scenario line)
is reported on standard error; standard output carries only what was asked
for (a transcript, a value, a verdict).

Exit status: 0 when everything ran and every check held; 1 when a check failed
(--expect found a difference, a host function received something wrong) or
json rejected its text; 3 when json --explain found the text read otherwise
than standard JSON; 2 for a usage error, an input that cannot be read, a
plug-in that cannot be loaded, or bad scenario input. With several files,
json --explain exits 2 if a file cannot be read, else 1 if one is rejected,
else 3 if one is read otherwise than standard JSON, else 0.
)";
}

// The version macro has to be a string literal: the compiler joins the two into one constant, so
// nothing is built at run time.
const char* versionLine() noexcept { return "tskelvar-host " TSKELVAR_HOST_VERSION; }

std::optional<CommandLine> readCommandLine(const std::vector<std::string>& arguments,
                                           std::string& error) {
  CommandLine line;
  bool commandSeen = false;
  bool optionsEnded = false;  // after "--" every argument is a file
  const auto refuse = [&error](std::string what) {
    error = std::move(what);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (!optionsEnded && isOption(argument)) {
      if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "--help" || argument == "-h" || argument == "--version") {
        // Commands of their own: like every command, they refuse what they
        // do not take.
        if (arguments.size() != 1) return refuse(argument + " takes no other argument");
        line.command = argument == "--version" ? Command::Version : Command::Help;
        return line;
      } else if (argument == "--plugin" && runsSession(line.command)) {
        if (!hasValue) return refuse("--plugin needs a path");
        line.plugin = arguments[++i];
      } else if (argument == "--expect" && runsSession(line.command)) {
        if (!hasValue) return refuse("--expect needs the file of the expected transcript");
        line.expect = arguments[++i];
      } else if (argument == "--depth" && line.command == Command::Json) {
        const auto depth = hasValue ? depthOf(arguments[i + 1]) : std::nullopt;
        if (!depth) return refuse("--depth needs a whole number from 0 to 4294967295");
        line.depth = *depth;
        ++i;
      } else if (argument == "--explain" && line.command == Command::Json) {
        line.explain = true;
      } else if (argument == "--format" && line.command == Command::Json) {
        const std::string value = hasValue ? arguments[++i] : std::string();
        if (value != "text" && value != "json") return refuse("--format needs text or json");
        line.format = value == "json" ? ExplainFormat::kJson : ExplainFormat::kText;
        line.formatGiven = true;
      } else {
        return refuse("unknown option \"" + argument + "\"");
      }
      continue;
    }
    if (!commandSeen && !optionsEnded) {
      commandSeen = true;
      if (argument == "run") {
        line.command = Command::Run;
      } else if (argument == "json" || argument == "steps") {
        auto misplaced = sessionOptionMisplaced(line, argument);
        if (!misplaced.empty()) return refuse(std::move(misplaced));
        line.command = argument == "json" ? Command::Json : Command::Steps;
      } else {
        return refuse("unknown command \"" + argument + "\"");
      }
      continue;
    }
    if (!commandSeen) return refuse("a file needs a command: run or json");
    line.inputs.push_back(argument);
  }
  if (line.command == Command::Run && line.inputs.empty()) {
    return refuse("run needs at least one scenario file (or - for standard input)");
  }
  if (line.command == Command::Json && line.formatGiven && !line.explain) {
    return refuse("--format applies to json --explain");
  }
  if (line.command == Command::Json && line.inputs.empty()) {
    return refuse("json needs a file (or - for standard input)");
  }
  if (line.command == Command::Json && !line.explain && line.inputs.size() != 1) {
    return refuse("json prints one text: give one file, or --explain to check several");
  }
  if (line.command == Command::Steps && !line.inputs.empty()) {
    return refuse("steps takes no file");
  }
  return line;
}

}  // namespace host
