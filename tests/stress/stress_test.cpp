// Whole VornInit/VornUninit cycles while everything else happens at once:
// core threads raise every kind of event, host threads call every export, and
// the host calls back into the plug-in from inside its reports, as the
// header's rule allows. Every document the host receives is checked against
// the events that could have produced it. Run under the thread sanitizer as
// well, which reports any data race or lock-order inversion it sees.
//
// The host keeps the header's rules: VornInit and VornUninit run apart from
// every other export (a host-side lock: exports share it, the two take it
// alone), neither is called from inside a host function, and from inside
// changeDnsRedirection and swgConfigChanged the host calls nothing. The
// simulated core keeps a real core's: it raises events from inside Init until
// Uninit returns, also while either of them runs, and none afterwards; a host
// call can make it raise an event on the caller's thread at once.
//
// Every text and process id an event carries names its cycle and a serial
// number k, and all of an event's values follow from k. A document therefore
// shows whether it mixes two events (a half-applied policy, a redirection
// request whose lists belong to another request) or carries a value over
// from an earlier cycle; states must be texts of their tables.
//
// Bounded in count and in time; a watchdog ends the run as a failure when it
// stops making progress, instead of letting it hang.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "callback/text_table.h"
#include "core/simulator.h"
#include "platform/json/json_parser.h"
#include "platform/json/json_value.h"
#include "support/host_functions.h"
#include "support/swg_config_event.h"
#include "tskelvar/tskelvar.h"

namespace {

using Core::String;
using platform::JsonArray;
using platform::JsonPropertyTree;
using ErcError = Core::TesselAPI::ErcError;
using Clock = std::chrono::steady_clock;

constexpr int kCycles = 8;
constexpr int kCoreThreads = 4;
constexpr int kHostThreads = 2;
// A cycle ends when its core threads have raised this many events and its
// host threads made this many calls, or after kCycleTime, whichever is first.
constexpr int kEventsPerCycle = 300;
constexpr int kHostCallsPerCycle = 60;
constexpr auto kCycleTime = std::chrono::milliseconds(600);
// The watchdog fails the run after this long without a finished cycle.
constexpr auto kStall = std::chrono::seconds(60);

constexpr const char* kWorkingDir = "C:\\ProgramData\\tskelvar";

// ---- What went wrong, collected from every thread ---------------------------

class Failures {
 public:
  void add(const std::string& what, const std::string& document = {}) {
    std::lock_guard lock(mutex_);
    if (count_++ < kKept) first_.push_back(document.empty() ? what : what + "\n  in " + document);
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  std::string summary() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& line : first_) text += line + "\n";
    return text;
  }

 private:
  static constexpr std::size_t kKept = 20;
  mutable std::mutex mutex_;
  std::size_t count_ = 0;
  std::vector<std::string> first_;
};

// ---- A shared/exclusive lock whose waiting writers go first -----------------

// std::shared_mutex may prefer readers, which would starve VornUninit behind
// four busy threads; this one lets no new reader in while a writer waits.
class FairLock {
 public:
  void lockShared() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !writer_ && writersWaiting_ == 0; });
    ++readers_;
  }
  // Never waits: false when a writer holds or wants the lock.
  bool tryLockShared() {
    std::lock_guard lock(mutex_);
    if (writer_ || writersWaiting_ > 0) return false;
    ++readers_;
    return true;
  }
  void unlockShared() {
    std::lock_guard lock(mutex_);
    if (--readers_ == 0) changed_.notify_all();
  }
  void lock() {
    std::unique_lock lock(mutex_);
    ++writersWaiting_;
    changed_.wait(lock, [&] { return !writer_ && readers_ == 0; });
    --writersWaiting_;
    writer_ = true;
  }
  void unlock() {
    std::lock_guard lock(mutex_);
    writer_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int readers_ = 0;
  int writersWaiting_ = 0;
  bool writer_ = false;
};

// ---- Values that name their event --------------------------------------------

std::string tag(const char* kind, int cycle, std::uint32_t k) {
  return std::string(kind) + "-" + std::to_string(cycle) + "-" + std::to_string(k);
}

String wide(const std::string& ascii) { return String(std::u16string(ascii.begin(), ascii.end())); }

