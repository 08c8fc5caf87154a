#pragma once
// A table of 32-bit server handles to objects: a handle counts up from the last one given, wraps
// from 0xFFFFFFFF to 1, skips handles still in use and is never 0. The table keeps a reference
// of each object. The process has four tables, one per kind of handle, counted independently.
// The table's lock is a leaf: nothing but reference counting is called under it.
//
// Handles given in a row are neighbours, so the table keeps them in pages of consecutive slots:
// one pointer per handle, a page made when its first handle is given and freed with its last
// (one empty page is kept, so that a handle given and removed in turn does not make one each time).

#include <memory>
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
  static constexpr DWORD kPageBits = 10;
  static constexpr DWORD kPageSlots = DWORD{1} << kPageBits;
  struct SPage {
    DWORD used = 0;
    CComPtr<IUnknown> slots[kPageSlots];
  };
  // The slot of a handle, or null when its page does not exist.
  CComPtr<IUnknown>* Slot(DWORD handle);

  DWORD m_lastHandle;
  DWORD m_count = 0;
  CRITICAL_SECTION m_lock;
  std::unordered_map<DWORD, std::unique_ptr<SPage>> m_pages;
  // The page of the last handle given, where the next one most often lands.
  DWORD m_lastPageNumber = 0;
  SPage* m_lastPage = nullptr;
  std::unique_ptr<SPage> m_sparePage;
};

CServerHandleTable& GroupHandleTable();
CServerHandleTable& ItemHandleTable();
CServerHandleTable& TransactionIdTable();
CServerHandleTable& CancelIdTable();
