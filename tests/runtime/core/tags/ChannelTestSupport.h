#pragma once
// Channels that the test drives: their refresh "task" is scheduled without a scheduler and each
// pass runs when the test calls RefreshPass. A scanner that makes them, whose read operations count
// the entry hand-overs and the refreshes, and whose device side and pause gate can be watched.

#include <atomic>
#include <functional>
#include <limits>
#include <vector>

#include "runtime/core/tags/OPCChannel.h"
#include "runtime/core/tags/OPCReadOperation.h"
#include "tests/platform/automation/AutomationTestSupport.h"
#include "tests/runtime/core/scheduling/FixedClock.h"
#include "tests/runtime/core/tags/TagTestSupport.h"

namespace quarnel::test {

class CDrivenChannel : public COPCChannel {
 public:
  bool ScheduleRefresh() override {
    m_running = scheduleSucceeds;
    return scheduleSucceeds;
  }
  bool CancelRefresh() override { return true; }

  bool scheduleSucceeds = true;
};

class CCountingReadOperation : public COPCReadOperation {
 public:
  STDMETHOD(SetEntries)(DWORD count, IKeldaTag** tags, const DWORD* keys) override {
    ++handOvers;
    lastCount = count;
    return COPCReadOperation::SetEntries(count, tags, keys);
  }
  STDMETHOD(Refresh)() override {
    ++refreshes;
    return COPCReadOperation::Refresh();
  }

  std::atomic<int> handOvers{0};
  std::atomic<int> refreshes{0};
  std::atomic<DWORD> lastCount{0};
};

class CDrivenScanner : public COPCScanner {
 public:
  HRESULT CreateChannel(IKeldaChannel** channel) override {
    if (realChannels) return COPCScanner::CreateChannel(channel);
    auto created = MakeObject<CDrivenChannel>();
    created->scheduleSucceeds = scheduleSucceeds;
    madeChannels.push_back(created);
    return created->QueryInterface(channel);
  }
  HRESULT CreateReadOperation(IKeldaReadOperation** operation) override {
    if (realChannels) return COPCScanner::CreateReadOperation(operation);
    auto created = MakeObject<CCountingReadOperation>();
    lastOperation = created;
    return created->QueryInterface(operation);
  }
  HRESULT StartDevice() override {
    ++starts;
    return startResult;
  }
  HRESULT StopDevice() override {
    ++stops;
    if (onStop) onStop();
    return S_OK;
  }
  STDMETHOD(WaitWhilePaused)() override {
    if (onWait) onWait();
    return COPCScanner::WaitWhilePaused();
  }
  HRESULT PeriodicWork() override {
    ++periodicRuns;
    return COPCScanner::PeriodicWork();
  }
  // Stops the scanner and lets go of what refers back to it (channels and operations hold it).
  void StopAndForget() {
    Stop();
    madeChannels.clear();
    lastOperation.Release();
  }
  void SetStopDelay(DWORD milliseconds) { m_scannerStopDelay = milliseconds; }

  bool scheduleSucceeds = true;
  bool realChannels = false;  // refreshed by the DA scheduler
  std::vector<CComPtr<CComObject<CDrivenChannel>>> madeChannels;
  CComPtr<CComObject<CCountingReadOperation>> lastOperation;  // of the last channel started
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> periodicRuns{0};
  HRESULT startResult = S_OK;
  std::function<void()> onStop;
  std::function<void()> onWait;
};

// The channel the scanner gives for a name, as the driven class.
inline CComPtr<CComObject<CDrivenChannel>> DrivenChannel(IKeldaScanner* scanner, LPCWSTR name, DWORD rate) {
  CComPtr<IKeldaChannel> channel;
  EXPECT_EQ(scanner->GetChannel(name, rate, &channel), S_OK);
  return CComPtr<CComObject<CDrivenChannel>>(static_cast<CComObject<CDrivenChannel>*>(channel.p));
}

// A client item registers with the tag at 100 ms, which must join the channel of that name; then
// passes 1..passes run, the clock 100 ms further each time: every pass leaves a new good value,
// stamped at its time, in the tag's value entry (expected(seconds) when given) and hands it to the
// item. The item leaves and the next pass stops the channel.
inline void ExpectANewValueAtEveryPass(IKeldaScanner* scanner, LPCWSTR channelName, IKeldaTag* tag,
                                       CFixedClock& clock, int passes,
                                       const std::function<double(double)>& expected = {}) {
  auto activation = MakeObject<CFakeActivation>();
  activation->rate = 100;
  auto item = MakeObject<CFakeItem>();
  ASSERT_EQ(tag->AddClientItem(activation, 0, item), S_OK);
  CComPtr<IKeldaChannel> joined;
  tag->GetChannelRef(&joined);
  auto channel = DrivenChannel(scanner, channelName, 100);
  ASSERT_EQ(joined.p, static_cast<IKeldaChannel*>(channel.p));

  double previous = std::numeric_limits<double>::infinity();
  for (int pass = 1; pass <= passes; ++pass) {
    const double seconds = 0.1 * pass;
    clock.SetSecondsAfterStart(seconds);
    ASSERT_EQ(channel->RefreshPass(), S_OK);
    FILETIME updateTime{}, valueTime{};
    WORD quality = 0;
    Var value;
    HRESULT error = E_FAIL;
    ASSERT_EQ(tag->ReadCacheEntry(0, &updateTime, &valueTime, &quality, &value, &error), S_OK);
    EXPECT_EQ(error, S_OK);
    EXPECT_EQ(quality, 0xC0);
    EXPECT_EQ(FileTimeValue(updateTime), FileTimeValue(clock.Time()));
    ASSERT_EQ(value->vt, VT_R8);
    if (expected) {
      EXPECT_NEAR(value->dblVal, expected(seconds), 1e-4) << "pass " << pass;
    }
    EXPECT_NE(value->dblVal, previous) << "pass " << pass;
    previous = value->dblVal;
    EXPECT_EQ(item->updates, pass);
  }

  ASSERT_EQ(tag->RemoveClientItem(activation, 0, item), S_OK);
  channel->RefreshPass();
  EXPECT_TRUE(channel->IsStopped());
}

}  // namespace quarnel::test