// "kind-cycle-k" back to k, when `text` is one of this cycle's.
bool serialOf(const std::string& text, const char* kind, int cycle, std::uint32_t& k) {
  const std::string prefix = std::string(kind) + "-" + std::to_string(cycle) + "-";
  if (text.compare(0, prefix.size(), prefix) != 0 || text.size() == prefix.size()) return false;
  k = 0;
  for (std::size_t i = prefix.size(); i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    k = k * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  return true;
}

// Policy k.
struct PolicyValues {
  static bool beaconPresent(std::uint32_t k) { return k % 3 != 0; }
  static bool sendLogs(std::uint32_t k) { return k % 3 == 1; }
  static bool respectMarlTnd(std::uint32_t k) { return k % 2 == 1; }
  static bool disableOnTSVpn(std::uint32_t k) { return (k / 2) % 2 == 1; }
  static bool probeNoRecurse(std::uint32_t k) { return (k / 4) % 2 == 1; }
  // 0: three valid texts; 1: the organisation's is not JSON; 2: the device's
  // is empty; 3: the common one nests one level too deep.
  static std::uint32_t configs(std::uint32_t k) { return k % 4; }
  static bool deviceConfigPresent(std::uint32_t k) { return configs(k) != 2; }
};

std::shared_ptr<Core::SyncResponseData> policy(int cycle, std::uint32_t k) {
  auto p = std::make_shared<Core::SyncResponseData>();
  p->DisplayName = wide(tag("policy", cycle, k));
  p->CustomerNetworkProbeName = wide(tag("probe", cycle, k));
  p->CustomerNetworkProbeNoRecurse = PolicyValues::probeNoRecurse(k);
  p->RespectMarlTnd = PolicyValues::respectMarlTnd(k);
  p->DisableOnTSVpn = PolicyValues::disableOnTSVpn(k);
  if (PolicyValues::beaconPresent(k)) {
    p->BeaconConfig =
        std::make_shared<Core::BeaconConfig>(Core::BeaconConfig{PolicyValues::sendLogs(k)});
  }
  const auto configs = PolicyValues::configs(k);
  p->SwgOrgConfig = String(configs == 1 ? u"not json" : u"{ \"org\": [1, 2] }");
  p->SwgDeviceConfig = String(configs == 2 ? u"" : u"[\"device\"]");
  p->SwgCommonConfig =
      String(configs == 3 ? std::u16string(21, u'[') + std::u16string(21, u']') : u"{}");
  return p;
}

// Redirection request k for one family. The process id names cycle, k and
// family, so the "ignore_pids" of a document say which request each family shows.
bool redirects(std::uint32_t k) { return k % 3 != 0; }
std::uint32_t pidOf(int cycle, std::uint32_t k, bool ipv6) {
  return static_cast<std::uint32_t>(cycle) * 2'000'000u + k * 2u + (ipv6 ? 1u : 0u);
}
std::vector<String> whitelistOf(int cycle, std::uint32_t k) {
  return {wide(tag("w", cycle, k)), String(), wide(tag("x", cycle, k))};  // an absent entry too
}
std::vector<std::string> sentWhitelistOf(int cycle, std::uint32_t k) {
  return {tag("w", cycle, k), "", tag("x", cycle, k)};
}

// Whether `text` is one of the texts the report gives a state of `table`.
template <std::size_t N>
bool oneOf(const report_texts::TextTable<N>& table, const std::string& text) {
  for (const char* candidate : table.texts) {
    if (text == candidate) return true;
  }
  return false;
}

std::int32_t backoffValue(std::uint32_t k, int shift) {
  return static_cast<std::int32_t>((k + static_cast<std::uint32_t>(shift)) % 12) - 1;  // -1 .. 10
}
const char* backoffText(std::int32_t value) { return report_texts::kBackoffReasons.of(value); }

// ---- Reading a document --------------------------------------------------------

// A document is well formed when it parses and writes back byte for byte:
// one whole document in the plug-in's own spacing.
std::shared_ptr<platform::JsonValue> parseWhole(const std::string& text) {
  auto value = platform::JsonParser::ParseJson(text, 8);
  if (!value) return nullptr;
  std::ostringstream written;
  value->write(written);
  return written.str() == text ? value : nullptr;
}

const JsonPropertyTree& objectAt(const JsonPropertyTree& parent, const char* key) {
  return parent.find(key)->asPropertyTree();
}

std::vector<std::string> stringsOf(const JsonArray& array) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < array.size(); ++i) texts.push_back(array.getString(i).getValue());
  return texts;
}

// ---- The run ------------------------------------------------------------------

class Stress;

// One VornInit/VornUninit cycle: the context of its host functions. Kept
// until the run ends, so that a late host call still finds it and is seen.
// One VornInit/VornUninit cycle, which is the host: VornInit gets it as
// the context, and its host functions are the Stress's.
struct Cycle : testing_host::HostFunctions {
  Stress* stress = nullptr;
  int number = 0;
  std::uint64_t startSeconds = 0;
  std::atomic<bool> ended{false};
  std::atomic<int> events{0};
  std::atomic<int> hostCalls{0};
  std::atomic<int> reportsDuringUninit{0};
  std::atomic<bool> uninitRunning{false};
  // The request each family showed in the previous redirection request, as
  // pidOf's serial (0: none yet). Written only inside changeDnsRedirection,
  // which the plug-in serialises.
  std::uint32_t shown4 = 0;
  std::uint32_t shown6 = 0;

 private:
  int onRedirection(const char* json) override;
  void onReport(const char* json) override;
  void onUpgradeDetails(const char* json) override;
  VornError onSwgConfig(const testing_host::SwgParameters& call,
                        const testing_host::SwgOutputs& results) override;
};

