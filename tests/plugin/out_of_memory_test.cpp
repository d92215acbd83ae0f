// Memory exhaustion at every allocation point of every export and every
// callback operation. Each case makes a representative call with its 1st,
// 2nd, 3rd ... allocation failing, until the call completes without reaching
// the failing one, both with memory coming back after that one failure and
// with memory staying exhausted. After each call:
// - the result is the normal one or the out-of-memory answer (4, 1, or the
//   event dropped);
// - every text the host received is the whole normal document, never a part;
// - the cache holds what was stored before the failure;
// - no lock is left held: events from another thread get through (a hang
//   aborts the run);
// - the final call, undisturbed, gives the normal result and document, so the
//   plug-in works normally after every failure.
// Every case runs at each size of a table: the short inputs, and inputs whose
// texts are longer than 1 KB and than 64 KB (the writer's buffer, a JSON text
// stream's first room, the arena's largest block), with lists long enough
// that their child lists outgrow what the arena carves out; the web-gateway
// configurations are nested as deep as the plug-in admits. Leaks, and bytes
// written outside a heap buffer, show under the asan preset; a write past a
// buffer on the stack may not (a caught std::bad_alloc unpoisons the stack
// of the frames it passes), but what it overwrites then shows. Each sweep prints and records the
// number of allocation points it reached and fails if it reached none.
//
// ELF builds only: a Windows DLL that links the C++ runtime statically does
// not allocate through the operator new that the test executable replaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/simulator.h"
#include "support/allocation_sweep.h"
#include "support/host_functions.h"
#include "support/swg_config_event.h"
#include "tskelvar/tskelvar.h"

namespace {

namespace fa = failing_allocator;
using Core::String;
using fa::reportPoints;
using ErcError = Core::TesselAPI::ErcError;

// One size of the inputs: how long each long text is at least, in bytes of
// UTF-8 (0 keeps the short texts), and how many entries each list has. The
// long lists go with the shorter long texts, which keeps the sweep quick.
struct Size {
  const char* name;
  std::size_t text;
  std::size_t entries;
};

void PrintTo(const Size& size, std::ostream* out) { *out << size.name; }

const Size kSizes[] = {
    {"Short", 0, 2},
    {"Over1KB", 1100, 40},
    {"Over64KB", 66000, 2},
};

// A text in the forms the checks need: UTF-16 as the core holds it, UTF-8,
// and UTF-8 as a document writes it inside a JSON string.
struct Text {
  String core;
  std::string utf8;
  std::string json;
};

// `base` (ASCII), made at least `length` bytes long in UTF-8 when `length` is
// not 0 by a run of characters of every UTF-8 length that need no escape, then
// `end`.
Text text(const std::string& base, std::size_t length, const std::string& end = "") {
  static const std::u16string piece = u" \u00E9\u20AC\U0001F600 long";
  static const std::string pieceUtf8 =
      reinterpret_cast<const char*>(u8" \u00E9\u20AC\U0001F600 long");
  std::u16string wide(base.begin(), base.end());
  Text t{{}, base, {}};
  while (t.utf8.size() < length) {
    wide += piece;
    t.utf8 += pieceUtf8;
  }
  wide.append(end.begin(), end.end());
  t.core = String(wide);
  t.utf8 += end;
  for (const char c : t.utf8) {
    if (c == '"' || c == '\\') t.json += '\\';
    t.json += c;
  }
  return t;
}

// A web-gateway configuration: `base` for the short inputs; else arrays in an
// object, as deep as the plug-in's check admits, around a long string and a
// number for each list entry.
Text configuration(const std::string& base, const Size& size) {
  if (size.text == 0) return text(base, 0);
  constexpr std::size_t kArrays = 19;  // and the object: 20 levels
  std::string end = "\"";
  for (std::size_t i = 0; i < size.entries; ++i) end += ", " + std::to_string(i);
  return text("{\"c\": " + std::string(kArrays, '[') + "\"", size.text,
              end + std::string(kArrays, ']') + "}");
}

// A list of texts as the core hands it over, and as a document writes it
// under its key.
struct List {
  std::vector<String> core;
  std::string json;
};

// `count` entries `prefix` i `suffix`; the first one made `length` long.
List list(const char* key, const std::string& prefix, const std::string& suffix, std::size_t count,
          std::size_t length) {
  List made{{}, std::string("\"") + key + "\": ["};
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = prefix;
    name.append(std::to_string(i)).append(suffix);
    const Text entry = text(name, i == 0 ? length : 0);
    made.core.push_back(entry.core);
    made.json += (i == 0 ? " \"" : ", \"") + entry.json + "\"";
  }
  made.json += " ]";
  return made;
}

