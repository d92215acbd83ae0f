// How a fuzz target reports a finding: the broken property on standard error,
// then an abort, which libFuzzer records with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz finding: %s\n", property);
  std::abort();
}

}  // namespace fuzz
