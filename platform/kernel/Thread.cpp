// Threads: detached POSIX threads behind waitable handles that are signalled when the thread ends.

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/kernel/Waitable.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"

namespace platform {

// Runs each thread that CreateThread starts as a detached POSIX thread, tied to a
// reference-counted object that others can wait on. CreateThread builds the object, adds a
// reference for the thread and starts Run, which publishes the kernel id, waits out a suspended
// start, calls the start routine, then records the exit code and wakes the waiters. The suspend
// count, end flag and exit code are guarded by the object's lock; priority and id are atomics.
// Functions such as SetThreadPriority resolve a handle, or the pseudo handle of the calling
// thread, to reach that state.
class ThreadObject final : public Waitable {
 public:
  ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
      : start_(start), parameter_(parameter), suspendCount_(suspended ? 1 : 0) {}

  bool IsSignaledFor(const ThreadState&) const override { return ended_; }
  // Takes nothing, so an ended thread stays signalled for every later wait; false because a thread
  // is not an abandoned mutex.
  bool Acquire(ThreadState&) override { return false; }

  // The thread's body; owns one reference to the object.
  static void* Run(void* argument) {
    auto* self = static_cast<ThreadObject*>(argument);
    ThreadState& state = CurrentThreadState();
    // A plain pointer without its own reference; Run's reference covers it until it is cleared
    // below.
    state.object = self;
    {
      std::unique_lock lock(self->Lock());
      // Published before the suspended wait, or CreateThread would spin for the id until someone
      // resumed the thread.
      self->id_.store(state.id, std::memory_order_release);
      ApplyPriority(state.id, self->priority_.load(std::memory_order_relaxed));
      // The wait gives up the lock so that Resume can get in; the predicate covers a Resume that
      // came earlier and spurious wake-ups.
      self->resumed_.wait(lock, [self] { return self->suspendCount_ == 0; });
    }
    const DWORD exitCode = self->start_(self->parameter_);
    // Its mutexes are abandoned before its handle is signalled, as waiters on both rely on.
    AbandonOwnedMutexes(state);
    {
      // Declared before the guard so that it is destroyed after the unlock, when it posts the
      // results.
      PendingPosts posts;
      std::lock_guard lock(self->Lock());
      self->exitCode_ = exitCode;
      self->ended_ = true;
      self->SatisfyWaiters(posts);
    }
    // Cleared before the release, so code that runs later in the thread's end cannot reach an
    // object that may be gone.
    state.object = nullptr;
    self->Release();
    return nullptr;
  }

  DWORD Resume() {
    std::lock_guard lock(Lock());
    const DWORD previous = suspendCount_;
    // At 0 nothing changes and 0 is returned. One notification is enough, since only Run waits on
    // resumed_.
    if (suspendCount_ > 0 && --suspendCount_ == 0) resumed_.notify_one();
    return previous;
  }

  DWORD ExitCode() {
    std::lock_guard lock(Lock());
    return ended_ ? exitCode_ : STILL_ACTIVE;
  }

  std::atomic<int>& Priority() { return priority_; }
  DWORD Id() const { return id_.load(std::memory_order_acquire); }

  // Applies a new priority while the thread runs. Under the object's lock the thread cannot end, so its
  // id cannot have passed to another thread or process.
  void SetPriority(int priority) {
    // Stored before taking the lock: either Run reads the new value when it applies the priority,
    // or the id is already visible here and this call applies it.
    priority_.store(priority, std::memory_order_relaxed);
    std::lock_guard lock(Lock());
    const DWORD id = Id();
    if (id != 0 && !ended_) ApplyPriority(id, priority);
  }

  // Nice values stand in for priorities; raising one needs privileges, so failures are ignored.
  static void ApplyPriority(DWORD threadId, int priority) {
    // Read once, before this function first changes a nice value, so offsets start from the same
    // base and repeated changes do not add up.
    static const int baseNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));  // the main thread's
    int offset = 0;
    if (priority <= THREAD_PRIORITY_IDLE) {
      offset = 19;
    } else if (priority >= THREAD_PRIORITY_TIME_CRITICAL) {
      offset = -15;
    } else {
      // From -2 to 2 this gives offsets of 10 to -10. With a base of 5, THREAD_PRIORITY_HIGHEST
      // gives -5, while idle gives 24, clamped to 19.
      offset = -5 * priority;
    }
    setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), std::clamp(baseNice + offset, -20, 19));
  }

 private:
  const LPTHREAD_START_ROUTINE start_;
  const LPVOID parameter_;
  // The value asked for, kept even when the system refuses the nice value.
  std::atomic<int> priority_{THREAD_PRIORITY_NORMAL};
  std::atomic<DWORD> id_{0};  // 0 until the thread runs
  // Guarded by the object's lock.
  DWORD suspendCount_;
  bool ended_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
  std::condition_variable resumed_;
};

}  // namespace platform

