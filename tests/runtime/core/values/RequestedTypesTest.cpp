/*
 * Checks which pairs of canonical and requested type are permitted at which level. Each table row
 * is tried at levels 0 to 6 and compared with the digits listed for it.
 */
#include "runtime/core/values/RequestedTypes.h"

#include <gtest/gtest.h>

namespace {

struct SPairCase {
  VARTYPE canonical;
  VARTYPE requested;
  const char* allowedAtLevels;  // digits of the levels 0-5 that allow the pair
};

class RequestedTypeLevelsTest : public ::testing::TestWithParam<SPairCase> {};

TEST_P(RequestedTypeLevelsTest, EachLevelAllowsItsPairs) {
  const SPairCase& c = GetParam();
  // Level 6 appears in no row, so it shows that a level above the known ones refuses every pair
  // listed.
  for (DWORD level = 0; level <= 6; ++level) {
    const bool expected = std::string(c.allowedAtLevels).find(static_cast<char>('0' + level)) != std::string::npos;
    EXPECT_EQ(IsRequestedTypeAllowed(level, c.canonical, c.requested), expected) << "level " << level;
  }
}

// I4 to R4 is refused at level 3 although I2 to R4 is allowed there. Level 4 accepts just the rows
// with identical types.
INSTANTIATE_TEST_SUITE_P(
    Pairs, RequestedTypeLevelsTest,
    ::testing::Values(SPairCase{VT_I2, VT_R4, "01235"}, SPairCase{VT_I4, VT_R4, "0125"},
                      SPairCase{VT_R8, VT_I2, "015"}, SPairCase{VT_I4, VT_BSTR, "01235"},
                      SPairCase{VT_DATE, VT_BSTR, "01235"}, SPairCase{VT_BOOL, VT_UI4, "01235"},
                      SPairCase{VT_R8, VT_R8, "012345"}, SPairCase{VT_DATE, VT_R8, "05"},
                      SPairCase{VT_ARRAY | VT_I2, VT_ARRAY | VT_I4, "05"},
                      SPairCase{VT_ARRAY | VT_I2, VT_BSTR, "05"},
                      SPairCase{VT_ARRAY | VT_I2, VT_ARRAY | VT_I2, "012345"}));

}  // namespace
