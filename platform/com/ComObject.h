#pragma once
// The reference-counted object model.
//
// A class derives from CComObjectRootEx<CComMultiThreadModel> and its interfaces, lists the
// interfaces in a BEGIN_COM_MAP table and is instantiated as CComObject<T> (holds a module lock),
// CComObjectNoLock<T> (class objects) or CComObjectCached<T> (singletons). CreateInstance runs
// FinalConstruct; when it fails the object is destroyed and the creation fails. FinalRelease runs
// exactly once, just before the object is destroyed (also after a failed FinalConstruct, so that
// it can release what FinalConstruct took). QueryInterface for IUnknown always answers the first
// interface of the table, so every interface of an object gives the same IUnknown pointer.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "platform/com/AtlModule.h"
#include "platform/com/ComPtr.h"
#include "platform/com/unknown.h"

// The per-object lock: re-entrant for the owning thread.
class CComCriticalSection {
 public:
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};
using CComAutoCriticalSection = CComCriticalSection;

// The only threading model: every object may be called on any thread at once.
class CComMultiThreadModel {
 public:
  static LONG Increment(std::atomic<LONG>& value) { return value.fetch_add(1, std::memory_order_acq_rel) + 1; }
  static LONG Decrement(std::atomic<LONG>& value) { return value.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  using AutoCriticalSection = CComCriticalSection;
  using CriticalSection = CComCriticalSection;
};

// For objects that never take their object lock and are kept by the hundred thousand: no lock at
// all, and Lock() on such an object does not compile.
struct CComNoCriticalSection {};
class CComMultiThreadModelNoCS : public CComMultiThreadModel {
 public:
  using AutoCriticalSection = CComNoCriticalSection;
  using CriticalSection = CComNoCriticalSection;
};

namespace platform::com {

// One row of an interface table; a row with a null iid ends it. Plain rows give the interface
// pointer (no reference); rows with a query function (tear-offs) answer an AddRef'd pointer.
struct InterfaceEntry {
  const IID* iid;
  IUnknown* (*get)(void* object);
  HRESULT (*query)(void* object, REFIID riid, void** ppv);
};

}  // namespace platform::com

class CComObjectRootBase {
 public:
  CComObjectRootBase() = default;
  CComObjectRootBase(const CComObjectRootBase&) = delete;
  CComObjectRootBase& operator=(const CComObjectRootBase&) = delete;
  // Objects are destroyed through their interfaces' virtual destructor (see IUnknown): a table
  // pointer here would cost every object a word.
  ~CComObjectRootBase() = default;

  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

  // Set by CoDisconnectObject: the transport refuses further calls from outside the process.
  void MarkDisconnected() { disconnected_.store(true, std::memory_order_release); }
  bool IsDisconnected() const { return disconnected_.load(std::memory_order_acquire); }

  static HRESULT InternalQueryInterface(void* object, const platform::com::InterfaceEntry* entries, REFIID riid,
                                        void** ppv);

  // While FinalConstruct runs the object holds a reference of its own, so that QueryInterface
  // and Release inside it cannot destroy the object.
  void InternalFinalConstructAddRef() { m_dwRef.fetch_add(1, std::memory_order_acq_rel); }
  void InternalFinalConstructRelease() { m_dwRef.fetch_sub(1, std::memory_order_acq_rel); }
  // During FinalRelease and destruction: AddRef/Release pairs can no longer reach zero.
  void InternalSetDestroying() { m_dwRef.store(-(INT32_MAX / 2), std::memory_order_release); }
  bool InternalIsDestroying() const { return m_dwRef.load(std::memory_order_acquire) < 0; }

 protected:
  std::atomic<LONG> m_dwRef{0};

 private:
  std::atomic<bool> disconnected_{false};
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
 public:
  using _ThreadModel = ThreadModel;

  ULONG InternalAddRef() { return static_cast<ULONG>(ThreadModel::Increment(m_dwRef)); }
  ULONG InternalRelease() { return static_cast<ULONG>(ThreadModel::Decrement(m_dwRef)); }
  void Lock() { m_critsec.Lock(); }
  void Unlock() { m_critsec.Unlock(); }

  // Scoped hold of the object's lock.
  class ObjectLock {
   public:
    explicit ObjectLock(CComObjectRootEx* object) : object_(object) { object_->Lock(); }
    ~ObjectLock() { object_->Unlock(); }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

   private:
    CComObjectRootEx* object_;
  };

