#pragma once
// Where a run over several ports queues the one-shot task of each port: the component scheduler. Tests
// install a queue of their own with CPortTaskQueueOverride to have the task of one port refused.

#include "runtime/core/scheduling/SchedulerTask.h"
#include "runtime/modbus/IQuarnelPort.h"

// A replacement queue; it must be safe to call from any thread.
class IPortTaskQueue {
 public:
  // Queues callback(context) for the port, due at once and run once; whether it was queued.
  virtual bool Queue(IQuarnelPort* port, TaskCallback callback, void* context) = 0;

 protected:
  ~IPortTaskQueue() = default;
};

// Queues the port's task on the installed queue, else on the component scheduler; false when there is
// no component scheduler or it refused the task.
bool QueuePortTask(IQuarnelPort* port, TaskCallback callback, void* context);

// Installs a queue for its lifetime and restores the previous one. For tests only; the queue must
// outlive every run that may queue meanwhile.
class CPortTaskQueueOverride {
 public:
  explicit CPortTaskQueueOverride(IPortTaskQueue* queue);
  ~CPortTaskQueueOverride();

  CPortTaskQueueOverride(const CPortTaskQueueOverride&) = delete;
  CPortTaskQueueOverride& operator=(const CPortTaskQueueOverride&) = delete;

 private:
  IPortTaskQueue* m_previous;
};
