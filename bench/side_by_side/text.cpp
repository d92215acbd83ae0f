// The text conversions side by side with utfcpp, glibc's iconv and the
// standard library's std::wstring_convert: UTF-8 to UTF-16 and back, on ASCII
// and on mixed 1- to 4-byte text, 1 KB and 1 MB, each whole string into a new
// string. Every peer's result is checked against ours before it is timed, so
// that no row does different work; the texts are well-formed, since the peers
// treat malformed input each in its own way. The floor is a copy of the source
// into a new string of its own type: an allocation and one pass over the bytes.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <utf8cpp/utf8.h>

#include <bit>
#include <codecvt>
#include <cstddef>
#include <cstdint>
#include <locale>
#include <string>
#include <utility>

#include "platform/text/conversions.h"

namespace {

// Whole words of several scripts, picked by a fixed pseudo-random sequence
// until the text reaches its size: by bytes about 35% ASCII (letters,
// digits, spaces), 20% two-byte, 30% three-byte and 15% four-byte sequences.
std::string mixedText(std::size_t size) {
  static const char* const kWords[] = {
      "host",
      "policy 42",
      "gateway",
      "Gr\xC3\xBC\xC3\x9F"
      "e",
      "caf\xC3\xA9",
      "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
      "\xE4\xBD\xA0\xE5\xA5\xBD",
      "\xE4\xB8\x96\xE7\x95\x8C",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
      "\xE2\x82\xAC"
      "100",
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

enum class Peer { ours, utfcpp, iconv, wstringConvert, copy };

const char* nameOf(Peer peer) {
  switch (peer) {
    case Peer::ours:
      return "tskelvar";
    case Peer::utfcpp:
      return "utfcpp";
    case Peer::iconv:
      return "iconv";
    case Peer::wstringConvert:
      return "wstring_convert";
    case Peer::copy:
      return "copy (floor)";
  }
  return "";
}

// Times `convert` on `source` after checking that it gives `expected`; the
// throughput counts the UTF-8 side's bytes in both directions.
template <class Source, class Result, class Convert>
void timeConversion(benchmark::State& state, const Source& source, const Result& expected,
                    std::size_t utf8Bytes, Convert convert) {
  if (convert(source) != expected) {
    state.SkipWithError("the result differs from ours");
    return;
  }
  for (auto _ : state) {
    Result result = convert(source);
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(utf8Bytes));
}

void utf8ToUtf16(benchmark::State& state, Peer peer, bool mixed, std::size_t size) {
  const std::string source = sourceText(mixed, size);
  const std::u16string expected = platform::fromUtf8(source);
  switch (peer) {
    case Peer::ours:
      return timeConversion(state, source, expected, size,
                            [](const std::string& s) { return platform::fromUtf8(s); });
    case Peer::utfcpp:
      return timeConversion(state, source, expected, size,
                            [](const std::string& s) { return utf8::utf8to16(s); });
    case Peer::iconv: {
      Iconv cd(kUtf16, "UTF-8");
      return timeConversion(state, source, expected, size, [&cd](const std::string& s) {
        return cd.convert<std::u16string>(s, s.size());
      });
    }
    case Peer::wstringConvert: {
      WideConvert convert;
      return timeConversion(state, source, expected, size,
                            [&convert](const std::string& s) { return convert.from_bytes(s); });
    }
    case Peer::copy:
      return timeConversion(state, source, source, size, [](const std::string& s) { return s; });
  }
}

void utf16ToUtf8(benchmark::State& state, Peer peer, bool mixed, std::size_t size) {
  const std::string expected = sourceText(mixed, size);
  const std::u16string source = platform::fromUtf8(expected);
  switch (peer) {
    case Peer::ours:
      return timeConversion(state, source, expected, size,
                            [](const std::u16string& s) { return platform::toUtf8(s); });
    case Peer::utfcpp:
      return timeConversion(state, source, expected, size,
                            [](const std::u16string& s) { return utf8::utf16to8(s); });
    case Peer::iconv: {
      Iconv cd("UTF-8", kUtf16);
      return timeConversion(state, source, expected, size, [&cd](const std::u16string& s) {
        return cd.convert<std::string>(s, 3 * s.size());
      });
    }
    case Peer::wstringConvert: {
      WideConvert convert;
      return timeConversion(state, source, expected, size,
                            [&convert](const std::u16string& s) { return convert.to_bytes(s); });
    }
    case Peer::copy:
      return timeConversion(state, source, source, size, [](const std::u16string& s) { return s; });
  }
}

// Rows named text/DIRECTION/TEXT/SIZE/PEER, every peer of a workload together.
[[maybe_unused]] const bool kRegistered = [] {
  const std::pair<const char*, void (*)(benchmark::State&, Peer, bool, std::size_t)> directions[] =
      {{"utf8_to_utf16", utf8ToUtf16}, {"utf16_to_utf8", utf16ToUtf8}};
  const std::pair<const char*, std::size_t> sizes[] = {{"1KB", 1 << 10}, {"1MB", 1 << 20}};
  for (const auto& [direction, run] : directions) {
    for (const bool mixed : {false, true}) {
      for (const auto& [sizeName, size] : sizes) {
        for (const Peer peer :
             {Peer::ours, Peer::utfcpp, Peer::iconv, Peer::wstringConvert, Peer::copy}) {
          const std::string name = std::string("text/") + direction +
                                   (mixed ? "/mixed/" : "/ascii/") + sizeName + "/" + nameOf(peer);
          benchmark::RegisterBenchmark(
              name.c_str(), [run = run, peer, mixed, size = size](benchmark::State& state) {
                run(state, peer, mixed, size);
              });
        }
      }
    }
  }
  return true;
}();

}  // namespace
