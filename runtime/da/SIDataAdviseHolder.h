#pragma once
// The advises of a group's DA 1.0 clients: in advise order, each with its format (target device
// copied), flags (kept, not acted upon: no first send, no one-time advises), sink and a nonzero
// connection number unique among the live entries. The lock guards the list only: data objects
// and sinks are called on copies with no lock held, so a sink may advise or unadvise from inside
// OnDataChange.

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/dataobject.h"
#include "platform/kernel/sync.h"

class CSIDataAdviseHolder : public CComObjectRootEx<CComMultiThreadModel>, public IDataAdviseHolder {
 public:
  BEGIN_COM_MAP(CSIDataAdviseHolder)
  COM_INTERFACE_ENTRY(IDataAdviseHolder)
  END_COM_MAP()

  // A new holder (a subscription makes its own at its final construction); a failure for lack of
  // memory is counted. A member, as the platform's function of that name makes the standard holder.
  static HRESULT CreateDataAdviseHolder(IDataAdviseHolder** holder);

  CSIDataAdviseHolder();
  ~CSIDataAdviseHolder() override;

  STDMETHOD(Advise)(IDataObject* pDataObject, FORMATETC* pFetc, DWORD advf, IAdviseSink* pAdvise,
                    DWORD* pdwConnection) override;
  // OLE_E_NOCONNECTION for 0 or an unknown number.
  STDMETHOD(Unadvise)(DWORD dwConnection) override;
  STDMETHOD(EnumAdvise)(IEnumSTATDATA** ppenumAdvise) override;
  // Each advise gets GetData in its own format; an advise whose data cannot be made, or whose
  // sink fails, is skipped; one whose sink's client is gone is dropped.
  STDMETHOD(SendOnDataChange)(IDataObject* pDataObject, DWORD dwReserved, DWORD advf) override;

 private:
  std::vector<STATDATA> Snapshot();

  std::vector<STATDATA> m_entries;
  DWORD m_lastConnection = 0;
  CRITICAL_SECTION m_lock;
};
