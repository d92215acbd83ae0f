// Writing a parsed web-gateway configuration back to text, ours beside the
// peers, and the memory each parsed tree holds for the same text.
//
// Ours writes with the value's write() into the stream the plug-in delivers
// through; boost::json serializes its value and RapidJSON's Writer walks its
// Document, each into a string of its own. Their texts differ in spacing and
// in the form of fractional numbers, so each is checked, before timing, to
// read back as the same document as the configuration itself. The floor line
// copies our text once.
//
// Memory is the heap a parsed tree holds once parsing has returned (glibc's
// count of bytes in use, before and after), shown as the counters
// `tree_bytes` and `per_text_byte` on each peer's line.
// RapidJSON at its best on x86_64: strings scanned 16 bytes at a time.
#if defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bench/configuration_text.h"
#include "platform/json/json_parser.h"
#include "platform/json/json_text_stream.h"
#include "platform/json/json_value.h"

namespace {

constexpr std::uint32_t kConfigurationDepth = 20;

std::size_t heapInUse() { return mallinfo2().uordblks; }

// The configuration of about `size` bytes, and what it reads as.
struct Configuration {
  explicit Configuration(std::size_t size)
      : text(ConfigurationText(size).text()), document(boost::json::parse(text)) {}
  std::string text;
  boost::json::value document;
};

// JSON equality: numbers by value, whether a text wrote 384.0 or 384.
bool same(const boost::json::value& left, const boost::json::value& right) {
  if (left.is_number() && right.is_number()) {
    return left.to_number<double>() == right.to_number<double>();
  }
  if (left.is_array() && right.is_array()) {
    const auto& l = left.get_array();
    const auto& r = right.get_array();
    if (l.size() != r.size()) return false;
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (!same(l[i], r[i])) return false;
    }
    return true;
  }
  if (left.is_object() && right.is_object()) {
    const auto& l = left.get_object();
    const auto& r = right.get_object();
    if (l.size() != r.size()) return false;
    for (const auto& member : l) {
      const auto* other = r.if_contains(member.key());
      if (other == nullptr || !same(member.value(), *other)) return false;
    }
    return true;
  }
  return left == right;
}

// Whether `written` reads back as the configuration.
bool sameDocument(const Configuration& configuration, const std::string& written) {
  boost::json::error_code error;
  const boost::json::value back = boost::json::parse(written, error);
  return !error && same(back, configuration.document);
}

// Times `write` after checking the text that `text` makes of its result,
// with the tree's memory as counters.
template <class Write, class Text>
void runWrite(benchmark::State& state, const Configuration& configuration, std::size_t treeBytes,
              Write write, Text text) {
  const std::string first = text(write());
  if (!sameDocument(configuration, first)) {
    state.SkipWithError("the written text is not the configuration's document");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(write());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(first.size()));
  state.counters["tree_bytes"] = static_cast<double>(treeBytes);
  state.counters["per_text_byte"] =
      static_cast<double>(treeBytes) / static_cast<double>(configuration.text.size());
}

std::size_t textSize(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

void BM_WriteTree_Ours(benchmark::State& state) {
  const Configuration configuration(textSize(state));
  const std::size_t before = heapInUse();
  const std::shared_ptr<platform::JsonValue> tree =
      platform::JsonParser::ParseJson(configuration.text, kConfigurationDepth);
  const std::size_t treeBytes = heapInUse() - before;
  runWrite(
      state, configuration, treeBytes,
      [&] {
        platform::JsonTextStream stream;
        tree->write(stream);
        return stream.take();
      },
      [](std::string written) { return written; });
}

void BM_WriteTree_BoostJson(benchmark::State& state) {
  const Configuration configuration(textSize(state));
  const std::size_t before = heapInUse();
  const boost::json::value tree = boost::json::parse(configuration.text);
  const std::size_t treeBytes = heapInUse() - before;
  runWrite(
      state, configuration, treeBytes, [&] { return boost::json::serialize(tree); },
      [](std::string written) { return written; });
}

void BM_WriteTree_RapidJSON(benchmark::State& state) {
  const Configuration configuration(textSize(state));
  const std::size_t before = heapInUse();
  auto tree = std::make_unique<rapidjson::Document>();
  tree->Parse(configuration.text.c_str());
  const std::size_t treeBytes = heapInUse() - before;
  runWrite(
      state, configuration, treeBytes,
      [&] {
        auto buffer = std::make_unique<rapidjson::StringBuffer>();
        rapidjson::Writer<rapidjson::StringBuffer> writer(*buffer);
        tree->Accept(writer);
        return buffer;
      },
      [](const std::unique_ptr<rapidjson::StringBuffer>& buffer) {
        return std::string(buffer->GetString(), buffer->GetSize());
      });
}

// The floor: our text copied once.
void BM_WriteTree_Copy(benchmark::State& state) {
  const Configuration configuration(textSize(state));
  platform::JsonTextStream stream;
  platform::JsonParser::ParseJson(configuration.text, kConfigurationDepth)->write(stream);
  const std::string text = stream.take();
  runWrite(
      state, configuration, 0, [&] { return std::string(text); },
      [](std::string written) { return written; });
}

void sizes(benchmark::internal::Benchmark* line) {
  line->Arg(3 << 10)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20);
}

BENCHMARK(BM_WriteTree_Ours)->Apply(sizes);
BENCHMARK(BM_WriteTree_BoostJson)->Apply(sizes);
BENCHMARK(BM_WriteTree_RapidJSON)->Apply(sizes);
BENCHMARK(BM_WriteTree_Copy)->Apply(sizes);

}  // namespace
