// A trace source reads its settings again by itself: a changed level takes effect while callers only
// ask for levels, none of them reading the registry.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/trace/trace.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {
namespace {

constexpr const char* kKeyPath = "SOFTWARE\\Brevant\\Ardentis and Ardentis";

void SetLevel(DWORD level) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis\\Trace", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, "Level", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(TraceReloadTest, ChangedLevelTakesEffectWithoutAReloadOnTheCallersPath) {
  TempRegistry registry;
  SetLevel(800);
  OLathmere trace(kKeyPath, 0, nullptr, nullptr);
  ASSERT_FALSE(trace.IsWritten(100));
  SetLevel(100);
  // The reload comes within seconds; the deadline only ends a test that would otherwise hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!trace.IsWritten(100) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(trace.IsWritten(100));
}

}  // namespace
}  // namespace quarnel::test
