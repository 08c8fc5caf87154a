#pragma once
// The object of a class whose deletion trails its last Release: when the count first falls to 0
// a thread of its own deletes the object after the release delay (5000 ms), waiting the
// destruction delay (250 ms) first and then running the object's BeforeDelete, while the object
// is still whole: there it leaves every registry through which other threads call it, since
// nothing may call an object whose destructors run. Meanwhile the object lives on without clients
// (a count that rises and falls again changes nothing) and holds its module lock, so the process
// waits for it. Without a thread the object is deleted at once.

#include <atomic>

#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"

// The two delays in force; CDelayedReleaseTimesOverride changes them for tests (a deletion that
// waits follows the change at once).
DWORD GetDelayedReleaseMilliseconds();
DWORD GetDelayedDestructionMilliseconds();
// Deletes the object on a thread of its own after the release delay.
void StartDelayedDeletion(void (*deleter)(void* object), void* object);
// Waits until every deletion started has finished; false on time-out.
bool WaitForDelayedDeletions(DWORD milliseconds);

class CDelayedReleaseTimesOverride {
 public:
  CDelayedReleaseTimesOverride(DWORD releaseMilliseconds, DWORD destructionMilliseconds);
  ~CDelayedReleaseTimesOverride();
  CDelayedReleaseTimesOverride(const CDelayedReleaseTimesOverride&) = delete;
  CDelayedReleaseTimesOverride& operator=(const CDelayedReleaseTimesOverride&) = delete;

 private:
  DWORD m_release;
  DWORD m_destruction;
};

template <class Base>
class CComDelayedRelease : public CComObject<Base> {
 public:
  STDMETHOD_(ULONG, Release)() override {
    const ULONG count = this->InternalRelease();
    if (count == 0 && !m_releasing.exchange(true)) {
      StartDelayedDeletion(
          [](void* object) {
            auto* released = static_cast<CComDelayedRelease*>(object);
            Sleep(GetDelayedDestructionMilliseconds());
            released->BeforeDelete();
            delete released;
          },
          this);
    }
    return count;
  }

  static HRESULT CreateInstance(CComDelayedRelease** pp) { return platform::com::CreateObject(pp); }

 private:
  std::atomic<bool> m_releasing{false};
};
