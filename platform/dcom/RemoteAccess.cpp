#include "platform/dcom/RemoteAccess.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/com/ComPtr.h"
#include "platform/com/objbase.h"
#include "platform/dcom/DcomExporter.h"
#include "platform/dcom/DcomObjectServices.h"
#include "platform/dcom/DcomRemoteObjects.h"
#include "platform/dcom/DcomServer.h"
#include "platform/dcom/IDcomExporter.h"
#include "platform/dcom/RemoteSettings.h"
#include "platform/kernel/text.h"

namespace platform::dcom {

namespace {

constexpr DWORD kDrainMs = 5000;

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
  SRemoteObjectSettings callbacks;
  callbacks.callbackAddresses = settings.callbackAddresses;
  if (!settings.callbackUser.empty() && RemoteAccounts(settingsKey)(settings.callbackUser, &callbacks.account.ntHash))
    callbacks.account.user = settings.callbackUser;
  CDcomRemoteObjects::Instance().Configure(std::move(callbacks));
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
  // Shown and hidden with the server's own classes: the resolver finds no exporter of a server
  // that does not serve yet, nor of one that is ending, and waits for it or starts a new one.
  hr = CoRegisterClassObject(CLSID_DcomExporter, access.exporter.get(), CLSCTX_LOCAL_SERVER,
                             REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &access.cookie);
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
      // Clients' objects held here are pinged at the same period as their pings are awaited.
      CDcomRemoteObjects::Instance().Sweep();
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
  // Shutdown notices and the last data changes reach their clients before the connections close.
  CDcomRemoteObjects::Instance().Drain(kDrainMs);
  access.server->Stop();
  CDcomRemoteObjects::Instance().CloseAll();
  std::lock_guard<std::mutex> guard(access.lock);
  access.server.reset();
}

}  // namespace platform::dcom
