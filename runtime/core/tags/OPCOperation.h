#pragma once
// The common part of the device operations: the positions of one request grouped by tag (in
// address order) and cache key (ascending), each key with the positions that asked for it (in
// the order added). The lock is held for a whole Prepare and execution, so an operation serves one
// request at a time; tag calls made under it take the tags' own locks.

#include <span>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"
#include "runtime/core/tags/IKeldaGroup.h"
#include "runtime/core/tags/IKeldaItem.h"
#include "runtime/core/tags/IKeldaOperation.h"
#include "runtime/core/tags/IKeldaScanner.h"
#include "runtime/core/tags/IKeldaTag.h"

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

  // The class-specific preparation of one tag with its keys.
  virtual HRESULT PrepareTag(IKeldaTag* tag, DWORD count, const DWORD* keys) = 0;
  // Asks the source for every position; without a source the entries are kept.
  virtual HRESULT Collect(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items);

 protected:
  // One (tag, key) with its positions, a range of m_positions.
  struct SEntry {
    IKeldaTag* tag;
    DWORD key;
    DWORD first;
    DWORD end;
  };

  void Reset();
  // Under the lock: the entries in order, sorted again only after something was added.
  const std::vector<SEntry>& Entries();
  std::span<const DWORD> Positions(const SEntry& entry) const {
    return {m_positions.data() + entry.first, m_positions.data() + entry.end};
  }
  HRESULT GetLocale(LCID* locale);
  IKeldaScanner* Scanner() const { return m_scanner; }

  CComPtr<IKeldaScanner> m_scanner;
  CComPtr<IKeldaGroup> m_source;
  std::vector<DWORD> m_clientHandles;
  std::vector<CComPtr<IKeldaItem>> m_items;
  std::vector<HRESULT> m_errors;
  IUnknown* m_runSource = nullptr;  // only stored and answered
  LCID m_localeID = 0;
  CRITICAL_SECTION m_lock;

 private:
  static constexpr DWORD kNoPosition = 0xFFFFFFFF;
  // What was added, in order; it holds the tags. kNoPosition: an entry without a position.
  struct SAdded {
    CComPtr<IKeldaTag> tag;
    DWORD key;
    DWORD position;
  };

  void Add(IKeldaTag* tag, DWORD key, DWORD position);
  void ClearEntries();

  // Flat rather than a map per tag and key: a scan walks every entry on each run.
  std::vector<SAdded> m_added;
  std::vector<SEntry> m_entries;
  std::vector<DWORD> m_positions;
  bool m_sorted = true;
};
