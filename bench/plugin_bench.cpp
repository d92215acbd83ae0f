// The plug-in end to end, as a host sees it: a core event travels through
// the loaded plug-in to a host function that only reads the text, and a
// policy with three large web-gateway configurations is checked and reported.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "configuration_text.h"
#include "core/simulator.h"
#include "tskelvar/tskelvar.h"

namespace {

// A host that reads each report; it keeps one only when asked to.
struct ReadingHost {
  std::size_t bytesRead = 0;
  bool keepNext = false;
  std::string kept;
};

void TSKELVAR_CALL readReport(void* context, const char* json) {
  auto& host = *static_cast<ReadingHost*>(context);
  host.bytesRead += std::strlen(json);
  if (host.keepNext) {
    host.kept = json;
    host.keepNext = false;
  }
}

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

Core::String coreText(const std::string& ascii) {
  return Core::String(std::u16string(ascii.begin(), ascii.end()));
}

void BM_ApplyPolicy(benchmark::State& state) {
  ReadingHost host;
  const Session session(host);
  const std::string text = ConfigurationText(static_cast<std::size_t>(state.range(0))).text();
  auto policy = std::make_shared<Core::SyncResponseData>();
  policy->SwgOrgConfig = coreText(text);
  policy->SwgCommonConfig = coreText(text);
  policy->SwgDeviceConfig = coreText(text);
  // Only a policy that passes the whole check measures all three texts.
  host.keepNext = true;
  session.core().ApplyPolicy(policy);
  if (host.kept.find("\"swg\": { \"enabled\": true") == std::string::npos) {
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
