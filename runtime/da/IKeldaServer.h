#pragma once
// The DA server object as its groups and the DA component reach it. None of these operations is
// traced or counted.

#include "platform/com/unknown.h"

struct IKeldaAddressSpace;
struct IKeldaComponent;
struct IKeldaConfiguration;
struct IKeldaDAGroup;
struct IKeldaEnumGroup;
struct IKeldaScanner;

struct IKeldaServer : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E43, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x48, 0x02);
  // Re-keys a group of this server: S_OK for equal names, OPC_E_DUPLICATENAME when the new name is
  // taken, E_INVALIDARG when the old one is not a group of this server.
  STDMETHOD(RenameGroup)(LPCWSTR oldName, LPCWSTR newName) PURE;
  // A new, empty group enumerator (also for the clones of one).
  STDMETHOD(NewGroupEnumerator)(IKeldaEnumGroup** enumerator) PURE;
  // The held references, AddRef'd (null when none).
  STDMETHOD(GetAddressSpace)(IKeldaAddressSpace** addressSpace) PURE;
  STDMETHOD(GetConfiguration)(IKeldaConfiguration** configuration) PURE;
  STDMETHOD(GetScanner)(IKeldaScanner** scanner) PURE;
  // The group of this server with that server handle, AddRef'd; OPC_E_INVALIDHANDLE otherwise.
  STDMETHOD(GetGroupByHandle)(DWORD serverHandle, IKeldaDAGroup** group) PURE;
  // The time of the latest data change delivered to this server's client (GetStatus).
  STDMETHOD(SetLastUpdateTime)(FILETIME time) PURE;
  // IOPCShutdown::ShutdownRequest to every sink; S_FALSE when any failed.
  STDMETHOD(SendShutdownRequest)(LPCWSTR reason) PURE;
  // Takes a new configuration: its address space, the browse root, and every group's copy.
  STDMETHOD(AttachConfiguration)(IKeldaConfiguration* configuration) PURE;
  STDMETHOD(GetComponent)(IKeldaComponent** component) PURE;
  // Does nothing: S_OK.
  STDMETHOD(NoOperation)(DWORD value) PURE;
  // Cuts every group off from its clients and removes it; S_FALSE when any step failed.
  STDMETHOD(DisconnectGroups)() PURE;

 protected:
  ~IKeldaServer() = default;
};
inline constexpr const IID& IID_IKeldaServer = IKeldaServer::kIid;
