#pragma once
// The DA and the A&E halves of the runtime, as the component drives them.

#include "platform/com/unknown.h"

struct IKeldaComponent;
struct IKeldaConfiguration;

// Client kinds, which are also the subcomponent kinds.
inline constexpr DWORD kClientKindDA = 1;
inline constexpr DWORD kClientKindAE = 2;

struct IKeldaSubcomponent : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x01);
  // First client of the kind arrived.
  STDMETHOD(Start)() PURE;
  // Last client of the kind left.
  STDMETHOD(Stop)() PURE;
  // The owning component, kept without a reference.
  STDMETHOD(SetComponent)(IKeldaComponent* component) PURE;
  STDMETHOD(SetConfiguration)(IKeldaConfiguration* configuration) PURE;
  // Tells the kind's clients that the server is going down.
  STDMETHOD(ShutdownRequest)(LPCWSTR reason) PURE;
  // Cuts the kind's clients off.
  STDMETHOD(Disconnect)() PURE;

 protected:
  ~IKeldaSubcomponent() = default;
};
inline constexpr const IID& IID_IKeldaSubcomponent = IKeldaSubcomponent::kIid;
