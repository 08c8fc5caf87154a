/*
 * Declares four dispatch interfaces, each with its own interface ID. A caller starts at
 * IKeldaManager, which hands out the other three and carries the two hold settings as LONG values.
 * Counters, server status and names are then reached through IKeldaComponentManager. Results come
 * back through pointer arguments, while the HRESULT tells success or failure.
 */
#pragma once
// The automation interfaces of administration: the component manager (implemented by the
// component), the manager object that hands it out and holds the runtime, and the two
// subcomponents' managers, which have no methods of their own.

#include "platform/com/dispatch.h"

struct IKeldaComponentManager : IDispatch {
  // The four IDs in this header differ only in their last byte, 0x10 to 0x13. IKeldaScanner shares
  // the same leading bytes and ends in 0x04, so a new interface must take a last byte not yet
  // used.
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x10);
  STDMETHOD(ClearCounters)() PURE;
  STDMETHOD(ClearCounters2)(ULONG First, ULONG Count) PURE;
  STDMETHOD(get_Counter)(LONG Index, ULONG* pVal) PURE;
  STDMETHOD(get_CountersClearedDateTime)(DATE* pVal) PURE;
  STDMETHOD(get_BandWidth)(ULONG* pVal) PURE;
  STDMETHOD(ClearTagPerformanceCounts)() PURE;
  STDMETHOD(ConfigurationChanged)() PURE;
  STDMETHOD(ShutdownOPCServerRequest)(BSTR Reason) PURE;
  STDMETHOD(GetServerStatus)(ULONG* pdwServerState, DATE* pdtCurrentTime, DATE* pdtStartTime, ULONG* pdwBandWidth,
                             USHORT* pwMajorVersion, USHORT* pwMinorVersion, USHORT* pwBuildNumber,
                             BSTR* pbstrVendorInfo) PURE;
  STDMETHOD(GetCompanyName)(BSTR* CompanyName) PURE;
  STDMETHOD(GetApplicationName)(BSTR* ApplicationName) PURE;

 protected:
  // Protected and non-virtual, so callers cannot delete through the interface and must use
  // Release, and no destructor slot enters the vtable.
  ~IKeldaComponentManager() = default;
};
inline constexpr const IID& IID_IKeldaComponentManager = IKeldaComponentManager::kIid;

struct IKeldaDAComponentManager : IDispatch {
  // With no methods beyond IDispatch, this ID is all that tells the interface from
  // IKeldaAEComponentManager in QueryInterface.
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x11);

 protected:
  ~IKeldaDAComponentManager() = default;
};
inline constexpr const IID& IID_IKeldaDAComponentManager = IKeldaDAComponentManager::kIid;

struct IKeldaAEComponentManager : IDispatch {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x12);

 protected:
  ~IKeldaAEComponentManager() = default;
};
inline constexpr const IID& IID_IKeldaAEComponentManager = IKeldaAEComponentManager::kIid;

struct IKeldaManager : IDispatch {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x13);
  STDMETHOD(GetComponentManager)(IKeldaComponentManager** ComponentManager) PURE;
  STDMETHOD(get_HoldDA)(LONG* pVal) PURE;
  STDMETHOD(put_HoldDA)(LONG newVal) PURE;
  STDMETHOD(get_HoldAE)(LONG* pVal) PURE;
  STDMETHOD(put_HoldAE)(LONG newVal) PURE;
  STDMETHOD(GetDAComponentManager)(IKeldaDAComponentManager** DAComponentManager) PURE;
  STDMETHOD(GetAEComponentManager)(IKeldaAEComponentManager** AEComponentManager) PURE;

 protected:
  ~IKeldaManager() = default;
};
inline constexpr const IID& IID_IKeldaManager = IKeldaManager::kIid;
