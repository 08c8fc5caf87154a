#pragma once
// An event subscription as its server object and the A&E component drive it.

#include "opc/opc_ae.h"
#include "runtime/core/interfaces/IKeldaEvent.h"
#include "runtime/core/process/IKeldaComponent.h"

struct IKeldaEventSubscription : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x05);
  STDMETHOD(GetActive)(BOOL* active) PURE;
  STDMETHOD(GetBufferTime)(DWORD* milliseconds) PURE;
  STDMETHOD(GetClientHandle)(OPCHANDLE* handle) PURE;
  STDMETHOD(GetMaxSize)(DWORD* maxSize) PURE;
  // One fired event, on the firing thread: filtered and queued, never sent from here. S_FALSE
  // when the subscription passed it over (inactive or filtered out).
  STDMETHOD(ProcessEvent)(IKeldaEvent* event) PURE;
  // E_FAIL when the delivery task cannot be scheduled.
  STDMETHOD(SetActive)(BOOL active) PURE;
  // At least 50 ms.
  STDMETHOD(SetBufferTime)(DWORD milliseconds) PURE;
  STDMETHOD(SetClientHandle)(OPCHANDLE handle) PURE;
  // Once, before anything else: the component (traces, counters) and its A&E half's categories.
  STDMETHOD(SetComponent)(IKeldaComponent* component) PURE;
  STDMETHOD(SetServer)(IKeldaEventServer* server) PURE;
  // 0 and anything above 10000 become 10000.
  STDMETHOD(SetMaxSize)(DWORD maxSize) PURE;
  // The server with a reference; null (E_FAIL) once the subscription's clients have all let go.
  STDMETHOD(GetServer)(IKeldaEventServer** server) PURE;
  // S_OK when the server set it up, else S_FALSE. Compares identities only: a server asks while
  // it is being destroyed.
  STDMETHOD(IsOfServer)(IKeldaEventServer* server) PURE;

 protected:
  ~IKeldaEventSubscription() = default;
};
inline constexpr const IID& IID_IKeldaEventSubscription = IKeldaEventSubscription::kIid;
