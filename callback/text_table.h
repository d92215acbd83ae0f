// The value-to-text tables of the reports: a value reads as its row of the
// table, and any value outside it as the table's fallback text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The text of `value`, where the table's first row stands for `first`.
template <std::size_t N>
constexpr const char* textOf(const std::array<const char*, N>& table, std::int32_t value,
                             std::int32_t first, const char* fallback) noexcept {
  const std::int64_t row = std::int64_t{value} - first;
  return row >= 0 && row < static_cast<std::int64_t>(N) ? table[static_cast<std::size_t>(row)]
                                                        : fallback;
}
