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

// The first block holds a small report whole; later ones double up to the cap.
constexpr std::size_t kFirstBlock = 8 << 10;
constexpr std::size_t kLargestBlock = 64 << 10;
constexpr std::size_t kBias = std::numeric_limits<std::size_t>::max() / 2 + 1;

}  // namespace

constinit thread_local JsonArena::Thread JsonArena::thread_;

JsonArena::Scope::Scope() noexcept : outer_(thread_.openScope) { thread_.openScope = this; }

// A scope that ends before one opened after it (one owned by an optional, a
// unique_ptr, a member that goes early) is taken out of the nesting where it
// stands: no scope left open ever refers to it.
JsonArena::Scope::~Scope() {
  for (Scope** link = &thread_.openScope; *link != nullptr; link = &(*link)->outer_) {
    if (*link == this) {
      *link = outer_;
      break;
    }
  }
  if (arena_ != nullptr) arena_->close();
}

JsonArena::JsonArena(std::size_t size) noexcept
    : references_(kBias),
      cursor_(reinterpret_cast<char*>(this) + roundUp(sizeof(JsonArena))),
      end_(reinterpret_cast<char*>(this) + size),
      nextBlockSize_(2 * size) {
  static_assert(kHeader + kLargestCarved + kHeader <= kFirstBlock / 2);
}

void* JsonArena::allocateElsewhere(std::size_t bytes) {
  Scope* const scope = thread_.openScope;
  if (scope != nullptr && bytes <= kLargestCarved) {
    JsonArena& arena = makeRoom(*scope);
    char* const piece = arena.cursor_ + kHeader;
    arena.cursor_ += kHeader + roundUp(bytes);
    origin(piece) = &arena;
    ++arena.openPieces_;
    return piece;
  }
  char* const block = static_cast<char*>(::operator new(kHeader + bytes));
  void* const piece = block + kHeader;
  origin(piece) = nullptr;
  return piece;
}

void JsonArena::freeFromHeap(void* piece) noexcept {
  ::operator delete(static_cast<char*>(piece) - kHeader);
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

JsonArena::ReleaseBatch::ReleaseBatch() noexcept { ++thread_.batches; }

JsonArena::ReleaseBatch::~ReleaseBatch() {
  if (--thread_.batches == 0) flushBatch();
}

void JsonArena::releaseElsewhere() noexcept {
  if (thread_.batches == 0) return countDown(1);
  flushBatch();
  thread_.pendingArena = this;
  thread_.pendingPieces = 1;
}

void JsonArena::countDown(std::size_t pieces) noexcept {
  if (references_.fetch_sub(pieces, std::memory_order_acq_rel) == pieces) destroy();
}

void JsonArena::flushBatch() noexcept {
  JsonArena* const arena = thread_.pendingArena;
  if (arena == nullptr) return;
  const std::size_t pieces = thread_.pendingPieces;
  thread_.pendingArena = nullptr;
  thread_.pendingPieces = 0;
  arena->countDown(pieces);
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
