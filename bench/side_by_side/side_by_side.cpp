// The inputs, the registry, the heap count and main: every check runs first,
// then the benchmarks Google Benchmark's flags select. The run's context
// records the kernels that ran: the widest block our reader chose and the
// implementation simdjson chose, both within what the build and
// SIMDJSON_FORCE_IMPLEMENTATION allow.
#include "side_by_side.h"

#include <malloc.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "../configuration_text.h"
#include "platform/simd/byte_blocks.h"

namespace {

// Heap counting: a replaced operator new that counts only while a HeapCount
// lives, so the rows that time allocation pay one predictable branch.
std::atomic<int> gCounters{0};
std::atomic<std::int64_t> gBytes{0};
std::atomic<std::int64_t> gBlocks{0};

// What glibc holds for a block: its usable size and the size word before it.
std::int64_t heldFor(void* block) noexcept {
  return static_cast<std::int64_t>(malloc_usable_size(block) + sizeof(std::size_t));
}

// `alignment` 0 for a plain block.
void* allocate(std::size_t size, std::size_t alignment = 0) {
  if (size == 0) size = 1;
  void* block = alignment == 0
                    ? std::malloc(size)
                    : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (block == nullptr) throw std::bad_alloc();
  if (gCounters.load(std::memory_order_relaxed) != 0) {
    gBytes.fetch_add(heldFor(block), std::memory_order_relaxed);
    gBlocks.fetch_add(1, std::memory_order_relaxed);
  }
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  // A block allocated before the count began and freed during it is subtracted too, so a net count
  // can go below zero.
  if (gCounters.load(std::memory_order_relaxed) != 0) {
    // The block's size must be read before free, after which the pointer may no longer be used.
    gBytes.fetch_sub(heldFor(block), std::memory_order_relaxed);
    gBlocks.fetch_sub(1, std::memory_order_relaxed);
  }
  std::free(block);
}

struct Check {
  std::string name;
  std::function<std::string()> run;
};

// A local static is built on first use, so static initializers in other files can register checks
// before main, in whatever order they run.
std::vector<Check>& checks() {
  static std::vector<Check> registered;
  return registered;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }

namespace side_by_side {

const std::string& configuration(std::size_t size) {
  static std::map<std::size_t, std::unique_ptr<ConfigurationText>> made;
  // The first request for a size creates an empty slot and fills it; later ones find the text
  // made. The map and the unique_ptr keep the object at one address while other sizes are added.
  auto& slot = made[size];
  if (!slot) slot = std::make_unique<ConfigurationText>(size);
  return slot->text();
}

void addRow(const std::string& workload, const std::string& library, const std::string& input,
            std::function<void(benchmark::State&)> body) {
  benchmark::RegisterBenchmark((workload + "/" + library + "/" + input).c_str(),
                               [body = std::move(body)](benchmark::State& state) { body(state); })
      ->ComputeStatistics("min", [](const std::vector<double>& times) {
        return *std::min_element(times.begin(), times.end());
      });
}

void addCheck(const std::string& name, std::function<std::string()> check) {
  checks().push_back({name, std::move(check)});
}

void addConfigurationFloor(const std::string& workload) {
  for (const std::size_t size : kConfigurationSizes) {
    addRow(workload, "floor", std::to_string(size), [size](benchmark::State& state) {
      const std::string& text = configuration(size);
      for (auto _ : state) benchmark::DoNotOptimize(std::strlen(text.c_str()));
      setBytesProcessed(state, text.size());
    });
  }
}

void setBytesProcessed(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
  state.counters["input_bytes"] = static_cast<double>(bytes);
}

HeapCount::HeapCount() noexcept {
  // Counting is switched on before the baselines are read. gCounters is a number, not a flag, so
  // counts may overlap. The totals are never reset: with a baseline of 4096 bytes and a total of
  // 4144, bytes() gives 48.
  gCounters.fetch_add(1);
  bytes_ = gBytes.load();
  blocks_ = gBlocks.load();
}

HeapCount::~HeapCount() { gCounters.fetch_sub(1); }

std::int64_t HeapCount::bytes() const noexcept { return gBytes.load() - bytes_; }
std::int64_t HeapCount::blocks() const noexcept { return gBlocks.load() - blocks_; }

}  // namespace side_by_side

namespace {

// The name of the block our reader chooses on this processor, in this build
// (widest() answers its width in bytes).
const char* oursBlocks() {
  switch (platform::simd::widest()) {
    case 64:
      return "avx512";
    case 32:
      return "avx2";
    case 16:
      return "sse2";
    default:
      return "word";
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("ours_blocks", oursBlocks());
  benchmark::AddCustomContext("simdjson_kernel", simdjson::get_active_implementation()->name());
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bool agreed = true;
  for (const auto& check : checks()) {
    const std::string difference = check.run();
    if (!difference.empty()) {
      std::fprintf(stderr, "check failed: %s: %s\n", check.name.c_str(), difference.c_str());
      agreed = false;
    }
  }
  if (!agreed) return 1;
  std::fprintf(stderr, "%zu checks passed: every library reads the same inputs alike\n",
               checks().size());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
