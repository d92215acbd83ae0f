// The failing allocator itself: it must fail exactly what it was armed for, on
// the arming thread only, in every form of operator new.
#include "failing_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fa = failing_allocator;

// Allocates one block with plain new; answers whether it failed. Direct calls
// of the allocation functions, which the compiler may not leave out as it may
// a new-expression.
bool plainNewFails() {
  try {
    ::operator delete(::operator new(16));
    return false;
  } catch (const std::bad_alloc&) {
    return true;
  }
}

TEST(FailingAllocator, FailsTheNthAllocationOnlyOrFromThenOn) {
  const std::uint64_t before = fa::allocations();
  fa::failNth(3);
  EXPECT_FALSE(plainNewFails());
  EXPECT_FALSE(plainNewFails());
  EXPECT_FALSE(fa::failed());
  EXPECT_TRUE(plainNewFails());
  EXPECT_TRUE(fa::failed());
  EXPECT_FALSE(plainNewFails());
  fa::disarm();
  EXPECT_TRUE(fa::failed());
  EXPECT_EQ(fa::allocations() - before, 4u);

  fa::failNth(2, fa::After::StaysExhausted);
  EXPECT_FALSE(plainNewFails());
  EXPECT_TRUE(plainNewFails());
  EXPECT_TRUE(plainNewFails());
  fa::disarm();
  EXPECT_FALSE(plainNewFails());
}

TEST(FailingAllocator, EveryFormFails) {
  constexpr auto kWide = std::align_val_t{64};
  fa::failNth(1, fa::After::StaysExhausted);
  EXPECT_EQ(::operator new(16, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](16, std::nothrow), nullptr);
  EXPECT_EQ(::operator new(16, kWide, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](16, kWide, std::nothrow), nullptr);
  EXPECT_THROW(::operator delete[](::operator new[](16)), std::bad_alloc);
  EXPECT_THROW(::operator delete(::operator new(16, kWide), kWide), std::bad_alloc);
  EXPECT_THROW(::operator delete[](::operator new[](16, kWide), kWide), std::bad_alloc);
  EXPECT_THROW(std::string(100, 'x'), std::bad_alloc);
  fa::disarm();
  void* wide = ::operator new[](100, kWide);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
  ::operator delete[](wide, kWide);
}

TEST(FailingAllocator, OtherThreadsAllocateUndisturbed) {
  std::atomic<int> step{0};
  bool otherFailed = true;
  std::thread other([&] {
    while (step.load() != 1) std::this_thread::yield();
    otherFailed = plainNewFails();
    step.store(2);
  });
  // Armed only while the other thread allocates: starting a thread allocates.
  fa::failNth(1, fa::After::StaysExhausted);
  step.store(1);
  while (step.load() != 2) std::this_thread::yield();
  const bool mineFailed = plainNewFails();
  fa::disarm();
  other.join();
  EXPECT_FALSE(otherFailed);
  EXPECT_TRUE(mineFailed);
}

TEST(FailingAllocator, SweepReachesEachAllocationOnce) {
  std::vector<std::uint64_t> failedAt;
  const std::uint64_t points = fa::sweep(
      fa::After::Recovers,
      [] {
        for (int i = 0; i < 5; ++i) (void)plainNewFails();
      },
      [&](std::uint64_t n) {
        if (fa::failed()) failedAt.push_back(n);
      });
  EXPECT_EQ(points, 5u);
  EXPECT_EQ(failedAt, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
}

}  // namespace
