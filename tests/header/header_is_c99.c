/* Compiled as C99: the public header must not need C++. */
#include "tskelvar/tskelvar.h"

/* Each export assigned to a pointer of its exact C type. */
int tskelvar_header_is_c99(void);
int tskelvar_header_is_c99(void) {
  VornError(TSKELVAR_CALL * init)(const char*, const char*, const char*, const char*, const char*,
                                  void*, VornChangeDnsRedirectionFn, VornProtectionStateChangedFn,
                                  VornUpgradeDetailsChangedFn, VornSwgConfigChangedFn) = 0;
  VornError(TSKELVAR_CALL * getWorkingDir)(char*, uint32_t) = 0;
  VornError(TSKELVAR_CALL * swgRunState)(SWGRunState, SWGRunStateTransition, SWGRunStateError,
                                         int32_t) = 0;
  (void)init;
  (void)getWorkingDir;
  (void)swgRunState;
  return VornSuccess + VornFailure + VornInvalidArgument + VornOutOfMemory +
         VornAlreadyInitialized + VornBufferTooSmall;
}
