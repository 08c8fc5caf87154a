/*
 * Holds one counted reference to a COM object and gives it back on destruction or replacement.
 * Construction or assignment from a raw pointer adds a reference, while moves, Attach and Detach
 * hand over an existing one without touching the count. The querying subclass also accepts an
 * IUnknown and asks it for the interface named by piid. Both fill the same p, which must be empty
 * before its address is passed out.
 */
#pragma once
// Smart interface pointers: CComPtr holds one reference; CComQIPtr also queries on assignment.

#include <memory>
#include <utility>

#include "platform/com/objbase.h"

template <class T>
class CComPtr {
 public:
  CComPtr() = default;
  CComPtr(T* lp) : p(lp) {  // NOLINT: implicit, as the system's code expects
    if (p != nullptr) p->AddRef();
  }
  CComPtr(const CComPtr& other) : CComPtr(other.p) {}
  CComPtr(CComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  ~CComPtr() { Release(); }

  // Adds the new reference before dropping the old one, so assigning the pointer already held
  // takes a count of 1 to 2 and back, never through 0.
  CComPtr& operator=(T* lp) {
    if (lp != nullptr) lp->AddRef();
    T* old = std::exchange(p, lp);
    if (old != nullptr) old->Release();
    return *this;
  }
  CComPtr& operator=(const CComPtr& other) { return *this = other.p; }
  CComPtr& operator=(CComPtr&& other) noexcept {
    // std::addressof is needed because operator& on this class releases the pointer it is applied
    // to.
    if (this != std::addressof(other)) {
      T* old = std::exchange(p, std::exchange(other.p, nullptr));
      if (old != nullptr) old->Release();
    }
    return *this;
  }

  operator T*() const { return p; }  // NOLINT
  T& operator*() const { return *p; }
  T* operator->() const { return p; }
  // For out-parameters: the pointer must be empty, or its reference would leak.
  T** operator&() {
    Release();
    return &p;
  }
  bool operator!() const { return p == nullptr; }

  void Release() {
    T* old = std::exchange(p, nullptr);
    if (old != nullptr) old->Release();
  }
  // Takes over the caller's reference with no AddRef, so lp must come with one to give away.
  void Attach(T* lp) {
    T* old = std::exchange(p, lp);
    if (old != nullptr) old->Release();
  }
  T* Detach() { return std::exchange(p, nullptr); }

  HRESULT CopyTo(T** pp) const {
    if (pp == nullptr) return E_POINTER;
    *pp = p;
    if (p != nullptr) p->AddRef();
    return S_OK;
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) const {
    if (pp == nullptr) return E_POINTER;
    *pp = nullptr;
    if (p == nullptr) return E_POINTER;
    return p->QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
  }
  HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) {
    // The call below overwrites p, so a reference still in it would be lost.
    Release();
    return ::CoCreateInstance(clsid, outer, context, uuidof<T>(), reinterpret_cast<void**>(&p));
  }

  T* p = nullptr;
};

template <class T, const IID* piid = &T::kIid>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() = default;
  CComQIPtr(T* lp) : CComPtr<T>(lp) {}  // NOLINT
  CComQIPtr(IUnknown* unknown) { Query(unknown); }  // NOLINT
  CComQIPtr(const CComQIPtr& other) : CComPtr<T>(other.p) {}
  CComQIPtr& operator=(T* lp) {
    CComPtr<T>::operator=(lp);
    return *this;
  }
  CComQIPtr& operator=(IUnknown* unknown) {
    CComPtr<T> previous;
    // The old reference stays in previous until the query is done, since it may be what keeps
    // unknown alive.
    previous.Attach(this->Detach());
    Query(unknown);
    return *this;
  }
  CComQIPtr& operator=(const CComQIPtr& other) { return *this = other.p; }

 private:
  void Query(IUnknown* unknown) {
    if (unknown != nullptr) unknown->QueryInterface(*piid, reinterpret_cast<void**>(&this->p));
  }
};
