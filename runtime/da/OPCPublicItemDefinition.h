#pragma once
// One item of a public group definition: plain values, nothing checked when they are set.

#include <string>

#include "platform/com/ComObject.h"
#include "runtime/da/IKeldaPublicItemDefinition.h"

class COPCPublicItemDefinition : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaPublicItemDefinition {
 public:
  BEGIN_COM_MAP(COPCPublicItemDefinition)
  COM_INTERFACE_ENTRY(IKeldaPublicItemDefinition)
  END_COM_MAP()

  STDMETHOD(GetAccessPath)(LPWSTR* accessPath) override;
  STDMETHOD(GetItemID)(LPWSTR* itemID) override;
  STDMETHOD(GetActive)(BOOL* active) override;
  STDMETHOD(GetRequestedDataType)(VARTYPE* type) override;
  STDMETHOD(SetAccessPath)(LPCWSTR accessPath) override;
  STDMETHOD(SetItemID)(LPCWSTR itemID) override;
  STDMETHOD(SetActive)(BOOL active) override;
  STDMETHOD(SetRequestedDataType)(VARTYPE type) override;

 private:
  // Guarded by the object's lock.
  std::wstring m_accessPath;
  std::wstring m_itemID;
  BOOL m_active = TRUE;
  VARTYPE m_requestedType = VT_EMPTY;
};