// Process ids 0, first, first + 1, ...: `count` of them; and the "ignore_pids"
// list they give, which leaves out the 0.
struct Pids {
  std::vector<std::uint32_t> ids;
  std::string json;
};

Pids pids(std::uint32_t first, std::size_t count) {
  Pids made{{0}, "\"ignore_pids\": ["};
  for (std::uint32_t id = first; made.ids.size() < count; ++id) {
    made.json += (id == first ? " " : ", ") + std::to_string(id);
    made.ids.push_back(id);
  }
  made.json += " ]";
  return made;
}

// The web-gateway exchange of the sweep with these texts.
testing_host::SwgConfigEvent swgEvent(const String& org, const String& device, const String& user,
                                      const String& config) {
  return {.orgId = org,
          .deviceId = device,
          .adUserId = user,
          .swgCommonConfig = config,
          .swgOrgConfig = config,
          .swgConfig = config,
          .tesselTnd = true,
          .dns4BackoffReason = Core::DnsBackoffReason::NoNetwork};
}

// Every case's inputs at one size, built before the sweep so that only the
// plug-in's own allocations fail.
struct Inputs {
  explicit Inputs(const Size& size)
      : user(text("DOMAIN\\a user name longer than inline", size.text)),
        displayName(text("Office", size.text)),
        probeName(text("probe.example", size.text)),
        whitelist(list("whitelist", "corp.example.new-entry-", "-longer-than-the-old-one",
                       size.entries, size.text)),
        earlierWhitelist(list("whitelist", "corp.example.old-entry-", "", size.entries, 0)),
        resolvers(list("resolvers", "resolver.example.new-", "-longer-than-the-old-one",
                       size.entries, size.text)),
        earlierResolvers(list("resolvers", "resolver.example.old-", "", size.entries, 0)),
        newPids(pids(1234, size.entries)),
        earlierPids(pids(99, size.entries)),
        manifest(text("https://updates.example/manifest.json", size.text)),
        download(text("https://updates.example/download/package", size.text)),
        swgOrg(text("organisation-0123456789", size.text)),
        swgDevice(text("device-0123456789abcdef", size.text)),
        swgUser(text("user-0123456789abcdef", size.text)),
        swgConfig(configuration("{\"configuration\": [1, 2, 3]}", size)),
        stateDescription(
            text("{\"state\": \"connected\", \"interface\": \"a name longer than inline", size.text,
                 "\"}")),
        workingDirectory(text("/var/lib/tskelvar/a directory longer than inline text", size.text)),
        initTexts{text("/bin", size.text), text("/work", size.text), text("1.0", size.text),
                  text("device-1", size.text)},
        workingDirectoryBuffer(workingDirectory.utf8.size() + 1) {
    auto made = std::make_shared<Core::SyncResponseData>();
    made->DisplayName = displayName.core;
    made->BeaconConfig = std::make_shared<Core::BeaconConfig>(Core::BeaconConfig{true});
    made->SwgOrgConfig = configuration("{\"org\": [1, 2, {\"deep\": [true, null]}]}", size).core;
    made->SwgCommonConfig = configuration("{\"common\": \"\\u00e9\"}", size).core;
    made->SwgDeviceConfig = configuration("[\"device\"]", size).core;
    made->CustomerNetworkProbeName = probeName.core;
    policy = std::move(made);
    swgConfigEvent = swgEvent(swgOrg.core, swgDevice.core, swgUser.core, swgConfig.core);
  }

  Text user;
  Text displayName;
  Text probeName;
  std::shared_ptr<const Core::SyncResponseData> policy;
  List whitelist;
  List earlierWhitelist;
  List resolvers;
  List earlierResolvers;
  Pids newPids;
  Pids earlierPids;
  Text manifest;
  Text download;
  Text swgOrg;
  Text swgDevice;
  Text swgUser;
  Text swgConfig;
  testing_host::SwgConfigEvent swgConfigEvent;  // of the four texts above
  Text stateDescription;
  Text workingDirectory;
  std::array<Text, 4> initTexts;             // binarydir, workingdir, tesselVersion, tesselDeviceId
  std::vector<char> workingDirectoryBuffer;  // the host's, just large enough
};

