// The replaced global allocation functions. Every form counts one allocation
// on the calling thread and fails when that thread armed it.
#include "failing_allocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

struct ThreadState {
  std::uint64_t allocations = 0;
  std::uint64_t failAt = 0;  // the allocation number that fails; 0 when disarmed
  bool staysExhausted = false;
  bool failed = false;
};

// Trivial, so that reaching it allocates nothing on any thread.
constinit thread_local ThreadState state;

// Counts this allocation and answers whether it is to fail.
bool injectFailure() noexcept {
  ThreadState& s = state;
  ++s.allocations;
  if (s.failAt == 0 || s.allocations < s.failAt) return false;
  if (s.allocations > s.failAt && !s.staysExhausted) return false;
  s.failed = true;
  return true;
}

void* rawAllocate(std::size_t size, std::size_t alignment) noexcept {
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // aligned_alloc wants a size that is a multiple of the alignment.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

// The throwing forms: an injected failure throws at once; a real one asks the
// new-handler for memory as the standard forms do.
void* allocate(std::size_t size, std::size_t alignment) {
  if (injectFailure()) throw std::bad_alloc();
  for (;;) {
    if (void* block = rawAllocate(size, alignment)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocateOrNull(std::size_t size, std::size_t alignment) noexcept {
  try {
    return allocate(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

namespace failing_allocator {

std::uint64_t allocations() noexcept { return state.allocations; }

void failNth(std::uint64_t n, After after) noexcept {
  state.failAt = state.allocations + n;
  state.staysExhausted = after == After::StaysExhausted;
  state.failed = false;
}

void disarm() noexcept { state.failAt = 0; }

bool failed() noexcept { return state.failed; }

}  // namespace failing_allocator

// NOLINTBEGIN(misc-new-delete-overloads): every form is replaced, in pairs
void* operator new(std::size_t size) { return allocate(size, kPlain); }
void* operator new[](std::size_t size) { return allocate(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateOrNull(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateOrNull(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
// NOLINTEND(misc-new-delete-overloads)
