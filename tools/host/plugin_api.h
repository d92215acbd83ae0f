// The plug-in as a host sees it: a library loaded by path and its ten exports,
// resolved by name. The stand-in host calls the plug-in only through these
// pointers, never through the linker.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tools/host/shared_library.h"
#include "tskelvar/tskelvar.h"

namespace host {

struct PluginExports {
  decltype(&::VornInit) VornInit = nullptr;
  decltype(&::VornUninit) VornUninit = nullptr;
  decltype(&::VornStart) VornStart = nullptr;
  decltype(&::VornStop) VornStop = nullptr;
  decltype(&::VornGetWorkingDir) VornGetWorkingDir = nullptr;
  decltype(&::VornVpnStateChanged) VornVpnStateChanged = nullptr;
  decltype(&::VornUpgradeStateChanged) VornUpgradeStateChanged = nullptr;
  decltype(&::VornSwgRunStateChanged) VornSwgRunStateChanged = nullptr;
  decltype(&::VornSwgPidUpdate) VornSwgPidUpdate = nullptr;
  decltype(&::VornHandleRavelDisruption) VornHandleRavelDisruption = nullptr;
};

// A loaded plug-in; unloading it (destruction) releases what its slots hold.
class Plugin {
 public:
  // Loads the library at `path` and resolves all ten exports. On failure
  // `error` names what is missing (the library, or every absent export) and
  // the result is null.
  static std::unique_ptr<Plugin> load(const std::filesystem::path& path, std::string& error);

  [[nodiscard]] const PluginExports& exports() const noexcept { return exports_; }

 private:
  explicit Plugin(const std::filesystem::path& path) : library_(path) {}

  SharedLibrary library_;
  PluginExports exports_;
};

// Where the plug-in is by default: beside the running program.
std::filesystem::path defaultPluginPath();

}  // namespace host
