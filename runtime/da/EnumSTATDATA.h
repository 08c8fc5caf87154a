#pragma once
// The enumerator of a data advise holder's advises: its own copy of the entries (each with its
// own target device and sink reference), so later advises never disturb it.

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/dataobject.h"
#include "platform/kernel/sync.h"

class CEnumSTATDATA : public CComObjectRootEx<CComMultiThreadModel>, public IEnumSTATDATA {
 public:
  BEGIN_COM_MAP(CEnumSTATDATA)
  COM_INTERFACE_ENTRY(IEnumSTATDATA)
  END_COM_MAP()

  // A new enumerator over copies of entries[0..count) at position; source is the enumerator it
  // is cloned from (kept referenced), null for the holder's.
  static HRESULT Create(const STATDATA* entries, size_t count, size_t position, IEnumSTATDATA* source,
                        IEnumSTATDATA** enumerator);

  CEnumSTATDATA();
  ~CEnumSTATDATA() override;

  STDMETHOD(Next)(ULONG celt, STATDATA* rgelt, ULONG* pceltFetched) override;
  STDMETHOD(Skip)(ULONG celt) override;
  STDMETHOD(Reset)() override;
  STDMETHOD(Clone)(IEnumSTATDATA** ppenum) override;

 private:
  std::vector<STATDATA> m_entries;
  size_t m_position = 0;
  CComPtr<IEnumSTATDATA> m_source;
  CRITICAL_SECTION m_lock;
};
