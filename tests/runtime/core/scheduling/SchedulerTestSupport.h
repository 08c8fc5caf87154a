#pragma once
// Helpers of the scheduler, timer and clock tests: a clock that can be made to jump and a
// reference-counted object that shows when it is released.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/automation/oleauto.h"
#include "platform/com/unknown.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/scheduling/TaskScheduler.h"
#include "tests/support/Eventually.h"
#include "tests/support/Signal.h"

using quarnel::test::CSignal;
using quarnel::test::Eventually;

// The real clock shifted by an offset; a shift can be put off until the clock was read n times.
class CShiftedClock : public IFileTimeSource {
 public:
  HRESULT Now(FILETIME* now) override {
    const HRESULT hr = CoFileTimeNow(now);
    if (m_readsBeforeShift.fetch_sub(1) == 0) m_offset += m_pendingOffset.exchange(0);
    *now = FileTimeFromValue(FileTimeValue(*now) + static_cast<ULONGLONG>(m_offset.load()));
    return hr;
  }
  void ShiftMs(LONGLONG ms) { m_offset += ms * static_cast<LONGLONG>(kFileTimeUnitsPerMs); }
  void ShiftMsAfterReads(LONGLONG ms, int reads) {
    m_pendingOffset = ms * static_cast<LONGLONG>(kFileTimeUnitsPerMs);
    m_readsBeforeShift = reads;
  }

 private:
  std::atomic<LONGLONG> m_offset{0};
  std::atomic<LONGLONG> m_pendingOffset{0};
  std::atomic<int> m_readsBeforeShift{0};
};

// The time ms milliseconds from now on the runtime's clock.
inline FILETIME InMs(LONGLONG ms) {
  return FileTimeFromValue(GetCurrentFileTimeValue() +
                           static_cast<ULONGLONG>(ms * static_cast<LONGLONG>(kFileTimeUnitsPerMs)));
}

// Counts its references; lives on the test's stack, so its count must be back at 1 at the end.
class CTestKeepAlive : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }
  ULONG Refs() const { return m_refs.load(); }

 private:
  std::atomic<ULONG> m_refs{1};
};

// A scheduler for one test, destroyed when it goes out of scope: declare it after everything
// its callbacks use.
class CSchedulerHolder {
 public:
  explicit CSchedulerHolder(DWORD workers) { EXPECT_EQ(CreateTaskScheduler(&m_scheduler, workers), S_OK); }
  ~CSchedulerHolder() { EXPECT_EQ(DestroyTaskScheduler(m_scheduler), S_OK); }
  CSchedulerHolder(const CSchedulerHolder&) = delete;
  CSchedulerHolder& operator=(const CSchedulerHolder&) = delete;

  CTaskScheduler* get() const { return m_scheduler; }
  CTaskScheduler* operator->() const { return m_scheduler; }

 private:
  CTaskScheduler* m_scheduler = nullptr;
};

// A task's context: counts its runs and the most runs at one time, and runs an optional body.
struct SProbe {
  std::atomic<int> runs{0};
  std::atomic<int> finished{0};
  std::atomic<int> concurrent{0};
  std::atomic<int> maxConcurrent{0};
  std::function<void(int run)> body;

  static DWORD Callback(void* context) {
    SProbe& probe = *static_cast<SProbe*>(context);
    const int now = ++probe.concurrent;
    for (int seen = probe.maxConcurrent; now > seen && !probe.maxConcurrent.compare_exchange_weak(seen, now);) {
    }
    const int run = ++probe.runs;
    if (probe.body) probe.body(run);
    --probe.concurrent;
    ++probe.finished;
    return 0;
  }
};
