// The C types of the public header, as a host in any language sees them.
// numbers_test.cpp pins its result codes and types.
#include <gtest/gtest.h>

#include <type_traits>

#include "tskelvar/tskelvar.h"

TEST(PublicHeader, PointerTypesAreThoseOfTheExports) {
  // The match is exact, return type and every parameter included, so an export cannot change
  // without its pointer type.
  static_assert(std::is_same_v<VornInitFn, decltype(&VornInit)>);
  static_assert(std::is_same_v<VornUninitFn, decltype(&VornUninit)>);
  static_assert(std::is_same_v<VornStartFn, decltype(&VornStart)>);
  static_assert(std::is_same_v<VornStopFn, decltype(&VornStop)>);
  static_assert(std::is_same_v<VornGetWorkingDirFn, decltype(&VornGetWorkingDir)>);
  static_assert(std::is_same_v<VornVpnStateChangedFn, decltype(&VornVpnStateChanged)>);
  static_assert(std::is_same_v<VornUpgradeStateChangedFn, decltype(&VornUpgradeStateChanged)>);
  static_assert(std::is_same_v<VornSwgRunStateChangedFn, decltype(&VornSwgRunStateChanged)>);
  static_assert(std::is_same_v<VornSwgPidUpdateFn, decltype(&VornSwgPidUpdate)>);
  static_assert(std::is_same_v<VornHandleRavelDisruptionFn, decltype(&VornHandleRavelDisruption)>);
  SUCCEED();
}

// # does not expand its argument, so a version macro passed straight here would give its own name
// as text. The second macro expands it first.
#define TSKELVAR_TEXT(x) #x
#define TSKELVAR_NUMBER_TEXT(x) TSKELVAR_TEXT(x)

TEST(PublicHeader, VersionTextIsTheVersionNumbers) {
  // Adjacent literals join: numbers 1, 2 and 3 would give "1.2.3".
  EXPECT_STREQ(TSKELVAR_VERSION_STRING,
               TSKELVAR_NUMBER_TEXT(TSKELVAR_VERSION_MAJOR) "." TSKELVAR_NUMBER_TEXT(
                   TSKELVAR_VERSION_MINOR) "." TSKELVAR_NUMBER_TEXT(TSKELVAR_VERSION_PATCH));
}
