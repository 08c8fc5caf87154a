// Channels: entries, the stop when the last goes, hand-overs to the read operation, the pause gate,
// and a simulated tag refreshed by its channel.
#include <gtest/gtest.h>

#include <thread>

#include "runtime/core/util/Counters.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "runtime/core/signals/OPCSignal.h"
#include "runtime/core/signals/SignalFactory.h"
#include "tests/platform/automation/AutomationTestSupport.h"
#include "tests/runtime/core/tags/ChannelTestSupport.h"
#include "tests/runtime/core/scheduling/FixedClock.h"
#include "tests/runtime/core/scheduling/SchedulerTestSupport.h"

namespace {

using namespace quarnel::test;

constexpr LPCWSTR kName = L"$$Default@100";

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_scanner = MakeObject<CDrivenScanner>();
    ASSERT_EQ(m_scanner->AddScanClient(), S_OK);
    m_space = MakeObject<CFakeLeafSpace>();
  }
  void TearDown() override { m_scanner->StopAndForget(); }

  CComPtr<CComObject<COPCTag>> Tag(LPCWSTR itemID = L"F.Item") { return MakeBoundTag(m_space, m_scanner, itemID); }

  static DWORD Count(IKeldaChannel* channel) {
    DWORD count = 0xFFFFFFFF;
    channel->GetItemCount(&count);
    return count;
  }

  CComPtr<CComObject<CDrivenScanner>> m_scanner;
  CComPtr<CComObject<CFakeLeafSpace>> m_space;
};

TEST_F(ChannelTest, UpdateRateHasAFloorOfTwoMilliseconds) {
  const struct {
    DWORD given, kept;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {1000, 1000}};
  auto channel = MakeObject<COPCChannel>();
  for (const auto& c : cases) {
    channel->SetUpdateRate(c.given);
    DWORD rate = 0;
    channel->GetUpdateRate(&rate);
    EXPECT_EQ(rate, c.kept) << c.given;
  }
}

TEST_F(ChannelTest, AChannelThatCannotBeScheduledIsNotRunning) {
  // No DA scheduler exists here, so the real channel's start fails and it is passed over.
  CComPtr<IKeldaChannel> channel;
  ASSERT_EQ(CreateComObject<COPCChannel>(&channel), S_OK);
  channel->SetScanner(m_scanner);
  channel->SetUpdateRate(100);
  EXPECT_EQ(channel->Start(), E_FAIL);
  DWORD count = 7;
  EXPECT_EQ(channel->GetItemCount(&count), S_FALSE);
  EXPECT_EQ(count, 7u);
}

TEST_F(ChannelTest, EntriesAreASetSoOneRemovalEmptiesAndStopsTheChannel) {
  auto channel = DrivenChannel(m_scanner, kName, 100);
  auto tag = Tag();
  // Added twice before the first pass and once more after it, as a tag that moves does.
  EXPECT_EQ(channel->AddItem(tag, 0), S_OK);
  EXPECT_EQ(channel->AddItem(tag, 0), S_OK);
  channel->RefreshPass();
  EXPECT_EQ(channel->AddItem(tag, 0), S_OK);
  channel->RefreshPass();
  EXPECT_EQ(Count(channel), 1u);

  channel->RemoveItem(tag, 0);
  channel->RefreshPass();
  EXPECT_TRUE(channel->IsStopped());
  EXPECT_EQ(channel->AddItem(tag, 0), E_ABORT);
  DWORD count = 0;
  EXPECT_EQ(channel->GetItemCount(&count), S_FALSE);

  // It left the scanner's map: the name now gives a new, running channel.
  auto next = DrivenChannel(m_scanner, kName, 100);
  EXPECT_NE(next.p, channel.p);
  EXPECT_FALSE(next->IsStopped());
  EXPECT_EQ(m_scanner->ReleaseChannel(kName, channel), E_INVALIDARG);
}