// A host as a C host is written: it copies what it receives with malloc into
// fixed tables, so that its own bookkeeping takes no part in the sweep.
class SweepHost : public testing_host::HostFunctions {
 public:
  static constexpr int kRedirectionAnswer = 7;
  static constexpr VornError kSwgAnswer = 9;
  static constexpr std::array<std::int32_t, 4> kSwgResults = {2, 3, 4, 5};

  // The texts one host function received, oldest first.
  class Texts {
   public:
    Texts() = default;
    Texts(const Texts&) = delete;
    Texts& operator=(const Texts&) = delete;
    ~Texts() { clear(); }

    void record(const char* text) noexcept {
      if (count_ == items_.size()) {
        overflowed_ = true;
        return;
      }
      items_[count_++] = strdup(text);
    }
    // Copies out the texts and empties the table; call with the allocator disarmed.
    std::vector<std::string> take() {
      EXPECT_FALSE(overflowed_);
      std::vector<std::string> texts;
      for (std::size_t i = 0; i < count_; ++i) {
        texts.emplace_back(items_[i] != nullptr ? items_[i] : "<lost>");
      }
      clear();
      return texts;
    }
    void clear() noexcept {
      for (std::size_t i = 0; i < count_; ++i) std::free(items_[i]);
      count_ = 0;
      overflowed_ = false;
    }

   private:
    std::array<char*, 16> items_{};
    std::size_t count_ = 0;
    bool overflowed_ = false;
  };

  Texts reports;
  Texts redirections;
  Texts upgrades;
  Texts swgProbeDomains;  // customerNetworkProbeDomain of each swgConfigChanged

  // What VornInit hands over: binarydir, workingdir, tesselVersion, tesselDeviceId.
  std::array<std::string, 4> initTexts = {"/bin", "/work", "1.0", "device-1"};

  VornError init() {
    return vornInit({initTexts[0].c_str(), nullptr, initTexts[1].c_str(), initTexts[2].c_str(),
                     initTexts[3].c_str()});
  }

  void clear() noexcept {
    reports.clear();
    redirections.clear();
    upgrades.clear();
    swgProbeDomains.clear();
  }

 private:
  int onRedirection(const char* json) override {
    redirections.record(json);
    return kRedirectionAnswer;
  }
  void onReport(const char* json) override { reports.record(json); }
  void onUpgradeDetails(const char* json) override { upgrades.record(json); }
  VornError onSwgConfig(const testing_host::SwgParameters& call,
                        const testing_host::SwgOutputs& results) override {
    swgProbeDomains.record(call.customerNetworkProbeDomain);
    *results.rs = kSwgResults[0];
    *results.rst = kSwgResults[1];
    *results.rse = kSwgResults[2];
    *results.sendMessageResult = kSwgResults[3];
    return kSwgAnswer;
  }
};

// The web-gateway exchange with its out-parameters: they keep `untouched`
// unless the host was called.
struct SwgExchange {
  static constexpr std::int32_t kUntouched = -7;
  testing_host::SwgConfigResults results{kUntouched};

  std::int32_t run(Core::ITesselAPICallback& callback, const testing_host::SwgConfigEvent& event) {
    return static_cast<std::int32_t>(event.raise(callback, results));
  }
  // With texts too long to be held inline, built on the first call.
  std::int32_t run(Core::ITesselAPICallback& callback) {
    static const testing_host::SwgConfigEvent event =
        swgEvent(String(u"organisation-0123456789"), String(u"device-0123456789abcdef"),
                 String(u"user-0123456789abcdef"), String(u"{\"configuration\": [1, 2, 3]}"));
    return run(callback, event);
  }
};

// What another thread sees after the call: it raises one event of each lock
// and records what the host received. Aborts the run when the events do not
// get through, which means a lock was left held.
struct Probe {
  std::vector<std::string> reports;
  std::vector<std::string> redirections;
  std::vector<std::string> swgProbeDomains;

