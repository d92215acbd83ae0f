/*
 * A plug-in that misbehaves on purpose, so that the stand-in host's own checks
 * can be seen to work: its VornStart calls protectionStateChanged with a
 * context other than the host's, and upgradeDetailsChanged with the host's
 * context but a null text.
 * Built a second time with TSKELVAR_FAKE_PARTIAL, it lacks two exports.
 */
#include <stddef.h>

#include "tskelvar/tskelvar.h"

static VornProtectionStateChangedFn protectionStateChanged;
static VornUpgradeDetailsChangedFn upgradeDetailsChanged;
static void* hostContext;
static int foreignContext;

TSKELVAR_EXPORT VornError TSKELVAR_CALL
VornInit(const char* binarydir, const char* libraryPath, const char* workingdir,
         const char* tesselVersion, const char* tesselDeviceId, void* context,
         VornChangeDnsRedirectionFn changeDnsRedirectionFn,
         VornProtectionStateChangedFn protectionStateChangedFn,
         VornUpgradeDetailsChangedFn upgradeDetailsChangedFn,
         VornSwgConfigChangedFn swgConfigChangedFn) {
  (void)binarydir, (void)libraryPath, (void)workingdir, (void)tesselVersion;
  (void)tesselDeviceId, (void)changeDnsRedirectionFn, (void)swgConfigChangedFn;
  hostContext = context;
  protectionStateChanged = protectionStateChangedFn;
  upgradeDetailsChanged = upgradeDetailsChangedFn;
  return VornSuccess;
}

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornUninit(void) { return VornSuccess; }

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornStart(void) {
  if (protectionStateChanged != NULL) protectionStateChanged(&foreignContext, "{}");
  if (upgradeDetailsChanged != NULL) upgradeDetailsChanged(hostContext, NULL);
  return VornSuccess;
}

#if !defined(TSKELVAR_FAKE_PARTIAL)
TSKELVAR_EXPORT VornError TSKELVAR_CALL VornStop(void) { return VornSuccess; }
#endif

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornGetWorkingDir(char* o_buf, uint32_t bufsize) {
  (void)o_buf, (void)bufsize;
  return VornBufferTooSmall;
}

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornVpnStateChanged(const char* json) {
  (void)json;
  return VornSuccess;
}

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornUpgradeStateChanged(const char* json) {
  (void)json;
  return VornSuccess;
}

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornSwgRunStateChanged(SWGRunState rs,
                                                               SWGRunStateTransition rst,
                                                               SWGRunStateError rse,
                                                               int32_t messagingResult) {
  (void)rs, (void)rst, (void)rse, (void)messagingResult;
  return VornSuccess;
}

TSKELVAR_EXPORT VornError TSKELVAR_CALL VornSwgPidUpdate(const char* pid) {
  (void)pid;
  return VornSuccess;
}

#if !defined(TSKELVAR_FAKE_PARTIAL)
TSKELVAR_EXPORT VornError TSKELVAR_CALL VornHandleRavelDisruption(void) { return VornSuccess; }
#endif
