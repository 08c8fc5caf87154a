#include "runtime/da/ServerHandleTable.h"

#include <new>

#include "runtime/core/WriteLock.h"

CServerHandleTable::CServerHandleTable(DWORD lastHandle) : m_lastHandle(lastHandle) {
  InitializeCriticalSection(&m_lock);
}

CServerHandleTable::~CServerHandleTable() { DeleteCriticalSection(&m_lock); }

bool CServerHandleTable::Insert(IUnknown* object, DWORD* handle) {
  CComPtr<IUnknown> held(object);
  CWriteLock lock(&m_lock);
  if (m_objects.size() >= 0xFFFFFFFFu) return false;
  DWORD candidate = m_lastHandle;
  do {
    candidate = candidate == 0xFFFFFFFFu ? 1 : candidate + 1;
  } while (m_objects.count(candidate) != 0);
  try {
    m_objects.emplace(candidate, std::move(held));
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_lastHandle = candidate;
  *handle = candidate;
  return true;
}

bool CServerHandleTable::Find(DWORD handle, IUnknown** object) {
  *object = nullptr;
  CWriteLock lock(&m_lock);
  const auto it = m_objects.find(handle);
  if (it == m_objects.end()) return false;
  *object = it->second;
  (*object)->AddRef();
  return true;
}

bool CServerHandleTable::Remove(DWORD handle) {
  CComPtr<IUnknown> released;  // its last reference goes after the lock is left
  CWriteLock lock(&m_lock);
  const auto it = m_objects.find(handle);
  if (it == m_objects.end()) return false;
  released = std::move(it->second);
  m_objects.erase(it);
  return true;
}

CServerHandleTable& GroupHandleTable() {
  static CServerHandleTable table;
  return table;
}

CServerHandleTable& ItemHandleTable() {
  static CServerHandleTable table;
  return table;
}

CServerHandleTable& TransactionIdTable() {
  static CServerHandleTable table;
  return table;
}

CServerHandleTable& CancelIdTable() {
  static CServerHandleTable table;
  return table;
}