  static Probe run(SweepHost& host) {
    const auto callback = Core::Simulator::heldCallback();
    if (!callback) {
      ADD_FAILURE() << "the core holds no callback object";
      return {};
    }
    std::packaged_task<void()> events([&] {
      callback->IpProtectionConnectionFailed(23, true);
      callback->ChangeDnsRedirection(23, false, {}, {}, {});
      SwgExchange().run(*callback);
    });
    auto done = events.get_future();
    std::thread thread(std::move(events));
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      std::fputs("a lock was left held: the next event does not get through\n", stderr);
      std::abort();
    }
    thread.join();
    return Probe{host.reports.take(), host.redirections.take(), host.swgProbeDomains.take()};
  }

  // The one protection report the probe caused.
  std::string report() const { return reports.size() == 1 ? reports[0] : "<none>"; }
  std::string redirection() const { return redirections.size() == 1 ? redirections[0] : "<none>"; }
  std::string swgProbeDomain() const {
    return swgProbeDomains.size() == 1 ? swgProbeDomains[0] : "<none>";
  }
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The report with its policy time replaced, so that reports compare exactly.
// A search rather than a regular expression, which is slow on the long reports.
std::string withoutTime(std::string report) {
  static const std::string key = "\"last_policy_sync_time\": ";
  const std::size_t at = report.find(key);
  if (at == std::string::npos) return report;
  const std::size_t digits = at + key.size();
  std::size_t end = digits;
  while (end < report.size() && std::isdigit(static_cast<unsigned char>(report[end])) != 0) ++end;
  return report.replace(digits, end - digits, "T");
}

// What one call left behind, read with the allocator disarmed.
struct Outcome {
  std::int32_t result = 0;
  bool failed = false;  // whether the armed allocation was reached
  std::vector<std::string> reports;
  std::vector<std::string> redirections;
  std::vector<std::string> upgrades;
  std::vector<std::string> swgProbeDomains;
  Probe probe;
};

// Which host function a case reaches. For swgConfigChanged, which receives no
// document, the probe domain it received stands in for one.
enum class Channel { Report, Redirection, Upgrade, Swg };

const std::vector<std::string>& documentsOf(const Outcome& outcome, Channel channel) {
  switch (channel) {
    case Channel::Report:
      return outcome.reports;
    case Channel::Redirection:
      return outcome.redirections;
    case Channel::Upgrade:
      return outcome.upgrades;
    case Channel::Swg:
      break;
  }
  return outcome.swgProbeDomains;
}

// One operation under the sweep. Its arguments are built on the first,
// undisturbed call, so that only the operation's own allocations fail.
struct EventCase {
  const char* name;
  // The representative call, made with the allocator armed; answers its result.
  std::function<std::int32_t()> call;
  std::int32_t normalResult;
  std::int32_t outOfMemoryResult;
  Channel channel;
  // Checks the cache as the probe sees it; `delivered` tells whether the
  // call's own document reached the host.
  std::function<void(const Outcome&, bool delivered)> checkCache;
  // Runs undisturbed before each call, when set.
  std::function<void()> before = nullptr;
};

// Calls an operation that reports running out of memory by throwing, as the
// core sees it; answers 4 then.
template <class Body>
std::int32_t caught(Body&& body) {
  return fa::throwsBadAlloc(body) ? VornOutOfMemory : 0;
}

std::shared_ptr<Core::ITesselAPICallback> callback() { return Core::Simulator::heldCallback(); }

// The exchange of the web-gateway case, read by its check.
SwgExchange swgExchange;

// Either of two values, as one text of the probe's may show.
void expectOneOf(const std::string& text, const std::string& before, const std::string& after) {
  EXPECT_TRUE(contains(text, before) || contains(text, after)) << text;
}

// A case that sends the protection report and after which the probe's report
// holds `part` whatever happened: the cases that change no text start from a
// cache that holds the user's name, which the report carries.
EventCase reportCase(const char* name, std::function<std::int32_t()> call,
                     std::int32_t outOfMemoryResult, const std::string& part, const Inputs& in) {
  return {name,
          std::move(call),
          0,
          outOfMemoryResult,
          Channel::Report,
          [part](const Outcome& o, bool) {
            EXPECT_TRUE(contains(o.probe.report(), part)) << o.probe.report();
          },
          [&in] { callback()->EffectiveUserChanged(in.user.core); }};
}