TEST_F(ChannelTest, PendingChangesCancelEachOther) {
  auto channel = DrivenChannel(m_scanner, kName, 100);
  auto kept = Tag(L"F.Kept");
  auto passing = Tag(L"F.Passing");
  channel->AddItem(kept, 0);
  channel->RefreshPass();

  // Added and removed before a pass: no entry, and the channel keeps polling the other one.
  channel->AddItem(passing, 0);
  channel->RemoveItem(passing, 0);
  channel->RefreshPass();
  EXPECT_FALSE(channel->IsStopped());
  EXPECT_EQ(Count(channel), 1u);

  // Removed and added back before a pass: still read.
  channel->RemoveItem(kept, 0);
  channel->AddItem(kept, 0);
  channel->RefreshPass();
  EXPECT_EQ(Count(channel), 1u);

  // RemoveTag takes every key of the tag, queued ones included.
  channel->AddItem(kept, 2);
  channel->RefreshPass();
  channel->AddItem(kept, 3);
  channel->RemoveTag(kept);
  channel->RefreshPass();
  EXPECT_TRUE(channel->IsStopped());
}

TEST_F(ChannelTest, TheListIsHandedOverOnlyWhenChangedOrTriggered) {
  auto channel = DrivenChannel(m_scanner, kName, 100);
  CComPtr<CComObject<CCountingReadOperation>> operation = m_scanner->lastOperation;
  ASSERT_TRUE(operation);
  auto tag = Tag();
  channel->AddItem(tag, 0);
  channel->RefreshPass();
  EXPECT_EQ(operation->handOvers, 1);
  EXPECT_EQ(operation->lastCount, 1u);
  channel->RefreshPass();
  EXPECT_EQ(operation->handOvers, 1);

  channel->Trigger();
  channel->RefreshPass();
  EXPECT_EQ(operation->handOvers, 2);
  EXPECT_EQ(operation->lastCount, 1u);
  channel->RefreshPass();
  EXPECT_EQ(operation->handOvers, 2);
  EXPECT_EQ(operation->refreshes, 4);
}

TEST_F(ChannelTest, APassWaitsAtThePauseGate) {
  auto channel = DrivenChannel(m_scanner, kName, 100);
  CComPtr<CComObject<CCountingReadOperation>> operation = m_scanner->lastOperation;
  channel->AddItem(Tag(), 0);
  CSignal waiting;
  m_scanner->onWait = [&] { waiting.Set(); };
  m_scanner->Pause();
  std::thread pass([&] { channel->RefreshPass(); });
  ASSERT_TRUE(waiting.WaitFor());
  // The gate is closed, so the pass cannot have read.
  EXPECT_EQ(operation->refreshes, 0);
  m_scanner->Resume();
  pass.join();
  EXPECT_EQ(operation->refreshes, 1);
}

TEST_F(ChannelTest, ASineTagChangesItsCachedValueAtEveryRefresh) {
  CFixedClock clock;
  CFileTimeSourceOverride override(&clock);
  CComPtr<IKeldaSignalBaseType> sine;
  ASSERT_EQ(CreateSignalObject(kSignalSine, &sine), S_OK);
  CComQIPtr<IKeldaLocatedSignal>(sine)->SetAmplitude(10);
  CComQIPtr<IKeldaPeriodicSignal>(sine)->SetPeriod(10);
  CComPtr<IKeldaSignal> signal;
  ASSERT_EQ(CreateComObject<COPCSignal>(&signal), S_OK);
  signal->SetSignal(kSignalSine, sine);
  auto tag = Tag(L"Sim.Sine");
  tag->SetSimulate(TRUE);
  tag->SetSignal(signal);

  // The last client leaves at the end: the next pass stops the channel.
  ExpectANewValueAtEveryPass(m_scanner, kName, tag, clock, 8);
}

