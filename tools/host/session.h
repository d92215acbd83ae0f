// A session: scenario steps run in order against the loaded plug-in, the
// simulated core and the stand-in host, with the transcript of everything
// that a host and the core see.
//
// The transcript has one line per event, in the order the events happen: an
// export's result ("VornInit -> 0"), a facade call that the simulated core
// received ("core.Start", with its arguments as a JSON object where it has
// any), a host function call with what it received, and the result that a
// core event hands back to the core. JSON that the tool makes itself is
// written by the project's JSON writer.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "scenario/scenario.h"
#include "tools/host/plugin_api.h"
#include "tools/host/printing_host.h"

namespace host {

class Session {
 public:
  // Puts the simulated core back to its initial settings and starts
  // printing the calls it receives.
  Session(const PluginExports& plugin, std::ostream& transcript);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void run(const scenario::Step& step);

  // False once a check has failed (see printing_host.h).
  [[nodiscard]] bool checksHeld() const noexcept { return checksHeld_ && host_.checksHeld(); }

 private:
  void runExport(const scenario::Step& step);
  void runSetting(const scenario::Step& step);
  void raiseEvent(const scenario::Step& step);

  const PluginExports& plugin_;
  std::ostream& out_;
  PrintingHost host_;
  bool checksHeld_ = true;
};

// Runs `steps` in order as one session, the transcript on `transcript`.
// Returns the exit status: 0 when every check held, 1 when one failed.
int runSteps(const PluginExports& plugin, const std::vector<scenario::Step>& steps,
             std::ostream& transcript);

}  // namespace host
