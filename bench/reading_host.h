// The host side of the benchmarks that drive the plug-in: a host function
// that reads each report as a host would, and the core's texts and policy
// that they hand the plug-in. Shared by plugin_bench, side_by_side_bench and
// host_timing, so that they time the same work.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "plugin/core_api/core_string.h"
#include "plugin/core_api/tessel_api.h"
#include "tskelvar/tskelvar.h"

// A host that reads each report; it keeps the next one when asked to.
struct ReadingHost {
  std::size_t bytesRead = 0;
  bool keepNext = false;
  std::string kept;
};

// The protectionStateChanged of a ReadingHost given as the context.
inline void TSKELVAR_CALL readReport(void* context, const char* json) {
  auto& host = *static_cast<ReadingHost*>(context);
  host.bytesRead += std::strlen(json);
  if (host.keepNext) {
    host.kept = json;
    host.keepNext = false;
  }
}

// ASCII text as a core string.
inline Core::String coreText(std::string_view ascii) {
  return Core::String(std::u16string(ascii.begin(), ascii.end()));
}

// A policy whose three web-gateway configurations are all `configuration`.
inline std::shared_ptr<Core::SyncResponseData> policyOfThree(std::string_view configuration) {
  auto policy = std::make_shared<Core::SyncResponseData>();
  policy->SwgOrgConfig = policy->SwgCommonConfig = policy->SwgDeviceConfig =
      coreText(configuration);
  return policy;
}

// Whether a protection report shows the web gateway enabled: only a policy
// that passes the whole check has every configuration read.
inline bool enablesTheWebGateway(const std::string& report) {
  return report.find("\"swg\": { \"enabled\": true") != std::string::npos;
}
