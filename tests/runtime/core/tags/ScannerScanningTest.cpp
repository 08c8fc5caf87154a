// The scanner's channel map, scan clients with the delayed device stop, periodic clients and the
// pause gate.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "tests/runtime/core/tags/ChannelTestSupport.h"
#include "tests/runtime/core/scheduling/FixedClock.h"
#include "tests/runtime/core/scheduling/SchedulerTestSupport.h"

namespace {

using namespace quarnel::test;

constexpr LPCWSTR kName = L"$$Default@1000";

// The three process schedulers for one test.
struct SSchedulers {
  SSchedulers() { EXPECT_EQ(CreateTaskSchedulers(2, 2, 1), S_OK); }
  ~SSchedulers() { EXPECT_EQ(DestroyTaskSchedulers(), S_OK); }
};

// Waits until the component scheduler runs nothing and holds `queued` tasks.
bool ComponentSchedulerSettles(DWORD queued) {
  return Eventually([&] {
    const STaskSchedulerCounts counts = GetTaskSchedulerCounts(kComponentScheduler);
    return counts.running == 0 && counts.scheduled == queued;
  });
}

class ScannerScanningTest : public ::testing::Test {
 protected:
  void SetUp() override { m_scanner = MakeObject<CDrivenScanner>(); }
  void TearDown() override { m_scanner->StopAndForget(); }

  CComPtr<CComObject<CDrivenScanner>> m_scanner;
};

TEST_F(ScannerScanningTest, AFullChannelMakesTheNameOpenAnother) {
  ASSERT_EQ(m_scanner->AddScanClient(), S_OK);
  auto first = DrivenChannel(m_scanner, kName, 1000);
  std::vector<CComPtr<CComObject<COPCTag>>> tags;
  for (int i = 0; i < 1000; ++i) {
    tags.push_back(MakeObject<COPCTag>());
    first->AddItem(tags.back(), 0);
  }
  first->RefreshPass();
  auto second = DrivenChannel(m_scanner, kName, 1000);
  EXPECT_NE(second.p, first.p);
  DWORD rate = 0;
  second->GetUpdateRate(&rate);
  EXPECT_EQ(rate, 1000u);
  // The second is not full: asked again, the name gives it.
  EXPECT_EQ(DrivenChannel(m_scanner, kName, 1000).p, second.p);
}

// As a group's activation does: every tag asks the name for a channel and joins it, and no pass
// runs in between.
TEST_F(ScannerScanningTest, TagsJoiningBetweenPassesFillAChannelOnlyToTheMaximum) {
  ASSERT_EQ(m_scanner->AddScanClient(), S_OK);
  std::vector<CComPtr<CComObject<COPCTag>>> tags;
  std::vector<IKeldaChannel*> joined;
  for (int i = 0; i < 2500; ++i) {
    tags.push_back(MakeObject<COPCTag>());
    auto channel = DrivenChannel(m_scanner, kName, 1000);
    ASSERT_EQ(channel->AddItem(tags.back(), 0), S_OK);
    if (joined.empty() || joined.back() != channel.p) joined.push_back(channel.p);
  }
  ASSERT_EQ(joined.size(), 3u);
  ASSERT_EQ(m_scanner->madeChannels.size(), 3u);
  const DWORD expected[] = {1000, 1000, 500};
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t c = 0; c < 3; ++c) {
      auto& channel = m_scanner->madeChannels[c];
      EXPECT_EQ(static_cast<IKeldaChannel*>(channel.p), joined[c]);
      DWORD count = 0;
      EXPECT_EQ(channel->GetItemCount(&count), S_OK);
      EXPECT_EQ(count, expected[c]) << "channel " << c << (pass == 0 ? " before" : " after") << " its pass";
      if (pass == 0) channel->RefreshPass();
    }
  }
  // A full channel that loses entries takes tags again once the one given out last is full.
  m_scanner->madeChannels[0]->RemoveItem(tags[0], 0);
  m_scanner->madeChannels[0]->RefreshPass();
  for (int i = 0; i < 500; ++i) {
    tags.push_back(MakeObject<COPCTag>());
    EXPECT_EQ(DrivenChannel(m_scanner, kName, 1000).p, m_scanner->madeChannels[2].p);
    m_scanner->madeChannels[2]->AddItem(tags.back(), 0);
  }
  EXPECT_EQ(DrivenChannel(m_scanner, kName, 1000).p, m_scanner->madeChannels[0].p);
  EXPECT_EQ(m_scanner->madeChannels.size(), 3u);
}

