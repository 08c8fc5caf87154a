#pragma once
// Channels that the test drives: their refresh "task" is scheduled without a scheduler and each
// pass runs when the test calls RefreshPass. A scanner that makes them, whose read operations count
// the entry hand-overs and the refreshes, and whose device side and pause gate can be watched.

#include <atomic>
#include <functional>
#include <vector>

#include "runtime/core/OPCChannel.h"
#include "runtime/core/OPCReadOperation.h"
#include "tests/runtime/core/TagTestSupport.h"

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

}  // namespace quarnel::test
