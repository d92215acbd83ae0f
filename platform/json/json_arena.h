// Memory for a tree that is built in one go, such as a report or a parsed
// text: while a JsonArena::Scope is open on a thread, the values, child lists
// and long keys that the library creates on that thread are carved out of a
// few large blocks owned by the scope's arena, instead of one heap block each.
//
// Every piece carved out keeps the arena alive, so a value may outlive the
// scope and its document and be released later on any thread; the arena's
// blocks go back to the heap when the last piece is released. Releasing a
// piece on the thread whose scope is still open costs no atomic operation.
// The arena never reuses the room of a released piece: a tree changed after
// it was built takes new values from the heap, and what it replaced stays
// reserved until the arena goes. Pieces above a few hundred bytes always
// come from the heap, so a growing list does not leave its old room behind.
#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <new>

namespace platform {

class JsonArena {
 public:
  // Opens an arena on this thread until the scope ends; it takes memory only
  // when the first piece is carved. Scopes nest: the innermost one serves.
  class Scope {
   public:
    Scope() noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    friend class JsonArena;
    Scope* outer_;
    JsonArena* arena_ = nullptr;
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

  // A piece of `bytes` bytes, aligned for any value of the library: from the
  // open scope's arena, or from the heap when none is open or it is large.
  // Throws std::bad_alloc.
  static void* allocate(std::size_t bytes);
  // Gives back a piece from allocate().
  static void deallocate(void* piece) noexcept;

 private:
  // The arena lives at the start of its first block, `size` bytes.
  explicit JsonArena(std::size_t size) noexcept;
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;
  ~JsonArena() = default;

  // The scope's arena with room for a piece of `size` bytes, header
  // included: a first arena, or a new block when the current one is full.
  static JsonArena& makeRoom(Scope& scope);
  void release() noexcept;
  // Counts `pieces` released elsewhere than on the scope's thread.
  void releaseElsewhere(std::size_t pieces) noexcept;
  static void flushBatch() noexcept;
  void close() noexcept;
  void destroy() noexcept;

  // Pieces released elsewhere are counted down here; while the scope is open
  // it also holds a large bias, so that it cannot reach zero early.
  std::atomic<std::size_t> references_;
  // Pieces carved and not yet released on the scope's thread while open.
  std::size_t openPieces_ = 0;
  char* cursor_;
  char* end_;
  void* laterBlocks_ = nullptr;  // linked through their first word
  std::size_t nextBlockSize_;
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

}  // namespace detail

}  // namespace platform
