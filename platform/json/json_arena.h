// Memory for a tree that is built in one go, such as a report or a parsed
// text: while a JsonArena::Scope is open on a thread, the values, child lists
// and long keys that the library creates on that thread are carved out of a
// few large blocks owned by the scope's arena, instead of one heap block each.
//
// Every piece carved out keeps the arena alive, so a value may outlive the
// scope and its document and be released later on any thread; the arena's
// blocks go back to the heap when the last piece is released. Releasing a
// piece on the thread whose scope is still open costs no atomic operation,
// and releasing a whole tree elsewhere costs one per arena (ReleaseBatch):
// the release of a tree (json_value.cpp) runs in one batch on whichever
// thread drops the tree's last holder, and gives back each piece of a value
// only once nobody holds that value any more.
// Carving and giving back are inline; only a new granule or block, a heap
// piece and the count of a release elsewhere leave the caller. A value made
// in a scope takes a bare piece, with no header: its count knows that it
// came from an arena, and the arena is found from where it lies.
// The arena never reuses the room of a released piece: a tree changed after
// it was built takes new values from the heap, and what it replaced stays
// reserved until the arena goes. Pieces above a few hundred bytes always
// come from the heap, so a growing list does not leave its old room behind.
// The first block is as large as the scope expects its tree to be (8 KB for
// a scope that does not say), up to 512 KB; later ones double from 16 KB to
// 64 KB; once an arena holds 4 MB, each new block is 2 MB, aligned to 2 MB
// and, on Linux, offered huge pages (a hint that needs no setting: where the
// system keeps none, nothing changes).
// The process keeps one aligned first block of an arena that went, for the
// next arena that expects a tree of about its size: a steady run of parses
// then asks the heap for no large block, and the small blocks of its strings
// stay on the heap's fast path. What stays kept between trees is that one
// block, at most 512 KB; releaseSpare() gives it back at once, and it goes
// back when the library's statics go. A report's arena, whose first block
// is a plain one, neither takes nor keeps it: a plain 8 KB block costs the
// heap little, and every report still asks the heap for its first block, so
// that running out of memory there is met on every report.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace platform {

class JsonArena {
 public:
  // Opens an arena on this thread until the scope ends; it takes memory only
  // when the first piece is carved. Scopes nest: the innermost one open
  // serves. A scope may end in any order (before scopes opened after it, as
  // one owned by an optional or a unique_ptr may); the others keep serving.
  // It ends on the thread that opened it.
  class Scope {
   public:
    Scope() noexcept;
    // For a tree expected to take about `expectedBytes` of arena.
    explicit Scope(std::size_t expectedBytes) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    friend class JsonArena;
    Scope* outer_;
    JsonArena* arena_ = nullptr;
    std::size_t firstBlock_;  // 0 when it expects no size
  };

  // While a batch lives on a thread, the pieces released on that thread are
  // counted there and handed to their arena at once when the outermost batch
  // ends: releasing a tree then costs one atomic operation for its arena
  // instead of one per piece. The release of a container opens one.
  class ReleaseBatch {
   public:
    ReleaseBatch() noexcept;
    ~ReleaseBatch();
    ReleaseBatch(const ReleaseBatch&) = delete;
    ReleaseBatch& operator=(const ReleaseBatch&) = delete;
  };

  // Gives the first block kept for the next arena back to the heap now: for
  // a caller that reads no more trees for a while. Safe on any thread.
  static void releaseSpare() noexcept;

  // The largest piece carved out of an arena's blocks.
  static constexpr std::size_t kLargestCarved = 512;

  // A piece of `bytes` bytes, aligned for any value of the library: from the
  // open scope's arena, or from the heap when none is open or it is large.
  // Throws std::bad_alloc.
  [[gnu::always_inline]] static void* allocate(std::size_t bytes) {
    Scope* const scope = thread_.openScope;
    if (scope != nullptr && bytes <= kLargestCarved) {
      char* const piece = carve(*scope, kHeader + roundUp(bytes), false) + kHeader;
      origin(piece) = scope->arena_;
      return piece;
    }
    return fromHeap(bytes);
  }

  // Gives back a piece from allocate().
  static void deallocate(void* piece) noexcept {
    JsonArena* const arena = origin(piece);
    if (arena == nullptr) return freeFromHeap(piece);
    arena->release();
  }

  // Whether a scope is open on this thread, so that allocateBare() serves.
  static bool serving() noexcept { return thread_.openScope != nullptr; }

  // A piece of at most kLargestCarved bytes without a header, from the open
  // scope's arena, which a scope must be open to give: its arena is found
  // from where it lies. Throws std::bad_alloc.
  [[gnu::always_inline]] static void* allocateBare(std::size_t bytes) {
    return carve(*thread_.openScope, roundUp(bytes), true);
  }

  // Gives back a piece from allocateBare().
  static void deallocateBare(void* piece) noexcept { granuleArena(piece)->release(); }

 private:
  // Every piece from allocate() starts with a header naming the arena it
  // came from, or none for a piece from the heap; the header keeps the piece
  // aligned for a double. Larger pieces come from the heap.
  static constexpr std::size_t kHeader = 8;
  static_assert(sizeof(void*) <= kHeader && alignof(double) <= kHeader);
  // Blocks are aligned to granules of this size, each of which starts with a
  // word naming its arena, and no piece crosses from one granule to the
  // next: a bare piece's arena is the one its granule names. Only a first
  // block that no bare piece needed (a report's) comes from the plain heap.
  // The heap gives an aligned block in whole granules, so a block sized to
  // its tree wastes less of its last one the smaller they are; a page each
  // leaves a few hundred bytes unused at the end of each at most.
  static constexpr std::size_t kGranule = 4 << 10;
  static constexpr std::align_val_t kAlign{kGranule};

