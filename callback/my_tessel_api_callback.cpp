/*
 * Binds the object to its host: the context and four function pointers go unchecked into const
 * members, so a null is left for the event methods to test, while the cache starts from its
 * in-class defaults.
 */
#include "callback/my_tessel_api_callback.h"

MyTesselAPICallback::MyTesselAPICallback(void* context,
                                         VornChangeDnsRedirectionFn changeDnsRedirection,
                                         VornProtectionStateChangedFn protectionStateChanged,
                                         VornUpgradeDetailsChangedFn upgradeDetailsChanged,
                                         VornSwgConfigChangedFn swgConfigChanged) noexcept
    : _context(context),
      _changeDnsRedirection(changeDnsRedirection),
      _protectionStateChanged(protectionStateChanged),
      _upgradeDetailsChanged(upgradeDetailsChanged),
      _swgConfigChanged(swgConfigChanged) {}
