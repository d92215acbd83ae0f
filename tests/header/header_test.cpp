// The C types of the public header, as a host in any language sees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "tskelvar/tskelvar.h"

// Defined in the C99 file, so it needs C linkage: with a C++ mangled name the linker would not
// find it.
extern "C" int tskelvar_header_is_c99(void);

TEST(PublicHeader, ResultCodesHaveTheirNumbers) {
  EXPECT_EQ(VornSuccess, 0);
  EXPECT_EQ(VornFailure, 1);
  EXPECT_EQ(VornInvalidArgument, 3);
  EXPECT_EQ(VornOutOfMemory, 4);
  EXPECT_EQ(VornAlreadyInitialized, 6);
  EXPECT_EQ(VornBufferTooSmall, -1);
  // The C function adds up the same six codes, so a total of 13 shows that the header gives C the
  // values checked above.
  EXPECT_EQ(tskelvar_header_is_c99(), 0 + 1 + 3 + 4 + 6 - 1);
}

TEST(PublicHeader, TypesAreSigned32BitAndBoolsOneByte) {
  // Checked while compiling: a changed type stops the build, and SUCCEED() only gives the test
  // something to report.
  static_assert(std::is_same_v<VornError, std::int32_t>);
  static_assert(std::is_same_v<SWGRunState, std::int32_t>);
  static_assert(std::is_same_v<SWGRunStateTransition, std::int32_t>);
  static_assert(std::is_same_v<SWGRunStateError, std::int32_t>);
  static_assert(sizeof(bool) == 1);
  SUCCEED();
}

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
