// The plug-in as a host and a core drive it: each input is a byte-coded
// sequence of export calls, core events (raised through the simulated core's
// driver, also from inside a facade call) and changes to what the core and
// the host answer. The host may call back into the plug-in from inside its
// protection report, as the lock rule allows.
//
// Checks, beyond "no crash, no sanitizer finding":
// - every document a host receives is one whole, strict JSON text that
//   begins with "version" 1, and every text parameter is well-formed UTF-8;
// - no host function runs outside a cycle (before VornInit, after VornUninit);
// - VornGetWorkingDir either fills the buffer with a terminated text that
//   fits or leaves every byte of it as it was;
// - VornSwgPidUpdate answers VornSuccess;
// - the host's texts reach the core as the independent reference decoder
//   reads them.
// Every input ends the cycle and resets the core, so inputs are independent.
//
// How a seed is written: an input is a list of steps, each an opcode byte (the
// byte modulo 24, named by Op below) followed by its operands, read front to
// back; past the end of the input every byte reads as 0. Operands:
//   byte     one byte                    u32, i32  four bytes, little-endian
//   n..m     one byte b: n + b % (m - n + 1)
//   flag     one byte: its lowest bit
//   bytes    a length byte, then that many bytes
//   host     one byte b: NULL when b % 8 == 0, else `bytes` (a narrow text)
//   core     one byte b: b % 6 == 0 absent; 1 to 4 `bytes`, one UTF-16 unit
//            per byte; 5 `bytes` read as little-endian UTF-16 units
//   cores    a count 0..8, then that many `core`
//   small    a flag, then when it is set a value n..m, else any value as i32
//   af       one byte b % 4: 0 IPv4 (2), 1 IPv6 (23), 2 then 0..30, 3 then i32
//   op       a step's opcode, as an operand
// So 00 01 03 'b' 'i' 'n' 00 00 00 00 02 0f starts a cycle with the binary
// folder "bin", NULL for the other four texts and only protectionStateChanged
// registered, then raises SwgStatsChanged(false).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/simulator.h"
#include "fuzz/check.h"
#include "fuzz/reference_utf8.h"
#include "fuzz/strict_json.h"
#include "plugin/core_api/tessel_api.h"
#include "support/host_functions.h"
#include "support/swg_config_event.h"
#include "tskelvar/tskelvar.h"

