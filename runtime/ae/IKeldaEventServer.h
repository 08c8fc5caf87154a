#pragma once
// An A&E server object as its subscriptions, area browsers and the A&E component reach it.

#include "runtime/core/process/IKeldaComponent.h"

struct IKeldaEventServer : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E47, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x11);
  STDMETHOD(GetComponent)(IKeldaComponent** component) PURE;
  // The time a subscription of this server last sent a batch.
  STDMETHOD(SetLastUpdateTime)(FILETIME time) PURE;
  // IOPCShutdown::ShutdownRequest to every sink of the server's clients.
  STDMETHOD(RequestShutdown)(LPCWSTR reason) PURE;

 protected:
  ~IKeldaEventServer() = default;
};
inline constexpr const IID& IID_IKeldaEventServer = IKeldaEventServer::kIid;
