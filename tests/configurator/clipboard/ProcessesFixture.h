#pragma once
// What the tests between configurator processes start from: an X display (ctest runs them under
// xvfb-run), a registry of their own, two databases in a folder of their own, and the location
// paths of the port Line and its device Plc that they make.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/text.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/ui/DatabaseFolder.h"

namespace quarnel::test {

inline constexpr const char* kSpace = "\\\\Address Space";

class ProcessesFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run"; }

  TempRegistry registry_;
  DatabaseFolder folder_;
  const std::string a_ = platform::text::ToUtf8(folder_.Database("A.mdb"));
  const std::string b_ = platform::text::ToUtf8(folder_.Database("B.mdb"));
  const std::string line_ = std::string(kSpace) + "\\Line";
  const std::string plc_ = line_ + "\\Plc";
};

}  // namespace quarnel::test