// Every operation under the sweep, with the inputs of one size.
std::vector<EventCase> eventCases(const Inputs& in) {
  const std::string user = "\"user_name\": \"" + in.user.json + "\"";
  const std::string name = "\"client_display_name\": \"" + in.displayName.json + "\"";
  const std::string swgEnabled = "\"swg\": { \"enabled\": true";
  return {
      reportCase(
          "DnsProtectionStateChanged",
          [] {
            callback()->DnsProtectionStateChanged(2, Core::TesselDnsProtectionState::Open);
            return 0;
          },
          0, "\"dns4\": { \"protection_state\": \"open\" }", in),
      reportCase(
          "IpProtectionStateChanged",
          [] {
            callback()->IpProtectionStateChanged(2, Core::TesselIpProtectionState::Partial);
            return 0;
          },
          0, "\"ip4\": { \"protection_state\": \"partial\"", in),
      reportCase(
          "IpProtectionConnectionFailed",
          [] {
            callback()->IpProtectionConnectionFailed(2, true);
            return 0;
          },
          0, "\"connection_error\": true }, \"ip6\"", in),
      {"EffectiveUserChanged",
       [&in] {
         callback()->EffectiveUserChanged(in.user.core);
         return 0;
       },
       0, 0, Channel::Report,
       [user](const Outcome& o, bool delivered) {
         if (delivered) {
           EXPECT_TRUE(contains(o.probe.report(), user)) << o.probe.report();
         } else {
           expectOneOf(o.probe.report(), "\"user_name\": \"\"", user);
         }
       }},
      reportCase(
          "SwgStatsChanged", [] { return caught([] { callback()->SwgStatsChanged(true); }); },
          VornOutOfMemory, swgEnabled, in),
      {"ApplyPolicy",
       [&in] {
         callback()->ApplyPolicy(in.policy);
         return 0;
       },
       0, 0, Channel::Report,
       [&in, name, swgEnabled](const Outcome& o, bool delivered) {
         const std::string& report = o.probe.report();
         const std::string logs = "\"log_upload_enabled\": true";
         const std::string& swg = swgEnabled;
         const std::string& probeName = in.probeName.utf8;
         if (delivered) {
           EXPECT_TRUE(contains(report, name) && contains(report, logs) && contains(report, swg))
               << report;
           EXPECT_EQ(o.probe.swgProbeDomain(), probeName);
         } else {
           expectOneOf(report, "\"client_display_name\": \"\"", name);
           expectOneOf(report, "\"log_upload_enabled\": false", logs);
           expectOneOf(report, "\"swg\": { \"enabled\": false", swg);
           const std::string domain = o.probe.swgProbeDomain();
           EXPECT_TRUE(domain.empty() || domain == probeName) << domain;
           // The policy is stored field by field in its order and ends where it
           // failed: once a field kept its old value, every later one did too.
           const std::array<bool, 4> stored = {contains(report, logs), contains(report, name),
                                               contains(report, swg), domain == probeName};
           EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end(), std::greater<>())) << report;
         }
       }},
      {"ChangeDnsRedirection",
       [&in] {
         return callback()->ChangeDnsRedirection(2, true, in.whitelist.core, in.newPids.ids,
                                                 in.resolvers.core);
       },
       SweepHost::kRedirectionAnswer, 1, Channel::Redirection,
       [&in](const Outcome& o, bool delivered) {
         // The probe's request repeats the IPv4 request as cached: the earlier
         // request or the new one, each list whole, never a mix of the two.
         const std::string& request = o.probe.redirection();
         EXPECT_TRUE(contains(request, "\"dns4\": { \"redirect\": true")) << request;
         const std::string& whitelist = in.whitelist.json;
         const std::string& pids = in.newPids.json;
         const std::string& resolvers = in.resolvers.json;
         if (delivered) {
           EXPECT_TRUE(contains(request, whitelist) && contains(request, pids) &&
                       contains(request, resolvers))
               << request;
           return;
         }
         expectOneOf(request, in.earlierWhitelist.json, whitelist);
         expectOneOf(request, in.earlierPids.json, pids);
         expectOneOf(request, in.earlierResolvers.json, resolvers);
         const std::array<bool, 3> stored = {contains(request, whitelist), contains(request, pids),
                                             contains(request, resolvers)};
         EXPECT_TRUE(stored[0] == stored[1] && stored[1] == stored[2]) << request;
       },
       [&in] {
         // An earlier request with lists of the same lengths and shorter texts,
         // so that copying the new lists over them in place would allocate.
         callback()->ChangeDnsRedirection(2, true, in.earlierWhitelist.core, in.earlierPids.ids,
                                          in.earlierResolvers.core);
       }},
      {"UpgradeDetailsChanged",
       [&in] {
         callback()->UpgradeDetailsChanged(in.manifest.core, in.download.core, true, 4294967295u);
         return 0;
       },
       0, 0, Channel::Upgrade, [](const Outcome&, bool) {}},
      {"SwgConfigChanged",
       [&in] {
         swgExchange = SwgExchange();
         return swgExchange.run(*callback(), in.swgConfigEvent);
       },
       SweepHost::kSwgAnswer, VornOutOfMemory, Channel::Swg,
       [](const Outcome&, bool delivered) {
         // The host's results exactly when the host was asked.
         if (delivered) {
           EXPECT_EQ(swgExchange.results.values(), SweepHost::kSwgResults);
         } else {
           EXPECT_EQ(swgExchange.results.values(), SwgExchange().results.values());
         }
       },
       // The probe domain that the host receives is the policy's.
       [&in] { callback()->ApplyPolicy(in.policy); }},
      reportCase(
          "VornSwgRunStateChanged with run state 1",
          [] { return VornSwgRunStateChanged(1, 2, 0, 0); }, VornOutOfMemory, swgEnabled, in),
  };
}

