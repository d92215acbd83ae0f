// The JSON library's costs on the plug-in's own work: building and writing a
// protection report, checking or parsing web-gateway configurations, and
// releasing their trees.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "configuration_text.h"
#include "platform/json/json_parser.h"
#include "platform/json/json_value.h"

namespace {

// The protection report as the callback object builds it: 22 keys, four
// nested objects, and a fresh string stream for the text.
void BM_ProtectionReport(benchmark::State& state) {
  const std::string displayName = "Branch office laptop";
  const std::string userName = "jdoe@example.com";
  for (auto _ : state) {
    platform::JsonPropertyTree root;
    root.setNumber("version", 1);
    auto& dns4 = root.subtree("dns4");
    auto& dns6 = root.subtree("dns6");
    dns4.setString("protection_state", "protected");
    dns6.setString("protection_state", "disabled");
    root.setString("client_display_name", displayName);
    root.setBool("log_upload_enabled", true);
    root.setNumber("last_policy_sync_time", 1718000000.0);
    root.setString("user_name", userName);
    auto& ip4 = root.subtree("ip4");
    auto& ip6 = root.subtree("ip6");
    ip4.setString("protection_state", "protected");
    ip4.setBool("connection_error", false);
    ip6.setString("protection_state", "not_protected");
    ip6.setBool("connection_error", false);
    auto& swg = root.subtree("swg");
    swg.setBool("enabled", true);
    swg.setBool("respectMarlTnd", false);
    swg.setBool("disableOnTSVpn", true);
    swg.setBool("swgOrgConfig", true);
    swg.setBool("swgCommonConfig", true);
    swg.setBool("swgDeviceConfig", false);
    std::ostringstream out;
    root.write(out);
    benchmark::DoNotOptimize(out.str());
  }
}
BENCHMARK(BM_ProtectionReport);

constexpr std::uint32_t kConfigurationDepth = 20;

template <class Read>
void readConfiguration(benchmark::State& state, Read read) {
  const ConfigurationText configuration(static_cast<std::size_t>(state.range(0)));
  const std::string& text = configuration.text();
  if (!read(text.c_str())) {
    state.SkipWithError("the configuration is not accepted");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(read(text.c_str()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void BM_ValidateJson(benchmark::State& state) {
  readConfiguration(state, [](const char* text) {
    return platform::JsonParser::ValidateJson(text, kConfigurationDepth);
  });
}
BENCHMARK(BM_ValidateJson)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20);

void BM_ParseJson(benchmark::State& state) {
  readConfiguration(state, [](const char* text) {
    return platform::JsonParser::ParseJson(text, kConfigurationDepth) != nullptr;
  });
}
BENCHMARK(BM_ParseJson)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20);

// A copy of `value` built key by key on the heap, as a report is built.
std::shared_ptr<platform::JsonValue> heapCopy(const platform::JsonValue& value) {
  using platform::JsonValue;
  switch (value.getType()) {
    case JsonValue::ArrayType: {
      auto copy = std::make_shared<platform::JsonArray>();
      for (const auto& element : value.asArray().elements()) copy->add(heapCopy(*element));
      return copy;
    }
    case JsonValue::PropertyTreeType: {
      auto copy = std::make_shared<platform::JsonPropertyTree>();
      for (const auto& [key, member] : value.asPropertyTree().members()) {
        copy->set(std::string_view(key.data(), key.size()), heapCopy(*member));
      }
      return copy;
    }
    case JsonValue::StringType:
      return std::make_shared<platform::JsonString>(value.asString().getValue());
    case JsonValue::NumberType:
      return std::make_shared<platform::JsonNumber>(value.asNumber().getValue());
    case JsonValue::BoolType:
      return std::make_shared<platform::JsonBool>(value.asBool().getValue());
    default:
      return std::make_shared<platform::JsonNull>();
  }
}

// The release alone of a configuration's tree: parsed (from an arena) when
// range(1) is 0, else copied onto the heap. Only the release is timed.
void BM_ReleaseJson(benchmark::State& state) {
  const ConfigurationText configuration(static_cast<std::size_t>(state.range(0)));
  const std::string& text = configuration.text();
  const bool fromHeap = state.range(1) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = platform::JsonParser::ParseJson(text.c_str(), kConfigurationDepth);
    if (fromHeap) tree = heapCopy(*tree);
    state.ResumeTiming();
    tree.reset();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReleaseJson)->ArgsProduct({{1 << 20, 10 << 20}, {0, 1}});

}  // namespace

// One object of `range(0)` distinct keys: the time per member stays flat as
// the object grows, since the reader indexes the keys of a large object.
void BM_ParseJsonLargeObject(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) {
    text += (i != 0 ? ",\"key" : "\"key") + std::to_string(i) + "\":" + std::to_string(i);
  }
  text += '}';
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::JsonParser::ParseJson(text.c_str(), kConfigurationDepth));
  }
  // Members per second: their inverse is the time per member.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(count));
}
BENCHMARK(BM_ParseJsonLargeObject)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
