#include "tools/host/session.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "core/simulator.h"
#include "platform/json/json_value.h"
#include "platform/text/core_string_bridge.h"
#include "plugin/core_api/tessel_api.h"
#include "scenario/core_events.h"

namespace host {
namespace {

using scenario::Record;
using scenario::Step;
using scenario::StepKind;
using scenario::Text;

namespace Simulator = Core::Simulator;

// Text for an export: the bytes as given, or a null pointer for null.
const char* exportText(const Text& text) { return text ? text->c_str() : nullptr; }

// Keeps a null string apart from an empty one in the transcript: null is written as JSON null,
// anything else as a UTF-8 JSON string.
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

// The buffer comes from calloc, so it has to go back through free; the default deleter of
// unique_ptr would use delete.
struct FreeBlock {
  void operator()(char* block) const noexcept { std::free(block); }
};

}  // namespace

// The observer captures `this`, which is one reason a session must stay where it was built;
// copying is deleted in the class. It is installed only after the reset, once the simulator is
// back at its initial settings.
Session::Session(const PluginExports& plugin, std::ostream& transcript)
    : plugin_(plugin), out_(transcript), host_(transcript) {
  Simulator::reset();
  Simulator::setCallObserver(
      [this](const Simulator::FacadeCall& call) { printFacadeCall(out_, call); });
}

// The observer must go before the session does, or the next facade call would write through a
// dangling pointer. Calls still recorded are discarded as well.
Session::~Session() {
  Simulator::setCallObserver(nullptr);
  Simulator::takeCalls();
}

void Session::run(const Step& step) {
  switch (step.kind) {
    case StepKind::CoreResult:
    case StepKind::CoreWorkingDirectory:
    case StepKind::HostChangeDnsRedirection:
    case StepKind::HostSwgConfigChanged:
      runSetting(step);
      break;
    default:
      if (scenario::isCoreEvent(step.kind)) {
        raiseEvent(step);
      } else {
        runExport(step);
      }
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
      // Dereferenced unchecked because the scenario reader refuses null entries in `host`.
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
      // Only this result restores the earlier context. After any other result, failures included,
      // the new context stays the expected one.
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
      // For size 0 one byte is allocated all the same: calloc may return null for zero bytes,
      // which the check below would take for exhausted memory. The plug-in is still told 0.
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
        // strnlen stops at `size`, so text that fills the buffer without a terminating zero is
        // printed without reading past the end.
        platform::JsonString(std::string(buffer.get(), strnlen(buffer.get(), size))).write(out_);
      }
      out_ << '\n';
      // Returns because this export has already printed its line, with the directory added; a
      // break would print a second result.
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
      Simulator::setWorkingDirectory(scenario::coreText(f.text("value")));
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
  try {
    const std::string result = scenario::raiseCoreEvent(*callback, step);
    if (!result.empty()) out_ << result << '\n';
  } catch (const std::exception& failure) {
    // The callback object lets failures other than its own reach the core.
    checksHeld_ = false;
    out_ << "error: " << step.name << " failed in the plug-in: " << failure.what() << '\n';
  }
}

int runSteps(const PluginExports& plugin, const std::vector<Step>& steps,
             std::ostream& transcript) {
  Session session(plugin, transcript);
  // A failed check does not end the loop; the status is worked out once, after the last step.
  for (const auto& step : steps) session.run(step);
  transcript.flush();
  return session.checksHeld() ? 0 : 1;
}

}  // namespace host
