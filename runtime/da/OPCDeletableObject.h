#pragma once
// The object of a class whose removal outlives its clients' references: once the object reports
// itself removed (IsRemoved answers S_OK), QueryInterface on it answers E_FAIL.

#include "platform/com/ComObject.h"

template <class Base>
class COPCDeletableObject : public CComObject<Base> {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv != nullptr && this->IsRemoved() == S_OK) {
      *ppv = nullptr;
      return E_FAIL;
    }
    return CComObject<Base>::QueryInterface(riid, ppv);
  }
  using CComObject<Base>::QueryInterface;

  static HRESULT CreateInstance(COPCDeletableObject** pp) { return platform::com::CreateObject(pp); }
};
