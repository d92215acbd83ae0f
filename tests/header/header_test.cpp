// The C types of the public header, as a host in any language sees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "tskelvar/tskelvar.h"

extern "C" int tskelvar_header_is_c99(void);

TEST(PublicHeader, ResultCodesHaveTheirNumbers) {
  EXPECT_EQ(VornSuccess, 0);
  EXPECT_EQ(VornFailure, 1);
  EXPECT_EQ(VornInvalidArgument, 3);
  EXPECT_EQ(VornOutOfMemory, 4);
  EXPECT_EQ(VornAlreadyInitialized, 6);
  EXPECT_EQ(VornBufferTooSmall, -1);
  EXPECT_EQ(tskelvar_header_is_c99(), 0 + 1 + 3 + 4 + 6 - 1);
}

TEST(PublicHeader, TypesAreSigned32BitAndBoolsOneByte) {
  static_assert(std::is_same_v<VornError, std::int32_t>);
  static_assert(std::is_same_v<SWGRunState, std::int32_t>);
  static_assert(std::is_same_v<SWGRunStateTransition, std::int32_t>);
  static_assert(std::is_same_v<SWGRunStateError, std::int32_t>);
  static_assert(sizeof(bool) == 1);
  SUCCEED();
}