// How the calling thread stands towards the host's lock.
enum class Holding { Nothing, Shared, Exclusive };
thread_local Holding holding = Holding::Nothing;
// Re-entry from inside a report goes one level deep.
thread_local int reentryDepth = 0;
// What this thread's last changeDnsRedirection answered, for the core to compare.
constexpr int kNoAnswer = 0x7fffffff;
thread_local int lastRedirectionAnswer = kNoAnswer;
// Watches the first report on this thread during VornSwgRunStateChanged(1).
struct ReportWatch {
  bool active = false;
  bool seen = false;
  bool swgEnabled = false;
};
thread_local ReportWatch reportWatch;

class Stress {
 public:
  Stress() {
    Core::Simulator::reset();
    Core::Simulator::setWorkingDirectory(String(u"C:\\ProgramData\\tskelvar"));
    Core::Simulator::setCallObserver(
        [this](const Core::Simulator::FacadeCall& call) { onFacadeCall(call); });
  }
  ~Stress() { Core::Simulator::reset(); }
  Stress(const Stress&) = delete;
  Stress& operator=(const Stress&) = delete;

  void run() {
    std::vector<std::thread> threads;
    for (int t = 0; t < kCoreThreads; ++t) threads.emplace_back([this, t] { coreThread(t); });
    for (int t = 0; t < kHostThreads; ++t) threads.emplace_back([this, t] { hostThread(t); });
    std::thread watchdog([this] { watch(); });
    cycles();
    stop_ = true;
    for (auto& thread : threads) thread.join();
    {
      std::lock_guard lock(progressMutex_);
      finished_ = true;
    }
    progress_.notify_all();
    watchdog.join();
  }

  Failures failures;
  // What happened, over the whole run.
  std::atomic<int> reports{0};
  std::atomic<int> redirections{0};
  std::atomic<int> upgrades{0};
  std::atomic<int> swgExchanges{0};
  std::atomic<int> reentries{0};
  std::atomic<int> coreReentries{0};
  std::atomic<int> hostCalls{0};
  std::atomic<int> eventsDuringInit{0};
  int cyclesRun = 0;
  std::vector<std::unique_ptr<Cycle>> allCycles;

 private:
  // ---- The thread that runs the cycles ----

