/*
 * Checks the two critical section guards on a section created and deleted around each test. One
 * test reads a guard kind's global counters around nested scopes. The other holds a read guard
 * while a second thread asks for a write guard.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

namespace {

class LockGuardsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeCriticalSection(&m_section); }
  void TearDown() override { DeleteCriticalSection(&m_section); }
  CRITICAL_SECTION m_section;
};

template <class Guard>
void ExpectCounted(CRITICAL_SECTION* section, const CInstanceCount& count) {
  // The counters are global, so checks are relative: from live 0 and total 5, two nested guards
  // end at live 0 and total 7.
  const DWORD live = count.Live();
  const DWORD total = count.Total();
  {
    Guard guard(section);
    EXPECT_EQ(count.Live(), live + 1);
    {
      Guard nested(section);  // re-entrant for the owning thread
      EXPECT_EQ(count.Live(), live + 2);
    }
    EXPECT_EQ(count.Live(), live + 1);
  }
  EXPECT_EQ(count.Live(), live);
  EXPECT_EQ(count.Total(), total + 2);
}

TEST_F(LockGuardsTest, EachKindCountsLiveAndTotalAndNests) {
  ExpectCounted<CReadLock>(&m_section, g_readLockCount);
  ExpectCounted<CWriteLock>(&m_section, g_writeLockCount);
}

TEST_F(LockGuardsTest, ReadAndWriteGuardsExcludeEachOther) {
  std::atomic<bool> entered{false};
  std::thread other;
  {
    CReadLock reader(&m_section);
    other = std::thread([&] {
      CWriteLock writer(&m_section);
      entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());
  }
  // The join stays outside the reader's scope: the writer waits for that section, so joining
  // inside would never return.
  other.join();
  EXPECT_TRUE(entered.load());
}

}  // namespace
