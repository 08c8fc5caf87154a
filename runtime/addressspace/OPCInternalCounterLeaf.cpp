/*
 * Turns one internal counter into a readable item of the tree. The constructor fixes its value
 * type and rights, SetComponent and SetCounterId store which counter it stands for, and
 * CreateLeafTag hands both to a new counter tag. The setters must have run before a tag is asked
 * for, since the tag gets the values held at that moment.
 */
#include "runtime/addressspace/OPCInternalCounterLeaf.h"

#include "runtime/addressspace/LeafFields.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/process/IKeldaComponent.h"
#include "runtime/core/tags/OPCInternalCounterTag.h"

namespace {

constexpr LONG kReadable = 1;

}  // namespace

COPCInternalCounterLeaf::COPCInternalCounterLeaf() {
  SetCanonicalDataType(VT_UI4);
  SetDeviceDataType(VT_UI4);
  SetAccessRights(kReadable);
}

STDMETHODIMP COPCInternalCounterLeaf::CreateLeafTag(DWORD, COPCBranchPos**, IKeldaTag** tag) {
  if (tag == nullptr) return E_POINTER;
  *tag = nullptr;
  IKeldaComponent* component = nullptr;
  LONG counterId = -1;
  {
    // Both fields are copied out here, so the tag is created and bound without this lock held.
    CReadLock lock(GetAddressSpaceLock());
    component = m_component;
    counterId = m_counterId;
  }
  CComPtr<IKeldaTag> created;
  HRESULT hr = CreateComObject<COPCInternalCounterTag>(&created);
  if (FAILED(hr)) return hr;
  CComQIPtr<IKeldaInternalCounterTag> counter(created);
  if (!counter) return E_NOINTERFACE;
  hr = counter->BindCounterLeaf(component);
  if (SUCCEEDED(hr)) hr = counter->SetCounterId(counterId);
  if (FAILED(hr)) return hr;
  *tag = created.Detach();
  return S_OK;
}

STDMETHODIMP COPCInternalCounterLeaf::SetComponent(IKeldaComponent* component) {
  WriteLeafField(&m_component, component);
  return S_OK;
}

STDMETHODIMP COPCInternalCounterLeaf::SetCounterId(LONG counterId) {
  CWriteLock lock(GetAddressSpaceLock());
  m_counterId = counterId;
  // Other ids keep the VT_UI4 of the constructor.
  if (counterId == kCounterClearedTime) {
    SetCanonicalDataType(VT_DATE);
    SetDeviceDataType(VT_DATE);
  }
  return S_OK;
}
