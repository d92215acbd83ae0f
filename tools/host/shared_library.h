// A shared library loaded by path, the way a host loads the plug-in, and the
// path of the running program. This is the one place that knows whether the
// system says dlopen or LoadLibrary.
#pragma once

#include <filesystem>
#include <string>

namespace host {

class SharedLibrary {
 public:
  // Loads the library at `path`. On failure the library is not open and
  // error() says why.
  explicit SharedLibrary(const std::filesystem::path& path);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  [[nodiscard]] bool isOpen() const noexcept { return handle_ != nullptr; }
  // Why the library could not be loaded; empty when it is open.
  [[nodiscard]] const std::string& error() const noexcept { return error_; }
  // The address exported under `name`, or null when there is none.
  [[nodiscard]] void* symbol(const char* name) const noexcept;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// The file name of the plug-in library on this system: libtskelvar.so, or
// tskelvar.dll on Windows.
const char* pluginFileName() noexcept;

// The folder that holds the running program; empty if the system cannot say.
std::filesystem::path programFolder();

}  // namespace host
