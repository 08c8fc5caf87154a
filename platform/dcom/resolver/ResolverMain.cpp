// QuarnelResolver: answers on the resolver port while no server runs, where the operating
// system's RPC service stood: the object resolver and the remote activator. It starts a server
// program through its LocalServer32 command when a remote client asks for its class, and sends
// the client on to that server's own endpoint. It serves only while the settings key's
// "RemoteAccess" is 1; it runs until SIGTERM or SIGINT.
//
//   QuarnelResolver [settings key below HKEY_LOCAL_MACHINE]

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/com/objbase.h"
#include "platform/dcom/DcomServer.h"
#include "platform/dcom/RemoteActivator.h"
#include "platform/dcom/RemoteSettings.h"
#include "platform/kernel/text.h"

namespace {

constexpr wchar_t kDefaultSettingsKey[] = L"SOFTWARE\\Brevant\\Ardentis and Ardentis";

}  // namespace

int main(int argc, char** argv) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  const std::wstring settingsKey = argc > 1 ? platform::text::ToWide(argv[1]) : kDefaultSettingsKey;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    std::fprintf(stderr, "QuarnelResolver cannot start: the COM library could not be initialised\n");
    return 1;
  }
  const platform::dcom::SRemoteSettings settings = platform::dcom::ReadRemoteSettings(settingsKey);
  if (!settings.enabled) {
    std::fprintf(stderr, "QuarnelResolver: remote access is off (\"RemoteAccess\" is not 1); nothing listens\n");
    CoUninitialize();
    return 0;
  }
  auto activator = std::make_shared<platform::dcom::CRemoteActivator>(settings.pingPeriodMs);
  platform::dcom::CDcomServer server;
  std::string error;
  if (FAILED(server.Start(settings.bindAddress, settings.resolverPort, activator,
                          {platform::dcom::RemoteAccounts(settingsKey), settings.allowAnonymous}, &error))) {
    std::fprintf(stderr, "QuarnelResolver cannot start: %s\n", error.c_str());
    CoUninitialize();
    return 1;
  }
  std::fprintf(stderr, "QuarnelResolver serves: TCP port %u\n", static_cast<unsigned>(server.Port()));
  // Ping sets their clients have given up are dropped at every period.
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  std::thread sweeper([&] {
    std::unique_lock<std::mutex> guard(lock);
    while (!wake.wait_for(guard, std::chrono::milliseconds(settings.pingPeriodMs), [&] { return stopping; })) {
      guard.unlock();
      activator->Resolver().Pings().Sweep();
      guard.lock();
    }
  });
  int signal = 0;
  sigwait(&stopSignals, &signal);
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
    wake.notify_all();
  }
  sweeper.join();
  server.Stop();
  CoUninitialize();
  return 0;
}