namespace {

// (HANDLE)-2, as the platform answers GetCurrentThread.
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// Accepts -2 to 2 and the two extremes; 3, for example, is refused.
bool IsValidPriority(int priority) {
  return priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL ||
         (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST);
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  if (threadId != nullptr) *threadId = 0;
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* thread = new platform::ThreadObject(start, parameter, (creationFlags & CREATE_SUSPENDED) != 0);
  // Added before pthread_create, because the new thread may finish and release it before that call
  // returns.
  thread->AddRef();  // the running thread's reference
  HANDLE handle = platform::InsertHandle(thread);
  if (handle == nullptr) {
    thread->Release();
    return nullptr;
  }

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // The thread is never joined; waiting for its end goes through the handle.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // A size below the minimum would make the attribute call fail, so it is raised; 0 keeps the
  // default.
  if (stackSize != 0) pthread_attr_setstacksize(&attributes, std::max<SIZE_T>(stackSize, PTHREAD_STACK_MIN));
  pthread_t posixThread;
  const int error = pthread_create(&posixThread, &attributes, &platform::ThreadObject::Run, thread);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    // Run never started, so its reference is given back here. The error is set last so that the
    // clean-up cannot overwrite it.
    thread->Release();
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId != nullptr) {
    // The identity is the kernel's thread id, known once the thread runs.
    while ((*threadId = thread->Id()) == 0) std::this_thread::yield();
  }
  return handle;
}

namespace {

// The thread object behind a handle; for the pseudo handle, the calling thread's own object (null
// when CreateThread did not start it).
platform::KernelRef<platform::ThreadObject> ReferenceThread(HANDLE handle, bool& current) {
  // Lets the caller tell two empty results apart: a handle that did not resolve, and a calling
  // thread that has no object.
  current = handle == kCurrentThread;
  if (!current) return platform::ReferenceHandleAs<platform::ThreadObject>(handle);
  platform::ThreadObject* object = platform::CurrentThreadState().object;
  if (object == nullptr) return {};
  object->AddRef();
  return platform::KernelRef<platform::ThreadObject>::Adopt(object);
}

}  // namespace

DWORD ResumeThread(HANDLE thread) {
  auto object = platform::ReferenceHandleAs<platform::ThreadObject>(thread);
  if (!object) return static_cast<DWORD>(-1);
  return object->Resume();
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  bool current = false;
  auto object = ReferenceThread(thread, current);
  if (!object && !current) return FALSE;
  if (!IsValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (object) {
    object->SetPriority(priority);
  } else {
    // A thread without an object, such as the main one, keeps its priority in its ThreadState.
    platform::ThreadState& state = platform::CurrentThreadState();
    state.priority.store(priority, std::memory_order_relaxed);
    platform::ThreadObject::ApplyPriority(state.id, priority);
  }
  return TRUE;
}

HRESULT SetThreadDescription(HANDLE thread, LPCWSTR description) {
  if (description == nullptr) return E_INVALIDARG;
  if (thread != kCurrentThread) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  // Linux allows 16 bytes including the terminator. At most 15 are copied into the zeroed array,
  // so "AudioMixerWorker" becomes "AudioMixerWorke".
  char name[16] = {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, description, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return HRESULT_FROM_WIN32(GetLastError());
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, description, -1, text.data(), bytes, nullptr, nullptr);
  text.copy(name, sizeof(name) - 1);
  return pthread_setname_np(pthread_self(), name) == 0 ? S_OK : E_FAIL;
}

int GetThreadPriority(HANDLE thread) {
  bool current = false;
  auto object = ReferenceThread(thread, current);
  if (!object && !current) return THREAD_PRIORITY_ERROR_RETURN;
  // Both branches name an atomic in place, so the load reads the live value.
  return (object ? object->Priority() : platform::CurrentThreadState().priority).load(std::memory_order_relaxed);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto object = platform::ReferenceHandleAs<platform::ThreadObject>(thread);
  if (!object) return FALSE;
  *exitCode = object->ExitCode();
  return TRUE;
}

HANDLE GetCurrentThread() { return kCurrentThread; }

DWORD GetCurrentThreadId() { return platform::CurrentThreadState().id; }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
