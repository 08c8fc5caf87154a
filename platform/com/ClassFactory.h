#pragma once
// Class objects: the ordinary class factory, the singleton class factory and CComCoClass, which
// gives a class its class id, its creator and its class object.

#include "platform/com/ComObject.h"

using _ATL_CREATORFUNC = HRESULT(void* outer, REFIID riid, void** ppv);

// Creates a new object per request through the creator of its class.
class CComClassFactory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
 public:
  BEGIN_COM_MAP(CComClassFactory)
  COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  ~CComClassFactory() override;

  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
  // Each LockServer(FALSE) must match an earlier LockServer(TRUE) on this class object.
  STDMETHOD(LockServer)(BOOL fLock) override;

  void SetCreator(_ATL_CREATORFUNC* creator) { creator_ = creator; }

  // A class object (not locking the module) that creates through creator.
  static HRESULT CreateClassObject(_ATL_CREATORFUNC* creator, REFIID riid, void** ppv);

 private:
  _ATL_CREATORFUNC* creator_ = nullptr;
  std::atomic<LONG> serverLocks_{0};
};

// Answers every request with the one object of T, made on the first request (a failed
// creation is retried by the next request).
template <class T>
class CComClassFactorySingleton : public CComClassFactory {
 public:
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    CComPtr<IUnknown> object;
    {
      ObjectLock lock(this);
      if (!object_) {
        CComObjectCached<T>* created = nullptr;
        const HRESULT hr = CComObjectCached<T>::CreateInstance(&created);
        if (FAILED(hr)) return hr;
        object_ = created->GetUnknown();
      }
      object = object_;
    }
    return object->QueryInterface(riid, ppvObject);
  }

  static HRESULT CreateClassObject(_ATL_CREATORFUNC*, REFIID riid, void** ppv) {
    return CComCreator<CComObjectNoLock<CComClassFactorySingleton>>::CreateInstance(nullptr, riid, ppv);
  }

 private:
  CComPtr<IUnknown> object_;
};

#define DECLARE_CLASSFACTORY() using _ClassFactoryClass = CComClassFactory;
#define DECLARE_CLASSFACTORY_SINGLETON(obj) using _ClassFactoryClass = CComClassFactorySingleton<obj>;

// Base of a creatable class with class id *pclsid.
template <class T, const CLSID* pclsid = &CLSID_NULL>
class CComCoClass {
 public:
  DECLARE_CLASSFACTORY()
  using _CreatorClass = CComCreator<CComObject<T>>;

  static const CLSID& GetObjectCLSID() { return *pclsid; }

  // The class object of T, for CoRegisterClassObject.
  static HRESULT CreateClassObject(REFIID riid, void** ppv) {
    return T::_ClassFactoryClass::CreateClassObject(&T::_CreatorClass::CreateInstance, riid, ppv);
  }

  template <class Q>
  static HRESULT CreateInstance(Q** pp) {
    return T::_CreatorClass::CreateInstance(nullptr, uuidof<Q>(), reinterpret_cast<void**>(pp));
  }
};
