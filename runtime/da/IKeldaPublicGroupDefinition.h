#pragma once
// A public group definition: the name, state and items of a group that can be made on demand in a
// server object. The background poll's groups are made from these.

#include "platform/automation/types.h"
#include "platform/com/unknown.h"

struct IKeldaPublicItemDefinition;
struct IOPCItemMgt;
struct IOPCServer;

struct IKeldaPublicGroupDefinition : IUnknown {
  QUARNEL_INTERFACE_ID(0x802D6211, 0xFF64, 0x4D41, 0xBC, 0x76, 0xC3, 0x86, 0xC6, 0xE8, 0x28, 0xF0);
  STDMETHOD(GetName)(LPWSTR* name) PURE;  // task memory
  // Only definitions with the flag set may be removed from the DA component.
  STDMETHOD(GetPublic)(BOOL* isPublic) PURE;
  STDMETHOD(GetUpdateRate)(DWORD* rate) PURE;
  STDMETHOD(GetActive)(BOOL* active) PURE;
  STDMETHOD(GetTimeBias)(LONG* minutes) PURE;
  STDMETHOD(GetPercentDeadband)(FLOAT* deadband) PURE;
  STDMETHOD(GetLocaleID)(LCID* locale) PURE;
  // Held with a reference; the same definition added again is held once.
  STDMETHOD(AddItem)(IKeldaPublicItemDefinition* item) PURE;
  STDMETHOD(SetName)(LPCWSTR name) PURE;
  STDMETHOD(SetPublic)(BOOL isPublic) PURE;
  STDMETHOD(SetUpdateRate)(DWORD rate) PURE;
  STDMETHOD(SetActive)(BOOL active) PURE;
  STDMETHOD(SetTimeBias)(LONG minutes) PURE;
  STDMETHOD(SetPercentDeadband)(FLOAT deadband) PURE;
  STDMETHOD(SetLocaleID)(LCID locale) PURE;
  // Adds the group to the server with the definition's state and items. Items the group refuses
  // are left out; the server's answers to AddGroup and AddItems are passed on.
  STDMETHOD(CreateGroup)(IOPCServer* server, DWORD* serverHandle, IOPCItemMgt** group) PURE;
  // A background client's subscription keeps its items polled for no client.
  STDMETHOD(GetBackgroundClient)(BOOL* background) PURE;
  STDMETHOD(SetBackgroundClient)(BOOL background) PURE;

 protected:
  ~IKeldaPublicGroupDefinition() = default;
};
inline constexpr const IID& IID_IKeldaPublicGroupDefinition = IKeldaPublicGroupDefinition::kIid;
