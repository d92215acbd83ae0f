#include "tools/host/printing_host.h"

#include <stdexcept>

#include "platform/json/json_value.h"

namespace host {
namespace {

PrintingHost* active = nullptr;

// Runs `body` for the host function `name`; nothing escapes into the plug-in.
template <class Body>
void hostCall(const char* name, void* context, Body&& body) noexcept {
  if (active == nullptr) return;
  try {
    body(*active);
    active->checkContext(name, context);
  } catch (...) {
    active->fail(name, "could not print what it received");
  }
}

// The document functions print the text exactly as received.
void printDocument(PrintingHost& self, const char* name, const char* json) {
  if (json == nullptr) {
    self.fail(name, "received a null text");
    return;
  }
  self.transcript() << name << ' ' << json << '\n';
}

int TSKELVAR_CALL changeDnsRedirection(void* context, const char* json) {
  int result = 0;
  hostCall("host.changeDnsRedirection", context, [&](PrintingHost& self) {
    printDocument(self, "host.changeDnsRedirection", json);
    result = self.dnsRedirectionResult();
  });
  return result;
}

void TSKELVAR_CALL protectionStateChanged(void* context, const char* json) {
  hostCall("host.protectionStateChanged", context,
           [&](PrintingHost& self) { printDocument(self, "host.protectionStateChanged", json); });
}

void TSKELVAR_CALL upgradeDetailsChanged(void* context, const char* json) {
  hostCall("host.upgradeDetailsChanged", context,
           [&](PrintingHost& self) { printDocument(self, "host.upgradeDetailsChanged", json); });
}

void setText(platform::JsonPropertyTree& object, const char* key, const char* text) {
  if (text == nullptr) {
    object.setNull(key);
  } else {
    object.setString(key, text);
  }
}

VornError TSKELVAR_CALL swgConfigChanged(
    void* context, const char* orgId, const char* deviceId, const char* adUserId,
    const char* adUserUPN, const char* adUserSAM, const char* swgCommonConfig,
    const char* swgOrgConfig, const char* swgConfig, bool tesselTnd, bool dns4Backoff,
    const char* dns4BackoffReason, bool dns6Backoff, const char* dns6BackoffReason,
    const char* customerNetworkProbeDomain, bool customerNetworkProbeRecurses, SWGRunState* o_rs,
    SWGRunStateTransition* o_rst, SWGRunStateError* o_rse, int* o_sendMessageResult) {
  VornError result = 0;
  hostCall("host.swgConfigChanged", context, [&](PrintingHost& self) {
    platform::JsonPropertyTree parameters;
    setText(parameters, "orgId", orgId);
    setText(parameters, "deviceId", deviceId);
    setText(parameters, "adUserId", adUserId);
    setText(parameters, "adUserUPN", adUserUPN);
    setText(parameters, "adUserSAM", adUserSAM);
    setText(parameters, "swgCommonConfig", swgCommonConfig);
    setText(parameters, "swgOrgConfig", swgOrgConfig);
    setText(parameters, "swgConfig", swgConfig);
    parameters.setBool("tesselTnd", tesselTnd);
    parameters.setBool("dns4Backoff", dns4Backoff);
    setText(parameters, "dns4BackoffReason", dns4BackoffReason);
    parameters.setBool("dns6Backoff", dns6Backoff);
    setText(parameters, "dns6BackoffReason", dns6BackoffReason);
    setText(parameters, "customerNetworkProbeDomain", customerNetworkProbeDomain);
    parameters.setBool("customerNetworkProbeRecurses", customerNetworkProbeRecurses);
    self.transcript() << "host.swgConfigChanged ";
    parameters.write(self.transcript());
    self.transcript() << '\n';

    const SwgConfigAnswer& answer = self.swgConfigAnswer();
    if (answer.write) {
      if (o_rs == nullptr || o_rst == nullptr || o_rse == nullptr ||
          o_sendMessageResult == nullptr) {
        self.fail("host.swgConfigChanged", "received a null out-parameter");
      } else {
        *o_rs = answer.rs;
        *o_rst = answer.rst;
        *o_rse = answer.rse;
        *o_sendMessageResult = answer.sendMessageResult;
      }
    }
    result = answer.result;
  });
  return result;
}

}  // namespace

PrintingHost::PrintingHost(std::ostream& transcript) : transcript_(transcript) {
  if (active != nullptr) throw std::logic_error("one stand-in host at a time");
  active = this;
}

PrintingHost::~PrintingHost() { active = nullptr; }

HostTable PrintingHost::table(const std::vector<std::string>& registered) {
  HostTable table;
  contexts_.push_back('\0');
  table.context = &contexts_.back();
  for (const auto& name : registered) {
    if (name == "changeDnsRedirection") table.changeDnsRedirection = changeDnsRedirection;
    if (name == "protectionStateChanged") table.protectionStateChanged = protectionStateChanged;
    if (name == "upgradeDetailsChanged") table.upgradeDetailsChanged = upgradeDetailsChanged;
    if (name == "swgConfigChanged") table.swgConfigChanged = swgConfigChanged;
  }
  return table;
}

void PrintingHost::checkContext(const char* function, const void* context) {
  if (context != expected_) fail(function, "received a foreign context");
}

void PrintingHost::fail(const char* function, const char* what) noexcept {
  checksHeld_ = false;
  try {
    transcript_ << "error: " << function << ' ' << what << '\n';
  } catch (...) {
    // The status still says that a check failed.
  }
}

}  // namespace host
