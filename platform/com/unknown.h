#pragma once
// IUnknown and the way an interface names its identifier.
//
// Every interface declares its IID inside itself with QUARNEL_INTERFACE_ID, and also as the
// published IID_<name> constant. uuidof<I>() stands in for the compiler extension of the
// platform the system was designed on.

#include "platform/com/guid.h"
#include "platform/kernel/winerror.h"

#define QUARNEL_INTERFACE_ID(l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  static constexpr GUID kIid = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

template <class Interface>
constexpr const IID& uuidof() {
  return Interface::kIid;
}

struct IUnknown {
  QUARNEL_INTERFACE_ID(0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

  // Typed form of QueryInterface.
  template <class Interface>
  HRESULT QueryInterface(Interface** pp) {
    return QueryInterface(uuidof<Interface>(), reinterpret_cast<void**>(pp));
  }

 protected:
  // Objects are destroyed by Release, never through an interface pointer. Virtual here, so that the
  // objects' bookkeeping base needs no table pointer of its own: every object has an interface's.
  virtual ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;
inline constexpr const IID& IID_IUnknown = IUnknown::kIid;

struct IClassFactory : IUnknown {
  QUARNEL_INTERFACE_ID(0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;

 protected:
  ~IClassFactory() = default;
};
inline constexpr const IID& IID_IClassFactory = IClassFactory::kIid;
