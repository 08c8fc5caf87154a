#pragma once
// The common part of the device operations: the positions of one request grouped by tag (in
// address order) and cache key (ascending), each key with the positions that asked for it (in
// the order added). The lock is held for a whole Prepare and execution, so an operation serves one
// request at a time; tag calls made under it take the tags' own locks.

#include <map>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"
#include "runtime/core/IKeldaGroup.h"
#include "runtime/core/IKeldaItem.h"
#include "runtime/core/IKeldaOperation.h"
#include "runtime/core/IKeldaScanner.h"
#include "runtime/core/IKeldaTag.h"

class COPCOperation : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaOperation {
 public:
  COPCOperation();
  ~COPCOperation() override;

  // IKeldaOperation
  STDMETHOD(SetScanner)(IKeldaScanner* scanner) override;
  STDMETHOD(GetRunSource)(IUnknown** runSource) override;
  STDMETHOD(GetScanner)(IKeldaScanner** scanner) override;
  STDMETHOD(AddPosition)(DWORD index, IKeldaItem* item) override;
  STDMETHOD(AddEntry)(IKeldaTag* tag, DWORD key) override;
  STDMETHOD(SetEntries)(DWORD count, IKeldaTag** tags, const DWORD* keys) override;
  STDMETHOD(Prepare)(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items) override;
  STDMETHOD(ResetEntries)(DWORD count, IKeldaTag** tags, const DWORD* keys) override;

  // The positions of (tag, key), created empty when absent.
  std::vector<DWORD>* FindOrAddEntry(IKeldaTag* tag, DWORD key);
  // The class-specific preparation of one tag with its keys.
  virtual HRESULT PrepareTag(IKeldaTag* tag, DWORD count, const DWORD* keys) = 0;
  // Asks the source for every position; without a source the entries are kept.
  virtual HRESULT Collect(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items);

 protected:
  struct STagEntry {
    CComPtr<IKeldaTag> tag;
    std::map<DWORD, std::vector<DWORD>> keys;
  };

  void Reset();
  HRESULT GetLocale(LCID* locale);
  IKeldaScanner* Scanner() const { return m_scanner; }

  CComPtr<IKeldaScanner> m_scanner;
  CComPtr<IKeldaGroup> m_source;
  std::vector<DWORD> m_clientHandles;
  std::vector<CComPtr<IKeldaItem>> m_items;
  std::vector<HRESULT> m_errors;
  IUnknown* m_runSource = nullptr;  // only stored and answered
  LCID m_localeID = 0;
  std::map<IKeldaTag*, STagEntry> m_entries;
  CRITICAL_SECTION m_lock;
};
