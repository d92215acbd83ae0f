// The side-by-side benchmark's common part: the inputs every workload reads,
// the registry of rows and of the checks that run before any timing, and the
// count of heap memory a value holds.
//
// A row is named "<workload>/<library>/<input>", e.g. "validate/ours/1048576":
// scripts/bench.sh makes one table per workload from these names, with a
// column per library and the ratio of ours to each peer, so every workload
// registers the library "ours" and uses the same input labels for every
// library. Configuration inputs are labelled with their nominal size.
//
// Workloads live one per file: validate.cpp and parse.cpp (web-gateway
// configurations), report.cpp and write.cpp (building and writing
// documents), text.cpp (text conversions).
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace side_by_side {

// The nominal sizes of the web-gateway configurations, 1 KB to 10 MB.
inline constexpr std::size_t kConfigurationSizes[] = {1 << 10, 10 << 10, 100 << 10, 1 << 20,
                                                      10 << 20};

// The plug-in's nesting limit for configurations.
inline constexpr std::uint32_t kConfigurationDepth = 20;

// The web-gateway configuration of about `size` bytes (bench/configuration_text.h),
// made once and kept for the run.
const std::string& configuration(std::size_t size);

// Registers the row "<workload>/<library>/<input>", timed by `body`.
void addRow(const std::string& workload, const std::string& library, const std::string& input,
            std::function<void(benchmark::State&)> body);

// Registers a check that runs before any timing: it answers an empty text
// when the libraries agree, else what differs. A failed check stops the run,
// so that no row compares different work.
void addCheck(const std::string& name, std::function<std::string()> check);

// Registers the row "<workload>/floor/<size>" for each configuration: finding
// its terminating NUL (strlen), one pass over every byte and the least that
// any reader of the text costs.
void addConfigurationFloor(const std::string& workload);

// Sets the counters every row over `bytes` of input per iteration reports:
// bytes per second, and the input's size.
void setBytesProcessed(benchmark::State& state, std::size_t bytes);

// Counts the heap blocks allocated through operator new (and by allocators
// that call it) while it lives, net of those released: what the allocator
// holds for them, block headers included.
class HeapCount {
 public:
  HeapCount() noexcept;
  ~HeapCount();
  HeapCount(const HeapCount&) = delete;
  HeapCount& operator=(const HeapCount&) = delete;

  std::int64_t bytes() const noexcept;
  std::int64_t blocks() const noexcept;

 private:
  std::int64_t bytes_;
  std::int64_t blocks_;
};

}  // namespace side_by_side
