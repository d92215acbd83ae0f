// The arena's blocks, its pieces and the count that decides when it goes.
//
// A piece from allocate() starts with a header naming the arena it came
// from, or none for a piece from the heap; a bare piece names none, and its
// arena is the one its granule's first word names. The count: while the scope is open, pieces carved and released on its own
// thread are counted in a plain field; any other release counts the atomic
// references down, which hold a bias until the scope closes. Closing moves
// the plain count in and takes the bias out, and whoever brings the
// references to zero returns the blocks. A release batch gathers the pieces a
// thread releases of one arena and counts them down together.
#include "platform/json/json_arena.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace platform {

namespace {

// The first block holds a small report whole; later ones double up to the
// cap, and once an arena holds a large tree its blocks are huge-page sized
// and aligned, and the system is asked to back them with huge pages: a walk
// over a tree larger than the caches then misses the address cache less.
constexpr std::size_t kFirstBlock = 8 << 10;
constexpr std::size_t kLargestBlock = 64 << 10;
constexpr std::size_t kHugeFrom = 4 << 20;
constexpr std::size_t kHugeBlock = 2 << 20;

std::align_val_t alignmentOf(std::size_t blockSize, std::align_val_t granule) noexcept {
  return blockSize == kHugeBlock ? std::align_val_t{kHugeBlock} : granule;
}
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

// The arena lives in its first block, after the word that names it.
JsonArena::JsonArena(std::size_t size, bool aligned) noexcept
    : references_(kBias),
      cursor_(reinterpret_cast<char*>(this) + roundUp(sizeof(JsonArena))),
      end_(reinterpret_cast<char*>(this) - kHeader + kGranule),
      bareEnd_(aligned ? end_ : reinterpret_cast<char*>(this)),
      blockEnd_(reinterpret_cast<char*>(this) - kHeader + size),
      firstAligned_(aligned),
      nextBlockSize_(2 * size),
      heldBytes_(size) {
  static_assert(kHeader + roundUp(sizeof(JsonArena)) + kHeader + kLargestCarved <= kGranule);
  static_assert(kFirstBlock == kGranule && kLargestBlock % kGranule == 0);
}

void* JsonArena::fromHeap(std::size_t bytes) {
  char* const block = static_cast<char*>(::operator new(kHeader + bytes));
  void* const piece = block + kHeader;
  origin(piece) = nullptr;
  return piece;
}

void JsonArena::freeFromHeap(void* piece) noexcept {
  ::operator delete(static_cast<char*>(piece) - kHeader);
}

JsonArena& JsonArena::makeRoom(Scope& scope, bool bare) {
  if (scope.arena_ == nullptr) {
    // Only a bare piece needs an aligned block, which costs the heap more:
    // a report, which takes none, keeps to a plain one.
    char* const block = static_cast<char*>(bare ? ::operator new(kFirstBlock, kAlign)
                                                : ::operator new(kFirstBlock));
    scope.arena_ = ::new (block + kHeader) JsonArena(kFirstBlock, bare);
    *reinterpret_cast<JsonArena**>(block) = scope.arena_;
    return *scope.arena_;  // the first granule holds any carved piece
  }
  JsonArena& arena = *scope.arena_;
  if (arena.end_ != arena.blockEnd_) {
    // The next granule of the block; the rest of the current one stays unused.
    *reinterpret_cast<JsonArena**>(arena.end_) = &arena;
    arena.cursor_ = arena.end_ + kHeader;
    arena.end_ += kGranule;
    arena.bareEnd_ = arena.end_;
    return arena;
  }
  // A new block, linked through its second word; its third holds its size.
  const std::size_t blockSize = arena.heldBytes_ >= kHugeFrom ? kHugeBlock : arena.nextBlockSize_;
  char* const block =
      static_cast<char*>(::operator new(blockSize, alignmentOf(blockSize, kAlign)));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only a hint: where huge pages are not to be had, nothing changes.
  if (blockSize == kHugeBlock) ::madvise(block, blockSize, MADV_HUGEPAGE);
#endif
  *reinterpret_cast<JsonArena**>(block) = &arena;
  *reinterpret_cast<void**>(block + kHeader) = arena.laterBlocks_;
  *reinterpret_cast<std::size_t*>(block + 2 * kHeader) = blockSize;
  arena.laterBlocks_ = block;
  arena.heldBytes_ += blockSize;
  arena.cursor_ = block + 3 * kHeader;
  arena.end_ = block + kGranule;
  arena.bareEnd_ = arena.end_;
  arena.blockEnd_ = block + blockSize;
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
    void* const next = *reinterpret_cast<void**>(static_cast<char*>(block) + kHeader);
    const std::size_t size = *reinterpret_cast<std::size_t*>(static_cast<char*>(block) + 2 * kHeader);
    ::operator delete(block, alignmentOf(size, kAlign));
    block = next;
  }
  const bool aligned = firstAligned_;
  char* const first = reinterpret_cast<char*>(this) - kHeader;
  this->~JsonArena();
  if (aligned) {
    ::operator delete(first, kAlign);
  } else {
    ::operator delete(first);
  }
}

}  // namespace platform