// Each sweep with memory coming back and staying exhausted, at each size.
class OutOfMemorySweep : public ::testing::TestWithParam<std::tuple<fa::After, Size>> {
 protected:
  void SetUp() override { Core::Simulator::reset(); }
  void TearDown() override {
    VornUninit();
    Core::Simulator::reset();
    host.clear();
  }

  // Runs the sweep of `call` and answers the number of allocation points it
  // reached. `prepare` sets each run up, `check` reads what it left; both run
  // disarmed.
  std::uint64_t sweep(const std::function<void()>& prepare, const std::function<void()>& call,
                      const std::function<void(std::uint64_t n)>& check) {
    prepare();
    return fa::sweep(std::get<0>(GetParam()), call, [&](std::uint64_t n) {
      check(n);
      prepare();
    });
  }

  // A fresh cycle with the host's texts cleared.
  void freshCycle() {
    VornUninit();
    host.clear();
    ASSERT_EQ(host.init(), VornSuccess);
  }

  // Built once for each size: the long texts take a while to make.
  static Inputs& inputsOf(const Size& size) {
    static std::map<std::string, std::unique_ptr<Inputs>> made;
    auto& entry = made[size.name];
    if (!entry) entry = std::make_unique<Inputs>(size);
    return *entry;
  }

  SweepHost host;
  Inputs& inputs = inputsOf(std::get<1>(GetParam()));
};

TEST_P(OutOfMemorySweep, CallbackOperations) {
  for (const auto& c : eventCases(inputs)) {
    SCOPED_TRACE(c.name);
    const auto prepare = [&] {
      freshCycle();
      if (c.before) c.before();
      host.clear();
    };
    // The reference: the same call with nothing failing.
    prepare();
    const std::int32_t referenceResult = c.call();
    ASSERT_EQ(referenceResult, c.normalResult);
    Outcome reference;
    reference.reports = host.reports.take();
    reference.redirections = host.redirections.take();
    reference.upgrades = host.upgrades.take();
    reference.swgProbeDomains = host.swgProbeDomains.take();
    const auto& referenceDocuments = documentsOf(reference, c.channel);
    ASSERT_EQ(referenceDocuments.size(), 1u);
    const std::string document = withoutTime(referenceDocuments[0]);

    Outcome outcome;
    const std::uint64_t points = sweep(
        prepare, [&] { outcome.result = c.call(); },
        [&](std::uint64_t n) {
          SCOPED_TRACE(n);
          outcome.failed = fa::failed();
          outcome.reports = host.reports.take();
          outcome.redirections = host.redirections.take();
          outcome.upgrades = host.upgrades.take();
          outcome.swgProbeDomains = host.swgProbeDomains.take();
          outcome.probe = Probe::run(host);

          const auto& documents = documentsOf(outcome, c.channel);
          const bool delivered = !documents.empty();
          ASSERT_LE(documents.size(), 1u);
          if (delivered) {
            EXPECT_EQ(withoutTime(documents[0]), document);
          }
          // Nothing reaches another host function.
          for (const auto channel :
               {Channel::Report, Channel::Redirection, Channel::Upgrade, Channel::Swg}) {
            if (channel != c.channel) {
              EXPECT_TRUE(documentsOf(outcome, channel).empty());
            }
          }
          if (!outcome.failed) {
            EXPECT_TRUE(delivered);
            EXPECT_EQ(outcome.result, c.normalResult);
          } else if (c.channel == Channel::Redirection || c.channel == Channel::Swg) {
            // The host's answer exactly when the host was asked.
            EXPECT_EQ(outcome.result, delivered ? c.normalResult : c.outOfMemoryResult);
          } else {
            EXPECT_TRUE(outcome.result == c.normalResult || outcome.result == c.outOfMemoryResult)
                << outcome.result;
          }
          c.checkCache(outcome, delivered);
          // The probe's own events went through whole.
          EXPECT_EQ(outcome.probe.reports.size(), 1u);
          EXPECT_EQ(outcome.probe.redirections.size(), 1u);
          EXPECT_EQ(outcome.probe.swgProbeDomains.size(), 1u);
        });
    reportPoints(c.name, points);
  }
}

