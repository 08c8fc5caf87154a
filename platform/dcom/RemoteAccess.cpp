#include "platform/dcom/RemoteAccess.h"

#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/com/ComPtr.h"
#include "platform/com/callcontext.h"
#include "platform/com/objbase.h"
#include "platform/dcom/DcomObjectServices.h"
#include "platform/dcom/DcomServer.h"
#include "platform/dcom/IDcomExporter.h"
#include "platform/dcom/RemoteSettings.h"
#include "platform/kernel/text.h"

namespace platform::dcom {

namespace {

// Only the resolver service, running as root or as this server's user, may use the exporter.
bool IsPrivilegedCaller() {
  COCALLERIDENTITY caller{};
  return SUCCEEDED(CoQueryCallerIdentity(&caller)) && !caller.remote &&
         (caller.inProcess || caller.userId == 0 || caller.userId == geteuid());
}

class CDcomExporter final : public IDcomExporter {
 public:
  CDcomExporter(std::shared_ptr<CDcomObjectServices> services, WORD port) : services_(std::move(services)), port_(port) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDcomExporter)) return E_NOINTERFACE;
    *ppv = static_cast<IDcomExporter*>(this);
    AddRef();
    return S_OK;
  }
  // Lives as long as remote access: references only count users.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE GetEndpoint(ULONGLONG* oxid, DWORD* port) override {
    if (oxid == nullptr || port == nullptr) return E_POINTER;
    *oxid = 0;
    *port = 0;
    if (!IsPrivilegedCaller()) return E_ACCESSDENIED;
    *oxid = services_->Oxid();
    *port = port_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(REFCLSID clsid, LPCWSTR peer, DWORD count, const IID* iids,
                                           DCOMEXPORTEDINTERFACE** results) override {
    if (results == nullptr) return E_POINTER;
    *results = nullptr;
    if (peer == nullptr || iids == nullptr || count == 0) return E_INVALIDARG;
    if (!IsPrivilegedCaller()) return E_ACCESSDENIED;
    CComPtr<IUnknown> object;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, iids[0], reinterpret_cast<void**>(&object));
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

  HRESULT STDMETHODCALLTYPE Ping(LPCWSTR peer, DWORD count, const ULONGLONG* oids) override {
    if (peer == nullptr || (oids == nullptr && count != 0)) return E_POINTER;
    if (!IsPrivilegedCaller()) return E_ACCESSDENIED;
    services_->Ping(platform::text::ToUtf8(peer), std::vector<ULONGLONG>(oids, oids + count));
    return S_OK;
  }

 private:
  const std::shared_ptr<CDcomObjectServices> services_;
  const WORD port_;
};

struct SRemoteAccess {
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  std::shared_ptr<CDcomObjectServices> services;
  std::unique_ptr<CDcomServer> server;
  std::unique_ptr<CDcomExporter> exporter;
  DWORD cookie = 0;
  std::thread sweeper;
};

SRemoteAccess& Access() {
  static SRemoteAccess* access = new SRemoteAccess();
  return *access;
}

}  // namespace

HRESULT StartRemoteAccess(const std::wstring& settingsKey, std::string* error) {
  const SRemoteSettings settings = ReadRemoteSettings(settingsKey);
  if (!settings.enabled) return S_FALSE;
  SRemoteAccess& access = Access();
  std::lock_guard<std::mutex> guard(access.lock);
  if (access.server) return S_OK;
  access.services = std::make_shared<CDcomObjectServices>(
      CDcomObjectServices::SSettings{settings.resolverPort, settings.pingPeriodMs, {}});
  access.server = std::make_unique<CDcomServer>();
  HRESULT hr = access.server->Start(settings.bindAddress, settings.remotePort, access.services,
                                    {RemoteAccounts(settingsKey), settings.allowAnonymous}, error);
  if (FAILED(hr)) {
    access.server.reset();
    return hr;
  }
  access.exporter = std::make_unique<CDcomExporter>(access.services, access.server->Port());
  hr = CoRegisterClassObject(CLSID_DcomExporter, access.exporter.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                             &access.cookie);
  if (FAILED(hr)) {
    *error = "the exporter for the resolver service cannot be registered";
    access.server->Stop();
    access.server.reset();
    return hr;
  }
  access.stopping = false;
  const DWORD period = settings.pingPeriodMs;
  access.sweeper = std::thread([&access, period] {
    std::unique_lock<std::mutex> wait(access.lock);
    while (!access.wake.wait_for(wait, std::chrono::milliseconds(period / 2 + 1), [&access] { return access.stopping; })) {
      const auto services = access.services;
      wait.unlock();
      services->Sweep();
      wait.lock();
    }
  });
  return S_OK;
}

void StopRemoteAccess() {
  SRemoteAccess& access = Access();
  {
    std::lock_guard<std::mutex> guard(access.lock);
    if (!access.server) return;
    access.stopping = true;
    access.wake.notify_all();
  }
  access.sweeper.join();
  CoRevokeClassObject(access.cookie);
  access.server->Stop();
  std::lock_guard<std::mutex> guard(access.lock);
  access.server.reset();
}

}  // namespace platform::dcom
