#pragma once
// Connection point container and connection points for objects of this object model.
//
// A class derives from IConnectionPointContainerImpl<T> and from one IConnectionPointImpl<T, &iid>
// per outgoing interface, and lists the points in a BEGIN_CONNECTION_POINT_MAP table. A point
// takes any number of sinks; its cookies are unique among its live connections and never 0.
// Sinks are called by the owner from a snapshot (GetConnections), never under the point's lock.

#include <mutex>
#include <vector>

#include "platform/com/ComEnum.h"
#include "platform/com/ComObject.h"
#include "platform/com/connectionpoint.h"

// One connection: the sink, as the point's interface, and its cookie.
struct CComConnection {
  CComPtr<IUnknown> pUnk;
  DWORD dwCookie;
};

namespace platform::com {

// The sinks of one point, guarded by a lock of their own.
class ConnectionList {
 public:
  HRESULT Advise(IUnknown* sink, REFIID iid, DWORD* cookie);
  HRESULT Unadvise(DWORD cookie);
  std::vector<CComConnection> Snapshot() const;
  HRESULT Enum(IEnumConnections** ppEnum) const;

 private:
  mutable std::mutex lock_;
  std::vector<CComConnection> connections_;
  DWORD lastCookie_ = 0;
};

struct ConnectionPointEntry {
  IConnectionPoint* (*get)(void* object);  // null ends the table
};

}  // namespace platform::com

#define BEGIN_CONNECTION_POINT_MAP(x)                                                  \
  using _CPMapClass = x;                                                               \
  static const ::platform::com::ConnectionPointEntry* GetConnectionPointMap() {        \
    static const ::platform::com::ConnectionPointEntry entries[] = {
#define CONNECTION_POINT_ENTRY(iid)                                                    \
  {[](void* object) -> IConnectionPoint* {                                             \
    return static_cast<_CPMapClass*>(object)->IConnectionPointImpl<_CPMapClass, &iid>::GetConnectionPoint(); \
  }},
#define END_CONNECTION_POINT_MAP() \
  {nullptr}                        \
  }                                \
  ;                                \
  return entries;                  \
  }

// The point for outgoing interface *piid of T. Its IConnectionPoint is a separate COM identity
// whose references count on T.
template <class T, const IID* piid>
class IConnectionPointImpl {
 public:
  IConnectionPointImpl() = default;
  IConnectionPointImpl(const IConnectionPointImpl&) = delete;
  IConnectionPointImpl& operator=(const IConnectionPointImpl&) = delete;

  IConnectionPoint* GetConnectionPoint() { return &point_; }

  // The sinks connected now, in connection order, each holding a reference.
  std::vector<CComConnection> GetConnections() const { return connections_.Snapshot(); }

 private:
  class Point : public IConnectionPoint {
   public:
    explicit Point(IConnectionPointImpl* impl) : impl_(impl) {}

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
      if (ppv == nullptr) return E_POINTER;
      *ppv = nullptr;
      if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IConnectionPoint)) return E_NOINTERFACE;
      AddRef();
      *ppv = static_cast<IConnectionPoint*>(this);
      return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return Owner()->GetUnknown()->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return Owner()->GetUnknown()->Release(); }

    STDMETHOD(GetConnectionInterface)(IID* pIID) override {
      if (pIID == nullptr) return E_POINTER;
      *pIID = *piid;
      return S_OK;
    }
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) override {
      if (ppCPC == nullptr) return E_POINTER;
      *ppCPC = nullptr;
      return Owner()->GetUnknown()->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(ppCPC));
    }
    STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) override {
      return impl_->connections_.Advise(pUnkSink, *piid, pdwCookie);
    }
    STDMETHOD(Unadvise)(DWORD dwCookie) override { return impl_->connections_.Unadvise(dwCookie); }
    STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) override { return impl_->connections_.Enum(ppEnum); }

   private:
    T* Owner() { return static_cast<T*>(impl_); }
    IConnectionPointImpl* impl_;
  };

  Point point_{this};
  platform::com::ConnectionList connections_;
};

template <class T>
class IConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    std::vector<IConnectionPoint*> points;
    for (const auto* entry = T::GetConnectionPointMap(); entry->get != nullptr; ++entry)
      points.push_back(entry->get(static_cast<T*>(this)));
    return CComEnumConnectionPoints::Create(points.data(), static_cast<ULONG>(points.size()),
                                            IID_IEnumConnectionPoints, reinterpret_cast<void**>(ppEnum));
  }

  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override {
    if (ppCP == nullptr) return E_POINTER;
    *ppCP = nullptr;
    for (const auto* entry = T::GetConnectionPointMap(); entry->get != nullptr; ++entry) {
      IConnectionPoint* point = entry->get(static_cast<T*>(this));
      IID iid{};
      if (SUCCEEDED(point->GetConnectionInterface(&iid)) && IsEqualIID(iid, riid)) {
        point->AddRef();
        *ppCP = point;
        return S_OK;
      }
    }
    return CONNECT_E_NOCONNECTION;
  }
};
