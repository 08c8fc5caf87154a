#pragma once
// OPC Common: the interfaces every OPC server offers beside those of its own kind
// (locale, error texts, client name, shutdown notice) and the server browser's list.

#include "platform/com/enumerators.h"
#include "platform/com/unknown.h"

// Handles that clients and servers give each other for groups, items and subscriptions.
using OPCHANDLE = DWORD;

struct IOPCShutdown : IUnknown {
  QUARNEL_INTERFACE_ID(0xF31DFDE1, 0x07B6, 0x11D2, 0xB2, 0xD8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB);
  STDMETHOD(ShutdownRequest)(LPCWSTR szReason) PURE;

 protected:
  ~IOPCShutdown() = default;
};
inline constexpr const IID& IID_IOPCShutdown = IOPCShutdown::kIid;

struct IOPCCommon : IUnknown {
  QUARNEL_INTERFACE_ID(0xF31DFDE2, 0x07B6, 0x11D2, 0xB2, 0xD8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB);
  STDMETHOD(SetLocaleID)(LCID dwLcid) PURE;
  STDMETHOD(GetLocaleID)(LCID* pdwLcid) PURE;
  STDMETHOD(QueryAvailableLocaleIDs)(DWORD* pdwCount, LCID** pdwLcid) PURE;
  STDMETHOD(GetErrorString)(HRESULT dwError, LPWSTR* ppString) PURE;
  STDMETHOD(SetClientName)(LPCWSTR szName) PURE;

 protected:
  ~IOPCCommon() = default;
};
inline constexpr const IID& IID_IOPCCommon = IOPCCommon::kIid;

struct IOPCServerList : IUnknown {
  QUARNEL_INTERFACE_ID(0x13486D50, 0x4821, 0x11D2, 0xA4, 0x94, 0x3C, 0xB3, 0x06, 0xC1, 0x00, 0x00);
  STDMETHOD(EnumClassesOfCategories)(ULONG cImplemented, const GUID* rgcatidImpl, ULONG cRequired,
                                     const GUID* rgcatidReq, IEnumGUID** ppenumClsid) PURE;
  STDMETHOD(GetClassDetails)(REFCLSID clsid, LPOLESTR* ppszProgID, LPOLESTR* ppszUserType) PURE;
  STDMETHOD(CLSIDFromProgID)(LPCOLESTR szProgId, LPCLSID clsid) PURE;

 protected:
  ~IOPCServerList() = default;
};
inline constexpr const IID& IID_IOPCServerList = IOPCServerList::kIid;
