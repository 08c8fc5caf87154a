#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/CompactCriticalSection.h"

namespace {

bool TryFromOtherThread(CCompactCriticalSection& section) {
  bool entered = false;
  std::thread([&] {
    entered = section.TryEnter();
    if (entered) section.Leave();
  }).join();
  return entered;
}

TEST(CompactCriticalSectionTest, OwnerReentersAndOthersAreExcludedUntilTheLastLeave) {
  CCompactCriticalSection section;
  EXPECT_EQ(sizeof(section), 4u);
  section.Enter();
  EXPECT_TRUE(section.TryEnter());
  EXPECT_FALSE(TryFromOtherThread(section));
  section.Leave();
  EXPECT_FALSE(TryFromOtherThread(section));  // still entered once
  section.Leave();
  EXPECT_TRUE(TryFromOtherThread(section));
}

// A waiter that had to sleep is woken by the leave and sees what the holder wrote before it.
TEST(CompactCriticalSectionTest, AWaiterEntersOnlyAfterTheHolderLeft) {
  CCompactCriticalSection section;
  section.Enter();
  std::atomic<bool> started{false};
  bool holderDone = false;
  bool sawHolderDone = false;
  std::thread waiter([&] {
    started.store(true);
    section.Enter();
    sawHolderDone = holderDone;
    section.Leave();
  });
  while (!started.load()) std::this_thread::yield();
  holderDone = true;
  section.Leave();
  waiter.join();
  EXPECT_TRUE(sawHolderDone);
}

// More sections entered again at once than a thread notes inline, left in another order than
// entered: each stays re-entrant and excluding until its own last leave.
TEST(CompactCriticalSectionTest, ManySectionsHeldAtOnceKeepTheirOwnDepths) {
  constexpr int kCount = 40;
  std::vector<CCompactCriticalSection> sections(kCount);
  for (CCompactCriticalSection& section : sections) section.Enter();
  for (int index = 0; index < kCount; index += 2) EXPECT_TRUE(sections[index].TryEnter());
  for (int index = 1; index < kCount; index += 2) sections[index].Leave();
  for (int index = 0; index < kCount; ++index) EXPECT_EQ(TryFromOtherThread(sections[index]), index % 2 == 1) << index;
  for (int index = 0; index < kCount; index += 2) sections[index].Leave();
  for (int index = 0; index < kCount; index += 2) EXPECT_FALSE(TryFromOtherThread(sections[index])) << index;
  for (int index = kCount - 2; index >= 0; index -= 2) sections[index].Leave();
  for (int index = 0; index < kCount; ++index) EXPECT_TRUE(TryFromOtherThread(sections[index])) << index;
}

TEST(CompactCriticalSectionTest, ExcludesConcurrentUpdates) {
  CCompactCriticalSection section;
  long total = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      section.Enter();
      section.Enter();
      total = total + 1;
      section.Leave();
      section.Leave();
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(total, 120000);
}

}  // namespace
