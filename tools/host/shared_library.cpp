// dlopen on POSIX systems, LoadLibrary on Windows.
#include "tools/host/shared_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

#if defined(_WIN32)

namespace {

std::string lastErrorText() {
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length != 0 ? std::string(text, length) : std::string();
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

}  // namespace

SharedLibrary::SharedLibrary(const std::filesystem::path& path) {
  // An absolute path: a bare file name means the one in the current folder,
  // not one found on the system's search path.
  handle_ = reinterpret_cast<void*>(LoadLibraryW(std::filesystem::absolute(path).c_str()));
  if (handle_ == nullptr) error_ = lastErrorText();
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* SharedLibrary::symbol(const char* name) const noexcept {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

const char* pluginFileName() noexcept { return "tskelvar.dll"; }

std::filesystem::path programFolder() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name).parent_path();
    }
    name.resize(name.size() * 2);
  }
}

#else

SharedLibrary::SharedLibrary(const std::filesystem::path& path) {
  // An absolute path: a bare file name means the one in the current folder,
  // not one found on the system's search path. RTLD_LOCAL: the plug-in's
  // symbols stay its own, as in a host that loads several plug-ins.
  handle_ = dlopen(std::filesystem::absolute(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // The host loads the plug-in before it starts any thread of its own.
    const char* reason = dlerror();  // NOLINT(concurrency-mt-unsafe)
    error_ = reason != nullptr ? reason : "unknown error";
  }
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const noexcept {
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, name);
}

const char* pluginFileName() noexcept { return "libtskelvar.so"; }

std::filesystem::path programFolder() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return self.parent_path();
}

#endif

}  // namespace host
