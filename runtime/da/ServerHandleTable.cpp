#include "runtime/da/ServerHandleTable.h"

#include <memory>
#include <new>

#include "runtime/core/util/WriteLock.h"

CServerHandleTable::CServerHandleTable(DWORD lastHandle) : m_lastHandle(lastHandle) {
  InitializeCriticalSection(&m_lock);
}

CServerHandleTable::~CServerHandleTable() { DeleteCriticalSection(&m_lock); }

CComPtr<IUnknown>* CServerHandleTable::Slot(DWORD handle) {
  const DWORD pageNumber = handle >> kPageBits;
  if (m_lastPage == nullptr || pageNumber != m_lastPageNumber) {
    const auto it = m_pages.find(pageNumber);
    if (it == m_pages.end()) return nullptr;
    m_lastPageNumber = pageNumber;
    m_lastPage = it->second.get();
  }
  return std::addressof(m_lastPage->slots[handle & (kPageSlots - 1)]);
}

bool CServerHandleTable::Insert(IUnknown* object, DWORD* handle) {
  CWriteLock lock(&m_lock);
  if (m_count >= 0xFFFFFFFFu) return false;
  DWORD candidate = m_lastHandle;
  CComPtr<IUnknown>* slot = nullptr;
  do {
    candidate = candidate == 0xFFFFFFFFu ? 1 : candidate + 1;
    slot = Slot(candidate);
  } while (slot != nullptr && *slot != nullptr);
  if (slot == nullptr) {
    const DWORD pageNumber = candidate >> kPageBits;
    try {
      auto& page = m_pages[pageNumber];
      page = m_sparePage ? std::move(m_sparePage) : std::make_unique<SPage>();
      m_lastPageNumber = pageNumber;
      m_lastPage = page.get();
    } catch (const std::bad_alloc&) {
      m_pages.erase(pageNumber);
      m_lastPage = nullptr;
      return false;
    }
    slot = Slot(candidate);
  }
  *slot = object;
  ++m_lastPage->used;
  ++m_count;
  m_lastHandle = candidate;
  *handle = candidate;
  return true;
}

bool CServerHandleTable::Find(DWORD handle, IUnknown** object) {
  *object = nullptr;
  CWriteLock lock(&m_lock);
  CComPtr<IUnknown>* slot = Slot(handle);
  if (slot == nullptr || *slot == nullptr) return false;
  *object = *slot;
  (*object)->AddRef();
  return true;
}

bool CServerHandleTable::Remove(DWORD handle) {
  CComPtr<IUnknown> released;  // its last reference goes after the lock is left
  CWriteLock lock(&m_lock);
  CComPtr<IUnknown>* slot = Slot(handle);
  if (slot == nullptr || *slot == nullptr) return false;
  released = std::move(*slot);
  --m_count;
  if (--m_lastPage->used == 0) {
    const auto page = m_pages.find(m_lastPageNumber);
    if (!m_sparePage) m_sparePage = std::move(page->second);
    m_pages.erase(page);
    m_lastPage = nullptr;
  }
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
