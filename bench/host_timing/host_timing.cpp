// What a host gets: the plug-in loaded by path, as a host loads it (dlopen,
// LoadLibrary; on Windows tskelvar.dll with tskelvarcore.dll beside it), and
// timed on the two paths a host's process pays for:
// - the event path: a core event (DnsProtectionStateChanged, raised through
//   the simulated core's driver) becomes a protection report that reaches a
//   host function, which reads the text;
// - the policy check: ApplyPolicy with three web-gateway configurations of
//   1 KB and of 100 KB, each converted to UTF-8 and validated as JSON, and
//   the report that follows.
//
// Plain C++ with no benchmark library, so that the same source builds for
// 64- and 32-bit Windows and natively; scripts/bench.sh runs every build on
// the same inputs (bench/configuration_text.h) and puts the figures side by
// side. Each figure is the median over the repetitions of the wall-clock time
// per call (what the host's thread waits), each repetition a fixed number of
// calls lasting about 20 ms.
//
// usage: host_timing [--repetitions N (21)] [--out FILE] [--context KEY=VALUE,...]
// prints a table; --out also writes the figures as JSON, with the context
// pairs (the processor, say) in its "context".
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/configuration_text.h"
#include "bench/reading_host.h"
#include "core/simulator.h"
#include "tools/host/plugin_api.h"
#include "tskelvar/tskelvar.h"

namespace {

#if defined(_WIN64)
constexpr const char* kPlatform = "win64";
#elif defined(_WIN32)
constexpr const char* kPlatform = "win32";
#elif defined(__linux__)
constexpr const char* kPlatform = "linux";
#else
constexpr const char* kPlatform = "native";
#endif

#if defined(__clang__) || !defined(__GNUC__)
constexpr const char* kCompiler = __VERSION__;
#else
constexpr const char* kCompiler = "GCC " __VERSION__;
#endif

// One figure: the median, fastest and slowest time per call, in ns.
struct Figure {
  std::string name;
  std::size_t inputBytes = 0;  // what one call reads, 0 for an event
  std::uint64_t calls = 0;     // per repetition
  double median = 0;
  double fastest = 0;
  double slowest = 0;
};

template <class Body>
double secondsFor(Body& body, std::uint64_t calls) {
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < calls; ++i) body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `body` over `repetitions` repetitions of equal length.
template <class Body>
Figure measure(std::string name, std::size_t inputBytes, int repetitions, Body body) {
  constexpr double kRepetitionSeconds = 0.02;
  std::uint64_t calls = 1;
  double seconds = secondsFor(body, calls);  // also warms the caches
  while (seconds < kRepetitionSeconds / 4) {
    calls *= 2;
    seconds = secondsFor(body, calls);
  }
  calls = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(static_cast<double>(calls) * kRepetitionSeconds / seconds));
  std::vector<double> perCall;
  for (int i = 0; i < repetitions; ++i)
    perCall.push_back(secondsFor(body, calls) * 1e9 / static_cast<double>(calls));
  std::sort(perCall.begin(), perCall.end());
  const std::size_t middle = perCall.size() / 2;
  const double median =
      perCall.size() % 2 != 0 ? perCall[middle] : (perCall[middle - 1] + perCall[middle]) / 2;
  return {std::move(name), inputBytes, calls, median, perCall.front(), perCall.back()};
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + '"';
}

