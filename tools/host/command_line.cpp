/*
 * Turns the program's arguments into a CommandLine in one pass from left to right, then checks the
 * number of files against the command found. Each option is judged by the command known so far, so
 * order matters: --depth and --explain count only after json, while --plugin and --expect may
 * stand before or after run. The first mistake ends the reading with an error text and no value;
 * on success the error text is left untouched.
 */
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

// The raw literal prints backslashes and line breaks just as they stand here. The default of 20
// for --depth is written out by hand, so it has to follow kPluginDepth when that changes.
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
                                             and print it back, or say where and why it is
                                             rejected
  tskelvar-host json --explain [--depth N] FILE|-
                                             print no value but a verdict: read as standard
                                             JSON reads it (status 0); read, but otherwise
                                             than standard JSON (status 3), with each place,
                                             what the plug-in makes of it and how to write
                                             it so that both agree; or rejected (status 1)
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
plug-in that cannot be loaded, or bad scenario input.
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
  // Returns nullopt so that "return refuse(...)" both sets the error and leaves the function
  // without a value.
  const auto refuse = [&error](std::string what) {
    error = std::move(what);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Must hold before arguments[i + 1] is touched. A value is taken whatever it looks like: in
    // "--plugin --expect", the path is "--expect".
    const bool hasValue = i + 1 < arguments.size();
    if (!optionsEnded && isOption(argument)) {
      if (argument == "--") {
        // Only the first "--" is dropped; a second one no longer counts as an option and is read
        // as a file.
        optionsEnded = true;
      } else if (argument == "--help" || argument == "-h" || argument == "--version") {
        // Commands of their own: like every command, they refuse what they
        // do not take.
        if (arguments.size() != 1) return refuse(argument + " takes no other argument");
        // Returning at once skips nothing, as this is the sole argument.
        line.command = argument == "--version" ? Command::Version : Command::Help;
        return line;
      } else if (argument == "--plugin" && runsSession(line.command)) {
        if (!hasValue) return refuse("--plugin needs a path");
        line.plugin = arguments[++i];
      } else if (argument == "--expect" && runsSession(line.command)) {
        if (!hasValue) return refuse("--expect needs the file of the expected transcript");
        line.expect = arguments[++i];
      } else if (argument == "--depth" && line.command == Command::Json) {
        // A missing value and a malformed one share one message. The test below asks whether there
        // is a number, not whether it is non-zero, so a depth of 0 is accepted.
        const auto depth = hasValue ? depthOf(arguments[i + 1]) : std::nullopt;
        if (!depth) return refuse("--depth needs a whole number from 0 to 4294967295");
        line.depth = *depth;
        ++i;
      } else if (argument == "--explain" && line.command == Command::Json) {
        line.explain = true;
      } else {
        // Known options under the wrong command end here too: "--depth 5 json f" fails because
        // json has not been read yet, and "json --plugin p f" because json runs no session.
        return refuse("unknown option \"" + argument + "\"");
      }
      continue;
    }
    // The first plain argument is the command; later ones are files, even when spelled like a
    // command, so "run json" runs a file called json.
    if (!commandSeen && !optionsEnded) {
      commandSeen = true;
      if (argument == "run") {
        line.command = Command::Run;
      } else if (argument == "json" || argument == "steps") {
        // Session options ahead of the command were accepted while it was still DefaultSession.
        // "--plugin p json f" is therefore caught only now.
        auto misplaced = sessionOptionMisplaced(line, argument);
        if (!misplaced.empty()) return refuse(std::move(misplaced));
        line.command = argument == "json" ? Command::Json : Command::Steps;
      } else {
        return refuse("unknown command \"" + argument + "\"");
      }
      continue;
    }
    // Reached only when "--" came before any command, as in "-- a.jsonl".
    if (!commandSeen) return refuse("a file needs a command: run or json");
    line.inputs.push_back(argument);
  }
  // Files may be the last arguments, so their number can be judged only after the loop. A default
  // session needs no such check: no file gets in without a command.
  if (line.command == Command::Run && line.inputs.empty()) {
    return refuse("run needs at least one scenario file (or - for standard input)");
  }
  if (line.command == Command::Json && line.inputs.size() != 1) {
    return refuse("json needs exactly one file (or - for standard input)");
  }
  if (line.command == Command::Steps && !line.inputs.empty()) {
    return refuse("steps takes no file");
  }
  return line;
}

}  // namespace host
