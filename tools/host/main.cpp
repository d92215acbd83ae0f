// tskelvar-host: loads the plug-in the way a host does and runs sessions
// against it, with the simulated core playing the core's part; or reads a
// JSON text the way the plug-in does. See command_line.cpp for the usage.
#include <chrono>
#include <exception>
#include <iostream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/default_session.h"
#include "scenario/scenario_reader.h"
#include "tools/host/byte_streams.h"
#include "tools/host/command_line.h"
#include "tools/host/json_command.h"
#include "tools/host/plugin_api.h"
#include "tools/host/session.h"
#include "tools/host/transcript_check.h"

namespace {

constexpr int kUsageError = 2;

int fail(const std::string& what) {
  std::cout.flush();
  std::cerr << "tskelvar-host: " << what << '\n';
  return kUsageError;
}

int runJson(const host::CommandLine& line) {
  if (line.explain) {
    return host::explainFiles(line.inputs, line.depth, line.format, std::cout, std::cerr);
  }
  const auto input = host::readInput(line.inputs.front());
  if (!input.error.empty()) return fail(input.error);
  return host::printJson(input.bytes, line.depth, input.name, std::cout, std::cerr);
}

std::int64_t secondsNow(bool roundUp) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = roundUp ? std::chrono::ceil<std::chrono::seconds>(now)
                               : std::chrono::floor<std::chrono::seconds>(now);
  return seconds.count();
}

// Adds the steps of one input to `steps`, or prints what is wrong with it,
// an input without any step included.
bool takeSteps(std::string_view bytes, const std::string& name,
               std::vector<scenario::Step>& steps) {
  auto reading = scenario::readScenario(bytes, name);
  scenario::requireSteps(bytes, name, reading);
  if (!reading.error.empty()) {
    std::cout.flush();
    std::cerr << reading.error << '\n';
    return false;
  }
  steps.insert(steps.end(), std::make_move_iterator(reading.steps.begin()),
               std::make_move_iterator(reading.steps.end()));
  return true;
}

int runSession(const host::CommandLine& line) {
  // Every input is read and checked before anything runs.
  std::vector<scenario::Step> steps;
  if (line.command == host::CommandLine::Command::DefaultSession &&
      !takeSteps(scenario::defaultSession(), "default session", steps)) {
    return kUsageError;
  }
  for (const auto& name : line.inputs) {
    const auto input = host::readInput(name);
    if (!input.error.empty()) return fail(input.error);
    if (!takeSteps(input.bytes, input.name, steps)) return kUsageError;
  }
  host::InputBytes expected;
  if (line.expect) {
    expected = host::readInput(*line.expect);
    if (!expected.error.empty()) return fail(expected.error);
  }

  std::string error;
  const auto plugin = host::Plugin::load(
      line.plugin ? std::filesystem::path(*line.plugin) : host::defaultPluginPath(), error);
  if (plugin == nullptr) return fail(error);
  if (!line.expect) return host::runSteps(plugin->exports(), steps, std::cout);

  std::ostringstream transcript;
  host::ClockSpan run;
  run.from = secondsNow(false);
  const int status = host::runSteps(plugin->exports(), steps, transcript);
  run.to = secondsNow(true);
  const std::string diff =
      host::compareTranscript(expected.bytes, transcript.str(), expected.name, run);
  std::cout << diff;
  if (!diff.empty()) return 1;
  if (status != 0) {
    // The stored transcript holds the same "error:" lines: say why all the same.
    std::cout.flush();
    std::cerr << "tskelvar-host: the transcript matches " << expected.name
              << ", but a check failed: see its \"error:\" lines\n";
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  host::useBinaryStandardStreams();
  try {
    std::string error;
    const auto line = host::readCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!line) return fail(error + " (see tskelvar-host --help)");
    switch (line->command) {
      case host::CommandLine::Command::Help:
        std::cout << host::usage();
        return 0;
      case host::CommandLine::Command::Version:
        std::cout << host::versionLine() << '\n';
        return 0;
      case host::CommandLine::Command::Steps:
        std::cout << scenario::describeSteps();
        return 0;
      case host::CommandLine::Command::Json:
        return runJson(*line);
      case host::CommandLine::Command::DefaultSession:
      case host::CommandLine::Command::Run:
        return runSession(*line);
    }
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "tskelvar-host: out of memory\n";
  } catch (const std::exception& failure) {
    std::cout.flush();
    std::cerr << "tskelvar-host: " << failure.what() << '\n';
  }
  return 1;
}
