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
// Leaks show under the asan preset. Each sweep prints and records the number
// of allocation points it reached and fails if it reached none.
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
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/simulator.h"
#include "failing_allocator.h"
#include "tskelvar/tskelvar.h"

namespace {

namespace fa = failing_allocator;
using Core::String;
using ErcError = Core::TesselAPI::ErcError;

// A host as a C host is written: it copies what it receives with malloc into
// fixed tables, so that its own bookkeeping takes no part in the sweep.
class SweepHost {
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

  VornError init() {
    return VornInit("/bin", nullptr, "/work", "1.0", "device-1", this, &changeDnsRedirection,
                    &protectionStateChanged, &upgradeDetailsChanged, &swgConfigChanged);
  }

  void clear() noexcept {
    reports.clear();
    redirections.clear();
    upgrades.clear();
    swgProbeDomains.clear();
  }

 private:
  static SweepHost& of(void* context) { return *static_cast<SweepHost*>(context); }

  static int TSKELVAR_CALL changeDnsRedirection(void* context, const char* json) {
    of(context).redirections.record(json);
    return kRedirectionAnswer;
  }
  static void TSKELVAR_CALL protectionStateChanged(void* context, const char* json) {
    of(context).reports.record(json);
  }
  static void TSKELVAR_CALL upgradeDetailsChanged(void* context, const char* json) {
    of(context).upgrades.record(json);
  }
  static VornError TSKELVAR_CALL swgConfigChanged(
      void* context, const char* /*orgId*/, const char* /*deviceId*/, const char* /*adUserId*/,
      const char* /*adUserUPN*/, const char* /*adUserSAM*/, const char* /*swgCommonConfig*/,
      const char* /*swgOrgConfig*/, const char* /*swgConfig*/, bool /*tesselTnd*/,
      bool /*dns4Backoff*/, const char* /*dns4BackoffReason*/, bool /*dns6Backoff*/,
      const char* /*dns6BackoffReason*/, const char* customerNetworkProbeDomain,
      bool /*customerNetworkProbeRecurses*/, SWGRunState* o_rs, SWGRunStateTransition* o_rst,
      SWGRunStateError* o_rse, int* o_sendMessageResult) {
    of(context).swgProbeDomains.record(customerNetworkProbeDomain);
    *o_rs = kSwgResults[0];
    *o_rst = kSwgResults[1];
    *o_rse = kSwgResults[2];
    *o_sendMessageResult = kSwgResults[3];
    return kSwgAnswer;
  }
};

// The web-gateway exchange with its out-parameters: they keep `untouched`
// unless the host was called.
struct SwgExchange {
  static constexpr std::int32_t kUntouched = -7;
  Core::SwgRunState rs{kUntouched};
  Core::SwgRunStateTransition rst{kUntouched};
  Core::SwgRunStateError rse{kUntouched};
  std::int32_t message = kUntouched;

