// The arena's blocks, its pieces and the count that decides when it goes.
//
// Every piece starts with a header naming the arena it came from, or none for
// a piece from the heap; the header keeps the piece aligned for a double. The
// count: while the scope is open, pieces carved and released on its own
// thread are counted in a plain field; any other release counts the atomic
// references down, which hold a bias until the scope closes. Closing moves
// the plain count in and takes the bias out, and whoever brings the
// references to zero returns the blocks. A release batch gathers the pieces a
// thread releases of one arena and counts them down together.
#include "platform/json/json_arena.h"

#include <cstdint>

namespace platform {

namespace {

// The piece header: room for a pointer, padded to the alignment of a double.
constexpr std::size_t kHeader = 8;
static_assert(sizeof(void*) <= kHeader && alignof(double) <= kHeader);

// Larger pieces come from the heap.
constexpr std::size_t kLargestCarved = 512;
// The first block holds a small report whole; later ones double up to the cap.
constexpr std::size_t kFirstBlock = 8 << 10;
constexpr std::size_t kLargestBlock = 64 << 10;
static_assert(kHeader + kLargestCarved + kHeader <= kFirstBlock / 2);
constexpr std::size_t kBias = std::numeric_limits<std::size_t>::max() / 2 + 1;

thread_local JsonArena::Scope* openScope = nullptr;

// The open release batches of the thread, and the pieces they have released
// of one arena and not yet counted there.
struct PendingRelease {
  unsigned batches = 0;
  JsonArena* arena = nullptr;
  std::size_t pieces = 0;
};
thread_local PendingRelease pending;

JsonArena*& origin(void* piece) noexcept {
  return *reinterpret_cast<JsonArena**>(static_cast<char*>(piece) - kHeader);
}

constexpr std::size_t roundUp(std::size_t bytes) noexcept {
  return (bytes + kHeader - 1) & ~(kHeader - 1);
}

}  // namespace

JsonArena::Scope::Scope() noexcept : outer_(openScope) { openScope = this; }

JsonArena::Scope::~Scope() {
  openScope = outer_;
  if (arena_ != nullptr) arena_->close();
}

JsonArena::JsonArena(std::size_t size) noexcept
    : references_(kBias),
      cursor_(reinterpret_cast<char*>(this) + roundUp(sizeof(JsonArena))),
      end_(reinterpret_cast<char*>(this) + size),
      nextBlockSize_(2 * size) {}

void* JsonArena::allocate(std::size_t bytes) {
  Scope* const scope = openScope;
  if (scope != nullptr && bytes <= kLargestCarved) {
    const std::size_t size = kHeader + roundUp(bytes);
    JsonArena* arena = scope->arena_;
    if (arena == nullptr || static_cast<std::size_t>(arena->end_ - arena->cursor_) < size) {
      arena = &makeRoom(*scope);
    }
    char* const piece = arena->cursor_ + kHeader;
    arena->cursor_ += size;
    origin(piece) = arena;
    ++arena->openPieces_;
    return piece;
  }
  char* const block = static_cast<char*>(::operator new(kHeader + bytes));
  void* const piece = block + kHeader;
  origin(piece) = nullptr;
  return piece;
}

void JsonArena::deallocate(void* piece) noexcept {
  JsonArena* const arena = origin(piece);
  if (arena == nullptr) {
    ::operator delete(static_cast<char*>(piece) - kHeader);
  } else {
    arena->release();
  }
}

JsonArena& JsonArena::makeRoom(Scope& scope) {
  if (scope.arena_ == nullptr) {
    scope.arena_ = ::new (::operator new(kFirstBlock)) JsonArena(kFirstBlock);
    return *scope.arena_;  // the first block holds any carved piece
  }
  // A new block; the rest of the current one stays unused.
  JsonArena& arena = *scope.arena_;
  const std::size_t blockSize = arena.nextBlockSize_;
  char* const block = static_cast<char*>(::operator new(blockSize));
  *reinterpret_cast<void**>(block) = arena.laterBlocks_;
  arena.laterBlocks_ = block;
  arena.cursor_ = block + kHeader;
  arena.end_ = block + blockSize;
  if (arena.nextBlockSize_ < kLargestBlock) arena.nextBlockSize_ *= 2;
  return arena;
}

JsonArena::ReleaseBatch::ReleaseBatch() noexcept { ++pending.batches; }

JsonArena::ReleaseBatch::~ReleaseBatch() {
  if (--pending.batches == 0) flushBatch();
}

void JsonArena::release() noexcept {
  const Scope* const scope = openScope;
  if (scope != nullptr && scope->arena_ == this) {
    --openPieces_;
  } else if (pending.batches == 0) {
    releaseElsewhere(1);
  } else {
    if (pending.arena != this) {
      flushBatch();
      pending.arena = this;
    }
    ++pending.pieces;
  }
}

void JsonArena::releaseElsewhere(std::size_t pieces) noexcept {
  if (references_.fetch_sub(pieces, std::memory_order_acq_rel) == pieces) destroy();
}

void JsonArena::flushBatch() noexcept {
  if (pending.arena == nullptr) return;
  JsonArena* const arena = pending.arena;
  const std::size_t pieces = pending.pieces;
  pending.arena = nullptr;
  pending.pieces = 0;
  arena->releaseElsewhere(pieces);
}

void JsonArena::close() noexcept {
  const std::size_t change = openPieces_ - kBias;
  if (references_.fetch_add(change, std::memory_order_acq_rel) + change == 0) destroy();
}

void JsonArena::destroy() noexcept {
  void* block = laterBlocks_;
  while (block != nullptr) {
    void* const next = *static_cast<void**>(block);
    ::operator delete(block);
    block = next;
  }
  this->~JsonArena();
  ::operator delete(static_cast<void*>(this));
}

}  // namespace platform
