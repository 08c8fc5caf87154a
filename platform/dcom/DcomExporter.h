#pragma once
// The exporter a server process registers while it serves remote clients: the resolver service
// reaches it over the local transport to learn the process's endpoint, to have instances (or class
// objects) exported to a remote client, and to hand on that client's pings. Only callers inside
// the process, root and the process's own user may use it. It lives as long as remote access:
// references only count users.

#include <memory>

#include "platform/dcom/DcomObjectServices.h"
#include "platform/dcom/IDcomExporter.h"

namespace platform::dcom {

class CDcomExporter final : public IDcomExporter {
 public:
  CDcomExporter(std::shared_ptr<CDcomObjectServices> services, WORD port) : services_(std::move(services)), port_(port) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE GetEndpoint(ULONGLONG* oxid, DWORD* port) override;
  HRESULT STDMETHODCALLTYPE CreateInstance(REFCLSID clsid, LPCWSTR peer, DWORD count, const IID* iids,
                                           DCOMEXPORTEDINTERFACE** results) override;
  HRESULT STDMETHODCALLTYPE GetClassObject(REFCLSID clsid, LPCWSTR peer, DWORD count, const IID* iids,
                                           DCOMEXPORTEDINTERFACE** results) override;
  HRESULT STDMETHODCALLTYPE Ping(LPCWSTR peer, DWORD count, const ULONGLONG* oids) override;

 private:
  HRESULT Export(bool classObject, REFCLSID clsid, LPCWSTR peer, DWORD count, const IID* iids,
                 DCOMEXPORTEDINTERFACE** results);

  const std::shared_ptr<CDcomObjectServices> services_;
  const WORD port_;
};

}  // namespace platform::dcom
