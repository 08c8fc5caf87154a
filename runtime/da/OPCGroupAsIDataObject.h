#pragma once
// The group's IDataObject for DA 1.0 clients, made on the first request and kept by the group:
// every call is counted and traced as the group's, and passed unchanged to the subscription's
// data object under the group's state lock; a removed group answers E_FAIL.

#include "platform/com/ComObject.h"
#include "platform/com/dataobject.h"
#include "runtime/da/OPCGroup.h"

class COPCGroupAsIDataObject : public CComTearOffObjectBase<COPCGroup>, public IDataObject {
 public:
  BEGIN_COM_MAP(COPCGroupAsIDataObject)
  COM_INTERFACE_ENTRY(IDataObject)
  END_COM_MAP()

  STDMETHOD(GetData)(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) override;
  STDMETHOD(GetDataHere)(FORMATETC* pformatetc, STGMEDIUM* pmedium) override;
  STDMETHOD(QueryGetData)(FORMATETC* pformatetc) override;
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) override;
  STDMETHOD(SetData)(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) override;
  STDMETHOD(EnumFormatEtc)(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) override;
  STDMETHOD(DAdvise)(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) override;
  STDMETHOD(DUnadvise)(DWORD dwConnection) override;
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA** ppenumAdvise) override;

 private:
  template <class Call>
  HRESULT Forward(LPCWSTR traceName, DWORD counter, Call&& call);
};
