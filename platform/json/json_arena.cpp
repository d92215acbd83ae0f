// The arena's blocks, its pieces and the count that decides when it goes.
//
// A piece from allocate() starts with a header naming the arena it came
// from, or none for a piece from the heap; a bare piece names none, and its
// arena is the one its granule's first word names. The count: while the
// scope is open, pieces carved and released on its own thread are counted in
// a plain field; any other release counts the atomic references down, which
// hold a bias until the scope closes. Closing moves the plain count in and
// takes the bias out, and whoever brings the references to zero returns the
// blocks. A release batch gathers the pieces a thread releases of one arena
// and counts them down together.
//
// The kept first block sits in one process-wide slot, exchanged atomically,
// so that an arena may go on any thread; a kept block starts with its size.
// An arena that needs an aligned first block takes it when it expects a tree
// that fills at least half of it, so that a small tree does not hold a large
// block; else the kept one goes back to the heap and the arena takes a block
// of its own size, which it keeps in turn when it goes.
#include "platform/json/json_arena.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace platform {

namespace {

// A first block of 8 KB holds a small report whole. A scope that expects a
// larger tree gets a first block that holds it, up to 512 KB: the tree of
// about 128 KB of configuration text, beyond which a tree grows by blocks,
// and the most the process keeps between trees. Later blocks double up to
// the cap, and once an arena holds a large tree its blocks are huge-page
// sized and aligned, and the system is asked to back them with huge pages: a
// walk over a tree larger than the caches then misses the address cache less.
constexpr std::size_t kFirstBlock = 8 << 10;
constexpr std::size_t kLargestFirstBlock = 512 << 10;
constexpr std::size_t kSecondBlock = 16 << 10;
constexpr std::size_t kLargestBlock = 64 << 10;
constexpr std::size_t kHugeFrom = 4 << 20;
constexpr std::size_t kHugeBlock = 2 << 20;

std::align_val_t alignmentOf(std::size_t blockSize, std::align_val_t granule) noexcept {
  return blockSize == kHugeBlock ? std::align_val_t{kHugeBlock} : granule;
}
constexpr std::size_t kBias = std::numeric_limits<std::size_t>::max() / 2 + 1;

// The kept first block, null for none; kClosed once the statics have gone,
// after which a first block goes straight back to the heap. The slot itself
// is never destroyed, so that an arena that goes later still finds it.
char closedMark = 0;
void* const kClosed = &closedMark;
constinit std::atomic<void*> spare{nullptr};

std::size_t& sizeOfKept(void* block) noexcept { return *static_cast<std::size_t*>(block); }

// Takes the kept block out of the slot; null when there is none.
void* takeSpare() noexcept {
  void* block = spare.load(std::memory_order_acquire);
  while (block != nullptr && block != kClosed &&
         !spare.compare_exchange_weak(block, nullptr, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
  }
  return block == kClosed ? nullptr : block;
}

// Puts `block` (or kClosed) into the slot and answers what it held, to go
// back to the heap: `block` itself when the slot is closed.
void* putSpare(void* block) noexcept {
  void* const held = spare.exchange(block, std::memory_order_acq_rel);
  if (held != kClosed || block == kClosed) return held;
  return spare.exchange(kClosed, std::memory_order_acq_rel);
}

}  // namespace

// Closes the slot when the library's statics go (at exit, or when the
// plug-in is unloaded).
struct JsonArena::SpareCloser {
  SpareCloser() = default;
  SpareCloser(const SpareCloser&) = delete;
  SpareCloser& operator=(const SpareCloser&) = delete;
  ~SpareCloser() { ::operator delete(putSpare(kClosed), kAlign); }
};
const JsonArena::SpareCloser JsonArena::closer_;

constinit thread_local JsonArena::Thread JsonArena::thread_;

JsonArena::Scope::Scope() noexcept : outer_(thread_.openScope), firstBlock_(0) {
  thread_.openScope = this;
}

JsonArena::Scope::Scope(std::size_t expectedBytes) noexcept
    : outer_(thread_.openScope),
      firstBlock_(
          std::max((std::min(expectedBytes, kLargestFirstBlock) + kGranule - 1) & ~(kGranule - 1),
                   kFirstBlock)) {
  thread_.openScope = this;
}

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
      // A plain block, which holds no bare piece, needs no granules.
      end_(reinterpret_cast<char*>(this) - kHeader + (aligned ? kGranule : size)),
      bareEnd_(aligned ? end_ : reinterpret_cast<char*>(this)),
      blockEnd_(reinterpret_cast<char*>(this) - kHeader + size),
      nextBlockSize_(kSecondBlock),
      firstBlockSize_(aligned ? size : 0),
      heldBytes_(size) {
  static_assert(kHeader + roundUp(sizeof(JsonArena)) + kHeader + kLargestCarved <= kGranule);
  static_assert(kSecondBlock <= kLargestBlock);
  static_assert(kFirstBlock % kGranule == 0 && kSecondBlock % kGranule == 0 &&
                kLargestBlock % kGranule == 0 && kLargestFirstBlock % kGranule == 0);
}

void JsonArena::releaseSpare() noexcept { ::operator delete(takeSpare(), kAlign); }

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
    // a report, which takes none and expects no size, keeps to a plain one.
    const bool aligned = bare || scope.firstBlock_ != 0;
    std::size_t size = std::max(scope.firstBlock_, kFirstBlock);
    void* block = aligned ? takeSpare() : nullptr;
    if (block != nullptr && (sizeOfKept(block) < size || sizeOfKept(block) / 2 > size)) {
      ::operator delete(block, kAlign);
      block = nullptr;
    }
    if (block != nullptr) {
      size = sizeOfKept(block);
    } else {
      block = aligned ? ::operator new(size, kAlign) : ::operator new(kFirstBlock);
    }
    scope.arena_ = ::new (static_cast<char*>(block) + kHeader) JsonArena(size, aligned);
    *static_cast<JsonArena**>(block) = scope.arena_;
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
  char* const block = static_cast<char*>(::operator new(blockSize, alignmentOf(blockSize, kAlign)));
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
    const std::size_t size =
        *reinterpret_cast<std::size_t*>(static_cast<char*>(block) + 2 * kHeader);
    ::operator delete(block, alignmentOf(size, kAlign));
    block = next;
  }
  const std::size_t size = firstBlockSize_;
  char* const first = reinterpret_cast<char*>(this) - kHeader;
  this->~JsonArena();
  if (size == 0) return ::operator delete(first);
  sizeOfKept(first) = size;
  ::operator delete(putSpare(first), kAlign);
}

}  // namespace platform
