// The host's side of the plug-in: the four host functions that a host
// registers at VornInit. Each prints what it receives as one transcript line,
// as it happens, and answers what the scenario set.
//
// Each VornInit gets a context of its own. A host function that receives any
// other context than the one in force prints
// "error: host.NAME received a foreign context"; so does one that receives a
// null text, which it cannot print. Either makes the run end with status 1.
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "tskelvar/tskelvar.h"

namespace host {

// What the host's swgConfigChanged answers, and writes through its four
// out-parameters when `write` is set.
struct SwgConfigAnswer {
  VornError result = 0;
  SWGRunState rs = 0;
  SWGRunStateTransition rst = 0;
  SWGRunStateError rse = 0;
  int sendMessageResult = 0;
  bool write = true;
};

// The context and functions handed to one VornInit.
struct HostTable {
  void* context = nullptr;
  VornChangeDnsRedirectionFn changeDnsRedirection = nullptr;
  VornProtectionStateChangedFn protectionStateChanged = nullptr;
  VornUpgradeDetailsChangedFn upgradeDetailsChanged = nullptr;
  VornSwgConfigChangedFn swgConfigChanged = nullptr;
};

// One stand-in host may exist at a time: the host functions are plain C
// functions and find it without their context, which they only compare.
class PrintingHost {
 public:
  explicit PrintingHost(std::ostream& transcript);
  ~PrintingHost();
  PrintingHost(const PrintingHost&) = delete;
  PrintingHost& operator=(const PrintingHost&) = delete;

  // A new context, with the functions named in `registered` and null for the
  // others.
  HostTable table(const std::vector<std::string>& registered);
  // The context that the host functions expect from now on.
  void expect(void* context) noexcept { expected_ = context; }
  [[nodiscard]] void* expected() const noexcept { return expected_; }

  void setDnsRedirectionResult(int result) noexcept { dnsRedirectionResult_ = result; }
  void setSwgConfigAnswer(const SwgConfigAnswer& answer) noexcept { swgConfigAnswer_ = answer; }

  // False once a host function has found something wrong.
  [[nodiscard]] bool checksHeld() const noexcept { return checksHeld_; }

  // For the host functions.
  [[nodiscard]] std::ostream& transcript() noexcept { return transcript_; }
  [[nodiscard]] int dnsRedirectionResult() const noexcept { return dnsRedirectionResult_; }
  [[nodiscard]] const SwgConfigAnswer& swgConfigAnswer() const noexcept { return swgConfigAnswer_; }
  // Prints the error line unless `context` is the one in force.
  void checkContext(const char* function, const void* context);
  void fail(const char* function, const char* what) noexcept;

 private:
  std::ostream& transcript_;
  std::deque<char> contexts_;  // one byte per VornInit; only their addresses matter
  void* expected_ = nullptr;
  int dnsRedirectionResult_ = 0;
  SwgConfigAnswer swgConfigAnswer_;
  bool checksHeld_ = true;
};

}  // namespace host
