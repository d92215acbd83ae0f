// One protection event end to end, ours beside the peers on the same work.
//
// Ours: the core raises DnsProtectionStateChanged on the loaded plug-in, which
// updates its cache under the protection lock, builds the report as a tree,
// writes it and hands the text to a host function that reads it.
//
// The peers do the same work without the plug-in around it: from the same
// cached picture they convert the two core strings to UTF-8 with the same
// conversion, produce the report's bytes and hand them to the same host
// function. RapidJSON writes through a `Writer` that puts our spacing between
// tokens, so its bytes are ours exactly; the hand-written append is the floor;
// boost::json builds its own tree and serializes it, which has no spacing, so
// it is checked to be the same document rather than the same bytes.
//
// Rows "report/<library>/one_thread" and "report/<library>/second_thread":
// the second kind runs with another thread alive, since a process that has
// started a thread pays atomic reference counts from then on, as a host's
// service process always does. They are registered after every other row of
// the program (report.cpp comes last), since no process goes back to
// single-threaded counting once a thread has started.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <boost/json.hpp>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/reading_host.h"
#include "callback/text_table.h"
#include "core/simulator.h"
#include "platform/json/json_parser.h"
#include "platform/text/core_string_bridge.h"
#include "side_by_side.h"
#include "tskelvar/tskelvar.h"

namespace {

// ---- The cached picture and the host -----------------------------------------

// What the report carries, as the callback object caches it.
struct Picture {
  std::int32_t dns4 = 0;
  std::int32_t dns6 = -1;
  Core::String displayName = coreText("Branch office laptop");
  bool logUpload = true;
  std::uint64_t lastPolicySync = 0;  // the plug-in stamps it; read back from its report
  Core::String userName = coreText("jdoe@example.com");
  std::int32_t ip4 = 0;
  std::int32_t ip6 = 0;
  bool ip4Error = false;
  bool ip6Error = false;
  bool swgEnabled = true;
  bool respectMarlTnd = false;
  bool disableOnTSVpn = true;
  bool swgOrgConfig = true;
  bool swgCommonConfig = true;
  bool swgDeviceConfig = true;
};

// The texts the report gives the picture's states.
const char* dns4Text(const Picture& p) {
  return p.dns4 == -1 && p.swgEnabled ? "reserved" : report_texts::kDnsStates.of(p.dns4);
}
const char* dns6Text(const Picture& p) { return report_texts::kDnsStates.of(p.dns6); }
const char* ipText(std::int32_t state) { return report_texts::kIpStates.of(state); }

// ---- Ours: through the plug-in ---------------------------------------------------

// One VornInit cycle whose cache holds `picture`, with a host that registers
// only protectionStateChanged.
class Session {
 public:
  Session(ReadingHost& host, Picture& picture) {
    Core::Simulator::reset();
    VornInit("bin", nullptr, "work", "1.0", "device", &host, nullptr, &readReport, nullptr,
             nullptr);
    callback_ = Core::Simulator::heldCallback();
    const auto policy = policyOfThree("{ \"mode\": 1 }");
    policy->DisplayName = picture.displayName;
    policy->DisableOnTSVpn = picture.disableOnTSVpn;
    policy->RespectMarlTnd = picture.respectMarlTnd;
    auto beacon = std::make_shared<Core::BeaconConfig>();
    beacon->SendLogs = picture.logUpload;
    policy->BeaconConfig = beacon;
    callback_->ApplyPolicy(policy);
    callback_->EffectiveUserChanged(picture.userName);
    host.keepNext = true;
    callback_->DnsProtectionStateChanged(2, Core::TesselDnsProtectionState{picture.dns4});
    // The policy's time stamp, for the peers to write the same.
    const auto report = platform::JsonParser::ParseJson(host.kept, 20);
    picture.lastPolicySync = static_cast<std::uint64_t>(
        report->asPropertyTree().getNumber("last_policy_sync_time").getValue());
  }
  ~Session() {
    callback_.reset();
    VornUninit();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void event(std::int32_t dns4) const {
    callback_->DnsProtectionStateChanged(2, Core::TesselDnsProtectionState{dns4});
  }

 private:
  std::shared_ptr<Core::ITesselAPICallback> callback_;
};

// ---- RapidJSON: its Writer with our spacing --------------------------------------

// RapidJSON's own Writer, with one space after "{" and "[", after ":" and ",",
// and before a non-empty container's closing bracket: the same bytes as ours.
// Built the way RapidJSON builds its PrettyWriter.
template <class Stream>
class SpacedWriter : public rapidjson::Writer<Stream> {
  using Base = rapidjson::Writer<Stream>;
  using Level = typename Base::Level;

 public:
  explicit SpacedWriter(Stream& stream) : Base(stream) {}

