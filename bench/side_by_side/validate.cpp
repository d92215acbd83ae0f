// Validating a web-gateway configuration, as the policy check does: the
// answer whether the text is JSON, nothing kept. Beside ours: simdjson's DOM
// parser (a reused parser over a padded copy, its fastest form), RapidJSON's
// Reader with a handler that keeps nothing, boost::json's basic_parser with
// such a handler, nlohmann's accept, and a floor that reads every byte once.
#include <rapidjson/reader.h>
#include <simdjson.h>
#include <boost/json/basic_parser_impl.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/json/json_parser.h"
#include "side_by_side.h"

namespace {

using side_by_side::kConfigurationDepth;

// boost::json's parser calls a handler for every event; this one keeps
// nothing, so the parser only validates.
struct NothingKept {
  // The parser compares lengths with these limits. -1 converts to the largest size_t, so no
  // object, array, key or string is refused for its size.
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  using ec = boost::json::error_code;
  // Returning true tells the parser to go on; false would stop it. The handlers therefore never
  // influence the answer, which comes from the parser's own error code.
  bool on_document_begin(ec&) { return true; }
  bool on_document_end(ec&) { return true; }
  bool on_object_begin(ec&) { return true; }
  bool on_object_end(std::size_t, ec&) { return true; }
  bool on_array_begin(ec&) { return true; }
  bool on_array_end(std::size_t, ec&) { return true; }
  bool on_key_part(std::string_view, std::size_t, ec&) { return true; }
  bool on_key(std::string_view, std::size_t, ec&) { return true; }
  bool on_string_part(std::string_view, std::size_t, ec&) { return true; }
  bool on_string(std::string_view, std::size_t, ec&) { return true; }
  bool on_number_part(std::string_view, ec&) { return true; }
  bool on_int64(std::int64_t, std::string_view, ec&) { return true; }
  bool on_uint64(std::uint64_t, std::string_view, ec&) { return true; }
  bool on_double(double, std::string_view, ec&) { return true; }
  bool on_bool(bool, ec&) { return true; }
  bool on_null(ec&) { return true; }
  // Comments are off in the default parse_options, so these two aren't called here, but the
  // handler interface includes them.
  bool on_comment_part(std::string_view, ec&) { return true; }
  bool on_comment(std::string_view, ec&) { return true; }
};

bool boostValidates(const std::string& text) {
  boost::json::basic_parser<NothingKept> parser(boost::json::parse_options{});
  boost::json::error_code error;
  // The false says that no more input follows, so a text that ends early, such as ["abc, is an
  // error instead of a pause for the next piece.
  parser.write_some(false, text.data(), text.size(), error);
  return !error;
}

bool rapidjsonValidates(const std::string& text) {
  // The reader is built on each call, as boost's parser is above, so its setup belongs to the
  // timed work. StringStream gets no length and reads up to the terminating NUL.
  rapidjson::Reader reader;
  rapidjson::StringStream stream(text.c_str());
  rapidjson::BaseReaderHandler<> handler;
  return !reader.Parse(stream, handler).IsError();
}

// The caller owns the parser, so its buffers are reused from call to call. The text must be a
// padded_string because simdjson reads in blocks that may run past the last byte.
bool simdjsonValidates(simdjson::dom::parser& parser, const simdjson::padded_string& text) {
  return parser.parse(text).error() == simdjson::SUCCESS;
}

bool oursValidates(const std::string& text) {
  // Only this validator is handed the nesting limit of 20; the others run with their own defaults.
  return platform::JsonParser::ValidateJson(text.c_str(), kConfigurationDepth);
}

// Every validator accepts every configuration and rejects texts that are
// not JSON for each of them, so each row does the whole work.
std::string sameAnswers() {
  // One kind of mistake each: a mismatched bracket, a missing colon, an open string, a leading
  // zero, a missing comma, a trailing comma and a misspelt literal.
  const char* const rejected[] = {"{\"a\":[1,2}", "{\"a\" 1}",  "[\"abc", "[01]",
                                  "[1 2]",        "{\"a\":1,}", "[truex]"};
  simdjson::dom::parser parser;
  const auto answers = [&](const std::string& text) {
    // One digit per library, in the order ours, simdjson, RapidJSON, boost, nlohmann. "11011"
    // would mean that RapidJSON alone refused the text, so the failure message shows who
    // disagrees.
    return std::string{oursValidates(text) ? '1' : '0',
                       simdjsonValidates(parser, simdjson::padded_string(text)) ? '1' : '0',
                       rapidjsonValidates(text) ? '1' : '0', boostValidates(text) ? '1' : '0',
                       nlohmann::json::accept(text) ? '1' : '0'};
  };
  for (const std::size_t size : side_by_side::kConfigurationSizes) {
    const std::string got = answers(side_by_side::configuration(size));
    if (got != "11111") return "configuration " + std::to_string(size) + " accepted as " + got;
  }
  for (const char* text : rejected) {
    const std::string got = answers(text);
    if (got != "00000") return std::string(text) + " accepted as " + got;
  }
  return {};
}

template <class Validate>
void row(const char* library, std::size_t size, Validate validate) {
  // The body runs long after row has returned, so size and validate are captured by value.
  side_by_side::addRow("validate", library, std::to_string(size),
                       [size, validate](benchmark::State& state) {
                         // Fetched before the loop, so making the configuration is never part of
                         // the timing.
                         const std::string& text = side_by_side::configuration(size);
                         for (auto _ : state) benchmark::DoNotOptimize(validate(text));
                         side_by_side::setBytesProcessed(state, text.size());
                       });
}

// Runs during static initialization, so the check and the rows are registered before main goes
// through them. The value itself is not read.
[[maybe_unused]] const bool kRegistered = [] {
  side_by_side::addCheck("validate", sameAnswers);
  for (const std::size_t size : side_by_side::kConfigurationSizes) {
    row("ours", size, oursValidates);
    // simdjson doesn't go through row, since its parser and padded copy must outlive a single
    // call. Both are made before the loop, which leaves the copying out of the time; the parser's
    // buffers grow on the first parse and are then reused.
    side_by_side::addRow("validate", "simdjson", std::to_string(size),
                         [size](benchmark::State& state) {
                           const std::string& text = side_by_side::configuration(size);
                           const simdjson::padded_string padded(text);
                           simdjson::dom::parser parser;
                           for (auto _ : state) {
                             benchmark::DoNotOptimize(simdjsonValidates(parser, padded));
                           }
                           side_by_side::setBytesProcessed(state, text.size());
                         });
    row("rapidjson", size, rapidjsonValidates);
    row("boost", size, boostValidates);
    row("nlohmann", size, [](const std::string& text) { return nlohmann::json::accept(text); });
  }
  side_by_side::addConfigurationFloor("validate");
  return true;
}();

}  // namespace