 private:
  [[no_unique_address]] typename ThreadModel::AutoCriticalSection m_critsec;
};

// The interface table of a class. The first entry must be a plain interface: it is the identity.
#define BEGIN_COM_MAP(x)                                                                      \
 public:                                                                                      \
  using _ComMapClass = x;                                                                     \
  IUnknown* GetUnknown() { return _GetEntries()[0].get(this); }                               \
  HRESULT _InternalQueryInterface(REFIID riid, void** ppv) {                                  \
    return CComObjectRootBase::InternalQueryInterface(this, _GetEntries(), riid, ppv);        \
  }                                                                                           \
  static const ::platform::com::InterfaceEntry* _GetEntries() {                               \
    static const ::platform::com::InterfaceEntry entries[] = {
#define COM_INTERFACE_ENTRY2_IID(iid, I, Via)                                                 \
  {&(iid),                                                                                    \
   [](void* object) -> IUnknown* {                                                            \
     return static_cast<I*>(static_cast<Via*>(static_cast<_ComMapClass*>(object)));           \
   },                                                                                         \
   nullptr},
#define COM_INTERFACE_ENTRY_IID(iid, I) COM_INTERFACE_ENTRY2_IID(iid, I, I)
#define COM_INTERFACE_ENTRY(I) COM_INTERFACE_ENTRY2_IID(uuidof<I>(), I, I)
// I reached through the base Via, for an interface (such as IDispatch) that several bases share.
#define COM_INTERFACE_ENTRY2(I, Via) COM_INTERFACE_ENTRY2_IID(uuidof<I>(), I, Via)
// An interface implemented by TearOff (derived from CComTearOffObjectBase<x>), made on the first
// request and kept in member (a CComPtr<IUnknown>) until the owner releases it.
#define COM_INTERFACE_ENTRY_CACHED_TEAR_OFF(iid, TearOff, member)                             \
  {&(iid), nullptr, [](void* object, REFIID riid, void** ppv) -> HRESULT {                    \
     auto* owner = static_cast<_ComMapClass*>(object);                                        \
     return ::platform::com::QueryCachedTearOff<_ComMapClass, TearOff>(owner, owner->member, riid, ppv); \
   }},
#define END_COM_MAP()          \
  {nullptr, nullptr, nullptr}  \
  }                            \
  ;                            \
  return entries;              \
  }

// The object of a class T without a module lock (class objects must not keep the server alive).
template <class Base>
class CComObjectNoLock : public Base {
 public:
  CComObjectNoLock() = default;
  ~CComObjectNoLock() override {
    if (!this->InternalIsDestroying()) {
      this->InternalSetDestroying();
      this->FinalRelease();
    }
  }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return this->_InternalQueryInterface(riid, ppv); }
  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG count = this->InternalRelease();
    if (count == 0) {
      // FinalRelease before destruction begins: a thread that still calls the object while
      // FinalRelease cuts it off (a group's worker reaching its server) meets it whole, not
      // half destroyed.
      this->InternalSetDestroying();
      this->FinalRelease();
      delete this;
    }
    return count;
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
  }

  static HRESULT CreateInstance(CComObjectNoLock** pp);
};

namespace platform::com {

// Holds one module lock for as long as it lives. As the first base of CComObject it is built
// before and destroyed after everything else of the object.
class ModuleLock {
 public:
  ModuleLock() { _pAtlModule->Lock(); }
  ~ModuleLock() { _pAtlModule->Unlock(); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
};

// Runs FinalConstruct of a new object under a guard reference; destroys the object when it fails.
// On success the guard reference is still held: it belongs to the caller.
template <class Object>
HRESULT FinalConstructHeld(Object* object) {
  if (object == nullptr) return E_OUTOFMEMORY;
  object->InternalFinalConstructAddRef();
  const HRESULT hr = object->FinalConstruct();
  if (FAILED(hr)) {
    object->InternalFinalConstructRelease();
    delete object;
  }
  return hr;
}

// The object is answered holding one reference, which the caller gives up with Release. An object
// that hands itself out during FinalConstruct (to a list that another thread walks) can then never
// fall to 0 and be destroyed before its creator has taken a reference of its own.
template <class Object>
HRESULT CreateObjectHeld(Object** pp) {
  if (pp == nullptr) return E_POINTER;
  *pp = nullptr;
  auto* object = new (std::nothrow) Object();
  const HRESULT hr = FinalConstructHeld(object);
  if (FAILED(hr)) return hr;
  *pp = object;
  return S_OK;
}

// The object is answered with a reference count of 0: the caller takes the first reference.
template <class Object>
HRESULT CreateObject(Object** pp) {
  const HRESULT hr = CreateObjectHeld(pp);
  if (SUCCEEDED(hr)) (*pp)->InternalFinalConstructRelease();
  return hr;
}

}  // namespace platform::com

template <class Base>
HRESULT CComObjectNoLock<Base>::CreateInstance(CComObjectNoLock** pp) {
  return platform::com::CreateObject(pp);
}

// The ordinary object: holds one module lock while it lives.
template <class Base>
class CComObject : private platform::com::ModuleLock, public CComObjectNoLock<Base> {
 public:
  static HRESULT CreateInstance(CComObject** pp) { return platform::com::CreateObject(pp); }
};

// A singleton's object: the factory's own reference does not lock the module; every further
// reference (a client's) does, so a cached singleton does not keep the process alive.
template <class Base>
class CComObjectCached : public CComObjectNoLock<Base> {
 public:
  STDMETHOD_(ULONG, AddRef)() override {
    const ULONG count = this->InternalAddRef();
    if (count == 2) _pAtlModule->Lock();
    return count;
  }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG count = this->InternalRelease();
    if (count == 0)
      delete this;
    else if (count == 1)
      _pAtlModule->Unlock();
    return count;
  }
  static HRESULT CreateInstance(CComObjectCached** pp) { return platform::com::CreateObject(pp); }
};

