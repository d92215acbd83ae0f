// A shared library loaded by path, as a host loads the plug-in: load, look
// up a symbol, unload. For the tests that unload the plug-in themselves.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace testing_host {

#if defined(_WIN32)
using Library = HMODULE;
inline Library load(const char* path) { return LoadLibraryA(path); }
inline void* symbol(Library library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(library, name));
}
inline bool unload(Library library) { return FreeLibrary(library) != 0; }
#else
using Library = void*;
inline Library load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
inline void* symbol(Library library, const char* name) { return dlsym(library, name); }
inline bool unload(Library library) { return dlclose(library) == 0; }
#endif

}  // namespace testing_host
