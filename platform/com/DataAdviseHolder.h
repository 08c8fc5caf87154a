#pragma once
// The standard data advise holder behind CreateDataAdviseHolder.
//
// It keeps the advises (format with its target device copied, flags, sink, connection number)
// in advise order and sends data changes to the sinks from a snapshot, with no lock held, so a
// sink may call back into its data object or the holder.

#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/dataobject.h"

class CDataAdviseHolder : public CComObjectRootEx<CComMultiThreadModel>, public IDataAdviseHolder {
 public:
  BEGIN_COM_MAP(CDataAdviseHolder)
  COM_INTERFACE_ENTRY(IDataAdviseHolder)
  END_COM_MAP()

  void FinalRelease();

  // ADVF_PRIMEFIRST sends the current data to the new sink at once when a data object is given.
  STDMETHOD(Advise)(IDataObject* pDataObject, FORMATETC* pFetc, DWORD advf, IAdviseSink* pAdvise,
                    DWORD* pdwConnection) override;
  STDMETHOD(Unadvise)(DWORD dwConnection) override;
  STDMETHOD(EnumAdvise)(IEnumSTATDATA** ppenumAdvise) override;
  // Asks the data object for each advised format and calls each sink's OnDataChange; a sink
  // whose format the data object cannot give is skipped. ADVF_ONLYONCE advises end after it.
  STDMETHOD(SendOnDataChange)(IDataObject* pDataObject, DWORD dwReserved, DWORD advf) override;

 private:
  std::vector<STATDATA> Snapshot();
  static void Send(IDataObject* dataObject, STATDATA& advise);

  std::mutex adviseLock_;
  std::vector<STATDATA> advises_;  // owned copies
  DWORD lastConnection_ = 0;
};
