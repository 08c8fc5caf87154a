#pragma once
// How the resolver service reaches a server process it has started for a remote client, over the
// local transport: the process's DCOM endpoint, new instances exported to a remote client, and
// that client's pings. Only the server's own user and root may call it.

#include "platform/com/unknown.h"

// One interface of an instance exported to a remote client, as the client's OBJREF names it.
struct DCOMEXPORTEDINTERFACE {
  HRESULT hr;
  DWORD publicRefs;
  ULONGLONG oid;
  GUID ipid;
};

struct IDcomExporter : IUnknown {
  QUARNEL_INTERFACE_ID(0x6A3E51C2, 0x0D4B, 0x4E27, 0x9C, 0x15, 0x3B, 0x88, 0x41, 0x7A, 0xD0, 0x5E);
  // The process's exporter id (OXID) and TCP port.
  STDMETHOD(GetEndpoint)(ULONGLONG* oxid, DWORD* port) PURE;
  // Creates an instance of clsid for the remote client peer ("user@address") and exports each of
  // the count interfaces iids of it to that client: one result per interface.
  STDMETHOD(CreateInstance)(REFCLSID clsid, LPCWSTR peer, DWORD count, const IID* iids,
                            DCOMEXPORTEDINTERFACE** results) PURE;
  // The same for the class object of clsid.
  STDMETHOD(GetClassObject)(REFCLSID clsid, LPCWSTR peer, DWORD count, const IID* iids,
                            DCOMEXPORTEDINTERFACE** results) PURE;
  // The client peer still holds these objects.
  STDMETHOD(Ping)(LPCWSTR peer, DWORD count, const ULONGLONG* oids) PURE;

 protected:
  ~IDcomExporter() = default;
};
inline constexpr const IID& IID_IDcomExporter = IDcomExporter::kIid;
// The class a server process registers while it serves remote clients; its class object answers
// IDcomExporter.
inline constexpr CLSID CLSID_DcomExporter = {0x6A3E51C3, 0x0D4B, 0x4E27, {0x9C, 0x15, 0x3B, 0x88, 0x41, 0x7A, 0xD0, 0x5E}};

template <class F>
void VisitFields(F& f, DCOMEXPORTEDINTERFACE& value) {
  f(value.hr);
  f(value.publicRefs);
  f(value.oid);
  f(value.ipid);
}
