// A test-only replacement of the global operator new and delete that can make
// allocations fail on purpose, to prove that every allocation point of a piece
// of code handles running out of memory.
//
// Linking the `tskelvar_failing_allocator` target into a test executable
// replaces every form of operator new and new[] (plain, nothrow, aligned) and
// the matching deletes for the whole process, the plug-in's shared library
// included. Blocks come from malloc and aligned_alloc, so AddressSanitizer
// still checks every one and reports leaks.
//
// Counting and arming are per thread: only allocations made by the thread that
// armed a failure count towards it, and other threads (the test framework's,
// a second event's) allocate undisturbed. A failing plain or aligned new
// throws std::bad_alloc without calling the new-handler; a failing nothrow new
// answers nullptr.
//
// Only ELF builds can use it: a Windows DLL that links the C++ runtime
// statically allocates through its own copy of operator new, which a
// replacement in the executable does not reach.
#pragma once

#include <cstdint>

namespace failing_allocator {

// Allocations (calls of any operator new) this thread has made so far.
std::uint64_t allocations() noexcept;

// What happens after the armed allocation has failed.
enum class After {
  Recovers,        // only that one allocation fails
  StaysExhausted,  // that one and every later one fail, until disarm()
};

// Makes this thread's nth allocation from now fail (n = 1 is the next one).
// Replaces any earlier arming and clears failed().
void failNth(std::uint64_t n, After after = After::Recovers) noexcept;

// Ends the arming on this thread; failed() keeps its answer.
void disarm() noexcept;

// Whether an armed allocation on this thread has failed since the last failNth().
bool failed() noexcept;

// Runs `call` once for each allocation it reaches: with its 1st, 2nd, 3rd ...
// allocation made to fail, until a run completes without reaching the armed
// one. `check(n)` runs after each run with the allocator disarmed, so it may
// allocate freely; the final, undisturbed run is checked with the n it was
// armed for. Answers the number of allocation points reached.
template <class Call, class Check>
std::uint64_t sweep(After after, Call&& call, Check&& check) {
  for (std::uint64_t n = 1;; ++n) {
    failNth(n, after);
    call();
    disarm();
    check(n);
    if (!failed()) return n - 1;
  }
}

}  // namespace failing_allocator
