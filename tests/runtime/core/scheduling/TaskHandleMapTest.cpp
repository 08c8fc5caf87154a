/*
 * Checks how CTaskHandleMap hands out handles and answers lookups and removals, removed and
 * unknown handles included.
 */
#include <gtest/gtest.h>

#include "runtime/core/scheduling/TaskHandleMap.h"

namespace {

// Made-up, distinct addresses such as 0x1010 for n = 1; the tests only compare them and never
// dereference them.
CSchedulerTask* FakeTask(int n) {
  return reinterpret_cast<CSchedulerTask*>(static_cast<std::uintptr_t>(0x1000 + n * 16));
}

TEST(TaskHandleMapTest, HandlesCountUpFromOneAndMapToTheirTasks) {
  CTaskHandleMap map;
  EXPECT_EQ(map.NewHandle(FakeTask(1)), 1u);
  EXPECT_EQ(map.NewHandle(FakeTask(2)), 2u);
  EXPECT_EQ(map.Find(2), FakeTask(2));
  EXPECT_EQ(map.Find(0), nullptr);
  EXPECT_EQ(map.Find(3), nullptr);
  EXPECT_TRUE(map.Remove(1));
  EXPECT_FALSE(map.Remove(1));
  EXPECT_EQ(map.Find(1), nullptr);
  EXPECT_EQ(map.NewHandle(FakeTask(3)), 3u);  // a freed handle is not reused before the counter wraps
}

TEST(TaskHandleMapTest, CounterWrapsPastZeroToOne) {
  CTaskHandleMap map(0xFFFFFFFEu);
  EXPECT_EQ(map.NewHandle(FakeTask(1)), 0xFFFFFFFFu);
  // The counter would go on to 0, which is skipped, so the next handle is 1.
  EXPECT_EQ(map.NewHandle(FakeTask(2)), 1u);
  EXPECT_EQ(map.Find(0xFFFFFFFFu), FakeTask(1));
}

}  // namespace
