/*
 * Creates objects through the creator function given to the class object. Each LockServer(TRUE) is
 * counted both here and in the module, so the destructor can return exactly the module locks still
 * open.
 */
#include "platform/com/ClassFactory.h"

CComClassFactory::~CComClassFactory() {
  // Locks a client never gave back would keep the server alive for ever.
  for (LONG i = serverLocks_.exchange(0); i > 0; --i) _pAtlModule->Unlock();
}

STDMETHODIMP CComClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  if (creator_ == nullptr) return E_UNEXPECTED;
  return creator_(nullptr, riid, ppvObject);
}

STDMETHODIMP CComClassFactory::LockServer(BOOL fLock) {
  if (fLock) {
    serverLocks_.fetch_add(1, std::memory_order_acq_rel);
    _pAtlModule->Lock();
    return S_OK;
  }
  LONG held = serverLocks_.load(std::memory_order_acquire);
  // A failed exchange reloads held, so the test for 0 is repeated: with 1 lock held and two racing
  // unlocks, one succeeds and the other gets E_UNEXPECTED.
  do {
    if (held == 0) return E_UNEXPECTED;
  } while (!serverLocks_.compare_exchange_weak(held, held - 1, std::memory_order_acq_rel));
  _pAtlModule->Unlock();
  return S_OK;
}

HRESULT CComClassFactory::CreateClassObject(_ATL_CREATORFUNC* creator, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  CComObjectNoLock<CComClassFactory>* factory = nullptr;
  const HRESULT hr = CComObjectNoLock<CComClassFactory>::CreateInstance(&factory);
  if (FAILED(hr)) return hr;
  factory->SetCreator(creator);
  // The new factory has a count of 0; this reference lets the Release below destroy it when the
  // query fails.
  factory->AddRef();
  const HRESULT qi = factory->QueryInterface(riid, ppv);
  factory->Release();
  return qi;
}
