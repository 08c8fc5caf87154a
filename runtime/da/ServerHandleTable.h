#pragma once
// A table of 32-bit server handles to objects: a handle counts up from the last one given, wraps
// from 0xFFFFFFFF to 1, skips handles still in use and is never 0. The table keeps a reference
// of each object. The process has four tables, one per kind of handle, counted independently.
// The table's lock is a leaf: nothing but reference counting is called under it.

#include <unordered_map>

#include "platform/com/ComPtr.h"
#include "platform/kernel/sync.h"

class CServerHandleTable {
 public:
  explicit CServerHandleTable(DWORD lastHandle = 0);
  ~CServerHandleTable();
  CServerHandleTable(const CServerHandleTable&) = delete;
  CServerHandleTable& operator=(const CServerHandleTable&) = delete;

  // False when no handle is free or the entry cannot be stored.
  bool Insert(IUnknown* object, DWORD* handle);
  // The stored object with a reference added; false when absent.
  bool Find(DWORD handle, IUnknown** object);
  // Drops the entry and its reference; false when absent.
  bool Remove(DWORD handle);

 private:
  DWORD m_lastHandle;
  CRITICAL_SECTION m_lock;
  std::unordered_map<DWORD, CComPtr<IUnknown>> m_objects;
};

CServerHandleTable& GroupHandleTable();
CServerHandleTable& ItemHandleTable();
CServerHandleTable& TransactionIdTable();
CServerHandleTable& CancelIdTable();