// Creation of an object for a class factory: aggregation is refused.
template <class Object>
class CComCreator {
 public:
  static HRESULT CreateInstance(void* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Object* object = nullptr;
    HRESULT hr = platform::com::CreateObjectHeld(&object);
    if (FAILED(hr)) return hr;
    hr = object->QueryInterface(riid, ppv);
    object->Release();  // the creation's reference: destroys the object when the query failed
    return hr;
  }
};

// Base of a tear-off class: a separate C++ object implementing some interfaces of its owner,
// which it reaches through m_pOwner (not counted: the owner keeps the tear-off).
template <class Owner, class ThreadModel = CComMultiThreadModel>
class CComTearOffObjectBase : public CComObjectRootEx<ThreadModel> {
 public:
  using _OwnerClass = Owner;
  Owner* m_pOwner = nullptr;
};

// A cached tear-off: its interfaces count references on the owner and answer the owner's
// QueryInterface (so identity holds); the owner's cache holds the separate inner IUnknown,
// whose last release destroys the tear-off.
template <class TearOff>
class CComCachedTearOffObject : public TearOff {
 public:
  explicit CComCachedTearOffObject(typename TearOff::_OwnerClass* owner) : m_inner(this) { this->m_pOwner = owner; }
  ~CComCachedTearOffObject() override {
    this->InternalSetDestroying();
    this->FinalRelease();
  }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    return this->m_pOwner->GetUnknown()->QueryInterface(riid, ppv);
  }
  STDMETHOD_(ULONG, AddRef)() override { return this->m_pOwner->GetUnknown()->AddRef(); }
  STDMETHOD_(ULONG, Release)() override { return this->m_pOwner->GetUnknown()->Release(); }

  IUnknown* GetInner() { return &m_inner; }

 private:
  class Inner : public IUnknown {
   public:
    explicit Inner(CComCachedTearOffObject* object) : object_(object) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
      if (ppv == nullptr) return E_POINTER;
      *ppv = nullptr;
      if (IsEqualIID(riid, IID_IUnknown)) {
        AddRef();
        *ppv = static_cast<IUnknown*>(this);
        return S_OK;
      }
      return object_->_InternalQueryInterface(riid, ppv);
    }
    STDMETHOD_(ULONG, AddRef)() override { return object_->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override {
      const ULONG count = object_->InternalRelease();
      if (count == 0) delete object_;
      return count;
    }

   private:
    CComCachedTearOffObject* object_;
  };

  Inner m_inner;
};

namespace platform::com {

template <class Owner, class TearOff>
HRESULT QueryCachedTearOff(Owner* owner, CComPtr<IUnknown>& cache, REFIID riid, void** ppv) {
  CComPtr<IUnknown> inner;
  {
    typename Owner::ObjectLock lock(owner);
    if (!cache) {
      auto* object = new (std::nothrow) CComCachedTearOffObject<TearOff>(owner);
      const HRESULT hr = FinalConstructHeld(object);
      if (FAILED(hr)) return hr;
      object->InternalFinalConstructRelease();
      cache = object->GetInner();
    }
    inner = cache;
  }
  return inner->QueryInterface(riid, ppv);
}

}  // namespace platform::com
