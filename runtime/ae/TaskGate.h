#pragma once
// What the scheduler tasks of an object hold in place of the object, whose memory may go while a
// task is still queued: the task holds the gate (its keep-alive) and passes through it to the
// object. The object closes the gate before it goes, which keeps later runs out and waits until
// no task is inside, except the closing thread's own.

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/com/ComObject.h"

class CTaskGate : public CComObjectRootEx<CComMultiThreadModel>, public IUnknown {
 public:
  BEGIN_COM_MAP(CTaskGate)
  COM_INTERFACE_ENTRY(IUnknown)
  END_COM_MAP()

  // A gate open to the target, with a reference for the caller.
  static HRESULT Create(void* target, CTaskGate** gate);

  // One task's passage: the target while the gate is open (the task counts as inside until the
  // passage ends), else null.
  class CPassage {
   public:
    explicit CPassage(void* context);
    ~CPassage();
    CPassage(const CPassage&) = delete;
    CPassage& operator=(const CPassage&) = delete;
    void* Target() const { return m_target; }

   private:
    CTaskGate* m_gate;
    void* m_target;
  };

  void Close();

 private:
  void* m_target = nullptr;
  bool m_closed = false;
  std::map<std::thread::id, int> m_inside;
  std::mutex m_mutex;
  std::condition_variable m_left;
};
