#pragma once
// Connection points: how an object calls back the sinks its clients give it.

#include "platform/com/unknown.h"

struct CONNECTDATA {
  IUnknown* pUnk;  // the sink, as the point's interface
  DWORD dwCookie;
};
using LPCONNECTDATA = CONNECTDATA*;

struct IConnectionPoint;
struct IConnectionPointContainer;

struct IEnumConnections : IUnknown {
  QUARNEL_INTERFACE_ID(0xB196B287, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
  // Each pUnk handed out carries a reference for the caller.
  STDMETHOD(Next)(ULONG cConnections, LPCONNECTDATA rgcd, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cConnections) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumConnections** ppEnum) PURE;

 protected:
  ~IEnumConnections() = default;
};
inline constexpr const IID& IID_IEnumConnections = IEnumConnections::kIid;

struct IConnectionPoint : IUnknown {
  QUARNEL_INTERFACE_ID(0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
  STDMETHOD(GetConnectionInterface)(IID* pIID) PURE;
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) PURE;
  STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) PURE;
  STDMETHOD(Unadvise)(DWORD dwCookie) PURE;
  STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) PURE;

 protected:
  ~IConnectionPoint() = default;
};
inline constexpr const IID& IID_IConnectionPoint = IConnectionPoint::kIid;
using LPCONNECTIONPOINT = IConnectionPoint*;

struct IEnumConnectionPoints : IUnknown {
  QUARNEL_INTERFACE_ID(0xB196B285, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
  STDMETHOD(Next)(ULONG cConnections, LPCONNECTIONPOINT* ppCP, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cConnections) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumConnectionPoints** ppEnum) PURE;

 protected:
  ~IEnumConnectionPoints() = default;
};
inline constexpr const IID& IID_IEnumConnectionPoints = IEnumConnectionPoints::kIid;

struct IConnectionPointContainer : IUnknown {
  QUARNEL_INTERFACE_ID(0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) PURE;
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) PURE;

 protected:
  ~IConnectionPointContainer() = default;
};
inline constexpr const IID& IID_IConnectionPointContainer = IConnectionPointContainer::kIid;
