#pragma once
// The toolkit's read operation: reads every (tag, key) entry once, stores each outcome in the
// tag's cache and fans it out to the positions, each converted to its item's requested type.
// The product's read operation replaces the preparation and the execution and reuses the
// per-entry completion.

#include <string>

#include "runtime/core/tags/OPCOperation.h"

class COPCReadOperation : public COPCOperation, public IKeldaReadOperation {
 public:
  BEGIN_COM_MAP(COPCReadOperation)
  COM_INTERFACE_ENTRY(IKeldaOperation)
  COM_INTERFACE_ENTRY(IKeldaReadOperation)
  END_COM_MAP()

  COPCReadOperation();
  ~COPCReadOperation() override;

  // IKeldaReadOperation (Prepare and SetEntries serve both interfaces)
  STDMETHOD(Run)(DWORD count, DWORD* clientHandles, FILETIME* timeStamps, WORD* qualities, VARIANT* values,
                 HRESULT* errors) override;
  STDMETHOD(RunFor)(IUnknown* runSource, DWORD count, DWORD* clientHandles, FILETIME* timeStamps,
                    WORD* qualities, VARIANT* values, HRESULT* errors) override;
  STDMETHOD(GetLocaleID)(LCID* locale) override { return GetLocale(locale); }
  STDMETHOD(Prepare)(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items) override {
    return COPCOperation::Prepare(source, count, serverHandles, items);
  }
  STDMETHOD(SetEntries)(DWORD count, IKeldaTag** tags, const DWORD* keys) override {
    return COPCOperation::SetEntries(count, tags, keys);
  }
  STDMETHOD(Refresh)() override { return Run(0, nullptr, nullptr, nullptr, nullptr, nullptr); }
  STDMETHOD(SetItemIDText)(LPCWSTR text) override;
  STDMETHOD(GetItemIDText)(LPWSTR* text) override;

  HRESULT PrepareTag(IKeldaTag* tag, DWORD count, const DWORD* keys) override;
  // The execution: every entry read, cached and handed to its positions.
  virtual HRESULT CompleteRead(DWORD count, DWORD* clientHandles, FILETIME* timeStamps, WORD* qualities,
                               VARIANT* values, HRESULT* errors);
  // One entry's current value in engineering units (keys 3 and 4: the quality or the time stamp).
  virtual HRESULT CompleteReadItem(IKeldaTag* tag, DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value);

 private:
  std::wstring m_itemIDText;
};
