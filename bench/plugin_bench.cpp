// The plug-in end to end, as a host sees it: a core event travels through
// the loaded plug-in to a host function that only reads the text, and a
// policy with three large web-gateway configurations is checked and reported.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>

#include "configuration_text.h"
#include "core/simulator.h"
#include "reading_host.h"
#include "tskelvar/tskelvar.h"

namespace {

// One VornInit cycle with a host that registers only protectionStateChanged.
class Session {
 public:
  explicit Session(ReadingHost& host) {
    Core::Simulator::reset();
    VornInit("bin", nullptr, "work", "1.0", "device", &host, nullptr, &readReport, nullptr,
             nullptr);
    callback_ = Core::Simulator::heldCallback();
  }
  ~Session() {
    callback_.reset();
    VornUninit();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Core::ITesselAPICallback& core() const { return *callback_; }

 private:
  std::shared_ptr<Core::ITesselAPICallback> callback_;
};

void BM_DnsProtectionEvent(benchmark::State& state) {
  ReadingHost host;
  const Session session(host);
  std::int32_t value = 0;
  for (auto _ : state) {
    session.core().DnsProtectionStateChanged(2, Core::TesselDnsProtectionState{value});
    value = (value + 1) & 15;
  }
  benchmark::DoNotOptimize(host.bytesRead);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DnsProtectionEvent);

void BM_ApplyPolicy(benchmark::State& state) {
  ReadingHost host;
  const Session session(host);
  const std::string text = ConfigurationText(static_cast<std::size_t>(state.range(0))).text();
  const auto policy = policyOfThree(text);
  host.keepNext = true;
  session.core().ApplyPolicy(policy);
  if (!enablesTheWebGateway(host.kept)) {
    state.SkipWithError("the configurations do not pass the check");
    return;
  }
  for (auto _ : state) session.core().ApplyPolicy(policy);
  benchmark::DoNotOptimize(host.bytesRead);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 3 *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ApplyPolicy)->Arg(100 << 10);

}  // namespace
