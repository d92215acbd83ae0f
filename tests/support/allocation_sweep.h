// What the out-of-memory tests share around failing_allocator::sweep(): the
// two kinds of failure a sweep runs with and their names in test names, the
// report of how many allocation points a sweep reached, and the catch of the
// std::bad_alloc a failed allocation throws.
//
// Header only, for GoogleTest executables that link the failing allocator.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "failing_allocator.h"

namespace failing_allocator {

// Both kinds of failure, for a parametrised sweep.
inline constexpr After kEveryAfter[] = {After::Recovers, After::StaysExhausted};

// The name of `after` in a parametrised test's name.
inline const char* nameOf(After after) {
  return after == After::Recovers ? "Recovers" : "StaysExhausted";
}

// Prints and records, as the property "allocation_points_<name>", the number
// of allocation points a sweep of `name` reached, and fails when it reached
// none: a sweep that fails nothing proves nothing. Characters of `name` that
// cannot stand in a property's name become '_'.
inline void reportPoints(const std::string& name, std::uint64_t points) {
  std::printf("%s: %llu allocation points\n", name.c_str(),
              static_cast<unsigned long long>(points));
  std::string key = "allocation_points_" + name;
  for (char& c : key) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  ::testing::Test::RecordProperty(key, static_cast<int>(points));
  EXPECT_GT(points, 0u) << name << " reached no allocation";
}

// Runs `call`; answers whether it left by std::bad_alloc.
template <class Call>
bool throwsBadAlloc(Call&& call) {
  try {
    call();
  } catch (const std::bad_alloc&) {
    return true;
  }
  return false;
}

}  // namespace failing_allocator
