/*
 * Answers QueryInterface by walking a class's table up to the row with a null iid; a refused
 * request leaves null in *ppv.
 */
#include "platform/com/ComObject.h"

HRESULT CComObjectRootBase::InternalQueryInterface(void* object, const platform::com::InterfaceEntry* entries,
                                                   REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown)) {
    IUnknown* identity = entries[0].get(object);
    identity->AddRef();
    *ppv = identity;
    return S_OK;
  }
  for (const auto* entry = entries; entry->iid != nullptr; ++entry) {
    if (!IsEqualIID(*entry->iid, riid)) continue;
    // Tear-off rows have a null get, so query must be tested first.
    if (entry->query != nullptr) return entry->query(object, riid, ppv);
    IUnknown* itf = entry->get(object);
    itf->AddRef();
    *ppv = itf;
    return S_OK;
  }
  return E_NOINTERFACE;
}
