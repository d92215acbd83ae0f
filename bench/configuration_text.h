// Benchmark input shared by the JSON and plug-in benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A deterministic stand-in for a web-gateway configuration: indented text
// with nested objects, arrays of domain names, numbers, flags and escapes,
// nested well within the plug-in's limit of 20, grown to about `size` bytes
// (the last rule is cut short, domain by domain, to come close).
class ConfigurationText {
 public:
  // Adds whole policies until the target is reached, then closes the array and the object. A size
  // smaller than the opening text adds no policy and still gives valid JSON, with an empty array.
  // The closing lines follow the last size check, so the text always ends somewhat beyond `size`.
  explicit ConfigurationText(std::size_t size) {
    text_ =
        "{\n  \"version\": 3,\n  \"organization\": {\n    \"id\": 80412,\n"
        "    \"name\": \"Example \\\"West\\\" Region\",\n    \"region\": \"eu-west\"\n  },\n"
        "  \"policies\": [\n";
    for (int policy = 0; text_.size() < size; ++policy) {
      if (policy != 0) text_ += ",\n";
      addPolicy(policy, size);
    }
    text_ += "\n  ],\n  \"updated\": \"2024-06-10T08:00:00Z\"\n}\n";
  }

  const std::string& text() const noexcept { return text_; }

 private:
  // A linear congruential step that wraps modulo 2 to the 32nd. The low bits of such a sequence
  // repeat soonest, the lowest merely alternating, so the shift drops eight of them and leaves a
  // value below 16777216.
  std::uint32_t next() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return seed_ >> 8;
  }

  // Gives names such as cdn417.news-example.io, in which nothing needs a JSON escape. The divisors
  // 12 and 6 are the lengths of the two arrays and must change with them.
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

  void addPolicy(int policy, std::size_t size) {
    const std::string id = std::to_string(policy);
    text_ += "    {\n      \"id\": " + id + ",\n      \"name\": \"Policy " + id +
             "\",\n      \"enabled\": " + (next() % 2 ? "true" : "false") +
             ",\n      \"priority\": " + std::to_string(next() % 100) +
             ",\n      \"description\": \"Blocks caf\\u00e9 trackers\\nand \\\"ads\\\"\\t(" + id +
             ")\",\n      \"rules\": [\n";
    // Rule 0 is written whatever the size, so no policy has an empty rules array.
    for (int rule = 0; rule < 4 && (rule == 0 || text_.size() < size); ++rule) {
      if (rule != 0) text_ += ",\n";
      text_ += "        {\n          \"action\": \"";
      text_ += next() % 3 ? "block" : "allow";
      text_ += "\",\n          \"weight\": " + std::to_string(next() % 1000) + "." +
               std::to_string(next() % 100) + ",\n          \"categories\": [";
      for (int c = 0; c < 6; ++c) text_ += (c ? ", " : "") + std::to_string(next() % 120);
      text_ += "],\n          \"domains\": [\n";
      const int count = 8 + static_cast<int>(next() % 8);
      for (int d = 0; d < count; ++d) {
        // Checked before the separator is written, so stopping here leaves no trailing comma; the
        // first domain is exempt.
        if (d != 0 && text_.size() >= size) break;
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
