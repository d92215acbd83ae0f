// tskelvar-host: loads the plug-in the way a host does and runs sessions
// against it, with the simulated core playing the core's part; or reads a
// JSON text the way the plug-in does. See command_line.cpp for the usage.
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/host/byte_streams.h"
#include "tools/host/command_line.h"
#include "tools/host/default_session.h"
#include "tools/host/json_command.h"
#include "tools/host/plugin_api.h"
#include "tools/host/session.h"

namespace {

constexpr int kUsageError = 2;

int fail(const std::string& what) {
  std::cout.flush();
  std::cerr << "tskelvar-host: " << what << '\n';
  return kUsageError;
}

int runJson(const host::CommandLine& line) {
  host::ByteInput input(line.inputs.front());
  if (!input.isOpen()) return fail("cannot open " + input.name());
  return host::printJson(host::readAll(input.stream()), line.depth, std::cout, std::cerr);
}

int runSession(const host::CommandLine& line) {
  // Every scenario file opens before anything runs.
  std::vector<std::unique_ptr<host::ByteInput>> files;
  for (const auto& name : line.inputs) {
    files.push_back(std::make_unique<host::ByteInput>(name));
    if (!files.back()->isOpen()) return fail("cannot open " + name);
  }
  std::string error;
  const auto plugin = host::Plugin::load(
      line.plugin ? std::filesystem::path(*line.plugin) : host::defaultPluginPath(), error);
  if (plugin == nullptr) return fail(error);

  std::istringstream builtIn{std::string(host::defaultSession())};
  std::vector<host::ScenarioInput> inputs;
  if (line.command == host::CommandLine::Command::DefaultSession) {
    inputs.push_back({&builtIn, "default session"});
  }
  for (const auto& file : files) inputs.push_back({&file->stream(), file->name()});
  return host::runScenarios(plugin->exports(), inputs, std::cout, std::cerr);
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
      case host::CommandLine::Command::Json:
        return runJson(*line);
      case host::CommandLine::Command::DefaultSession:
      case host::CommandLine::Command::Run:
        return runSession(*line);
    }
  } catch (const std::exception& failure) {
    std::cout.flush();
    std::cerr << "tskelvar-host: " << failure.what() << '\n';
  }
  return 1;
}
