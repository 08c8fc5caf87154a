#pragma once
// Tests that need an outside tool (socat, pymodbus and the like) and find it missing. Elsewhere they
// are skipped, or run without the part that needs it; under CI (the variable CI set to "true") a
// missing tool fails the test and names it: a skip there would let CI pass with that part untried.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quarnel::test {

inline bool RunsUnderCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

inline std::string MissingUnderCI(const std::string& missing) { return "needed under CI, but missing: " + missing; }

// Whether everything is there (missing names what is not, empty when all is); under CI a missing
// tool fails the running test, which may go on without it.
inline bool ToolsAvailable(const std::string& missing) {
  if (missing.empty()) return true;
  if (RunsUnderCI()) ADD_FAILURE() << MissingUnderCI(missing);
  return false;
}

}  // namespace quarnel::test

// In a test or its fixture's SetUp: ends it when a tool it needs is missing, as a failure under CI and
// a skip elsewhere.
#define QUARNEL_REQUIRE_TOOLS(missing)                                                             \
  do {                                                                                             \
    const std::string quarnelMissing = (missing);                                                  \
    if (quarnelMissing.empty()) break;                                                             \
    if (::quarnel::test::RunsUnderCI()) FAIL() << ::quarnel::test::MissingUnderCI(quarnelMissing); \
    GTEST_SKIP() << "independent peer not available: " << quarnelMissing;                          \
  } while (false)