  void cycles() {
    for (int number = 1; number <= kCycles; ++number) {
      auto owned = std::make_unique<Cycle>();
      Cycle& cycle = *owned;
      cycle.stress = this;
      cycle.number = number;
      cycle.startSeconds = nowSeconds();
      allCycles.push_back(std::move(owned));

      withHostLockAlone([&] {
        opening_ = &cycle;
        const VornError result =
            cycle.vornInit({"C:\\bin", nullptr, kWorkingDir, "5.4.1", "device"});
        if (result != VornSuccess) failures.add("VornInit answered " + std::to_string(result));
        live_ = true;
      });

      const auto deadline = Clock::now() + kCycleTime;
      while (Clock::now() < deadline &&
             (cycle.events < kEventsPerCycle || cycle.hostCalls < kHostCallsPerCycle)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }

      withHostLockAlone([&] {
        live_ = false;
        cycle.uninitRunning = true;
        const VornError result = VornUninit();
        cycle.uninitRunning = false;
        cycle.ended = true;
        if (result != VornSuccess) failures.add("VornUninit answered " + std::to_string(result));
        if (cycle.reportsDuringUninit == 0) {
          failures.add("the report the core raised inside Uninit did not reach the host");
        }
      });
      ++cyclesRun;
      {
        std::lock_guard lock(progressMutex_);
        ++finishedCycles_;
      }
      progress_.notify_all();
      // Between cycles the exports answer VornFailure.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  template <class Body>
  void withHostLockAlone(Body body) {
    hostLock_.lock();
    holding = Holding::Exclusive;
    body();
    holding = Holding::Nothing;
    hostLock_.unlock();
  }

  void watch() {
    std::unique_lock lock(progressMutex_);
    int seen = -1;
    while (!finished_) {
      seen = finishedCycles_;
      if (!progress_.wait_for(lock, kStall, [&] { return finished_ || finishedCycles_ != seen; })) {
        std::fprintf(stderr,
                     "stress: no cycle finished for %lld s after %d of %d: a deadlock. %d reports, "
                     "%d redirections, %d web-gateway exchanges so far.\n",
                     static_cast<long long>(kStall.count()), finishedCycles_, kCycles,
                     reports.load(), redirections.load(), swgExchanges.load());
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
      }
    }
  }

  // ---- The simulated core ----

  // The core starts raising events inside Init, once it holds the callback
  // object, and stops inside Uninit, raising a last one itself before it
  // returns, the way a real core joins its threads.
  void onFacadeCall(const Core::Simulator::FacadeCall& call) {
    using Core::Simulator::Operation;
    switch (call.operation) {
      case Operation::Init: {
        gate_.lock();
        running_ = opening_;
        gate_.unlock();
        // An event on the thread of VornInit, before it returns.
        raise(*opening_, 4, nextSerial());
        ++eventsDuringInit;
        break;
      }
      case Operation::Uninit: {
        gate_.lock();
        running_ = nullptr;
        gate_.unlock();
        // The last event, on the thread of VornUninit, before it returns.
        if (const auto callback = Core::Simulator::heldCallback()) {
          callback->DnsProtectionStateChanged(2, Core::TesselDnsProtectionState::Disabled);
        }
        break;
      }
      // A core that answers a host call with an event on the caller's thread.
      case Operation::RedirectionDisrupted:
        answerCall(6);
        break;
      case Operation::SwgRunStateChanged:
        answerCall(8);
        break;
      case Operation::VpnStateChanged:
        answerCall(0);
        break;
      default:
        break;
    }
  }

  // Raises an event for a call that reached the core from an export: that
  // happens only inside a cycle, which cannot end under the caller.
  void answerCall(int kind) {
    Cycle* cycle = running_;
    if (cycle == nullptr) return failures.add("an export reached the core outside a cycle");
    raise(*cycle, kind, nextSerial());
  }

  void coreThread(int index) {
    for (int round = index; !stop_; ++round) {
      gate_.lockShared();
      Cycle* cycle = running_;
      if (cycle == nullptr) {
        gate_.unlockShared();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      raise(*cycle, round % kEventKinds, nextSerial());
      ++cycle->events;
      gate_.unlockShared();
    }
  }

  std::uint32_t nextSerial() { return serial_.fetch_add(1) + 1; }

  static constexpr int kEventKinds = 9;

  // Raises event `kind` with serial k on the callback object the core holds,
  // and checks what the core is answered.
  void raise(Cycle& cycle, int kind, std::uint32_t k) {
    const auto callback = Core::Simulator::heldCallback();
    if (!callback) {
      failures.add("the core holds no callback object inside a cycle");
      return;
    }
    const int c = cycle.number;
    // Mostly the two families, sometimes one that belongs to neither.
    const std::int32_t af = k % 9 < 4 ? 2 : k % 9 < 8 ? 23 : (k % 2 == 0 ? 0 : 10);
    switch (kind) {
      case 0:
        callback->DnsProtectionStateChanged(
            af, Core::TesselDnsProtectionState{static_cast<std::int32_t>(k % 19) - 1});
        break;
      case 1:
        callback->IpProtectionStateChanged(
            af, Core::TesselIpProtectionState{static_cast<std::int32_t>(k % 6)});
        break;
      case 2:
        callback->IpProtectionConnectionFailed(af, k % 2 == 0);
        break;
      case 3:
        callback->ApplyPolicy(k % 10 == 0 ? nullptr : policy(c, k));
        break;
      case 4:
        callback->EffectiveUserChanged(k % 4 == 0 ? String() : wide(tag("user", c, k)));
        break;
      case 5:
        callback->SwgStatsChanged(k % 2 == 0);
        break;
      case 6: {
        const bool ipv6 = af == 23;
        lastRedirectionAnswer = kNoAnswer;
        const std::int32_t result = callback->ChangeDnsRedirection(
            af, redirects(k), whitelistOf(c, k), {0, pidOf(c, k, ipv6)}, {wide(tag("r", c, k))});
        // The host's answer, or 1 without a host call for another family.
        const bool sent = af == 2 || af == 23;
        if (sent != (lastRedirectionAnswer != kNoAnswer) ||
            result != (sent ? lastRedirectionAnswer : 1)) {
          failures.add("ChangeDnsRedirection answered " + std::to_string(result) + " for af " +
                       std::to_string(af));
        }
        break;
      }
      case 7:
        callback->UpgradeDetailsChanged(k % 5 == 0 ? String() : wide(tag("m", c, k)),
                                        k % 2 == 0 ? String() : wide(tag("d", c, k)), k % 3 == 0,
                                        4294967295u - k);
        break;
      case 8:
        raiseSwgConfig(*callback, c, k);
        break;
      default:
        break;
    }
  }

  void raiseSwgConfig(Core::ITesselAPICallback& callback, int c, std::uint32_t k) {
    constexpr std::int32_t kUntouched = 77;
    testing_host::SwgConfigResults results(kUntouched);
    const bool refused = k % 6 == 0;  // an empty organisation id
    const ErcError result = testing_host::SwgConfigEvent{
        .orgId = refused ? String(u"") : wide(tag("org", c, k)),
        .deviceId = wide(tag("dev", c, k)),
        .adUserId = k % 2 == 0 ? String() : wide(tag("uid", c, k)),
        .swgCommonConfig = String(u"{}"),
        .swgOrgConfig = String(u"{\"o\": 1}"),
        .tesselTnd = k % 2 == 1,
        .dns4Backoff = k % 3 == 0,
        .dns4BackoffReason = Core::DnsBackoffReason{backoffValue(k, 0)},
        .dns6Backoff = k % 3 == 1,
        .dns6BackoffReason = Core::DnsBackoffReason{
            backoffValue(k, 5)}}.raise(callback, results);
    const auto answer = static_cast<std::int32_t>(result);
    const auto values = results.values();
    const std::array<std::int32_t, 5> got = {answer, values[0], values[1], values[2], values[3]};
    const std::array<std::int32_t, 5> expected =
        refused ? std::array<std::int32_t, 5>{3, kUntouched, kUntouched, kUntouched, kUntouched}
                : swgAnswerOf(k);
    if (got != expected) {
      failures.add("SwgConfigChanged " + std::to_string(k) + " gave the core " +
                   std::to_string(got[0]) + "/" + std::to_string(got[1]) + "/" +
                   std::to_string(got[2]) + "/" + std::to_string(got[3]) + "/" +
                   std::to_string(got[4]));
    }
  }

  // What the host answers web-gateway exchange k: result, rs, rst, rse, message.
  static std::array<std::int32_t, 5> swgAnswerOf(std::uint32_t k) {
    const auto v = static_cast<std::int32_t>(k % 1000);
    return {v % 9, v % 4, v % 3, v % 2, -v};
  }

  // ---- The host's threads ----

  void hostThread(int index) {
    for (int n = index; !stop_; ++n) {
      hostLock_.lockShared();
      holding = Holding::Shared;
      Cycle* cycle = live_ ? running_.load() : nullptr;  // stable while the lock is shared
      callExport(n, cycle);
      if (cycle != nullptr) ++cycle->hostCalls;
      holding = Holding::Nothing;
      hostLock_.unlockShared();
      ++hostCalls;
    }
  }

  // One export, chosen by n, with its result checked; `cycle` is the running
  // cycle, or null between cycles, where every export but VornSwgPidUpdate
  // answers VornFailure.
  void callExport(int n, Cycle* cycle) {
    const bool live = cycle != nullptr;
    const auto expect = [&](const char* name, VornError result, VornError whenLive) {
      const VornError expected = live ? whenLive : VornFailure;
      if (result != expected) {
        failures.add(std::string(name) + " answered " + std::to_string(result) + ", not " +
                     std::to_string(expected));
      }
    };
    switch (n % 8) {
      case 0:
        expect("VornStart", VornStart(), VornSuccess);
        break;
      case 1:
        expect("VornStop", VornStop(), VornSuccess);
        break;
      case 2: {
        const std::size_t length = std::strlen(kWorkingDir);
        std::array<char, 64> buffer{};
        buffer.fill('#');
        expect("VornGetWorkingDir (null buffer)", VornGetWorkingDir(nullptr, 64),
               VornBufferTooSmall);
        expect("VornGetWorkingDir (small buffer)",
               VornGetWorkingDir(buffer.data(), static_cast<std::uint32_t>(length)),
               VornBufferTooSmall);
        if (buffer[0] != '#') failures.add("VornGetWorkingDir wrote into a buffer too small");
        expect("VornGetWorkingDir", VornGetWorkingDir(buffer.data(), buffer.size()), VornSuccess);
        if (live && std::string(buffer.data()) != kWorkingDir) {
          failures.add("VornGetWorkingDir gave " + std::string(buffer.data()));
        }
        break;
      }
      case 3:
        expect("VornVpnStateChanged", VornVpnStateChanged("{\"vpn\": \"up\"}"), VornSuccess);
        break;
      case 4:
        expect("VornUpgradeStateChanged", VornUpgradeStateChanged(nullptr), VornSuccess);
        break;
      case 5: {
        const int rs = (n / 8) % 4;
        // Only the outermost call watches: a nested one shares its reports.
        const bool watching = live && rs == 1 && !reportWatch.active;
        if (watching) reportWatch = ReportWatch{true, false, false};
        expect("VornSwgRunStateChanged", VornSwgRunStateChanged(rs, 2, 0, n), VornSuccess);
        if (watching) {
          if (!reportWatch.seen || !reportWatch.swgEnabled) {
            failures.add(
                "VornSwgRunStateChanged(1) returned before a report with the web gateway enabled");
          }
          reportWatch = ReportWatch{};
        }
        break;
      }
      case 6:
        expect("VornHandleRavelDisruption", VornHandleRavelDisruption(), VornSuccess);
        break;
      default:
        if (VornSwgPidUpdate(n % 2 == 0 ? nullptr : "4711") != VornSuccess) {
          failures.add("VornSwgPidUpdate did not answer VornSuccess");
        }
        break;
    }
  }

  // From inside a report: call an export as the rule allows. A thread already
  // inside an export calls straight in; a core thread only while neither
  // VornInit nor VornUninit runs or waits, since the host must not run them
  // beside another export; a thread inside VornInit or VornUninit never.
  void reenter(Cycle& cycle, std::uint32_t n) {
    if (reentryDepth > 0 || n % 3 != 0) return;
    const Holding held = holding;
    if (held == Holding::Exclusive) return;
    if (held == Holding::Nothing && !hostLock_.tryLockShared()) return;
    ++reentryDepth;
    ++reentries;
    if (held == Holding::Nothing) ++coreReentries;
    callExport(static_cast<int>(n / 3), live_ ? &cycle : nullptr);
    --reentryDepth;
    if (held == Holding::Nothing) hostLock_.unlockShared();
  }

  static std::uint64_t nowSeconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  }

  // ---- The host functions ----

  static Cycle& cycleOf(Cycle& cycle, const char* function) {
    if (cycle.ended) {
      cycle.stress->failures.add(std::string(function) + " ran after VornUninit returned");
    }
    return cycle;
  }

  // Marks the calling thread as inside `function` for its length, and fails
  // when another thread is inside it too. The same thread may nest.
  class Inside {
   public:
    Inside(std::atomic<std::thread::id>& owner, Failures& failures, const char* what)
        : owner_(owner), previous_(owner.exchange(std::this_thread::get_id())) {
      if (previous_ != std::thread::id() && previous_ != std::this_thread::get_id()) {
        failures.add(std::string("two threads inside ") + what + " at once");
      }
    }
    ~Inside() { owner_.store(previous_); }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

   private:
    std::atomic<std::thread::id>& owner_;
    std::thread::id previous_;
  };

  friend Cycle;

  static void protectionStateChanged(Cycle& context, const char* json) {
    Cycle& cycle = cycleOf(context, "protectionStateChanged");
    Stress& s = *cycle.stress;
    Inside inside(s.reporting_, s.failures, "protectionStateChanged");
    ++s.reports;
    if (cycle.uninitRunning && holding == Holding::Exclusive) ++cycle.reportsDuringUninit;
    s.checkReport(cycle, json);
    s.reenter(cycle, s.serial_.load());
  }

  static int changeDnsRedirection(Cycle& context, const char* json) {
    Cycle& cycle = cycleOf(context, "changeDnsRedirection");
    Stress& s = *cycle.stress;
    ++s.redirections;
    lastRedirectionAnswer = s.checkRedirection(cycle, json);
    return lastRedirectionAnswer;
  }

  static void upgradeDetailsChanged(Cycle& context, const char* json) {
    Cycle& cycle = cycleOf(context, "upgradeDetailsChanged");
    Stress& s = *cycle.stress;
    ++s.upgrades;
    s.checkUpgrade(cycle, json);
  }

  static VornError swgConfigChanged(Cycle& context, const testing_host::SwgParameters& call,
                                    const testing_host::SwgOutputs& results) {
    Cycle& cycle = cycleOf(context, "swgConfigChanged");
    Stress& s = *cycle.stress;
    Inside inside(s.exchanging_, s.failures, "swgConfigChanged");
    ++s.swgExchanges;
    const int c = cycle.number;
    std::uint32_t k = 0;
    std::uint32_t device = 0;
    if (!serialOf(call.orgId, "org", c, k) || !serialOf(call.deviceId, "dev", c, device) ||
        device != k) {
      s.failures.add(std::string("swgConfigChanged got ") + call.orgId + " and " + call.deviceId);
      return VornFailure;
    }
    const bool valuesMatch =
        call.adUserId == (k % 2 == 0 ? std::string() : tag("uid", c, k)) &&
        std::string(call.adUserUPN).empty() && std::string(call.adUserSAM).empty() &&
        std::string(call.swgCommonConfig) == "{}" &&
        std::string(call.swgOrgConfig) == "{\"o\": 1}" && std::string(call.swgConfig).empty() &&
        call.tesselTnd == (k % 2 == 1) && call.dns4Backoff == (k % 3 == 0) &&
        call.dns6Backoff == (k % 3 == 1) &&
        std::string(call.dns4BackoffReason) == backoffText(backoffValue(k, 0)) &&
        std::string(call.dns6BackoffReason) == backoffText(backoffValue(k, 5)) &&
        *results.rs == 0 && *results.rst == 0 && *results.rse == 0 &&
        *results.sendMessageResult == 0;
    if (!valuesMatch)
      s.failures.add("swgConfigChanged got the values of another exchange " + tag("org", c, k));
    // The probe settings come from one policy of this cycle, or none yet.
    std::uint32_t j = 0;
    const std::string probe = call.customerNetworkProbeDomain;
    const bool probeMatches =
        probe.empty() ? call.customerNetworkProbeRecurses
                      : serialOf(probe, "probe", c, j) &&
                            call.customerNetworkProbeRecurses == !PolicyValues::probeNoRecurse(j);
    if (!probeMatches) {
      s.failures.add("swgConfigChanged got the probe " + probe + " with recursion " +
                     (call.customerNetworkProbeRecurses ? "allowed" : "refused"));
    }
    const auto answer = swgAnswerOf(k);
    *results.rs = answer[1];
    *results.rst = answer[2];
    *results.rse = answer[3];
    *results.sendMessageResult = answer[4];
    return answer[0];
  }

  // ---- The checks ----

  void checkReport(Cycle& cycle, const std::string& text) {
    const int c = cycle.number;
    const auto fail = [&](const std::string& what) { failures.add(what, text); };
    const auto value = parseWhole(text);
    if (!value || !value->isType(platform::JsonValue::PropertyTreeType))
      return fail("a report that is not one whole document");
    try {
      const auto& root = value->asPropertyTree();
      if (root.keys() != std::vector<std::string>{"version", "dns4", "dns6", "client_display_name",
                                                  "log_upload_enabled", "last_policy_sync_time",
                                                  "user_name", "ip4", "ip6", "swg"}) {
        return fail("a report with other keys");
      }
      if (root.getNumber("version").getValue() != 1) fail("a report without version 1");
      const std::string dns4 = objectAt(root, "dns4").getString("protection_state").getValue();
      const std::string dns6 = objectAt(root, "dns6").getString("protection_state").getValue();
      if (!oneOf(report_texts::kDnsStates, dns4) || !oneOf(report_texts::kDnsStates, dns6)) {
        fail("a DNS state outside the table");
      }
      for (const char* family : {"ip4", "ip6"}) {
        const auto& ip = objectAt(root, family);
        if (ip.keys() != std::vector<std::string>{"protection_state", "connection_error"} ||
            !oneOf(report_texts::kIpStates, ip.getString("protection_state").getValue())) {
          fail(std::string("a malformed ") + family);
        }
        ip.getBool("connection_error");
      }
      const auto& swg = objectAt(root, "swg");
      if (swg.keys() != std::vector<std::string>{"enabled", "respectMarlTnd", "disableOnTSVpn",
                                                 "swgOrgConfig", "swgCommonConfig",
                                                 "swgDeviceConfig"}) {
        fail("a malformed swg");
      }
      const bool swgEnabled = swg.getBool("enabled").getValue();
      // The IPv4 text and the web-gateway flag are read from one state.
      if (dns4 == "disabled" && swgEnabled) fail("dns4 disabled while the web gateway is enabled");

      // The policy part shows one whole policy of this cycle, or none yet.
      const std::string name = root.getString("client_display_name").getValue();
      const bool logs = root.getBool("log_upload_enabled").getValue();
      const double syncTime = root.getNumber("last_policy_sync_time").getValue();
      const std::array<bool, 5> flags = {
          swg.getBool("respectMarlTnd").getValue(), swg.getBool("disableOnTSVpn").getValue(),
          swg.getBool("swgOrgConfig").getValue(), swg.getBool("swgCommonConfig").getValue(),
          swg.getBool("swgDeviceConfig").getValue()};
      std::uint32_t k = 0;
      if (name.empty()) {
        if (logs || syncTime != 0 || flags != std::array<bool, 5>{}) {
          fail("policy values without a policy in this cycle");
        }
      } else if (!serialOf(name, "policy", c, k)) {
        fail("a display name from no policy of this cycle");
      } else {
        const std::array<bool, 5> expected = {PolicyValues::respectMarlTnd(k),
                                              PolicyValues::disableOnTSVpn(k), true, true,
                                              PolicyValues::deviceConfigPresent(k)};
        if (logs != (PolicyValues::beaconPresent(k) && PolicyValues::sendLogs(k)) ||
            flags != expected) {
          fail("a half-applied policy");
        }
        const auto now = static_cast<double>(nowSeconds());
        if (syncTime < static_cast<double>(cycle.startSeconds) - 1 || syncTime > now + 1) {
          fail("a policy sync time outside the cycle");
        }
      }
      const std::string user = root.getString("user_name").getValue();
      if (!user.empty() && !serialOf(user, "user", c, k))
        fail("a user name from no event of this cycle");
      if (reportWatch.active && !reportWatch.seen)
        reportWatch = ReportWatch{true, true, swgEnabled};
    } catch (const platform::json_exception& e) {
      fail(std::string("a malformed report: ") + e.what());
    }
  }

  // Answers what the host answers the request.
  int checkRedirection(Cycle& cycle, const std::string& text) {
    const int c = cycle.number;
    const auto fail = [&](const std::string& what) { failures.add(what, text); };
    const auto value = parseWhole(text);
    if (!value || !value->isType(platform::JsonValue::PropertyTreeType)) {
      fail("a redirection request that is not one whole document");
      return 0;
    }
    std::array<std::uint32_t, 2> shown{};  // k of the request each family shows, 0 for none
    try {
      const auto& root = value->asPropertyTree();
      if (root.keys() != std::vector<std::string>{"version", "dns4", "dns6", "ignore_pids"} ||
          root.getNumber("version").getValue() != 1) {
        fail("a redirection request with other keys");
        return 0;
      }
      // Every IPv4 process id before every IPv6 one, at most one each.
      const auto& pids = root.getArray("ignore_pids");
      for (std::size_t i = 0; i < pids.size(); ++i) {
        const auto pid = static_cast<std::uint32_t>(pids.getNumber(i).getValue());
        const bool ipv6 = pid % 2 == 1;
        const std::uint32_t k = (pid % 2'000'000u) / 2;
        if (pid / 2'000'000u != static_cast<std::uint32_t>(c) || shown[ipv6 ? 1 : 0] != 0 ||
            (!ipv6 && shown[1] != 0)) {
          fail("process ids of another cycle, or out of order");
        }
        shown[ipv6 ? 1 : 0] = k;
      }
      for (int family = 0; family < 2; ++family) {
        const auto& object = objectAt(root, family == 0 ? "dns4" : "dns6");
        const std::uint32_t k = shown[static_cast<std::size_t>(family)];
        const bool redirect = k != 0 && redirects(k);
        const auto whitelist = stringsOf(object.getArray("whitelist"));
        const auto resolvers = stringsOf(object.getArray("resolvers"));
        if (object.keys() != std::vector<std::string>{"redirect", "whitelist", "resolvers"} ||
            object.getBool("redirect").getValue() != redirect ||
            whitelist != (redirect ? sentWhitelistOf(c, k) : std::vector<std::string>{}) ||
            resolvers != (redirect ? std::vector<std::string>{tag("r", c, k)}
                                   : std::vector<std::string>{})) {
          fail("a family that mixes two requests");
        }
      }
    } catch (const platform::json_exception& e) {
      fail(std::string("a malformed redirection request: ") + e.what());
      return 0;
    }
    // Requests reach the host in the order the cache changed: each one
    // changes exactly one family from the one before.
    const bool changed4 = shown[0] != cycle.shown4;
    const bool changed6 = shown[1] != cycle.shown6;
    if (changed4 == changed6) fail("a request that does not follow the one before");
    cycle.shown4 = shown[0];
    cycle.shown6 = shown[1];
    return static_cast<int>(shown[0] * 7) - static_cast<int>(shown[1]);
  }

  void checkUpgrade(const Cycle& cycle, const std::string& text) {
    const int c = cycle.number;
    const auto fail = [&](const std::string& what) { failures.add(what, text); };
    const auto value = parseWhole(text);
    if (!value || !value->isType(platform::JsonValue::PropertyTreeType))
      return fail("upgrade details that are not one whole document");
    try {
      const auto& root = value->asPropertyTree();
      std::uint32_t k = 0;
      if (root.keys() != std::vector<std::string>{"version", "manifest_url", "download_url",
                                                  "upgrade_window_is_open",
                                                  "upgrade_check_interval"} ||
          root.getNumber("version").getValue() != 1 ||
          !serialOf(root.getString("manifest_url").getValue(), "m", c, k)) {
        return fail("upgrade details of no event of this cycle");
      }
      if (root.getString("download_url").getValue() != (k % 2 == 0 ? "" : tag("d", c, k)) ||
          root.getBool("upgrade_window_is_open").getValue() != (k % 3 == 0) ||
          root.getNumber("upgrade_check_interval").getValue() !=
              static_cast<double>(4294967295u - k)) {
        fail("upgrade details that mix two events");
      }
    } catch (const platform::json_exception& e) {
      fail(std::string("malformed upgrade details: ") + e.what());
    }
  }

  FairLock hostLock_;  // the host's: exports shared, VornInit and VornUninit alone
  FairLock gate_;      // the core's: each event shared, starting and stopping alone
  std::atomic<Cycle*> running_{nullptr};  // the cycle whose events the core raises
  Cycle* opening_ = nullptr;              // the cycle VornInit is starting
  bool live_ = false;  // between VornInit's return and VornUninit; under hostLock_
  std::atomic<bool> stop_{false};
  std::atomic<std::uint32_t> serial_{0};
  std::atomic<std::thread::id> reporting_{};
  std::atomic<std::thread::id> exchanging_{};
  std::mutex progressMutex_;
  std::condition_variable progress_;
  bool finished_ = false;
  int finishedCycles_ = 0;
};

int Cycle::onRedirection(const char* json) { return Stress::changeDnsRedirection(*this, json); }
void Cycle::onReport(const char* json) { Stress::protectionStateChanged(*this, json); }
void Cycle::onUpgradeDetails(const char* json) { Stress::upgradeDetailsChanged(*this, json); }
VornError Cycle::onSwgConfig(const testing_host::SwgParameters& call,
                             const testing_host::SwgOutputs& results) {
  return Stress::swgConfigChanged(*this, call, results);
}

TEST(StressTest, CyclesEventsAndExportsAtOnceKeepEveryDocumentWholeAndConsistent) {
  Stress stress;
  stress.run();
  EXPECT_EQ(stress.failures.count(), 0u) << stress.failures.summary();
  EXPECT_EQ(stress.cyclesRun, kCycles);
  // The run did what it claims: every kind of call happened, also re-entry
  // from core threads and events inside VornInit.
  std::printf(
      "%d cycles: %d reports, %d redirection requests, %d upgrade details, %d web-gateway "
      "exchanges, %d host export calls, %d re-entries (%d from core threads)\n",
      stress.cyclesRun, stress.reports.load(), stress.redirections.load(), stress.upgrades.load(),
      stress.swgExchanges.load(), stress.hostCalls.load(), stress.reentries.load(),
      stress.coreReentries.load());
  EXPECT_GT(stress.reports, 0);
  EXPECT_GT(stress.redirections, 0);
  EXPECT_GT(stress.upgrades, 0);
  EXPECT_GT(stress.swgExchanges, 0);
  EXPECT_GT(stress.hostCalls, 0);
  EXPECT_GT(stress.reentries, 0);
  EXPECT_GT(stress.coreReentries, 0);
  EXPECT_EQ(stress.eventsDuringInit, kCycles);
}

}  // namespace