TEST_F(ScannerScanningTest, ChannelsMadeBeforeScanningStayUnstartedAndArePassedOver) {
  auto first = DrivenChannel(m_scanner, kName, 1000);
  DWORD count = 0;
  EXPECT_EQ(first->GetItemCount(&count), S_FALSE);
  auto second = DrivenChannel(m_scanner, kName, 1000);
  EXPECT_NE(second.p, first.p);

  EXPECT_EQ(m_scanner->ReleaseChannel(kName, first), S_OK);
  EXPECT_EQ(m_scanner->ReleaseChannel(kName, first), E_INVALIDARG);
  EXPECT_EQ(m_scanner->ReleaseChannel(L"$$Default@500", second), E_INVALIDARG);
}

TEST_F(ScannerScanningTest, StopEmptiesTheChannelMap) {
  ASSERT_EQ(m_scanner->AddScanClient(), S_OK);
  auto channel = DrivenChannel(m_scanner, kName, 1000);
  auto tag = MakeObject<COPCTag>();
  channel->AddItem(tag, 0);
  channel->RefreshPass();
  m_scanner->Stop();
  EXPECT_EQ(m_scanner->ReleaseChannel(kName, channel), E_INVALIDARG);
  // A channel that stops itself afterwards finds itself gone from the map and still stops.
  channel->RemoveItem(tag, 0);
  channel->RefreshPass();
  EXPECT_TRUE(channel->IsStopped());
}

TEST_F(ScannerScanningTest, TheDeviceSideStopsAtOnceWithoutADelayOrWithoutAScheduler) {
  // No component scheduler exists here, so a delayed stop cannot be scheduled.
  for (DWORD delay : {0u, 15000u}) {
    SCOPED_TRACE(delay);
    auto scanner = MakeObject<CDrivenScanner>();
    scanner->SetStopDelay(delay);
    ASSERT_EQ(scanner->AddScanClient(), S_OK);
    ASSERT_EQ(scanner->AddScanClient(), S_OK);
    EXPECT_EQ(scanner->starts, 1);
    EXPECT_EQ(scanner->RemoveScanClient(), S_OK);
    EXPECT_EQ(scanner->stops, 0);
    EXPECT_EQ(scanner->RemoveScanClient(), S_OK);
    EXPECT_EQ(scanner->stops, 1);
    EXPECT_EQ(scanner->RemoveScanClient(), E_UNEXPECTED);
    scanner->StopAndForget();
  }
}

TEST_F(ScannerScanningTest, AFailedDeviceStartIsTriedAgainByTheNextClient) {
  m_scanner->startResult = E_FAIL;
  EXPECT_EQ(m_scanner->AddScanClient(), E_FAIL);
  m_scanner->startResult = S_OK;
  EXPECT_EQ(m_scanner->AddScanClient(), S_OK);
  EXPECT_EQ(m_scanner->starts, 2);
  // One client counted: its removal stops the device side.
  EXPECT_EQ(m_scanner->RemoveScanClient(), S_OK);
  EXPECT_EQ(m_scanner->stops, 1);
}