  // What a thread knows of arenas: its open scope, and its open release
  // batches with the pieces they have released of one arena and not yet
  // counted there.
  struct Thread {
    Scope* openScope = nullptr;
    unsigned batches = 0;
    JsonArena* pendingArena = nullptr;
    std::size_t pendingPieces = 0;
  };
  static constinit thread_local Thread thread_;

  // Closes the slot of the kept block when the library's statics go.
  struct SpareCloser;
  static const SpareCloser closer_;

  static JsonArena*& origin(void* piece) noexcept {
    return *reinterpret_cast<JsonArena**>(static_cast<char*>(piece) - kHeader);
  }
  static JsonArena* granuleArena(void* piece) noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(piece) & ~(std::uintptr_t{kGranule} - 1);
    return *reinterpret_cast<JsonArena**>(at);  // NOLINT(performance-no-int-to-ptr)
  }
  static constexpr std::size_t roundUp(std::size_t bytes) noexcept {
    return (bytes + kHeader - 1) & ~(kHeader - 1);
  }

  // `size` bytes (a multiple of kHeader, header included) from the scope's
  // arena, which gets one or a new granule when it has no room left; a
  // `bare` piece only from an aligned block.
  [[gnu::always_inline]] static char* carve(Scope& scope, std::size_t size, bool bare) {
    JsonArena* arena = scope.arena_;
    if (arena == nullptr || (bare ? arena->bareEnd_ : arena->end_) - arena->cursor_ <
                                static_cast<std::ptrdiff_t>(size)) {
      arena = &makeRoom(scope, bare);
    }
    char* const piece = arena->cursor_;
    arena->cursor_ += size;
    ++arena->openPieces_;
    return piece;
  }

  // Counts a piece of this arena released on this thread. The batch is asked
  // first, as the release of a whole tree meets it for nearly every piece; a
  // piece of the open scope's arena comes off the same total either way.
  void release() noexcept {
    const Scope* const scope = thread_.openScope;
    if (thread_.batches != 0 && thread_.pendingArena == this) {
      ++thread_.pendingPieces;
    } else if (scope != nullptr && scope->arena_ == this) {
      --openPieces_;
    } else {
      releaseElsewhere();
    }
  }

  // The arena lives in its first block, `size` bytes, after the word that
  // names it; the block is `aligned` to a granule, or from the plain heap.
  JsonArena(std::size_t size, bool aligned) noexcept;
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;
  ~JsonArena() = default;

  // allocate() for a piece from the heap, with a header naming no arena.
  static void* fromHeap(std::size_t bytes);
  static void freeFromHeap(void* piece) noexcept;
  // The scope's arena with room in its current granule for any carved
  // piece, `bare` or not: a first arena, the next granule of the block, or a
  // new block.
  static JsonArena& makeRoom(Scope& scope, bool bare);
  // deallocate() for a piece released elsewhere than on its scope's thread:
  // counted in the thread's batch, or at once.
  void releaseElsewhere() noexcept;
  // Counts `pieces` released elsewhere down.
  void countDown(std::size_t pieces) noexcept;
  static void flushBatch() noexcept;
  void close() noexcept;
  void destroy() noexcept;

  // Pieces released elsewhere are counted down here; while the scope is open
  // it also holds a large bias, so that it cannot reach zero early.
  std::atomic<std::size_t> references_;
  // Pieces carved and not yet released on the scope's thread while open.
  std::size_t openPieces_ = 0;
  char* cursor_;
  char* end_;  // of the current granule
  // Where bare pieces must end: end_ in an aligned block, else behind the
  // cursor, so that none is carved there.
  char* bareEnd_;
  char* blockEnd_;
  void* laterBlocks_ = nullptr;  // linked through their second word
  std::size_t nextBlockSize_;
  std::size_t firstBlockSize_;  // 0 for a plain one
  std::size_t heldBytes_;       // in its blocks
};

namespace detail {

// The allocator of the library's values and child lists: JsonArena's pieces.
// It holds nothing, so every copy is interchangeable.
template <class T>
struct JsonAllocator {
  using value_type = T;

  JsonAllocator() noexcept = default;
  template <class U>
  JsonAllocator(const JsonAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
      throw std::bad_array_new_length();
    return static_cast<T*>(JsonArena::allocate(count * sizeof(T)));
  }
  void deallocate(T* piece, std::size_t) noexcept { JsonArena::deallocate(piece); }

  template <class U>
  bool operator==(const JsonAllocator<U>&) const noexcept {
    return true;
  }
};

// The allocator of values made while a scope is open: bare pieces, which
// save each value a header. Only makeJsonValue() uses it, with a scope open.
template <class T>
struct JsonBareAllocator {
  using value_type = T;

  JsonBareAllocator() noexcept = default;
  template <class U>
  JsonBareAllocator(const JsonBareAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t count) {
    static_assert(sizeof(T) <= JsonArena::kLargestCarved);
    if (count != 1) throw std::bad_array_new_length();
    return static_cast<T*>(JsonArena::allocateBare(sizeof(T)));
  }
  void deallocate(T* piece, std::size_t) noexcept { JsonArena::deallocateBare(piece); }

  template <class U>
  bool operator==(const JsonBareAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace detail

}  // namespace platform
