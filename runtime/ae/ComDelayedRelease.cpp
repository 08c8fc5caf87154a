/*
 * Runs a deleter on a thread of its own once the release delay has passed. StartDelayedDeletion
 * counts the deletion as pending and starts DeletionThread, which waits out the delay and ends in
 * FinishDeletion, where the count drops. One mutex guards delays and count, and one condition
 * variable wakes both the waiting threads and WaitForDelayedDeletions.
 */
#include "runtime/ae/ComDelayedRelease.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/kernel/sync.h"

namespace {

// The delays, and the deletions waiting: a waiting deletion follows a change of the delays at once.
struct SDelayedReleases {
  std::mutex mutex;
  std::condition_variable changed;
  DWORD releaseDelay = 5000;
  DWORD destructionDelay = 250;
  DWORD pending = 0;
};

SDelayedReleases& Delays() {
  static SDelayedReleases delays;
  return delays;
}

struct SDeletion {
  void (*deleter)(void*);
  void* object;
};

void FinishDeletion(const SDeletion& deletion) {
  // Called without the lock, so a deleter may itself start a deletion; the count drops only after
  // it returns.
  deletion.deleter(deletion.object);
  SDelayedReleases& delays = Delays();
  std::lock_guard<std::mutex> lock(delays.mutex);
  --delays.pending;
  delays.changed.notify_all();
}

DWORD WINAPI DeletionThread(LPVOID parameter) {
  const SDeletion deletion = *static_cast<SDeletion*>(parameter);
  delete static_cast<SDeletion*>(parameter);
  const auto start = std::chrono::steady_clock::now();
  SDelayedReleases& delays = Delays();
  {
    std::unique_lock<std::mutex> lock(delays.mutex);
    for (;;) {
      // Recomputed from the fixed start at each wake: 1000 ms into a 5000 ms delay, a change to
      // 250 ends the wait at once.
      const auto due = start + std::chrono::milliseconds(delays.releaseDelay);
      if (std::chrono::steady_clock::now() >= due) break;
      delays.changed.wait_until(lock, due);
    }
  }
  FinishDeletion(deletion);
  return 0;
}

}  // namespace

DWORD GetDelayedReleaseMilliseconds() {
  std::lock_guard<std::mutex> lock(Delays().mutex);
  return Delays().releaseDelay;
}

DWORD GetDelayedDestructionMilliseconds() {
  std::lock_guard<std::mutex> lock(Delays().mutex);
  return Delays().destructionDelay;
}

void StartDelayedDeletion(void (*deleter)(void*), void* object) {
  {
    std::lock_guard<std::mutex> lock(Delays().mutex);
    // Counted before the thread exists, so a wait begun after this call cannot miss the deletion.
    ++Delays().pending;
  }
  auto* deletion = new (std::nothrow) SDeletion{deleter, object};
  const HANDLE thread = deletion != nullptr ? CreateThread(nullptr, 0, &DeletionThread, deletion, 0, nullptr) : nullptr;
  if (thread != nullptr) {
    CloseHandle(thread);
    return;
  }
  // Without memory or a thread, the deleter runs on the caller's thread with no delay.
  delete deletion;
  FinishDeletion(SDeletion{deleter, object});
}

bool WaitForDelayedDeletions(DWORD milliseconds) {
  SDelayedReleases& delays = Delays();
  std::unique_lock<std::mutex> lock(delays.mutex);
  return delays.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return delays.pending == 0; });
}

CDelayedReleaseTimesOverride::CDelayedReleaseTimesOverride(DWORD releaseMilliseconds, DWORD destructionMilliseconds) {
  SDelayedReleases& delays = Delays();
  std::lock_guard<std::mutex> lock(delays.mutex);
  // Each override restores what it found, so nested ones must end in reverse order.
  m_release = delays.releaseDelay;
  m_destruction = delays.destructionDelay;
  delays.releaseDelay = releaseMilliseconds;
  delays.destructionDelay = destructionMilliseconds;
  delays.changed.notify_all();
}

CDelayedReleaseTimesOverride::~CDelayedReleaseTimesOverride() {
  SDelayedReleases& delays = Delays();
  std::lock_guard<std::mutex> lock(delays.mutex);
  delays.releaseDelay = m_release;
  delays.destructionDelay = m_destruction;
  delays.changed.notify_all();
}
