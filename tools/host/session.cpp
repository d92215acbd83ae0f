#include "tools/host/session.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "core/simulator.h"
#include "core/tessel_api.h"
#include "platform/json/json_value.h"
#include "platform/text/core_string_bridge.h"

namespace host {
namespace {

namespace Simulator = Core::Simulator;

// Text for the core: a core string made by the project's UTF-8 to UTF-16
// conversion, or an absent one for null.
Core::String coreText(const Text& text) { return text ? utf8ToManaged(*text) : Core::String(); }

std::vector<Core::String> coreTexts(const std::vector<Text>& texts) {
  std::vector<Core::String> strings;
  strings.reserve(texts.size());
  for (const auto& text : texts) strings.push_back(coreText(text));
  return strings;
}

// Text for an export: the bytes as given, or a null pointer for null.
const char* exportText(const Text& text) { return text ? text->c_str() : nullptr; }

void writeCoreString(platform::JsonPropertyTree& object, const std::string& key,
                     const Core::String& value) {
  if (value.isNull()) {
    object.setNull(key);
  } else {
    object.setString(key, managedToUtf8(value));
  }
}

// "core.NAME", and its arguments where it has any.
void printFacadeCall(std::ostream& out, const Simulator::FacadeCall& call) {
  out << "core." << Simulator::operationName(call.operation);
  if (!call.texts.empty() || !call.numbers.empty()) {
    platform::JsonPropertyTree arguments;
    for (const auto& [name, value] : call.texts) writeCoreString(arguments, name, value);
    for (const auto& [name, value] : call.numbers) arguments.setNumber(name, value);
    out << ' ';
    arguments.write(out);
  }
  out << '\n';
}

std::shared_ptr<const Core::SyncResponseData> policyOf(const Record* policy) {
  if (policy == nullptr) return nullptr;
  auto data = std::make_shared<Core::SyncResponseData>();
  data->DisplayName = coreText(policy->text("DisplayName"));
  data->CustomerNetworkProbeName = coreText(policy->text("CustomerNetworkProbeName"));
  data->SwgOrgConfig = coreText(policy->text("SwgOrgConfig"));
  data->SwgCommonConfig = coreText(policy->text("SwgCommonConfig"));
  data->SwgDeviceConfig = coreText(policy->text("SwgDeviceConfig"));
  data->CustomerNetworkProbeNoRecurse = policy->flag("CustomerNetworkProbeNoRecurse");
  data->RespectMarlTnd = policy->flag("RespectMarlTnd");
  data->DisableOnTSVpn = policy->flag("DisableOnTSVpn");
  if (const Record* beacon = policy->record("BeaconConfig")) {
    data->BeaconConfig =
        std::make_shared<Core::BeaconConfig>(Core::BeaconConfig{beacon->flag("SendLogs")});
  }
  return data;
}

struct FreeBlock {
  void operator()(char* block) const noexcept { std::free(block); }
};

}  // namespace

Session::Session(const PluginExports& plugin, std::ostream& transcript)
    : plugin_(plugin), out_(transcript), host_(transcript) {
  Simulator::reset();
  Simulator::setCallObserver(
      [this](const Simulator::FacadeCall& call) { printFacadeCall(out_, call); });
}

Session::~Session() {
  Simulator::setCallObserver(nullptr);
  Simulator::takeCalls();
}

void Session::run(const Step& step) {
  switch (step.kind) {
    case StepKind::VornInit:
    case StepKind::VornUninit:
    case StepKind::VornStart:
    case StepKind::VornStop:
    case StepKind::VornHandleRavelDisruption:
    case StepKind::VornGetWorkingDir:
    case StepKind::VornVpnStateChanged:
    case StepKind::VornUpgradeStateChanged:
    case StepKind::VornSwgRunStateChanged:
    case StepKind::VornSwgPidUpdate:
      runExport(step);
      break;
    case StepKind::CoreResult:
    case StepKind::CoreWorkingDirectory:
    case StepKind::HostChangeDnsRedirection:
    case StepKind::HostSwgConfigChanged:
      runSetting(step);
      break;
    case StepKind::DnsProtectionStateChanged:
    case StepKind::IpProtectionStateChanged:
    case StepKind::IpProtectionConnectionFailed:
    case StepKind::ApplyPolicy:
    case StepKind::EffectiveUserChanged:
    case StepKind::SwgStatsChanged:
    case StepKind::UpgradeDetailsChanged:
    case StepKind::ChangeDnsRedirection:
    case StepKind::SwgConfigChanged:
      raiseEvent(step);
      break;
  }
  // The transcript is the record; the core's own log is not needed.
  Simulator::takeCalls();
  out_.flush();
}

void Session::runExport(const Step& step) {
  const Record& f = step.fields;
  VornError result = VornFailure;
  std::unique_ptr<char, FreeBlock> buffer;  // VornGetWorkingDir's
  switch (step.kind) {
    case StepKind::VornInit: {
      std::vector<std::string> registered;
      for (const auto& name : f.texts("host")) registered.push_back(*name);
      const HostTable table = host_.table(registered);
      // Events that the core raises inside Init already carry the new
      // context; a refused VornInit leaves the previous one in force.
      void* const previous = host_.expected();
      host_.expect(table.context);
      result = plugin_.VornInit(
          exportText(f.text("binarydir")), exportText(f.text("libraryPath")),
          exportText(f.text("workingdir")), exportText(f.text("tesselVersion")),
          exportText(f.text("tesselDeviceId")), table.context, table.changeDnsRedirection,
          table.protectionStateChanged, table.upgradeDetailsChanged, table.swgConfigChanged);
      if (result == VornAlreadyInitialized) host_.expect(previous);
      break;
    }
    case StepKind::VornUninit:
      result = plugin_.VornUninit();
      break;
    case StepKind::VornStart:
      result = plugin_.VornStart();
      break;
    case StepKind::VornStop:
      result = plugin_.VornStop();
      break;
    case StepKind::VornHandleRavelDisruption:
      result = plugin_.VornHandleRavelDisruption();
      break;
    case StepKind::VornGetWorkingDir: {
      const std::uint32_t size = f.uint32("bufsize");
      if (f.flag("buffer")) {
        // Exactly the size the plug-in is told, zero-filled; the scenario
        // reader holds the size to kMaxBufferSize, which any system allocates.
        buffer.reset(static_cast<char*>(std::calloc(size == 0 ? 1 : size, 1)));
        if (buffer == nullptr) throw std::bad_alloc();
      }
      result = plugin_.VornGetWorkingDir(buffer.get(), size);
      out_ << "VornGetWorkingDir -> " << result;
      if (result == VornSuccess && buffer != nullptr) {
        out_ << ' ';
        platform::JsonString(std::string(buffer.get(), strnlen(buffer.get(), size))).write(out_);
      }
      out_ << '\n';
      return;
    }
    case StepKind::VornVpnStateChanged:
      result = plugin_.VornVpnStateChanged(exportText(f.text("json")));
      break;
    case StepKind::VornUpgradeStateChanged:
      result = plugin_.VornUpgradeStateChanged(exportText(f.text("json")));
      break;
    case StepKind::VornSwgRunStateChanged:
      result = plugin_.VornSwgRunStateChanged(f.int32("rs"), f.int32("rst"), f.int32("rse"),
                                              f.int32("messagingResult"));
      break;
    case StepKind::VornSwgPidUpdate:
      result = plugin_.VornSwgPidUpdate(exportText(f.text("pid")));
      break;
    default:
      return;
  }
  out_ << step.name << " -> " << result << '\n';
}

void Session::runSetting(const Step& step) {
  const Record& f = step.fields;
  switch (step.kind) {
    case StepKind::CoreResult: {
      Simulator::Operation operation{};
      if (Simulator::operationFromName(*f.text("operation"), operation)) {
        Simulator::setResult(operation, f.int32("code"));
      }
      break;
    }
    case StepKind::CoreWorkingDirectory:
      Simulator::setWorkingDirectory(coreText(f.text("value")));
      break;
    case StepKind::HostChangeDnsRedirection:
      host_.setDnsRedirectionResult(f.int32("result"));
      break;
    case StepKind::HostSwgConfigChanged:
      host_.setSwgConfigAnswer(SwgConfigAnswer{f.int32("result"), f.int32("rs"), f.int32("rst"),
                                               f.int32("rse"), f.int32("sendMessageResult"),
                                               f.flag("write")});
      break;
    default:
      break;
  }
}

void Session::raiseEvent(const Step& step) {
  const auto callback = Simulator::heldCallback();
  if (callback == nullptr) {
    out_ << "core." << step.name << " not raised: no callback object\n";
    return;
  }
  const Record& f = step.fields;
  try {
    switch (step.kind) {
      case StepKind::DnsProtectionStateChanged:
        callback->DnsProtectionStateChanged(
            f.int32("af"), static_cast<Core::TesselDnsProtectionState>(f.int32("state")));
        break;
      case StepKind::IpProtectionStateChanged:
        callback->IpProtectionStateChanged(
            f.int32("af"), static_cast<Core::TesselIpProtectionState>(f.int32("state")));
        break;
      case StepKind::IpProtectionConnectionFailed:
        callback->IpProtectionConnectionFailed(f.int32("af"), f.flag("failed"));
        break;
      case StepKind::ApplyPolicy:
        callback->ApplyPolicy(policyOf(f.record("policy")));
        break;
      case StepKind::EffectiveUserChanged:
        callback->EffectiveUserChanged(coreText(f.text("user")));
        break;
      case StepKind::SwgStatsChanged:
        callback->SwgStatsChanged(f.flag("isEnabled"));
        break;
      case StepKind::UpgradeDetailsChanged:
        callback->UpgradeDetailsChanged(
            coreText(f.text("manifestUrl")), coreText(f.text("downloadUrl")),
            f.flag("upgradeWindowIsOpen"), f.uint32("upgradeCheckInterval"));
        break;
      case StepKind::ChangeDnsRedirection: {
        const std::int32_t result = callback->ChangeDnsRedirection(
            f.int32("af"), f.flag("redirect"), coreTexts(f.texts("whitelist")), f.numbers("pids"),
            coreTexts(f.texts("resolvers")));
        out_ << "ChangeDnsRedirection -> " << result << '\n';
        break;
      }
      case StepKind::SwgConfigChanged: {
        // What the core presets in its out-parameters.
        auto rs = static_cast<Core::SwgRunState>(f.int32("o_rs"));
        auto rst = static_cast<Core::SwgRunStateTransition>(f.int32("o_rst"));
        auto rse = static_cast<Core::SwgRunStateError>(f.int32("o_rse"));
        std::int32_t sendMessageResult = f.int32("o_sendMessageResult");
        const auto result = callback->SwgConfigChanged(
            coreText(f.text("orgId")), coreText(f.text("deviceId")), coreText(f.text("adUserId")),
            coreText(f.text("adUserUPN")), coreText(f.text("adUserSAM")),
            coreText(f.text("swgCommonConfig")), coreText(f.text("swgOrgConfig")),
            coreText(f.text("swgConfig")), f.flag("tesselTnd"), f.flag("dns4Backoff"),
            static_cast<Core::DnsBackoffReason>(f.int32("dns4BackoffReason")),
            f.flag("dns6Backoff"),
            static_cast<Core::DnsBackoffReason>(f.int32("dns6BackoffReason")), rs, rst, rse,
            sendMessageResult);
        platform::JsonPropertyTree outputs;
        outputs.setNumber("o_rs", static_cast<std::int32_t>(rs));
        outputs.setNumber("o_rst", static_cast<std::int32_t>(rst));
        outputs.setNumber("o_rse", static_cast<std::int32_t>(rse));
        outputs.setNumber("o_sendMessageResult", sendMessageResult);
        out_ << "SwgConfigChanged -> " << static_cast<std::int32_t>(result) << ' ';
        outputs.write(out_);
        out_ << '\n';
        break;
      }
      default:
        break;
    }
  } catch (const std::exception& failure) {
    // The callback object lets failures other than its own reach the core.
    checksHeld_ = false;
    out_ << "error: " << step.name << " failed in the plug-in: " << failure.what() << '\n';
  }
}

int runSteps(const PluginExports& plugin, const std::vector<Step>& steps,
             std::ostream& transcript) {
  Session session(plugin, transcript);
  for (const auto& step : steps) session.run(step);
  transcript.flush();
  return session.checksHeld() ? 0 : 1;
}

}  // namespace host
