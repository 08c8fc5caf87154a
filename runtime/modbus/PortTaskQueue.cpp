/*
 * Hands a port's one-shot task to the installed queue or, while that pointer is null, to the
 * component scheduler; each override keeps the pointer it displaced, so nested overrides must end
 * in reverse order of construction.
 */
#include "runtime/modbus/PortTaskQueue.h"

#include <atomic>

#include "runtime/core/scheduling/ProcessSchedulers.h"

namespace {

std::atomic<IPortTaskQueue*> g_queue{nullptr};

}  // namespace

bool QueuePortTask(IQuarnelPort* port, TaskCallback callback, void* context) {
  IPortTaskQueue* queue = g_queue.load(std::memory_order_acquire);
  if (queue != nullptr) return queue->Queue(port, callback, context);
  CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler);
  return scheduler != nullptr && scheduler->AddTimedCallback(callback, context, nullptr, 0, nullptr, nullptr);
}

CPortTaskQueueOverride::CPortTaskQueueOverride(IPortTaskQueue* queue)
    : m_previous(g_queue.exchange(queue, std::memory_order_acq_rel)) {}

CPortTaskQueueOverride::~CPortTaskQueueOverride() { g_queue.store(m_previous, std::memory_order_release); }
