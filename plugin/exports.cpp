// The ten exports and the two process-wide slots they share.
//
// The slots start empty and hold the facade and the callback object from
// VornInit to VornUninit. An export that needs the facade while it is absent
// answers VornFailure and does nothing. When VornInit runs out of memory
// after creating the facade, the cycle runs without a callback object until
// VornUninit: every export still reaches the core, and only the report that
// VornSwgRunStateChanged sends for run state 1 is skipped. Every export runs
// inside `guarded`, so no exception reaches the host: out of memory answers
// VornOutOfMemory, any other failure VornFailure.
//
// The slots are read and written without a lock: the host calls VornInit and
// VornUninit while no other export runs. Each export copies what it uses out
// of the slots and holds it for the length of its call, so a host that
// breaks that rule by calling VornUninit from inside one of its functions
// ends the cycle without freeing an object still in use; the objects go when
// the last call using them returns.
#include <cstring>
#include <memory>
#include <string>

#include "callback/my_tessel_api_callback.h"
#include "platform/text/conversions.h"
#include "platform/text/core_string_bridge.h"
#include "plugin/core_api/tessel_api.h"
#include "plugin/guarded.h"
#include "tskelvar/tskelvar.h"

namespace {

struct Slots {
  std::shared_ptr<Core::TesselAPI> _api;
  std::shared_ptr<Core::ITesselAPICallback> _cb;

  // Unloading releases what is still held, the callback object first, and
  // does not call Uninit.
  ~Slots() {
    _cb.reset();
    _api.reset();
  }
};

// Constant-initialised: loading the library runs none of our code.
constinit Slots slots;

VornError fromCore(Core::TesselAPI::ErcError code) noexcept { return static_cast<VornError>(code); }

// A text from the host; a NULL one reads as the header's Conventions say.
std::string textOrEmpty(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

// Host text in the thread code page, as the core reads it.
Core::String fromHostSystemText(const char* text) {
  return toManaged(platform::fromSystem(textOrEmpty(text)));
}

// Host text in UTF-8, as the core reads it.
Core::String fromHostUtf8Text(const char* text) {
  return toManaged(platform::fromUtf8(textOrEmpty(text)));
}

// Runs `call` on the facade, or answers VornFailure when there is none. The
// call holds a reference of its own, so the facade outlives it even when a
// host ends the cycle from inside one of its functions.
template <class Call>
VornError withFacade(Call&& call) noexcept {
  return guarded([&] {
    const std::shared_ptr<Core::TesselAPI> api = slots._api;
    if (!api) return static_cast<VornError>(VornFailure);
    return call(*api);
  });
}

}  // namespace

extern "C" {

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornInit(
    const char* binarydir, const char* /*libraryPath*/, const char* workingdir,
    const char* tesselVersion, const char* tesselDeviceId, void* context,
    VornChangeDnsRedirectionFn changeDnsRedirection,
    VornProtectionStateChangedFn protectionStateChanged,
    VornUpgradeDetailsChangedFn upgradeDetailsChanged, VornSwgConfigChangedFn swgConfigChanged) {
  return guarded([&] {
    if (slots._api) return static_cast<VornError>(VornAlreadyInitialized);
    // What is stored here stays until VornUninit, whatever happens next.
    const auto api = std::make_shared<Core::TesselAPI>();
    slots._api = api;
    const std::shared_ptr<Core::ITesselAPICallback> callback =
        std::make_shared<MyTesselAPICallback>(context, changeDnsRedirection, protectionStateChanged,
                                              upgradeDetailsChanged, swgConfigChanged);
    slots._cb = callback;
    const Core::String binary = fromHostSystemText(binarydir);
    const Core::String working = fromHostSystemText(workingdir);
    const Core::String version = fromHostSystemText(tesselVersion);
    const Core::String device = fromHostSystemText(tesselDeviceId);
    return fromCore(api->Init(binary, working, version, device, callback));
  });
}

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornUninit(void) {
  return guarded([] {
    std::shared_ptr<Core::TesselAPI> api = slots._api;
    if (!api) return static_cast<VornError>(VornFailure);
    // The slots are cleared however Uninit ends, so a new cycle can start;
    // the facade is released before the callback object.
    struct ClearSlots {
      std::shared_ptr<Core::TesselAPI>& api;
      ~ClearSlots() {
        slots._api.reset();
        api.reset();
        slots._cb.reset();
      }
    } clearSlots{api};
    return fromCore(api->Uninit());
  });
}

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornStart(void) {
  return withFacade([](Core::TesselAPI& api) { return fromCore(api.Start()); });
}

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornStop(void) {
  return withFacade([](Core::TesselAPI& api) { return fromCore(api.Stop()); });
}

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornGetWorkingDir(char* o_buf, uint32_t bufsize) {
  return withFacade([&](Core::TesselAPI& api) {
    const std::string directory = managedToSystem(api.GetWorkingDirectory());
    if (o_buf == nullptr || directory.size() >= bufsize) {
      return static_cast<VornError>(VornBufferTooSmall);
    }
    std::memcpy(o_buf, directory.c_str(), directory.size() + 1);
    return static_cast<VornError>(VornSuccess);
  });
}

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornVpnStateChanged(const char* jsonStateDescription) {
  return withFacade([&](Core::TesselAPI& api) {
    return fromCore(api.VpnStateChanged(fromHostUtf8Text(jsonStateDescription)));
  });
}

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornUpgradeStateChanged(const char* jsonStateDescription) {
  return withFacade([&](Core::TesselAPI& api) {
    return fromCore(api.UpgradeStateChanged(fromHostUtf8Text(jsonStateDescription)));
  });
}

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornSwgRunStateChanged(SWGRunState rs,
                                                               SWGRunStateTransition rst,
                                                               SWGRunStateError rse,
                                                               int32_t messagingResult) {
  return withFacade([&](Core::TesselAPI& api) {
    // Held for the call, like the facade.
    const std::shared_ptr<Core::ITesselAPICallback> callback = slots._cb;
    // The host hears that the web gateway runs before the core does. Without
    // a callback object (VornInit ran out of memory creating it) only that
    // report is skipped: the core still hears of every run state.
    if (rs == 1 && callback) callback->SwgStatsChanged(true);
    return fromCore(api.SwgRunStateChanged(Core::SwgRunState{rs}, Core::SwgRunStateTransition{rst},
                                           Core::SwgRunStateError{rse}, messagingResult));
  });
}

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornSwgPidUpdate(const char* /*pid*/) {
  return VornSuccess;
}

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornHandleRavelDisruption(void) {
  return withFacade([](Core::TesselAPI& api) { return fromCore(api.RedirectionDisrupted()); });
}

}  // extern "C"
