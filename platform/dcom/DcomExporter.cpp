#include "platform/dcom/DcomExporter.h"

#include <unistd.h>

#include <memory>

#include "platform/com/ClassObjectWait.h"
#include "platform/com/ComPtr.h"
#include "platform/com/callcontext.h"
#include "platform/com/objbase.h"
#include "platform/kernel/text.h"
#include "platform/rpc/Activation.h"

namespace platform::dcom {

namespace {

bool IsPrivilegedCaller() {
  COCALLERIDENTITY caller{};
  return SUCCEEDED(CoQueryCallerIdentity(&caller)) && !caller.remote &&
         (caller.inProcess || caller.userId == 0 || caller.userId == geteuid());
}

}  // namespace

HRESULT CDcomExporter::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDcomExporter)) return E_NOINTERFACE;
  *ppv = static_cast<IDcomExporter*>(this);
  AddRef();
  return S_OK;
}

HRESULT CDcomExporter::GetEndpoint(ULONGLONG* oxid, DWORD* port) {
  if (oxid == nullptr || port == nullptr) return E_POINTER;
  *oxid = 0;
  *port = 0;
  if (!IsPrivilegedCaller()) return E_ACCESSDENIED;
  *oxid = services_->Oxid();
  *port = port_;
  return S_OK;
}

HRESULT CDcomExporter::CreateInstance(REFCLSID clsid, LPCWSTR peer, DWORD count, const IID* iids,
                                      DCOMEXPORTEDINTERFACE** results) {
  return Export(false, clsid, peer, count, iids, results);
}

HRESULT CDcomExporter::GetClassObject(REFCLSID clsid, LPCWSTR peer, DWORD count, const IID* iids,
                                      DCOMEXPORTEDINTERFACE** results) {
  return Export(true, clsid, peer, count, iids, results);
}

HRESULT CDcomExporter::Export(bool classObject, REFCLSID clsid, LPCWSTR peer, DWORD count, const IID* iids,
                              DCOMEXPORTEDINTERFACE** results) {
  if (results == nullptr) return E_POINTER;
  *results = nullptr;
  if (peer == nullptr || iids == nullptr || count == 0) return E_INVALIDARG;
  if (!IsPrivilegedCaller()) return E_ACCESSDENIED;
  // Only this process's own class objects, waited for while it is starting: looked up as any local
  // client would, a class not yet resumed would be reached through this process's own socket, and
  // every call of the remote client on that proxy would be judged as the server's own user's.
  CComPtr<IUnknown> factory;
  HRESULT hr = platform::com::WaitForClassObject(clsid, CLSCTX_LOCAL_SERVER,
                                                 platform::rpc::kActivationTimeoutMilliseconds, std::addressof(factory));
  if (FAILED(hr)) return hr;
  CComPtr<IUnknown> object;
  if (classObject) {
    hr = factory->QueryInterface(iids[0], reinterpret_cast<void**>(&object));
  } else {
    CComQIPtr<IClassFactory> creator(factory);
    hr = creator ? creator->CreateInstance(nullptr, iids[0], reinterpret_cast<void**>(&object)) : E_NOINTERFACE;
  }
  if (FAILED(hr)) return hr;
  auto* out = static_cast<DCOMEXPORTEDINTERFACE*>(CoTaskMemAlloc(sizeof(DCOMEXPORTEDINTERFACE) * count));
  if (out == nullptr) return E_OUTOFMEMORY;
  const std::string key = platform::text::ToUtf8(peer);
  for (DWORD i = 0; i < count; ++i) {
    SStdObjRef std;
    out[i] = DCOMEXPORTEDINTERFACE{};
    out[i].hr = services_->ExportFor(key, object, iids[i], &std);
    if (SUCCEEDED(out[i].hr)) {
      out[i].publicRefs = std.publicRefs;
      out[i].oid = std.oid;
      out[i].ipid = std.ipid;
    }
  }
  *results = out;
  return S_OK;
}

HRESULT CDcomExporter::Ping(LPCWSTR peer, DWORD count, const ULONGLONG* oids) {
  if (peer == nullptr || (oids == nullptr && count != 0)) return E_POINTER;
  if (!IsPrivilegedCaller()) return E_ACCESSDENIED;
  services_->Ping(platform::text::ToUtf8(peer), std::vector<ULONGLONG>(oids, oids + count));
  return S_OK;
}

}  // namespace platform::dcom
