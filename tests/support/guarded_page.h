// A page of memory between two unreadable ones, holding one text (or the
// room for one) at a time against either of its edges, so that a test can see
// code touch a byte outside it: a read or write that reaches a neighbouring
// page faults, and under AddressSanitizer the rest of the page is poisoned
// while the text is held, so a touch of any byte there is reported (but for
// the up to 7 bytes before a text that shares their 8-byte granule, which
// AddressSanitizer cannot mark). A test that needs a source and an output
// apart uses two pages.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include <cstddef>
#include <cstring>
#include <string_view>

namespace test_support {

class GuardedPage {
 public:
  enum class Edge { kStart, kEnd };

  GuardedPage() {
#ifdef _WIN32
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    size_ = system.dwPageSize;
    mapped_ = static_cast<char*>(
        VirtualAlloc(nullptr, 3 * size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    EXPECT_NE(mapped_, nullptr);
    DWORD previous = 0;
    EXPECT_TRUE(VirtualProtect(mapped_, size_, PAGE_NOACCESS, &previous));
    EXPECT_TRUE(VirtualProtect(mapped_ + 2 * size_, size_, PAGE_NOACCESS, &previous));
#else
    size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapped =
        mmap(nullptr, 3 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(mapped, MAP_FAILED);
    mapped_ = static_cast<char*>(mapped);
    EXPECT_EQ(mprotect(mapped_, size_, PROT_NONE), 0);
    EXPECT_EQ(mprotect(mapped_ + 2 * size_, size_, PROT_NONE), 0);
#endif
  }

  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  ~GuardedPage() {
    ASAN_UNPOISON_MEMORY_REGION(page(), size_);
#ifdef _WIN32
    VirtualFree(mapped_, 0, MEM_RELEASE);
#else
    munmap(mapped_, 3 * size_);
#endif
  }

  // Copies `text` and a NUL against `edge` of the page (the text's first
  // byte at the start, or its NUL in the last byte); answers the copy, which
  // lasts until the next hold() or room().
  const char* hold(std::string_view text, Edge edge) {
    char* at = room<char>(text.size() + 1, edge);
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    return at;
  }

  // Room for `count` units against `edge` (the first unit at the start, or
  // the last unit in the last bytes), its bytes left as they were; the rest of
  // the page is refused until the next hold() or room().
  template <class Unit>
  Unit* room(std::size_t count, Edge edge) {
    const std::size_t bytes = count * sizeof(Unit);
    EXPECT_LE(bytes, size_);
    ASAN_UNPOISON_MEMORY_REGION(page(), size_);
    char* const at = edge == Edge::kStart ? page() : page() + size_ - bytes;
    char* const after = at + bytes;
    ASAN_POISON_MEMORY_REGION(page(), static_cast<std::size_t>(at - page()));
    ASAN_POISON_MEMORY_REGION(after, static_cast<std::size_t>(page() + size_ - after));
    return reinterpret_cast<Unit*>(at);
  }

 private:
  char* page() const { return mapped_ + size_; }

  std::size_t size_ = 0;
  char* mapped_ = nullptr;
};

}  // namespace test_support