  // Texts too long to be held inline, built on the first call.
  std::int32_t run(Core::ITesselAPICallback& callback) {
    static const String org(u"organisation-0123456789");
    static const String device(u"device-0123456789abcdef");
    static const String user(u"user-0123456789abcdef");
    static const String config(u"{\"configuration\": [1, 2, 3]}");
    return static_cast<std::int32_t>(
        callback.SwgConfigChanged(org, device, user, String(), String(), config, config, config,
                                  true, false, Core::DnsBackoffReason::NoNetwork, false,
                                  Core::DnsBackoffReason::None, rs, rst, rse, message));
  }
  std::array<std::int32_t, 4> results() const {
    return {static_cast<std::int32_t>(rs), static_cast<std::int32_t>(rst),
            static_cast<std::int32_t>(rse), message};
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
std::string withoutTime(const std::string& report) {
  static const std::regex time("\"last_policy_sync_time\": [0-9]+,");
  return std::regex_replace(report, time, "\"last_policy_sync_time\": T,");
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

// What the earlier request of the redirection case leaves in the cache.
const char kEarlierWhitelist[] =
    "\"whitelist\": [ \"corp.example.old-entry-one\", \"corp.example.old-entry-two\" ]";
const char kEarlierPids[] = "\"ignore_pids\": [ 99 ]";
const char kEarlierResolvers[] = "\"resolvers\": [ \"resolver.example.old-one\" ]";

std::shared_ptr<Core::SyncResponseData> policy() {
  auto policy = std::make_shared<Core::SyncResponseData>();
  policy->DisplayName = String(u"Office");
  policy->BeaconConfig = std::make_shared<Core::BeaconConfig>(Core::BeaconConfig{true});
  policy->SwgOrgConfig = String(u"{\"org\": [1, 2, {\"deep\": [true, null]}]}");
  policy->SwgCommonConfig = String(u"{\"common\": \"\\u00e9\"}");
  policy->SwgDeviceConfig = String(u"[\"device\"]");
  policy->CustomerNetworkProbeName = String(u"probe.example");
  return policy;
}

// Calls an operation that reports running out of memory by throwing, as the
// core sees it; answers 4 then.
template <class Body>
std::int32_t caught(Body&& body) {
  try {
    body();
    return 0;
  } catch (const std::bad_alloc&) {
    return VornOutOfMemory;
  }
}

std::shared_ptr<Core::ITesselAPICallback> callback() { return Core::Simulator::heldCallback(); }

// The exchange of the web-gateway case, read by its check.
SwgExchange swgExchange;

// Either of two values, as one text of the probe's may show.
void expectOneOf(const std::string& text, const std::string& before, const std::string& after) {
  EXPECT_TRUE(contains(text, before) || contains(text, after)) << text;
}

const EventCase kEventCases[] = {
    {"DnsProtectionStateChanged",
     [] {
       callback()->DnsProtectionStateChanged(2, Core::TesselDnsProtectionState::Open);
       return 0;
     },
     0, 0, Channel::Report,
     [](const Outcome& o, bool) {
       EXPECT_TRUE(contains(o.probe.report(), "\"dns4\": { \"protection_state\": \"open\" }"))
           << o.probe.report();
     }},
    {"IpProtectionStateChanged",
     [] {
       callback()->IpProtectionStateChanged(2, Core::TesselIpProtectionState::Partial);
       return 0;
     },
     0, 0, Channel::Report,
     [](const Outcome& o, bool) {
       EXPECT_TRUE(contains(o.probe.report(), "\"ip4\": { \"protection_state\": \"partial\""))
           << o.probe.report();
     }},
    {"IpProtectionConnectionFailed",
     [] {
       callback()->IpProtectionConnectionFailed(2, true);
       return 0;
     },
     0, 0, Channel::Report,
     [](const Outcome& o, bool) {
       EXPECT_TRUE(contains(o.probe.report(), "\"connection_error\": true }, \"ip6\""))
           << o.probe.report();
     }},
    {"EffectiveUserChanged",
     [] {
       static const String user(u"DOMAIN\\a user name longer than inline");
       callback()->EffectiveUserChanged(user);
       return 0;
     },
     0, 0, Channel::Report,
     [](const Outcome& o, bool delivered) {
       const std::string user = "\"user_name\": \"DOMAIN\\\\a user name longer than inline\"";
       if (delivered) {
         EXPECT_TRUE(contains(o.probe.report(), user)) << o.probe.report();
       } else {
         expectOneOf(o.probe.report(), "\"user_name\": \"\"", user);
       }
     }},
    {"SwgStatsChanged", [] { return caught([] { callback()->SwgStatsChanged(true); }); }, 0,
     VornOutOfMemory, Channel::Report,
     [](const Outcome& o, bool) {
       EXPECT_TRUE(contains(o.probe.report(), "\"swg\": { \"enabled\": true")) << o.probe.report();
     }},
    {"ApplyPolicy",
     [] {
       static const auto p = policy();
       callback()->ApplyPolicy(p);
       return 0;
     },
     0, 0, Channel::Report,
     [](const Outcome& o, bool delivered) {
       const std::string& report = o.probe.report();
       const std::string name = "\"client_display_name\": \"Office\"";
       const std::string logs = "\"log_upload_enabled\": true";
       const std::string swg = "\"swg\": { \"enabled\": true";
       if (delivered) {
         EXPECT_TRUE(contains(report, name) && contains(report, logs) && contains(report, swg))
             << report;
         EXPECT_EQ(o.probe.swgProbeDomain(), "probe.example");
       } else {
         expectOneOf(report, "\"client_display_name\": \"\"", name);
         expectOneOf(report, "\"log_upload_enabled\": false", logs);
         expectOneOf(report, "\"swg\": { \"enabled\": false", swg);
         const std::string domain = o.probe.swgProbeDomain();
         EXPECT_TRUE(domain.empty() || domain == "probe.example") << domain;
         // The policy is stored field by field in its order and ends where it
         // failed: once a field kept its old value, every later one did too.
         const std::array<bool, 4> stored = {contains(report, logs), contains(report, name),
                                             contains(report, swg), domain == "probe.example"};
         EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end(), std::greater<>())) << report;
       }
     }},
    {"ChangeDnsRedirection",
     [] {
       static const std::vector<String> whitelist = {
           String(u"corp.example.new-entry-one-longer-than-the-old-one"),
           String(u"corp.example.new-entry-two-longer-than-the-old-one")};
       static const std::vector<std::uint32_t> pids = {0, 1234};
       static const std::vector<String> resolvers = {
           String(u"resolver.example.new-one-longer-than-the-old-one")};
       return callback()->ChangeDnsRedirection(2, true, whitelist, pids, resolvers);
     },
     SweepHost::kRedirectionAnswer, 1, Channel::Redirection,
     [](const Outcome& o, bool delivered) {
       // The probe's request repeats the IPv4 request as cached: the earlier
       // request or the new one, each list whole, never a mix of the two.
       const std::string& request = o.probe.redirection();
       EXPECT_TRUE(contains(request, "\"dns4\": { \"redirect\": true")) << request;
       const std::string whitelist =
           "\"whitelist\": [ \"corp.example.new-entry-one-longer-than-the-old-one\", "
           "\"corp.example.new-entry-two-longer-than-the-old-one\" ]";
       const std::string pids = "\"ignore_pids\": [ 1234 ]";
       const std::string resolvers =
           "\"resolvers\": [ \"resolver.example.new-one-longer-than-the-old-one\" ]";
       if (delivered) {
         EXPECT_TRUE(contains(request, whitelist) && contains(request, pids) &&
                     contains(request, resolvers))
             << request;
         return;
       }
       expectOneOf(request, kEarlierWhitelist, whitelist);
       expectOneOf(request, kEarlierPids, pids);
       expectOneOf(request, kEarlierResolvers, resolvers);
       const std::array<bool, 3> stored = {contains(request, whitelist), contains(request, pids),
                                           contains(request, resolvers)};
       EXPECT_TRUE(stored[0] == stored[1] && stored[1] == stored[2]) << request;
     },
     [] {
       // An earlier request with lists of the same lengths and shorter texts,
       // so that copying the new lists over them in place would allocate.
       callback()->ChangeDnsRedirection(
           2, true, {String(u"corp.example.old-entry-one"), String(u"corp.example.old-entry-two")},
           {0, 99}, {String(u"resolver.example.old-one")});
     }},
    {"UpgradeDetailsChanged",
     [] {
       static const String manifest(u"https://updates.example/manifest.json");
       static const String download(u"https://updates.example/download/package");
       callback()->UpgradeDetailsChanged(manifest, download, true, 4294967295u);
       return 0;
     },
     0, 0, Channel::Upgrade, [](const Outcome&, bool) {}},
    {"SwgConfigChanged",
     [] {
       swgExchange = SwgExchange();
       return swgExchange.run(*callback());
     },
     SweepHost::kSwgAnswer, VornOutOfMemory, Channel::Swg,
     [](const Outcome&, bool delivered) {
       // The host's results exactly when the host was asked.
       if (delivered) {
         EXPECT_EQ(swgExchange.results(), SweepHost::kSwgResults);
       } else {
         EXPECT_EQ(swgExchange.results(), SwgExchange().results());
       }
     }},
    {"VornSwgRunStateChanged with run state 1", [] { return VornSwgRunStateChanged(1, 2, 0, 0); },
     0, VornOutOfMemory, Channel::Report,
     [](const Outcome& o, bool) {
       EXPECT_TRUE(contains(o.probe.report(), "\"swg\": { \"enabled\": true")) << o.probe.report();
     }},
};

class OutOfMemorySweep : public ::testing::TestWithParam<fa::After> {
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
    return fa::sweep(GetParam(), call, [&](std::uint64_t n) {
      check(n);
      prepare();
    });
  }

