// Writing a parsed web-gateway configuration back to text, ours beside the
// peers; rows "write/<library>/<size>", with bytes per second counted over
// the configuration's own size, so that every library is measured alike.
//
// Ours ("ours") writes the tree into a string with writeJsonText, as the
// plug-in makes the text it delivers; beside it ("stream"), the value's
// write() into a JsonTextStream, the stream writer over the same string.
// boost::json serializes its value into a string and RapidJSON's Writer walks
// its Document into its StringBuffer. Their texts differ in spacing and in the
// form of numbers, so the check reads each back and compares it with the
// configuration as documents, numbers by value. The floor copies our text.
// The memory that each parsed tree holds is counted by the parse rows.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <boost/json.hpp>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/json/json_parser.h"
#include "platform/json/json_text_stream.h"
#include "platform/json/json_value.h"
#include "side_by_side.h"

namespace {

using side_by_side::kConfigurationDepth;

// JSON equality with numbers compared by value, whether a text wrote 384.0
// or 384.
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

std::string oursWrites(const platform::JsonValue& tree) {
  std::string text;
  if (!platform::writeJsonText(tree, text)) text.clear();
  return text;
}

std::string streamWrites(const platform::JsonValue& tree) {
  platform::JsonTextStream stream;
  tree.write(stream);
  return stream.take();
}

std::shared_ptr<platform::JsonValue> oursReads(const std::string& text) {
  return platform::JsonParser::ParseJson(text, kConfigurationDepth);
}

std::unique_ptr<rapidjson::StringBuffer> rapidjsonWrites(const rapidjson::Document& tree) {
  auto buffer = std::make_unique<rapidjson::StringBuffer>();
  rapidjson::Writer<rapidjson::StringBuffer> writer(*buffer);
  tree.Accept(writer);
  return buffer;
}

std::unique_ptr<rapidjson::Document> rapidjsonReads(const std::string& text) {
  auto tree = std::make_unique<rapidjson::Document>();
  tree->Parse(text.c_str());
  return tree;
}

// What differs: for each size, every library's text must read back as the
// configuration, and our two ways of writing give the same bytes.
std::string difference() {
  for (const std::size_t size : side_by_side::kConfigurationSizes) {
    const std::string& text = side_by_side::configuration(size);
    const boost::json::value expected = boost::json::parse(text);
    const auto rapidjson = rapidjsonWrites(*rapidjsonReads(text));
    const auto tree = oursReads(text);
    const std::string ours = oursWrites(*tree);
    if (ours != streamWrites(*tree)) {
      return "writeJsonText and the stream write configuration " + std::to_string(size) +
             " differently";
    }
    const std::pair<const char*, std::string> written[] = {
        {"ours", ours},
        {"boost", boost::json::serialize(expected)},
        {"rapidjson", std::string(rapidjson->GetString(), rapidjson->GetSize())},
    };
    for (const auto& [library, back] : written) {
      boost::json::error_code error;
      const boost::json::value read = boost::json::parse(back, error);
      if (error || !same(read, expected)) {
        return std::string(library) + " writes configuration " + std::to_string(size) +
               " as another document";
      }
    }
  }
  return {};
}

// Times `write(tree)` for the tree that `read` makes of each configuration.
template <class Read, class Write>
void rows(const char* library, Read read, Write write) {
  for (const std::size_t size : side_by_side::kConfigurationSizes) {
    side_by_side::addRow("write", library, std::to_string(size),
                         [size, read, write](benchmark::State& state) {
                           const std::string& text = side_by_side::configuration(size);
                           const auto tree = read(text);
                           for (auto _ : state) benchmark::DoNotOptimize(write(*tree));
                           side_by_side::setBytesProcessed(state, text.size());
                         });
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  side_by_side::addCheck("write", difference);
  rows("ours", oursReads, oursWrites);
  rows("stream", oursReads, streamWrites);
  rows(
      "boost",
      [](const std::string& text) {
        return std::make_unique<boost::json::value>(boost::json::parse(text));
      },
      [](const boost::json::value& tree) { return boost::json::serialize(tree); });
  rows("rapidjson", rapidjsonReads, rapidjsonWrites);
  // The floor: our text copied once.
  rows(
      "floor",
      [](const std::string& text) {
        return std::make_unique<std::string>(oursWrites(*oursReads(text)));
      },
      [](const std::string& written) { return std::string(written); });
  return true;
}();

}  // namespace