namespace {

using fuzz::require;
namespace Simulator = Core::Simulator;

constexpr int kMaxSteps = 256;
constexpr int kMaxList = 8;

// The opcodes, with their operands after them.
enum class Op : std::uint8_t {
  // The exports, called as a host calls them. Outside a cycle every export
  // that needs the core answers VornFailure.
  VornInit,                   // 00: host binarydir, libraryPath, workingdir, tesselVersion,
                              //     tesselDeviceId; byte: the host functions registered, bit 0
                              //     changeDnsRedirection, 1 protectionStateChanged,
                              //     2 upgradeDetailsChanged, 3 swgConfigChanged
  VornUninit,                 // 01
  VornStart,                  // 02
  VornStop,                   // 03
  VornGetWorkingDir,          // 04: size 0..48; 0..7, the buffer is NULL when 0
  VornVpnStateChanged,        // 05: host json
  VornUpgradeStateChanged,    // 06: host json
  VornSwgRunStateChanged,     // 07: small rs 0..3, small rst 0..3, small rse 0..3; i32
                              //     messagingResult
  VornSwgPidUpdate,           // 08: host pids
  VornHandleRavelDisruption,  // 09
  // The core's events, raised on the callback object it holds; while it
  // holds none, nothing is raised and the operands are not read.
  DnsProtectionStateChanged,     // 0a: af; small state -2..17
  IpProtectionStateChanged,      // 0b: af; small state -1..4
  IpProtectionConnectionFailed,  // 0c: af; flag failed
  ApplyPolicy,                   // 0d: 0..7, absent when 0, else core DisplayName,
                                 //     CustomerNetworkProbeName, SwgOrgConfig, SwgCommonConfig,
                                 //     SwgDeviceConfig; flag CustomerNetworkProbeNoRecurse,
                                 //     RespectMarlTnd, DisableOnTSVpn; flag BeaconConfig present,
                                 //     then flag SendLogs
  EffectiveUserChanged,          // 0e: core user
  SwgStatsChanged,               // 0f: flag isEnabled
  UpgradeDetailsChanged,         // 10: core manifestUrl, downloadUrl; flag upgradeWindowIsOpen;
                                 //     u32 upgradeCheckInterval
  ChangeDnsRedirection,          // 11: af; flag redirect; cores whitelist; a count 0..8 of
                                 //     pids, each a flag (set: 0) or else a u32; cores resolvers
  SwgConfigChanged,              // 12: core orgId, deviceId, adUserId, adUserUPN, adUserSAM,
                                 //     swgCommonConfig, swgOrgConfig, swgConfig; flag tesselTnd,
                                 //     dns4Backoff; small reason -1..10; flag dns6Backoff; small
                                 //     reason -1..10
  // What the core and the host answer from now on.
  SetResult,            // 13: facade operation 0..8 (Simulator::Operation); small code -1..7
  SetFailure,           // 14: facade operation 0..8; failure 0..2 (Simulator::Failure)
  SetWorkingDirectory,  // 15: core directory
  SetHostAnswers,       // 16: i32 changeDnsRedirection's answer; small swgConfigChanged's
                        //     answer -1..7; flag it writes its results; flag the protection
                        //     report calls an export (op VornStart..VornHandleRavelDisruption,
                        //     read inside the report)
  RaiseInNextCall,      // 17: op DnsProtectionStateChanged..SwgConfigChanged, raised from
                        //     inside the next facade call, with its operands read then
};

// Reads the input front to back, so that a seed can be written by hand: a
// step is an opcode byte followed by its operands. Past the end every read
// gives zeros.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  [[nodiscard]] bool done() const noexcept { return at_ == size_; }
  std::uint8_t byte() noexcept { return at_ < size_ ? data_[at_++] : 0; }
  // A value from `low` to `high`, from one byte.
  int range(int low, int high) noexcept { return low + byte() % (high - low + 1); }
  bool flag() noexcept { return (byte() & 1) != 0; }
  std::uint32_t uint32() noexcept {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= std::uint32_t{byte()} << shift;
    return value;
  }
  std::int32_t int32() noexcept { return static_cast<std::int32_t>(uint32()); }
  // An opcode from `first` to `last`, from one byte.
  Op op(Op first, Op last) noexcept {
    return static_cast<Op>(range(static_cast<int>(first), static_cast<int>(last)));
  }
  // A length byte, then that many bytes (fewer at the end of the input).
  std::string bytes() {
    const std::size_t length = std::min<std::size_t>(byte(), size_ - at_);
    std::string text(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A host's narrow text: absent, or an exact-size heap copy with its NUL.
class HostText {
 public:
  explicit HostText(Reader& in) {
    if (in.range(0, 7) == 0) return;
    const std::string text = in.bytes();
    bytes_ = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(bytes_.get(), text.c_str(), text.size() + 1);
  }
  const char* get() const noexcept { return bytes_.get(); }

 private:
  std::unique_ptr<char[]> bytes_;
};

// A core string: absent, each byte one unit (mostly ASCII, so that JSON
// seeds stay JSON), or pairs of bytes as arbitrary units, lone surrogates
// included.
Core::String coreText(Reader& in) {
  const int form = in.range(0, 5);
  if (form == 0) return {};
  const std::string bytes = in.bytes();
  std::u16string units;
  if (form == 5) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
  } else {
    for (const char byte : bytes) units.push_back(static_cast<unsigned char>(byte));
  }
  return Core::String(std::move(units));
}

std::vector<Core::String> coreTexts(Reader& in) {
  std::vector<Core::String> list(static_cast<std::size_t>(in.range(0, kMaxList)));
  for (auto& entry : list) entry = coreText(in);
  return list;
}

// Mostly the values that mean something, sometimes any 32-bit value.
std::int32_t smallOrAny(Reader& in, std::int32_t low, std::int32_t high) {
  return in.flag() ? in.range(low, high) : in.int32();
}

std::int32_t addressFamily(Reader& in) {
  switch (in.range(0, 3)) {
    case 0:
      return 2;
    case 1:
      return 23;
    case 2:
      return in.range(0, 30);
    default:
      return in.int32();
  }
}

void requireText(const char* text, const char* what) {
  require(text != nullptr, what);
  require(fuzz::isWellFormedUtf8(text), what);
}

void requireDocument(const char* json) {
  require(json != nullptr, "a host function receives no document");
  const std::string_view text(json);
  require(fuzz::isStrictJson(text), "a host receives a document that is not one whole JSON text");
  require(text.starts_with("{ \"version\": 1, "), "a document does not begin with \"version\" 1");
}

// One input's run: the host, its state, and the reader of its steps.
class Run : public testing_host::HostFunctions {
 public:
  explicit Run(Reader& in) : in_(in) {}

  void all() {
    for (int step = 0; step < kMaxSteps && !in_.done(); ++step) this->step();
    VornUninit();
    inCycle_ = false;
    Simulator::reset();
  }

  // What the host answers, and whether it calls back into the plug-in.
  int redirectionAnswer = 0;
  VornError swgAnswer = VornSuccess;
  bool swgWritesResults = false;
  bool reentersFromReport = false;

 private:
  int onRedirection(const char* json) override {
    enterHost();
    requireDocument(json);
    return redirectionAnswer;
  }

  void onReport(const char* json) override {
    enterHost();
    requireDocument(json);
    // From inside this report a host may call any export but VornInit and
    // VornUninit; one level of re-entry is enough to reach every path.
    if (reentersFromReport && reentry_ == 0) {
      ++reentry_;
      callExport(in_.op(Op::VornStart, Op::VornHandleRavelDisruption));
      --reentry_;
    }
  }

  void onUpgradeDetails(const char* json) override {
    enterHost();
    requireDocument(json);
  }

  VornError onSwgConfig(const testing_host::SwgParameters& call,
                        const testing_host::SwgOutputs& results) override {
    enterHost();
    for (const char* text :
         {call.orgId, call.deviceId, call.adUserId, call.adUserUPN, call.adUserSAM,
          call.swgCommonConfig, call.swgOrgConfig, call.swgConfig, call.dns4BackoffReason,
          call.dns6BackoffReason, call.customerNetworkProbeDomain}) {
      requireText(text, "a web-gateway text parameter is not UTF-8");
    }
    require(*results.rs == 0 && *results.rst == 0 && *results.rse == 0 &&
                *results.sendMessageResult == 0,
            "the web-gateway results are not preset to 0");
    if (swgWritesResults) {
      *results.rs = 2;
      *results.rst = 3;
      *results.rse = 4;
      *results.sendMessageResult = 5;
    }
    return swgAnswer;
  }

  void enterHost() const { require(inCycle_, "a host function runs outside a cycle"); }

  void step() {
    const Op op = in_.op(Op::VornInit, Op::RaiseInNextCall);
    if (op <= Op::VornHandleRavelDisruption) {
      callExport(op);
    } else if (op <= Op::SwgConfigChanged) {
      raise(op);
    } else {
      steer(op);
    }
  }

  void callExport(Op op) {
    const bool inCycle = inCycle_;
    const VornError result = exportResult(op);
    if (!inCycle && op != Op::VornInit && op != Op::VornSwgPidUpdate) {
      require(result == VornFailure, "an export outside a cycle does not answer VornFailure");
    }
  }

  VornError exportResult(Op op) {
    switch (op) {
      case Op::VornInit:
        return init();
      case Op::VornUninit: {
        const VornError result = VornUninit();
        inCycle_ = false;
        return result;
      }
      case Op::VornStart:
        return VornStart();
      case Op::VornStop:
        return VornStop();
      case Op::VornGetWorkingDir:
        return workingDirectory();
      case Op::VornVpnStateChanged:
      case Op::VornUpgradeStateChanged: {
        const HostText text(in_);
        // A call made from inside a host function leaves the log to the
        // outer call, whose own record is the first one in it.
        const bool outermost = reentry_ == 0;
        if (outermost) Simulator::takeCalls();
        const VornError result = op == Op::VornVpnStateChanged
                                     ? VornVpnStateChanged(text.get())
                                     : VornUpgradeStateChanged(text.get());
        if (inCycle_ && outermost) requireTextsReachCore({text.get()});
        return result;
      }
      case Op::VornSwgRunStateChanged: {
        const std::int32_t rs = smallOrAny(in_, 0, 3);
        const std::int32_t rst = smallOrAny(in_, 0, 3);
        const std::int32_t rse = smallOrAny(in_, 0, 3);
        return VornSwgRunStateChanged(rs, rst, rse, in_.int32());
      }
      case Op::VornSwgPidUpdate: {
        const VornError result = VornSwgPidUpdate(HostText(in_).get());
        require(result == VornSuccess, "VornSwgPidUpdate fails");
        return result;
      }
      default:  // Op::VornHandleRavelDisruption
        return VornHandleRavelDisruption();
    }
  }

  VornError init() {
    const HostText binary(in_), library(in_), working(in_), version(in_), device(in_);
    const auto functions = in_.byte();
    const bool wasInCycle = inCycle_;
    inCycle_ = true;
    Simulator::takeCalls();
    const VornError result = vornInit(
        {binary.get(), library.get(), working.get(), version.get(), device.get()},
        {(functions & 1) != 0, (functions & 2) != 0, (functions & 4) != 0, (functions & 8) != 0});
    require(!wasInCycle || result == VornAlreadyInitialized,
            "a second VornInit does not answer VornAlreadyInitialized");
    if (!wasInCycle)
      requireTextsReachCore({binary.get(), working.get(), version.get(), device.get()});
    return result;
  }

  // The first facade call since the log was last taken carries `texts` as the
  // core reads them: each host text's UTF-16 form (empty for NULL), which a
  // reference decoder gives independently.
  static void requireTextsReachCore(std::initializer_list<const char*> texts) {
    const auto calls = Simulator::takeCalls();
    require(!calls.empty() && calls.front().texts.size() == texts.size(),
            "an export does not reach the core with its texts");
    auto received = calls.front().texts.begin();
    for (const char* text : texts) {
      const std::u16string expected = fuzz::referenceDecode(text != nullptr ? text : "").units;
      require(!received->second.isNull() && received->second.value() == expected,
              "a host text reaches the core changed");
      ++received;
    }
  }

  VornError workingDirectory() {
    const auto size = static_cast<std::uint32_t>(in_.range(0, 48));
    const bool noBuffer = in_.range(0, 7) == 0;
    constexpr char kUntouched = '\xA5';
    const auto buffer = std::make_unique<char[]>(size);
    std::memset(buffer.get(), kUntouched, size);
    const VornError result = VornGetWorkingDir(noBuffer ? nullptr : buffer.get(), size);
    const std::string_view bytes(buffer.get(), size);
    if (result == VornSuccess) {
      const std::size_t end = bytes.find('\0');
      require(!noBuffer && end != std::string_view::npos,
              "VornGetWorkingDir succeeds without a terminated text in the buffer");
      require(fuzz::isWellFormedUtf8(bytes.substr(0, end)),
              "the working directory is not in the process code page");
    } else {
      require(bytes.find_first_not_of(kUntouched) == std::string_view::npos,
              "VornGetWorkingDir fails and still writes into the buffer");
    }
    return result;
  }

  // One event of the core, on the callback object it holds.
  void raise(Op op) {
    const auto callback = Simulator::heldCallback();
    if (!callback) return;
    try {
      raiseOn(*callback, op);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      require(false, "a core event throws into the core");
    }
  }

  void raiseOn(Core::ITesselAPICallback& callback, Op op) {
    switch (op) {
      case Op::DnsProtectionStateChanged:
        callback.DnsProtectionStateChanged(addressFamily(in_),
                                           Core::TesselDnsProtectionState{smallOrAny(in_, -2, 17)});
        break;
      case Op::IpProtectionStateChanged:
        callback.IpProtectionStateChanged(addressFamily(in_),
                                          Core::TesselIpProtectionState{smallOrAny(in_, -1, 4)});
        break;
      case Op::IpProtectionConnectionFailed:
        callback.IpProtectionConnectionFailed(addressFamily(in_), in_.flag());
        break;
      case Op::ApplyPolicy:
        callback.ApplyPolicy(policy());
        break;
      case Op::EffectiveUserChanged:
        callback.EffectiveUserChanged(coreText(in_));
        break;
      case Op::SwgStatsChanged:
        callback.SwgStatsChanged(in_.flag());
        break;
      case Op::UpgradeDetailsChanged: {
        const Core::String manifest = coreText(in_);
        const Core::String download = coreText(in_);
        const bool open = in_.flag();
        callback.UpgradeDetailsChanged(manifest, download, open, in_.uint32());
        break;
      }
      case Op::ChangeDnsRedirection: {
        const std::int32_t af = addressFamily(in_);
        const bool redirect = in_.flag();
        const std::vector<Core::String> whitelist = coreTexts(in_);
        std::vector<std::uint32_t> pids(static_cast<std::size_t>(in_.range(0, kMaxList)));
        for (auto& pid : pids) pid = in_.flag() ? 0 : in_.uint32();
        const std::vector<Core::String> resolvers = coreTexts(in_);
        callback.ChangeDnsRedirection(af, redirect, whitelist, pids, resolvers);
        break;
      }
      default:  // Op::SwgConfigChanged
        swgConfig(callback);
        break;
    }
  }

  std::shared_ptr<const Core::SyncResponseData> policy() {
    if (in_.range(0, 7) == 0) return nullptr;
    auto policy = std::make_shared<Core::SyncResponseData>();
    policy->DisplayName = coreText(in_);
    policy->CustomerNetworkProbeName = coreText(in_);
    policy->SwgOrgConfig = coreText(in_);
    policy->SwgCommonConfig = coreText(in_);
    policy->SwgDeviceConfig = coreText(in_);
    policy->CustomerNetworkProbeNoRecurse = in_.flag();
    policy->RespectMarlTnd = in_.flag();
    policy->DisableOnTSVpn = in_.flag();
    if (in_.flag()) {
      policy->BeaconConfig = std::make_shared<Core::BeaconConfig>(Core::BeaconConfig{in_.flag()});
    }
    return policy;
  }

  void swgConfig(Core::ITesselAPICallback& callback) {
    testing_host::SwgConfigEvent event;
    for (Core::String* text :
         {&event.orgId, &event.deviceId, &event.adUserId, &event.adUserUPN, &event.adUserSAM,
          &event.swgCommonConfig, &event.swgOrgConfig, &event.swgConfig}) {
      *text = coreText(in_);
    }
    event.tesselTnd = in_.flag();
    event.dns4Backoff = in_.flag();
    event.dns4BackoffReason = Core::DnsBackoffReason{smallOrAny(in_, -1, 10)};
    event.dns6Backoff = in_.flag();
    event.dns6BackoffReason = Core::DnsBackoffReason{smallOrAny(in_, -1, 10)};
    // The core's own values, which the plug-in leaves alone unless the host
    // was called.
    testing_host::SwgConfigResults results(-7);
    event.raise(callback, results);
  }

  // What the core and the host answer from now on.
  void steer(Op op) {
    switch (op) {
      case Op::SetResult: {
        const Simulator::Operation operation = facadeOperation();
        Simulator::setResult(operation, smallOrAny(in_, -1, 7));
        break;
      }
      case Op::SetFailure: {
        const Simulator::Operation operation = facadeOperation();
        Simulator::setFailure(operation, static_cast<Simulator::Failure>(in_.range(0, 2)));
        break;
      }
      case Op::SetWorkingDirectory:
        Simulator::setWorkingDirectory(coreText(in_));
        break;
      case Op::SetHostAnswers:
        redirectionAnswer = in_.int32();
        swgAnswer = smallOrAny(in_, -1, 7);
        swgWritesResults = in_.flag();
        reentersFromReport = in_.flag();
        break;
      default:  // Op::RaiseInNextCall
        // The core raises one event from inside the next facade call it
        // receives, as it may while it starts or shuts down.
        raiseInNextCall_ = in_.op(Op::DnsProtectionStateChanged, Op::SwgConfigChanged);
        Simulator::setCallObserver([this](const Simulator::FacadeCall& /*call*/) {
          if (!raiseInNextCall_) return;
          raise(*std::exchange(raiseInNextCall_, std::nullopt));
        });
        break;
    }
  }

  Simulator::Operation facadeOperation() {
    constexpr int kLast = static_cast<int>(Simulator::Operation::SwgRunStateChanged);
    return static_cast<Simulator::Operation>(in_.range(0, kLast));
  }

  Reader& in_;
  bool inCycle_ = false;
  int reentry_ = 0;
  std::optional<Op> raiseInNextCall_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::checkReferenceUtf8();
  fuzz::checkStrictJson();
  Simulator::reset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  Run(in).all();
  return 0;
}
