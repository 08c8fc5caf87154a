#pragma once
// The DA component as the server objects and their groups reach it.

#include "platform/com/unknown.h"

struct IKeldaPublicGroupDefinition;
struct IOPCServer;

struct IKeldaDAComponent : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E43, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x48, 0x01);
  // A server object of this process that is not a client of the component (it finds the running
  // one); the failure of its creation (E_OUTOFMEMORY counted).
  STDMETHOD(CreateInternalServer)(IOPCServer** server) PURE;
  // The component's bandwidth and server state.
  STDMETHOD(GetBandWidth)(DWORD* bandWidth) PURE;
  // The machine's time-zone bias in minutes (UTC = local time + bias); E_FAIL when unknown.
  STDMETHOD(GetDefaultTimeBias)(LONG* minutes) PURE;
  STDMETHOD(GetServerState)(DWORD* state) PURE;
  // The limits that a group's subscription applies to requested update rates (milliseconds).
  STDMETHOD(GetMinUpdateRate)(DWORD* rate) PURE;
  STDMETHOD(GetDefaultUpdateRate)(DWORD* rate) PURE;
  STDMETHOD(SetMinUpdateRate)(DWORD rate) PURE;
  // 0 restores the built-in default, so that no group is ever given a rate of 0.
  STDMETHOD(SetDefaultUpdateRate)(DWORD rate) PURE;
  // The public group definitions by name: OPC_E_DUPLICATENAME for a name that is taken; E_FAIL for
  // a name that is not there, and on removal for a definition that is not public.
  STDMETHOD(AddDefinition)(IKeldaPublicGroupDefinition* definition) PURE;
  STDMETHOD(RemoveDefinition)(LPCWSTR name) PURE;
  STDMETHOD(FindDefinition)(LPCWSTR name, IKeldaPublicGroupDefinition** definition) PURE;

 protected:
  ~IKeldaDAComponent() = default;
};
inline constexpr const IID& IID_IKeldaDAComponent = IKeldaDAComponent::kIid;
