/*
 * Loads a plug-in library and fills a table of function pointers from its exports, or says why it
 * cannot. A Plugin is handed out only once every export looked up here was found, so its users
 * need not test those pointers for null.
 */
#include "tools/host/plugin_api.h"

#include <cstring>

namespace host {
namespace {

// Sets `slot` to the export called `name`; false when the library lacks it.
template <class Function>
bool resolve(const SharedLibrary& library, const char* name, Function& slot) {
  void* const address = library.symbol(name);
  if (address == nullptr) return false;
  // Object pointer to function pointer: what dlsym and GetProcAddress answer.
  static_assert(sizeof(Function) == sizeof(void*));
  // Copies the pointer's bytes, as the language does not promise a direct cast between the two
  // kinds; the size check above keeps the copy exact.
  std::memcpy(&slot, &address, sizeof slot);
  return true;
}

}  // namespace

std::unique_ptr<Plugin> Plugin::load(const std::filesystem::path& path, std::string& error) {
  std::unique_ptr<Plugin> plugin(new Plugin(path));
  if (!plugin->library_.isOpen()) {
    error = "cannot load the plug-in " + path.string() + ": " + plugin->library_.error();
    return nullptr;
  }
  const SharedLibrary& library = plugin->library_;
  PluginExports& e = plugin->exports_;
  std::string missing;
// One name serves as both export and field, so the two must be spelled alike. Missing names are
// gathered, not stopped at, so one message lists them all: "VornStop, VornSwgPidUpdate".
#define TSKELVAR_RESOLVE(name)          \
  if (!resolve(library, #name, e.name)) \
    missing += (missing.empty() ? "" : ", ") + std::string(#name);
  TSKELVAR_RESOLVE(VornInit)
  TSKELVAR_RESOLVE(VornUninit)
  TSKELVAR_RESOLVE(VornStart)
  TSKELVAR_RESOLVE(VornStop)
  TSKELVAR_RESOLVE(VornGetWorkingDir)
  TSKELVAR_RESOLVE(VornVpnStateChanged)
  TSKELVAR_RESOLVE(VornUpgradeStateChanged)
  TSKELVAR_RESOLVE(VornSwgRunStateChanged)
  TSKELVAR_RESOLVE(VornSwgPidUpdate)
  TSKELVAR_RESOLVE(VornHandleRavelDisruption)
#undef TSKELVAR_RESOLVE
  if (!missing.empty()) {
    error = "the plug-in " + path.string() + " does not export " + missing;
    return nullptr;
  }
  return plugin;
}

std::filesystem::path defaultPluginPath() {
  // Without a known program folder, the bare file name is what remains.
  const auto folder = programFolder();
  return folder.empty() ? std::filesystem::path(pluginFileName()) : folder / pluginFileName();
}

}  // namespace host
