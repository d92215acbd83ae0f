// Huge and hostile inputs through the policy and redirection paths: a 100 MB
// web-gateway configuration (whole, and cut off before its last bracket),
// 1,000,000 levels of nesting, strings of 10 MB, 100,000 whitelist entries.
// Nothing may crash, every document the host receives must be whole, and the
// memory a call adds must stay a small multiple of its input: a policy check
// validates without building a tree, so it adds one UTF-8 copy of the text
// and the validator's one bit per open container, never a tree.
//
// Each case runs in a child process of its own, so that its peak memory
// (getrusage's ru_maxrss of the child) is its own. The test prints each
// case's time and the memory it adds for the README's table. The memory
// bounds are checked only without sanitizers, whose shadow memory and
// quarantine of freed blocks would swamp the figures. Under AddressSanitizer
// the cases run and their checks hold too, except the two 100 MB
// configurations (seven seconds each there; the 10 MB configuration takes
// the same path) and the tree of a million levels, which is there only for
// comparison and which the JSON tests read under the sanitizer already.
//
// Linux only: it measures resident memory through /proc and fork().
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/simulator.h"
#include "platform/json/json_parser.h"
#include "tskelvar/tskelvar.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

namespace {

using Core::String;

constexpr std::size_t kMiB = std::size_t{1024} * 1024;
constexpr std::size_t kHundredMB = 100'000'000;
constexpr std::size_t kTenMB = 10'000'000;
constexpr std::size_t kMillion = 1'000'000;
constexpr std::size_t kWhitelistEntries = 100'000;

// ---- Measuring a child ------------------------------------------------------

// The resident memory of this process now, in bytes.
std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// What a case reports from its child: the time of the call, the resident
// memory when the call began, and what went wrong ("" when nothing).
struct ChildReport {
  double seconds = 0;
  std::size_t residentAtStart = 0;
  char failure[512] = {};
};

// Brackets the call a case measures, after its input is built.
class Probe {
 public:
  void start() {
    residentAtStart_ = residentBytes();
    start_ = std::chrono::steady_clock::now();
  }
  void stop() {
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  double seconds() const { return seconds_; }
  std::size_t residentAtStart() const { return residentAtStart_; }

 private:
  std::chrono::steady_clock::time_point start_;
  double seconds_ = 0;
  std::size_t residentAtStart_ = 0;
};

struct Figures {
  std::string failure;  // "" when the case held
  double seconds = 0;
  std::size_t added = 0;  // peak resident memory above that at the call's start
};

// Runs `body` in a child process; it answers "" or what went wrong.
Figures inChild(const std::function<std::string(Probe&)>& body) {
  int channel[2];
  if (pipe(channel) != 0) return {"pipe failed"};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return {"fork failed"};
  if (child == 0) {
    close(channel[0]);
    Probe probe;
    const std::string failure = body(probe);
    ChildReport report;
    report.seconds = probe.seconds();
    report.residentAtStart = probe.residentAtStart();
    std::snprintf(report.failure, sizeof report.failure, "%s", failure.c_str());
    const bool written = write(channel[1], &report, sizeof report) == sizeof report;
    std::_Exit(written ? 0 : 1);
  }
  close(channel[1]);
  ChildReport report;
  const bool received = read(channel[0], &report, sizeof report) == sizeof report;
  close(channel[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {"the child ended without a report (status " + std::to_string(status) + ")"};
  }
  const std::size_t peak = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
  return {report.failure, report.seconds,
          peak > report.residentAtStart ? peak - report.residentAtStart : 0};
}

// ---- Inputs -------------------------------------------------------------------

// `text` widened to a core string, allocated once at its final size.
String wide(const std::string& text) {
  std::u16string wide;
  wide.reserve(text.size());
  for (const char byte : text) wide.push_back(static_cast<unsigned char>(byte));
  return String(std::move(wide));
}

// A web-gateway configuration of `size` bytes or a little more: an array of
// rule objects nested four deep, with escapes, numbers and literals.
std::u16string configuration(std::size_t size, bool whole) {
  const std::u16string rule =
      u"{ \"action\": \"block\", \"weight\": 12.5e+1, \"log\": null, \"on\": true, "
      u"\"note\": \"caf\\u00e9 \\\"ads\\\"\\t\", \"domains\": [\"ads.example.com\", "
      u"\"cdn.example.net\"], \"schedule\": { \"days\": [1, 2, 3] } }";
  std::u16string text;
  text.reserve(size + rule.size() + 2);
  text += u'[';
  while (text.size() < size) {
    if (text.size() > 1) text += u',';
    text += rule;
  }
  if (whole) text += u']';
  return text;
}

std::u16string nesting(std::size_t levels) {
  std::u16string text(2 * levels, u']');
  std::fill_n(text.begin(), levels, u'[');
  return text;
}

// A JSON string of `size` letters.
std::u16string quoted(std::size_t size) {
  std::u16string text(size + 2, u'x');
  text.front() = text.back() = u'"';
  return text;
}

// ---- The plug-in in the child -------------------------------------------------

// What the host received, checked inside its functions: documents of many
// megabytes are read in place, never copied.
struct Host {
  int reports = 0;
  int redirections = 0;
  std::string failure;
  std::function<std::string(const char*)> checkReport;
  std::function<std::string(const char*)> checkRedirection;
  int redirectionAnswer = 42;

  static void TSKELVAR_CALL protectionStateChanged(void* context, const char* json) {
    auto& host = *static_cast<Host*>(context);
    ++host.reports;
    host.note(json, host.checkReport);
  }
  static int TSKELVAR_CALL changeDnsRedirection(void* context, const char* json) {
    auto& host = *static_cast<Host*>(context);
    ++host.redirections;
    host.note(json, host.checkRedirection);
    return host.redirectionAnswer;
  }

 private:
  void note(const char* json, const std::function<std::string(const char*)>& check) {
    // Whole and well formed: the validator reads it without building a tree.
    if (!platform::JsonParser::ValidateJson(json, 20)) failure += "a document that is not JSON; ";
    if (check) failure += check(json);
  }
};

// One cycle with `host`, the event, and the end of the cycle.
std::string withPlugin(Host& host, Probe& probe,
                       const std::function<void(Core::ITesselAPICallback&)>& event) {
  Core::Simulator::reset();
  if (VornInit("bin", nullptr, "work", "1.0", "device", &host, &Host::changeDnsRedirection,
               &Host::protectionStateChanged, nullptr, nullptr) != VornSuccess) {
    return "VornInit failed";
  }
  const auto callback = Core::Simulator::heldCallback();
  probe.start();
  event(*callback);
  probe.stop();
  VornUninit();
  return host.failure;
}

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// The report's web-gateway section, as the policy leaves it.
std::function<std::string(const char*)> expectSwg(const char* section) {
  return [section](const char* json) {
    return contains(json, section) ? std::string() : std::string("a report without ") + section;
  };
}

constexpr const char* kEnabled =
    "\"swg\": { \"enabled\": true, \"respectMarlTnd\": false, \"disableOnTSVpn\": false, "
    "\"swgOrgConfig\": true, \"swgCommonConfig\": true, \"swgDeviceConfig\": true }";
constexpr const char* kRejected =
    "\"swg\": { \"enabled\": false, \"respectMarlTnd\": false, \"disableOnTSVpn\": false, "
    "\"swgOrgConfig\": true, \"swgCommonConfig\": true, \"swgDeviceConfig\": true }";

// A policy whose organisation configuration is `orgConfig`, the other two
// small and valid, reported with `section`.
std::string policyCase(Probe& probe, const std::u16string& orgConfig, const char* section) {
  auto policy = std::make_shared<Core::SyncResponseData>();
  policy->SwgOrgConfig = String(orgConfig);
  policy->SwgCommonConfig = String(u"{}");
  policy->SwgDeviceConfig = String(u"[1]");
  Host host;
  host.checkReport = expectSwg(section);
  std::string failure = withPlugin(host, probe, [&](auto& core) { core.ApplyPolicy(policy); });
  if (host.reports != 1) failure += "reports: " + std::to_string(host.reports);
  return failure;
}

// ---- The cases --------------------------------------------------------------------

struct Case {
  const char* name;
  // Whether the case runs under sanitizers too (see the file's header).
  bool sanitized;
  // Peak memory the call may add, as a multiple of its input's size in
  // bytes, plus 16 MiB; 0 checks nothing (the figure is for the table).
  double addedPerInputByte;
  std::size_t inputBytes;
  std::function<std::string(Probe&)> body;
};

std::string hundredMegabytePolicy(Probe& probe, bool whole) {
  return policyCase(probe, configuration(kHundredMB, whole), whole ? kEnabled : kRejected);
}

// The 10 MB display name, with a character of two UTF-8 bytes, arrives whole.
std::string tenMegabyteDisplayName(Probe& probe) {
  auto policy = std::make_shared<Core::SyncResponseData>();
  policy->DisplayName = String(std::u16string(kTenMB, u'\u00e9'));
  Host host;
  host.checkReport = [](const char* json) -> std::string {
    const char* name = std::strstr(json, "\"client_display_name\": \"");
    if (name == nullptr) return "no display name";
    name += std::strlen("\"client_display_name\": \"");
    for (std::size_t i = 0; i < kTenMB; ++i) {
      if (name[2 * i] != '\xC3' || name[2 * i + 1] != '\xA9') return "a display name cut short";
    }
    return name[2 * kTenMB] == '"' ? "" : "a display name too long";
  };
  std::string failure = withPlugin(host, probe, [&](auto& core) { core.ApplyPolicy(policy); });
  if (host.reports != 1) failure += "reports: " + std::to_string(host.reports);
  return failure;
}

// 100,000 whitelist entries and process ids, and a few resolvers.
std::string hundredThousandEntries(Probe& probe) {
  std::vector<String> whitelist;
  std::vector<std::uint32_t> pids;
  whitelist.reserve(kWhitelistEntries);
  pids.reserve(kWhitelistEntries);
  for (std::size_t i = 0; i < kWhitelistEntries; ++i) {
    whitelist.push_back(wide("host-" + std::to_string(i) + ".example.com"));
    pids.push_back(static_cast<std::uint32_t>(i + 1));
  }
  const std::vector<String> resolvers = {String(u"10.0.0.53"), String(u"10.0.1.53")};
  Host host;
  host.checkRedirection = [](const char* json) -> std::string {
    const std::string_view text(json);
    std::size_t entries = 0;
    for (auto at = text.find(".example.com\""); at != std::string_view::npos;
         at = text.find(".example.com\"", at + 1)) {
      ++entries;
    }
    const bool lastPid = text.ends_with(", 100000 ] }");
    return entries == kWhitelistEntries && lastPid ? "" : "entries lost";
  };
  std::int32_t result = 0;
  std::string failure = withPlugin(host, probe, [&](auto& core) {
    result = core.ChangeDnsRedirection(2, true, whitelist, pids, resolvers);
  });
  if (host.redirections != 1 || result != 42) failure += "the host's answer was lost";
  return failure;
}

// One whitelist entry of 10 MB that is mostly characters to escape.
std::string tenMegabyteEntry(Probe& probe) {
  std::u16string entry;
  entry.reserve(kTenMB);
  while (entry.size() < kTenMB) entry += u"a\"b\\c\nd\x01";
  const std::size_t escapedSize = entry.size() * 2;  // a\"b\\c\nd\u0001
  Host host;
  host.checkRedirection = [escapedSize](const char* json) -> std::string {
    return std::strlen(json) > escapedSize ? "" : "an entry cut short";
  };
  std::string failure = withPlugin(host, probe, [&](auto& core) {
    core.ChangeDnsRedirection(23, true, {String(std::move(entry))}, {}, {});
  });
  if (host.redirections != 1) failure += "no redirection request";
  return failure;
}

// The validator alone, with no limit: one bit per open container.
std::string validateUnlimited(Probe& probe) {
  std::string text(2 * kMillion, ']');
  std::fill_n(text.begin(), kMillion, '[');
  probe.start();
  const bool accepted =
      platform::JsonParser::ValidateJson(text.c_str(), std::numeric_limits<std::uint32_t>::max());
  probe.stop();
  return accepted ? "" : "rejected";
}

// The tree for comparison: one array per level, built and released.
std::string parseUnlimited(Probe& probe) {
  std::string text(2 * kMillion, ']');
  std::fill_n(text.begin(), kMillion, '[');
  probe.start();
  const bool accepted = platform::JsonParser::ParseJson(
                            text.c_str(), std::numeric_limits<std::uint32_t>::max()) != nullptr;
  probe.stop();
  return accepted ? "" : "rejected";
}

const Case kCases[] = {
    // One UTF-8 copy of the text, and nothing per value.
    {"policy: 100 MB configuration", false, 1.2, kHundredMB,
     [](Probe& p) { return hundredMegabytePolicy(p, true); }},
    {"policy: 100 MB configuration without its last bracket", false, 1.2, kHundredMB,
     [](Probe& p) { return hundredMegabytePolicy(p, false); }},
    {"policy: 1,000,000 levels of nesting", true, 1.2, 2 * kMillion,
     [](Probe& p) { return policyCase(p, nesting(kMillion), kRejected); }},
    {"policy: a configuration that is one 10 MB string", true, 1.2, kTenMB,
     [](Probe& p) { return policyCase(p, quoted(kTenMB), kEnabled); }},
    // The name is copied into the cache, the report's tree and its text.
    {"policy: 10 MB display name", true, 8, 2 * kTenMB, tenMegabyteDisplayName},
    {"redirection: 100,000 whitelist entries", true, 8, kWhitelistEntries * 24,
     hundredThousandEntries},
    {"redirection: one 10 MB entry to escape", true, 8, 2 * kTenMB, tenMegabyteEntry},
    {"ValidateJson: 1,000,000 levels, no limit", true, 0.1, 2 * kMillion, validateUnlimited},
    {"ParseJson: 1,000,000 levels, no limit", false, 0, 2 * kMillion, parseUnlimited},
};

TEST(HugeInputTest, NothingCrashesAndMemoryStaysBounded) {
  for (const auto& c : kCases) {
    if (kSanitized && !c.sanitized) continue;
    SCOPED_TRACE(c.name);
    const Figures figures = inChild(c.body);
    EXPECT_EQ(figures.failure, "");
    std::printf("| %s | %.1f ms | %.1f MiB |\n", c.name, figures.seconds * 1000,
                static_cast<double>(figures.added) / kMiB);
    if (!kSanitized && c.addedPerInputByte > 0) {
      const auto bound =
          static_cast<std::size_t>(c.addedPerInputByte * static_cast<double>(c.inputBytes)) +
          16 * kMiB;
      EXPECT_LE(figures.added, bound) << "added " << figures.added << " bytes";
    }
  }
}

}  // namespace