TEST_F(ChannelTest, ATagMovedToAShorterRateLeavesEveryChannelWithItsLastClient) {
  auto tag = Tag();
  auto slow = MakeObject<CFakeActivation>();
  slow->rate = 1000;
  auto fast = MakeObject<CFakeActivation>();
  fast->rate = 500;
  auto slowItem = MakeObject<CFakeItem>();
  auto fastItem = MakeObject<CFakeItem>();
  tag->AddClientItem(slow, 0, slowItem);
  // A new key at a shorter rate moves the tag with all its keys.
  tag->AddClientItem(fast, 2, fastItem);
  auto at1000 = DrivenChannel(m_scanner, L"$$Default@1000", 1000);
  auto at500 = DrivenChannel(m_scanner, L"$$Default@500", 500);
  at1000->RefreshPass();
  at500->RefreshPass();
  EXPECT_EQ(Count(at500), 2u);
  EXPECT_TRUE(at1000->IsStopped());

  tag->RemoveClientItem(fast, 2, fastItem);
  tag->RemoveClientItem(slow, 0, slowItem);
  for (const auto& channel : m_scanner->madeChannels) channel->RefreshPass();
  for (const auto& channel : m_scanner->madeChannels) EXPECT_TRUE(channel->IsStopped());
}

}  // namespace

namespace {

using namespace quarnel::test;

// Channels refreshed by the real DA scheduler while clients come and go on other threads.
class ScheduledChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateTaskSchedulers(1, 3, 1), S_OK);
    m_liveChannels = ObjectCount(kObjectChannel).Live();
    m_scanner = MakeObject<CDrivenScanner>();
    m_scanner->realChannels = true;
    ASSERT_EQ(m_scanner->AddScanClient(), S_OK);
    m_space = MakeObject<CFakeLeafSpace>();
  }
  void TearDown() override {
    m_scanner->StopAndForget();
    EXPECT_EQ(DestroyTaskSchedulers(), S_OK);
  }

  // Channels stop themselves once their entries are gone and then nothing holds them.
  bool ChannelsAllGone() {
    return Eventually([&] { return ObjectCount(kObjectChannel).Live() == m_liveChannels; });
  }

  static int Updates(CComObject<CFakeItem>* item) {
    CComObjectRootEx<CComMultiThreadModel>::ObjectLock lock(item);
    return item->updates;
  }

  DWORD m_liveChannels = 0;
  CComPtr<CComObject<CDrivenScanner>> m_scanner;
  CComPtr<CComObject<CFakeLeafSpace>> m_space;
};

TEST_F(ScheduledChannelTest, TheSchedulerRefreshesAJoinedTagUntilItsLastClientLeaves) {
  auto tag = MakeBoundTag(m_space, m_scanner.p);
  tag->SetManualFlag(TRUE);
  tag->SetCachedValue(&R8(4.0).Get());
  auto activation = MakeObject<CFakeActivation>();
  activation->rate = 2;
  auto item = MakeObject<CFakeItem>();
  ASSERT_EQ(tag->AddClientItem(activation, 0, item), S_OK);
  EXPECT_TRUE(Eventually([&] { return Updates(item) >= 3; }));
  ASSERT_EQ(tag->RemoveClientItem(activation, 0, item), S_OK);
  EXPECT_TRUE(ChannelsAllGone());
}

TEST_F(ScheduledChannelTest, ATagNeverStaysInAStoppedChannel) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 150;
  std::vector<std::thread> threads;
  std::atomic<int> stranded{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto tag = MakeBoundTag(m_space, m_scanner.p, t % 2 == 0 ? L"F.Even" : L"F.Odd");
      auto activation = MakeObject<CFakeActivation>();
      activation->rate = 2;
      auto item = MakeObject<CFakeItem>();
      for (int round = 0; round < kRounds; ++round) {
        tag->AddClientItem(activation, 0, item);
        CComPtr<IKeldaChannel> channel;
        tag->GetChannelRef(&channel);
        // Queued before any stop decision, so the channel cannot have stopped without it.
        if (!channel || static_cast<COPCChannel*>(channel.p)->IsStopped())
          ++stranded;
        tag->RemoveClientItem(activation, 0, item);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(stranded, 0);
  EXPECT_TRUE(ChannelsAllGone());
}

}  // namespace