  bool Bool(bool flag) {
    prefix();
    return Base::WriteBool(flag);
  }
  bool Uint64(std::uint64_t number) {
    prefix();
    return Base::WriteUint64(number);
  }
  bool String(const char* text, rapidjson::SizeType length) {
    prefix();
    return Base::WriteString(text, length);
  }
  bool String(const std::string& text) {
    return String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  }
  bool String(const char* text) {
    return String(text, static_cast<rapidjson::SizeType>(std::strlen(text)));
  }
  bool Key(const char* text) { return String(text); }
  bool StartObject() {
    prefix();
    new (Base::level_stack_.template Push<Level>()) Level(false);
    return Base::WriteStartObject();
  }
  bool EndObject() {
    if (Base::level_stack_.template Pop<Level>(1)->valueCount != 0) Base::os_->Put(' ');
    return Base::WriteEndObject();
  }

 private:
  void prefix() {
    if (Base::level_stack_.Empty()) {
      Base::hasRoot_ = true;
      return;
    }
    Level* level = Base::level_stack_.template Top<Level>();
    if (!level->inArray && level->valueCount % 2 == 1) {
      Base::os_->Put(':');
    } else if (level->valueCount != 0) {
      Base::os_->Put(',');
    }
    Base::os_->Put(' ');
    ++level->valueCount;
  }
};

void rapidjsonReport(const Picture& p, ReadingHost& host) {
  rapidjson::StringBuffer buffer;
  SpacedWriter<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("version");
  w.Uint64(1);
  w.Key("dns4");
  w.StartObject();
  w.Key("protection_state");
  w.String(dns4Text(p));
  w.EndObject();
  w.Key("dns6");
  w.StartObject();
  w.Key("protection_state");
  w.String(dns6Text(p));
  w.EndObject();
  w.Key("client_display_name");
  w.String(managedToUtf8(p.displayName));
  w.Key("log_upload_enabled");
  w.Bool(p.logUpload);
  w.Key("last_policy_sync_time");
  w.Uint64(p.lastPolicySync);
  w.Key("user_name");
  w.String(managedToUtf8(p.userName));
  w.Key("ip4");
  w.StartObject();
  w.Key("protection_state");
  w.String(ipText(p.ip4));
  w.Key("connection_error");
  w.Bool(p.ip4Error);
  w.EndObject();
  w.Key("ip6");
  w.StartObject();
  w.Key("protection_state");
  w.String(ipText(p.ip6));
  w.Key("connection_error");
  w.Bool(p.ip6Error);
  w.EndObject();
  w.Key("swg");
  w.StartObject();
  w.Key("enabled");
  w.Bool(p.swgEnabled);
  w.Key("respectMarlTnd");
  w.Bool(p.respectMarlTnd);
  w.Key("disableOnTSVpn");
  w.Bool(p.disableOnTSVpn);
  w.Key("swgOrgConfig");
  w.Bool(p.swgOrgConfig);
  w.Key("swgCommonConfig");
  w.Bool(p.swgCommonConfig);
  w.Key("swgDeviceConfig");
  w.Bool(p.swgDeviceConfig);
  w.EndObject();
  w.EndObject();
  readReport(&host, buffer.GetString());
}

// ---- boost::json: its tree, serialized -------------------------------------------

void boostReport(const Picture& p, ReadingHost& host) {
  boost::json::object root;
  root["version"] = 1;
  root["dns4"] = {{"protection_state", dns4Text(p)}};
  root["dns6"] = {{"protection_state", dns6Text(p)}};
  root["client_display_name"] = managedToUtf8(p.displayName);
  root["log_upload_enabled"] = p.logUpload;
  root["last_policy_sync_time"] = p.lastPolicySync;
  root["user_name"] = managedToUtf8(p.userName);
  root["ip4"] = {{"protection_state", ipText(p.ip4)}, {"connection_error", p.ip4Error}};
  root["ip6"] = {{"protection_state", ipText(p.ip6)}, {"connection_error", p.ip6Error}};
  root["swg"] = {{"enabled", p.swgEnabled},
                 {"respectMarlTnd", p.respectMarlTnd},
                 {"disableOnTSVpn", p.disableOnTSVpn},
                 {"swgOrgConfig", p.swgOrgConfig},
                 {"swgCommonConfig", p.swgCommonConfig},
                 {"swgDeviceConfig", p.swgDeviceConfig}};
  const std::string text = boost::json::serialize(root);
  readReport(&host, text.c_str());
}

// ---- The floor: appending the text by hand ---------------------------------------

void appendBool(std::string& out, const char* key, bool flag, bool first = false) {
  out += first ? " \"" : ", \"";
  out += key;
  out += flag ? "\": true" : "\": false";
}

void appendString(std::string& out, const char* key, const std::string& text) {
  out += ", \"";
  out += key;
  out += "\": \"";
  out += text;  // the report's texts need no escapes
  out += '"';
}

void handWrittenReport(const Picture& p, ReadingHost& host) {
  std::string out;
  out.reserve(640);
  out += "{ \"version\": 1, \"dns4\": { \"protection_state\": \"";
  out += dns4Text(p);
  out += "\" }, \"dns6\": { \"protection_state\": \"";
  out += dns6Text(p);
  out += "\" }";
  appendString(out, "client_display_name", managedToUtf8(p.displayName));
  appendBool(out, "log_upload_enabled", p.logUpload);
  out += ", \"last_policy_sync_time\": ";
  out += std::to_string(p.lastPolicySync);
  appendString(out, "user_name", managedToUtf8(p.userName));
  out += ", \"ip4\": { \"protection_state\": \"";
  out += ipText(p.ip4);
  out += '"';
  appendBool(out, "connection_error", p.ip4Error);
  out += " }, \"ip6\": { \"protection_state\": \"";
  out += ipText(p.ip6);
  out += '"';
  appendBool(out, "connection_error", p.ip6Error);
  out += " }, \"swg\": {";
  appendBool(out, "enabled", p.swgEnabled, true);
  appendBool(out, "respectMarlTnd", p.respectMarlTnd);
  appendBool(out, "disableOnTSVpn", p.disableOnTSVpn);
  appendBool(out, "swgOrgConfig", p.swgOrgConfig);
  appendBool(out, "swgCommonConfig", p.swgCommonConfig);
  appendBool(out, "swgDeviceConfig", p.swgDeviceConfig);
  out += " } }";
  readReport(&host, out.c_str());
}

// ---- The lines ---------------------------------------------------------------------

// A thread that waits, alive, until the line ends.
class SecondThread {
 public:
  SecondThread()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          ended_.wait(lock, [this] { return done_; });
        }) {}
  ~SecondThread() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    thread_.join();
  }
  SecondThread(const SecondThread&) = delete;
  SecondThread& operator=(const SecondThread&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

// The report text for DNS state `dns4`, as the plug-in writes it.
std::string oursFor(const Session& session, ReadingHost& host, std::int32_t dns4) {
  host.keepNext = true;
  session.event(dns4);
  return host.kept;
}

template <class Peer>
std::string peerFor(Peer peer, Picture p, ReadingHost& host, std::int32_t dns4) {
  p.dns4 = dns4;
  host.keepNext = true;
  peer(p, host);
  return host.kept;
}

// What differs between the plug-in's text and `peer`'s for the DNS states
// the rows cycle through: the same bytes, or with `sameDocument` the same
// document. Empty when they agree.
template <class Peer>
std::string difference(const char* library, Peer peer, bool sameDocument) {
  ReadingHost host;
  Picture picture;
  const Session session(host, picture);
  for (std::int32_t dns4 = -1; dns4 < 16; ++dns4) {
    const std::string ours = oursFor(session, host, dns4);
    const std::string theirs = peerFor(peer, picture, host, dns4);
    if (sameDocument ? boost::json::parse(ours) != boost::json::parse(theirs) : ours != theirs) {
      std::string found = library;
      found.append(" writes ").append(theirs).append(" where the plug-in writes ").append(ours);
      return found;
    }
  }
  return {};
}

void runOurs(benchmark::State& state) {
  ReadingHost host;
  Picture picture;
  const Session session(host, picture);
  std::int32_t dns4 = 0;
  for (auto _ : state) {
    session.event(dns4);
    dns4 = (dns4 + 1) & 15;
  }
  benchmark::DoNotOptimize(host.bytesRead);
  state.SetItemsProcessed(state.iterations());
}

template <class Peer>
void runPeer(benchmark::State& state, Peer peer) {
  ReadingHost host;
  Picture picture;
  {
    const Session session(host, picture);  // the time stamp the plug-in writes
  }
  for (auto _ : state) {
    peer(picture, host);
    picture.dns4 = (picture.dns4 + 1) & 15;
  }
  benchmark::DoNotOptimize(host.bytesRead);
  state.SetItemsProcessed(state.iterations());
}

struct Line {
  const char* library;
  std::function<void(benchmark::State&)> run;
};

[[maybe_unused]] const bool kRegistered = [] {
  side_by_side::addCheck("report", [] {
    std::string found = difference("rapidjson", rapidjsonReport, false);
    if (found.empty()) found = difference("boost", boostReport, true);
    if (found.empty()) found = difference("floor", handWrittenReport, false);
    return found;
  });
  const Line lines[] = {
      {"ours", runOurs},
      {"rapidjson", [](benchmark::State& state) { runPeer(state, rapidjsonReport); }},
      {"boost", [](benchmark::State& state) { runPeer(state, boostReport); }},
      {"floor", [](benchmark::State& state) { runPeer(state, handWrittenReport); }},
  };
  for (const auto& line : lines)
    side_by_side::addRow("report", line.library, "one_thread", line.run);
  for (const auto& line : lines) {
    side_by_side::addRow("report", line.library, "second_thread",
                         [run = line.run](benchmark::State& state) {
                           const SecondThread second;
                           run(state);
                         });
  }
  return true;
}();

}  // namespace