// Whether the core received `operation` since the last reset, and with which
// text (the first text argument, empty when it has none).
bool coreReceived(Core::Simulator::Operation operation, std::u16string* text = nullptr) {
  for (const auto& call : Core::Simulator::calls()) {
    if (call.operation != operation) continue;
    if (text != nullptr && !call.texts.empty()) *text = call.texts.front().second.value();
    return true;
  }
  return false;
}

// One export that forwards to the facade, made inside a running cycle.
struct ExportCase {
  const char* name;
  std::function<VornError()> call;
  Core::Simulator::Operation operation;
  // Checks what the export left when it answered VornSuccess.
  std::function<void()> checkSuccess;
};

void expectCoreText(Core::Simulator::Operation operation, const std::u16string& text) {
  std::u16string received;
  ASSERT_TRUE(coreReceived(operation, &received));
  EXPECT_EQ(received, text);
}

// Every export that forwards to the facade, with the inputs of one size.
std::vector<ExportCase> exportCases(Inputs& in) {
  const Text& description = in.stateDescription;
  std::vector<char>& buffer = in.workingDirectoryBuffer;
  return {
      {"VornStart", [] { return VornStart(); }, Core::Simulator::Operation::Start, [] {}},
      {"VornStop", [] { return VornStop(); }, Core::Simulator::Operation::Stop, [] {}},
      {"VornHandleRavelDisruption", [] { return VornHandleRavelDisruption(); },
       Core::Simulator::Operation::RedirectionDisrupted, [] {}},
      {"VornVpnStateChanged",
       [&description] { return VornVpnStateChanged(description.utf8.c_str()); },
       Core::Simulator::Operation::VpnStateChanged,
       [&description] {
         expectCoreText(Core::Simulator::Operation::VpnStateChanged, description.core.value());
       }},
      {"VornUpgradeStateChanged",
       [&description] { return VornUpgradeStateChanged(description.utf8.c_str()); },
       Core::Simulator::Operation::UpgradeStateChanged,
       [&description] {
         expectCoreText(Core::Simulator::Operation::UpgradeStateChanged, description.core.value());
       }},
      {"VornGetWorkingDir",
       [&buffer] {
         std::fill(buffer.begin(), buffer.end(), '#');
         return VornGetWorkingDir(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
       },
       Core::Simulator::Operation::GetWorkingDirectory,
       [&buffer, &in] { EXPECT_EQ(std::string(buffer.data()), in.workingDirectory.utf8); }},
  };
}

TEST_P(OutOfMemorySweep, Exports) {
  for (const auto& c : exportCases(inputs)) {
    SCOPED_TRACE(c.name);
    VornError result = VornSuccess;
    const std::uint64_t points = sweep(
        [&] {
          freshCycle();
          // An empty call log, so that the core allocates to record the call.
          Core::Simulator::reset();
          (void)Core::Simulator::takeCalls();
          Core::Simulator::setWorkingDirectory(inputs.workingDirectory.core);
        },
        [&] { result = c.call(); },
        [&](std::uint64_t n) {
          SCOPED_TRACE(n);
          if (result == VornSuccess) {
            EXPECT_TRUE(coreReceived(c.operation));
            c.checkSuccess();
          } else {
            EXPECT_TRUE(fa::failed());
            EXPECT_EQ(result, VornOutOfMemory);
            // The host's buffer is left as it was.
            if (c.operation == Core::Simulator::Operation::GetWorkingDirectory) {
              EXPECT_EQ(inputs.workingDirectoryBuffer[0], '#');
            }
          }
          const Probe probe = Probe::run(host);
          EXPECT_EQ(probe.reports.size(), 1u);
        });
    reportPoints(c.name, points);
  }
}

// The four texts of the core's Init call, whole.
void expectInitTexts(const std::array<Text, 4>& texts) {
  for (const auto& call : Core::Simulator::calls()) {
    if (call.operation != Core::Simulator::Operation::Init) continue;
    ASSERT_EQ(call.texts.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(call.texts[i].second.value(), texts[i].core.value()) << call.texts[i].first;
    }
    return;
  }
  ADD_FAILURE() << "the core received no Init";
}

TEST_P(OutOfMemorySweep, VornInit) {
  for (std::size_t i = 0; i < host.initTexts.size(); ++i) {
    host.initTexts[i] = inputs.initTexts[i].utf8;
  }
  VornError result = VornSuccess;
  const std::uint64_t points = sweep(
      [&] {
        VornUninit();
        Core::Simulator::reset();
        host.clear();
      },
      [&] { result = host.init(); },
      [&](std::uint64_t n) {
        SCOPED_TRACE(n);
        if (result == VornSuccess) {
          expectInitTexts(inputs.initTexts);
        } else {
          EXPECT_EQ(result, VornOutOfMemory);
        }
        // The web gateway's run state reaches the core whenever a facade exists, with or
        // without a callback object; a second VornInit tells whether one does.
        const VornError runState = VornSwgRunStateChanged(1, 0, 0, 0);
        const VornError second = host.init();
        if (second == VornAlreadyInitialized) {
          EXPECT_EQ(runState, VornSuccess);
          EXPECT_TRUE(coreReceived(Core::Simulator::Operation::SwgRunStateChanged));
        } else {
          EXPECT_NE(result, VornSuccess);
          EXPECT_EQ(second, VornSuccess);
          EXPECT_EQ(runState, VornFailure);
        }
        // A report, when the callback object exists, is whole.
        const auto reports = host.reports.take();
        ASSERT_LE(reports.size(), 1u);
        if (!reports.empty()) {
          EXPECT_TRUE(contains(reports[0], "\"swg\": { \"enabled\": true")) << reports[0];
        }
        // A fresh cycle works normally.
        EXPECT_EQ(VornUninit(), VornSuccess);
        ASSERT_EQ(host.init(), VornSuccess);
        EXPECT_EQ(Probe::run(host).reports.size(), 1u);
      });
  reportPoints("VornInit", points);
}

TEST_P(OutOfMemorySweep, VornUninit) {
  VornError result = VornSuccess;
  const std::uint64_t points = sweep(
      [&] {
        freshCycle();
        (void)Core::Simulator::takeCalls();
      },
      [&] { result = VornUninit(); },
      [&](std::uint64_t n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(result == VornSuccess || result == VornOutOfMemory) << result;
        if (result == VornSuccess) {
          EXPECT_TRUE(coreReceived(Core::Simulator::Operation::Uninit));
        }
        // The slots are empty whatever Uninit answered.
        EXPECT_EQ(VornStart(), VornFailure);
        ASSERT_EQ(host.init(), VornSuccess);
        EXPECT_EQ(Probe::run(host).reports.size(), 1u);
      });
  reportPoints("VornUninit", points);
}

TEST(OutOfMemory, VornSwgPidUpdateNeedsNoMemory) {
  fa::failNth(1, fa::After::StaysExhausted);
  const VornError result = VornSwgPidUpdate("1234");
  fa::disarm();
  EXPECT_EQ(result, VornSuccess);
  EXPECT_FALSE(fa::failed());
}

INSTANTIATE_TEST_SUITE_P(Memory, OutOfMemorySweep,
                         ::testing::Combine(::testing::ValuesIn(fa::kEveryAfter),
                                            ::testing::ValuesIn(kSizes)),
                         [](const ::testing::TestParamInfo<std::tuple<fa::After, Size>>& param) {
                           return std::string(fa::nameOf(std::get<0>(param.param))) + "_" +
                                  std::get<1>(param.param).name;
                         });

}  // namespace