  static void reportPoints(const std::string& name, std::uint64_t points) {
    std::printf("%s: %llu allocation points\n", name.c_str(),
                static_cast<unsigned long long>(points));
    std::string key = "allocation_points_" + name;
    for (char& c : key) {
      if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
    }
    ::testing::Test::RecordProperty(key, static_cast<int>(points));
    EXPECT_GT(points, 0u) << name << " reached no allocation";
  }

  // A fresh cycle with the host's texts cleared.
  void freshCycle() {
    VornUninit();
    host.clear();
    ASSERT_EQ(host.init(), VornSuccess);
  }

  SweepHost host;
};

TEST_P(OutOfMemorySweep, CallbackOperations) {
  for (const auto& c : kEventCases) {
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

constexpr char kStateDescription[] =
    "{\"state\": \"connected\", \"interface\": \"a name longer than inline text\"}";
constexpr char kWorkingDirectory[] = "/var/lib/tskelvar/a directory longer than inline text";
std::array<char, 256> workingDirectoryBuffer;

void expectCoreText(Core::Simulator::Operation operation, const char* text) {
  std::u16string received;
  ASSERT_TRUE(coreReceived(operation, &received));
  EXPECT_EQ(received, std::u16string(text, text + std::strlen(text)));
}

const ExportCase kExportCases[] = {
    {"VornStart", [] { return VornStart(); }, Core::Simulator::Operation::Start, [] {}},
    {"VornStop", [] { return VornStop(); }, Core::Simulator::Operation::Stop, [] {}},
    {"VornHandleRavelDisruption", [] { return VornHandleRavelDisruption(); },
     Core::Simulator::Operation::RedirectionDisrupted, [] {}},
    {"VornVpnStateChanged", [] { return VornVpnStateChanged(kStateDescription); },
     Core::Simulator::Operation::VpnStateChanged,
     [] { expectCoreText(Core::Simulator::Operation::VpnStateChanged, kStateDescription); }},
    {"VornUpgradeStateChanged", [] { return VornUpgradeStateChanged(kStateDescription); },
     Core::Simulator::Operation::UpgradeStateChanged,
     [] { expectCoreText(Core::Simulator::Operation::UpgradeStateChanged, kStateDescription); }},
    {"VornGetWorkingDir",
     [] {
       workingDirectoryBuffer.fill('#');
       return VornGetWorkingDir(workingDirectoryBuffer.data(), workingDirectoryBuffer.size());
     },
     Core::Simulator::Operation::GetWorkingDirectory,
     [] { EXPECT_STREQ(workingDirectoryBuffer.data(), kWorkingDirectory); }},
};

TEST_P(OutOfMemorySweep, Exports) {
  for (const auto& c : kExportCases) {
    SCOPED_TRACE(c.name);
    VornError result = VornSuccess;
    const std::uint64_t points = sweep(
        [&] {
          freshCycle();
          // An empty call log, so that the core allocates to record the call.
          Core::Simulator::reset();
          (void)Core::Simulator::takeCalls();
          const std::string directory = kWorkingDirectory;
          Core::Simulator::setWorkingDirectory(
              String(std::u16string(directory.begin(), directory.end())));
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
              EXPECT_EQ(workingDirectoryBuffer[0], '#');
            }
          }
          const Probe probe = Probe::run(host);
          EXPECT_EQ(probe.reports.size(), 1u);
        });
    reportPoints(c.name, points);
  }
}

TEST_P(OutOfMemorySweep, VornInit) {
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
          EXPECT_TRUE(coreReceived(Core::Simulator::Operation::Init));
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
                         ::testing::Values(fa::After::Recovers, fa::After::StaysExhausted),
                         [](const ::testing::TestParamInfo<fa::After>& param) {
                           return param.param == fa::After::Recovers ? "Recovers"
                                                                     : "StaysExhausted";
                         });

}  // namespace