std::string timeText(double ns) {
  char text[32];
  // Thresholds below the round numbers: 999.7 ns is 1 us, not 1e+03 ns.
  if (ns >= 999.5e3) {
    std::snprintf(text, sizeof text, "%.3g ms", ns / 1e6);
  } else if (ns >= 999.5) {
    std::snprintf(text, sizeof text, "%.3g us", ns / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.3g ns", ns);
  }
  return text;
}

// The context pairs "KEY=VALUE,..." as JSON members, each with a leading ",".
std::string contextMembers(const std::string& pairs) {
  std::string out;
  std::size_t at = 0;
  while (at < pairs.size()) {
    const std::size_t end = std::min(pairs.find(',', at), pairs.size());
    const std::string pair = pairs.substr(at, end - at);
    const std::size_t equals = pair.find('=');
    if (equals != std::string::npos)
      out += ", " + jsonString(pair.substr(0, equals)) + ": " + jsonString(pair.substr(equals + 1));
    at = end + 1;
  }
  return out;
}

// The time now in UTC, as "2026-12-25T16:44:21Z".
std::string nowText() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

bool writeJson(const std::string& path, const std::string& context, int repetitions,
               const std::vector<Figure>& figures) {
  std::ofstream out(path, std::ios::binary);
  out << "{\n  \"context\": {\"program\": \"host_timing\", \"platform\": \"" << kPlatform
      << "\", \"date\": \"" << nowText() << "\", \"compiler\": " << jsonString(kCompiler)
      << ", \"build_type\": \"" << TSKELVAR_BUILD_TYPE << "\", \"repetitions\": " << repetitions
      << contextMembers(context) << "},\n  \"results\": [";
  const char* separator = "\n";
  for (const Figure& f : figures) {
    out << separator << "    {\"name\": " << jsonString(f.name)
        << ", \"input_bytes\": " << f.inputBytes << ", \"calls\": " << f.calls
        << ", \"median_ns\": " << f.median << ", \"fastest_ns\": " << f.fastest
        << ", \"slowest_ns\": " << f.slowest << "}";
    separator = ",\n";
  }
  out << "\n  ]\n}\n";
  return static_cast<bool>(out.flush());
}

int fail(const std::string& why) {
  std::fprintf(stderr, "host_timing: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 21;
  std::string out;
  std::string context;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 < argc && option == "--repetitions") {
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else if (i + 1 < argc && option == "--out") {
      out = argv[++i];
    } else if (i + 1 < argc && option == "--context") {
      context = argv[++i];
    } else {
      return fail("usage: host_timing [--repetitions N] [--out FILE] [--context KEY=VALUE,...]");
    }
  }

  std::string error;
  const auto plugin = host::Plugin::load(host::defaultPluginPath(), error);
  if (!plugin) return fail(error);
  const host::PluginExports& vorn = plugin->exports();

  ReadingHost host;
  Core::Simulator::reset();
  if (vorn.VornInit("bin", nullptr, "work", "1.0", "device", &host, nullptr, &readReport, nullptr,
                    nullptr) != VornSuccess) {
    return fail("VornInit fails");
  }
  std::vector<Figure> figures;
  {
    const auto core = Core::Simulator::heldCallback();
    if (!core) return fail("the core holds no callback object after VornInit");

    std::int32_t state = 0;
    figures.push_back(measure("event", 0, repetitions, [&] {
      core->DnsProtectionStateChanged(2, Core::TesselDnsProtectionState{state});
      state = (state + 1) & 15;
    }));
    if (host.bytesRead == 0) return fail("no report reached the host");

    for (const std::size_t size : {std::size_t{1} << 10, std::size_t{100} << 10}) {
      const std::string text = ConfigurationText(size).text();
      const auto policy = policyOfThree(text);
      host.keepNext = true;
      core->ApplyPolicy(policy);
      if (!enablesTheWebGateway(host.kept))
        return fail("the configurations do not pass the policy check");
      figures.push_back(measure("policy/" + std::to_string(size), 3 * text.size(), repetitions,
                                [&] { core->ApplyPolicy(policy); }));
    }
  }
  vorn.VornUninit();

  std::printf("host_timing %s, %s, %s build: median of %d repetitions, time per call\n", kPlatform,
              kCompiler, TSKELVAR_BUILD_TYPE, repetitions);
  for (const Figure& f : figures) {
    std::printf("  %-14s %10s  (fastest %s, slowest %s", f.name.c_str(), timeText(f.median).c_str(),
                timeText(f.fastest).c_str(), timeText(f.slowest).c_str());
    if (f.inputBytes != 0)
      std::printf(", %.0f MB/s", static_cast<double>(f.inputBytes) * 1e3 / f.median);
    std::printf(")\n");
  }
  if (!out.empty() && !writeJson(out, context, repetitions, figures))
    return fail("cannot write " + out);
  return 0;
}