TEST_F(ScannerScanningTest, ANewClientWithinTheDelayCancelsTheDelayedStop) {
  CFixedClock clock;  // stands still, so the delayed stop never comes due by itself
  CFileTimeSourceOverride override(&clock);
  SSchedulers schedulers;
  m_scanner->SetStopDelay(15000);
  ASSERT_EQ(m_scanner->AddScanClient(), S_OK);
  ASSERT_EQ(m_scanner->RemoveScanClient(), S_OK);
  EXPECT_EQ(m_scanner->stops, 0);
  EXPECT_EQ(GetTaskSchedulerCounts(kComponentScheduler).scheduled, 1u);
  ASSERT_EQ(m_scanner->AddScanClient(), S_OK);
  EXPECT_EQ(m_scanner->starts, 1);
  EXPECT_EQ(GetTaskSchedulerCounts(kComponentScheduler).scheduled, 0u);

  // Pending again; the scanner's stop ends it at once.
  ASSERT_EQ(m_scanner->RemoveScanClient(), S_OK);
  m_scanner->StopAndForget();
  EXPECT_EQ(m_scanner->stops, 1);
}

TEST_F(ScannerScanningTest, TheDelayedStopStopsTheDeviceSideWhenItComesDue) {
  SSchedulers schedulers;
  CSignal stopped;
  m_scanner->onStop = [&] { stopped.Set(); };
  m_scanner->SetStopDelay(2);
  ASSERT_EQ(m_scanner->AddScanClient(), S_OK);
  ASSERT_EQ(m_scanner->RemoveScanClient(), S_OK);
  ASSERT_TRUE(stopped.WaitFor());
  ASSERT_TRUE(ComponentSchedulerSettles(0));
  EXPECT_EQ(m_scanner->stops, 1);
  // Stopped, so the next client starts the device side again.
  ASSERT_EQ(m_scanner->AddScanClient(), S_OK);
  EXPECT_EQ(m_scanner->starts, 2);
}

TEST_F(ScannerScanningTest, PeriodicWorkRunsAtTheShortestPeriod) {
  CFixedClock clock;  // stands still: only a (re)scheduling runs the work
  CFileTimeSourceOverride override(&clock);
  SSchedulers schedulers;
  auto a = MakeObject<CFakeActivation>();
  auto b = MakeObject<CFakeActivation>();
  auto runsReach = [&](int runs) {
    return Eventually([&] { return m_scanner->periodicRuns == runs; }) && ComponentSchedulerSettles(1);
  };

  ASSERT_EQ(m_scanner->AddPeriodicClient(a, 1000), S_OK);
  ASSERT_TRUE(runsReach(1));
  // A shorter period reschedules with a run at once.
  ASSERT_EQ(m_scanner->AddPeriodicClient(b, 500), S_OK);
  ASSERT_TRUE(runsReach(2));
  // A duplicate keeps its stored period: once b goes, the period is a's 1000 again (a change,
  // so a run), which it would not be had the duplicate lowered the shared period to 100.
  ASSERT_EQ(m_scanner->AddPeriodicClient(a, 100), S_OK);
  ASSERT_EQ(m_scanner->RemovePeriodicClient(b), S_OK);
  ASSERT_TRUE(runsReach(3));
  ASSERT_EQ(m_scanner->ChangePeriodicClientRate(a, 250), S_OK);
  ASSERT_TRUE(runsReach(4));

  EXPECT_EQ(m_scanner->RemovePeriodicClient(b), E_INVALIDARG);
  EXPECT_EQ(m_scanner->ChangePeriodicClientRate(b, 100), E_INVALIDARG);
  // The last client gone, the task goes.
  ASSERT_EQ(m_scanner->RemovePeriodicClient(a), S_OK);
  EXPECT_TRUE(ComponentSchedulerSettles(0));
}

TEST_F(ScannerScanningTest, OneResumeOpensTheGateWhateverThePauses) {
  m_scanner->Pause();
  m_scanner->Pause();
  m_scanner->Resume();
  EXPECT_EQ(m_scanner->WaitWhilePaused(), S_OK);
}

}  // namespace
