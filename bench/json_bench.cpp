// The JSON library's costs on the plug-in's own work: building and writing a
// protection report, and checking or parsing web-gateway configurations.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <string>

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

// A deterministic stand-in for a web-gateway configuration: indented text
// with nested objects, arrays of domain names, numbers, flags and escapes,
// nested well within the plug-in's limit of 20, grown to about `size` bytes.
class ConfigurationText {
 public:
  explicit ConfigurationText(std::size_t size) {
    text_ =
        "{\n  \"version\": 3,\n  \"organization\": {\n    \"id\": 80412,\n"
        "    \"name\": \"Example \\\"West\\\" Region\",\n    \"region\": \"eu-west\"\n  },\n"
        "  \"policies\": [\n";
    for (int policy = 0; text_.size() < size; ++policy) {
      if (policy != 0) text_ += ",\n";
      addPolicy(policy);
    }
    text_ += "\n  ],\n  \"updated\": \"2024-06-10T08:00:00Z\"\n}\n";
  }

  const std::string& text() const noexcept { return text_; }

 private:
  std::uint32_t next() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return seed_ >> 8;
  }

  std::string domain() {
    static const char* const kWords[] = {"ads",   "cdn",     "tracker", "mail", "static", "login",
                                         "video", "metrics", "shop",    "news", "images", "api"};
    static const char* const kEnds[] = {".com", ".net", ".org", ".io", ".co.uk", ".de"};
    std::string name = kWords[next() % 12];
    name += std::to_string(next() % 1000);
    name += '.';
    name += kWords[next() % 12];
    name += "-example";
    name += kEnds[next() % 6];
    return name;
  }

  void addPolicy(int policy) {
    const std::string id = std::to_string(policy);
    text_ += "    {\n      \"id\": " + id + ",\n      \"name\": \"Policy " + id +
             "\",\n      \"enabled\": " + (next() % 2 ? "true" : "false") +
             ",\n      \"priority\": " + std::to_string(next() % 100) +
             ",\n      \"description\": \"Blocks caf\\u00e9 trackers\\nand \\\"ads\\\"\\t(" + id +
             ")\",\n      \"rules\": [\n";
    for (int rule = 0; rule < 4; ++rule) {
      if (rule != 0) text_ += ",\n";
      text_ += "        {\n          \"action\": \"";
      text_ += next() % 3 ? "block" : "allow";
      text_ += "\",\n          \"weight\": " + std::to_string(next() % 1000) + "." +
               std::to_string(next() % 100) + ",\n          \"categories\": [";
      for (int c = 0; c < 6; ++c) text_ += (c ? ", " : "") + std::to_string(next() % 120);
      text_ += "],\n          \"domains\": [\n";
      const int count = 8 + static_cast<int>(next() % 8);
      for (int d = 0; d < count; ++d) {
        text_ += (d ? ",\n" : "") + std::string("            \"") + domain() + "\"";
      }
      text_ +=
          "\n          ],\n          \"schedule\": { \"start\": \"08:00\", \"end\": "
          "\"18:30\", \"days\": [1, 2, 3, 4, 5], \"timezone\": \"Europe\\/Berlin\" },\n"
          "          \"log\": null\n        }";
    }
    text_ += "\n      ]\n    }";
  }

  std::string text_;
  std::uint32_t seed_ = 12345;
};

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
BENCHMARK(BM_ValidateJson)->Arg(100 << 10)->Arg(1 << 20);

void BM_ParseJson(benchmark::State& state) {
  readConfiguration(state, [](const char* text) {
    return platform::JsonParser::ParseJson(text, kConfigurationDepth) != nullptr;
  });
}
BENCHMARK(BM_ParseJson)->Arg(100 << 10)->Arg(1 << 20);

}  // namespace
