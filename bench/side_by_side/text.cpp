// The text conversions side by side with utfcpp, glibc's iconv and the
// standard library's std::wstring_convert: UTF-8 to UTF-16 and back, on ASCII
// and on mixed 1- to 4-byte text, 1 KB and 1 MB, each whole string into a new
// string. Every peer's result is checked against ours before it is timed, so
// that no row does different work; the texts are well-formed, since the peers
// treat malformed input each in its own way. The floor is a copy of the source
// into a new string of its own type: an allocation and one pass over the bytes.
//
// Workloads "utf8_to_utf16_ascii", "utf8_to_utf16_mixed", "utf16_to_utf8_ascii"
// and "utf16_to_utf8_mixed", inputs labelled by the UTF-8 text's size; every
// row's throughput counts the UTF-8 side's bytes, in both directions.
#include <iconv.h>
#include <utf8cpp/utf8.h>

#include <bit>
#include <codecvt>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <locale>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/conversions.h"
#include "side_by_side.h"

namespace {

// Whole words of several scripts, picked by a fixed pseudo-random sequence
// until the text reaches its size: by bytes about 39% ASCII (letters,
// digits, spaces), 28% two-byte, 22% three-byte and 11% four-byte sequences.
std::string mixedText(std::size_t size) {
  static const char* const kWords[] = {
      "host",
      "policy 42",
      "gateway",
      "Gr\xC3\xBC\xC3\x9F\x65",  // the last byte is "e"
      "caf\xC3\xA9",
      "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
      "\xE4\xBD\xA0\xE5\xA5\xBD",
      "\xE4\xB8\x96\xE7\x95\x8C",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
      "100\xE2\x82\xAC",
      "\xF0\x9F\x98\x80",
      "\xF0\x9D\x84\x9E\xF0\x9F\x9A\x80",
  };
  constexpr std::size_t kCount = sizeof kWords / sizeof kWords[0];
  std::string text;
  std::uint32_t state = 12345;
  for (;;) {
    state = state * 1664525u + 1013904223u;
    const std::string word = std::string(kWords[(state >> 16) % kCount]) + ' ';
    if (text.size() + word.size() > size) break;
    text += word;
  }
  text.append(size - text.size(), '.');
  return text;
}

std::string asciiText(std::size_t size) {
  static const std::string kSentence = "The gateway applied policy 42 to host 10.0.0.7; ";
  std::string text;
  while (text.size() < size) text += kSentence;
  text.resize(size);
  return text;
}

std::string sourceText(bool mixed, std::size_t size) {
  return mixed ? mixedText(size) : asciiText(size);
}

// glibc's iconv with one descriptor per benchmark, reset before each
// conversion, into a buffer sized for the longest result.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  template <class Result, class Source>
  Result convert(const Source& source, std::size_t longest) {
    Result result(longest, typename Result::value_type{});
    auto* in = const_cast<char*>(reinterpret_cast<const char*>(source.data()));
    std::size_t inLeft = source.size() * sizeof(typename Source::value_type);
    auto* out = reinterpret_cast<char*>(result.data());
    std::size_t outLeft = result.size() * sizeof(typename Result::value_type);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) return {};
    result.resize(result.size() - outLeft / sizeof(typename Result::value_type));
    return result;
  }

 private:
  iconv_t cd_;
};

const char* const kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
using WideConvert = std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t>;
#pragma GCC diagnostic pop

// One conversion of each library between a text's two forms.
template <class Source, class Result>
struct Library {
  const char* name;
  std::function<Result(const Source&)> convert;
};

// Registers, for one direction and kind of text, the check that every library
// gives our result for each size, then a row per library and size.
template <class Source, class Result>
void addWorkload(const std::string& workload, bool mixed,
                 const std::vector<Library<Source, Result>>& libraries,
                 Source (*sourceOf)(const std::string&)) {
  static constexpr std::size_t kSizes[] = {1 << 10, 1 << 20};
  side_by_side::addCheck(workload, [=]() -> std::string {
    for (const std::size_t size : kSizes) {
      const Source source = sourceOf(sourceText(mixed, size));
      const Result ours = libraries.front().convert(source);
      for (const auto& library : libraries) {
        if (library.convert(source) != ours) {
          return std::string(library.name) + " differs from ours at " + std::to_string(size);
        }
      }
    }
    return {};
  });
  for (const auto& library : libraries) {
    for (const std::size_t size : kSizes) {
      side_by_side::addRow(workload, library.name, std::to_string(size),
                           [=](benchmark::State& state) {
                             const Source source = sourceOf(sourceText(mixed, size));
                             for (auto _ : state) {
                               Result result = library.convert(source);
                               benchmark::DoNotOptimize(result.data());
                               benchmark::ClobberMemory();
                             }
                             side_by_side::setBytesProcessed(state, size);
                           });
    }
  }
}

std::string asUtf8(const std::string& text) { return text; }
std::u16string asUtf16(const std::string& text) { return platform::fromUtf8(text); }

[[maybe_unused]] const bool kRegistered = [] {
  // Descriptors and converters are made once and kept for the run, as a
  // program that converts often would keep them.
  static Iconv toUtf16(kUtf16, "UTF-8");
  static Iconv toUtf8("UTF-8", kUtf16);
  static WideConvert wide;
  const std::vector<Library<std::string, std::u16string>> decoders = {
      {"ours", [](const std::string& s) { return platform::fromUtf8(s); }},
      {"utfcpp", [](const std::string& s) { return utf8::utf8to16(s); }},
      {"iconv", [](const std::string& s) { return toUtf16.convert<std::u16string>(s, s.size()); }},
      {"wstring_convert", [](const std::string& s) { return wide.from_bytes(s); }},
  };
  const std::vector<Library<std::u16string, std::string>> encoders = {
      {"ours", [](const std::u16string& s) { return platform::toUtf8(s); }},
      {"utfcpp", [](const std::u16string& s) { return utf8::utf16to8(s); }},
      {"iconv",
       [](const std::u16string& s) { return toUtf8.convert<std::string>(s, 3 * s.size()); }},
      {"wstring_convert", [](const std::u16string& s) { return wide.to_bytes(s); }},
  };
  for (const bool mixed : {false, true}) {
    const std::string kind = mixed ? "_mixed" : "_ascii";
    addWorkload("utf8_to_utf16" + kind, mixed, decoders, asUtf8);
    addWorkload("utf16_to_utf8" + kind, mixed, encoders, asUtf16);
    // The floor: a copy of the source, which the checks leave out.
    for (const std::size_t size : {std::size_t{1} << 10, std::size_t{1} << 20}) {
      side_by_side::addRow("utf8_to_utf16" + kind, "floor", std::to_string(size),
                           [mixed, size](benchmark::State& state) {
                             const std::string source = sourceText(mixed, size);
                             for (auto _ : state) {
                               std::string copy = source;
                               benchmark::DoNotOptimize(copy.data());
                               benchmark::ClobberMemory();
                             }
                             side_by_side::setBytesProcessed(state, size);
                           });
      side_by_side::addRow("utf16_to_utf8" + kind, "floor", std::to_string(size),
                           [mixed, size](benchmark::State& state) {
                             const std::u16string source = asUtf16(sourceText(mixed, size));
                             for (auto _ : state) {
                               std::u16string copy = source;
                               benchmark::DoNotOptimize(copy.data());
                               benchmark::ClobberMemory();
                             }
                             side_by_side::setBytesProcessed(state, size);
                           });
    }
  }
  return true;
}();

}  // namespace
