/*
 * Lets tasks reach a target until the gate is closed. A CPassage takes the target and counts its
 * thread in, and its destructor counts it out. Close bars new entries, then waits for the threads
 * still inside.
 */
#include "runtime/ae/TaskGate.h"

#include "runtime/core/util/CoreUtils.h"

HRESULT CTaskGate::Create(void* target, CTaskGate** gate) {
  CComObject<CTaskGate>* created = nullptr;
  const HRESULT hr = TrackOutOfMemory(CComObject<CTaskGate>::CreateInstance(&created));
  if (FAILED(hr)) return hr;
  created->m_target = target;
  // CreateInstance returns an object with a reference count of zero; this reference goes to the
  // caller.
  created->AddRef();
  *gate = created;
  return S_OK;
}

CTaskGate::CPassage::CPassage(void* context) : m_gate(static_cast<CTaskGate*>(context)), m_target(nullptr) {
  std::lock_guard<std::mutex> lock(m_gate->m_mutex);
  if (m_gate->m_closed) return;
  m_target = m_gate->m_target;
  ++m_gate->m_inside[std::this_thread::get_id()];
}

CTaskGate::CPassage::~CPassage() {
  if (m_target == nullptr) return;
  std::lock_guard<std::mutex> lock(m_gate->m_mutex);
  const auto self = m_gate->m_inside.find(std::this_thread::get_id());
  if (--self->second == 0) m_gate->m_inside.erase(self);
  m_gate->m_left.notify_all();
}

void CTaskGate::Close() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_closed = true;
  const std::thread::id self = std::this_thread::get_id();
  // A thread that closes the gate from inside its own passage is not waited for, since that wait
  // would never end.
  m_left.wait(lock, [&] { return m_inside.empty() || (m_inside.size() == 1 && m_inside.begin()->first == self); });
}
