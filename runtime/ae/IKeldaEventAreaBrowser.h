#pragma once
// The set-up of an area browser by the server object that makes it.

#include "runtime/ae/IKeldaEventServer.h"

struct IKeldaEventAreaBrowser : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E47, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x12);
  // Keeps the server and makes the browser's own internal DA server object.
  STDMETHOD(SetServer)(IKeldaEventServer* server) PURE;
  STDMETHOD(SetComponent)(IKeldaComponent* component) PURE;

 protected:
  ~IKeldaEventAreaBrowser() = default;
};
inline constexpr const IID& IID_IKeldaEventAreaBrowser = IKeldaEventAreaBrowser::kIid;
