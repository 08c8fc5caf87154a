// The runtime started inside the test process, used as a client uses it: through COM.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "opc/opcda.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/objbase.h"
#include "platform/registry/registry.h"
#include "runtime/core/process/CallTrace.h"
#include "runtime/core/process/OPCComponent.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "runtime/da/OPCDAComponent.h"
#include "runtime/modbus/MinimumRTUFrameTimeout.h"
#include "runtime/quarnel.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {
namespace {

constexpr char kSettingsKey[] = "SOFTWARE\\Brevant\\Ardentis and Ardentis";

// Must be called before the test creates its first server object. It still takes effect after
// SetUp has started the runtime, because the settings are read when that object brings the
// component up.
void SetDword(const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

// A scheduler that does not exist counts as 0 workers, so comparing with a positive number also
// proves that it is running.
DWORD Workers(TaskSchedulerKind kind) {
  CTaskScheduler* scheduler = GetTaskScheduler(kind);
  return scheduler != nullptr ? scheduler->GetWorkerCount() : 0;
}

DWORD State(IKeldaComponent* component) {
  DWORD state = 0;
  component->GetServerState(&state);
  return state;
}

// SetUp only makes the classes available to COM in this process. The component and its schedulers
// come up with the first server object or hold, so each test decides when that happens and which
// settings apply.
class InProcessServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(QuarnelStartInProcess(), S_OK); }
  void TearDown() override { QuarnelStopInProcess(); }

  // Gives an empty pointer when no component is running. The reference returned does not keep the
  // runtime going; it only lets a test query the component's state after it has stopped.
  static CComPtr<IKeldaComponent> RunningComponent() {
    CComPtr<IKeldaComponent> component;
    _pOPCModule->FindComponent(0, &component);
    return component;
  }

  // As a member it exists before SetUp and outlives TearDown, so the runtime starts and stops
  // entirely within the temporary registry.
  TempRegistry m_registry;
};

TEST_F(InProcessServerTest, DAServerStartsTheRuntimeAndItsLastReleaseStopsIt) {
  SetDword("ConfigurationUpdateRate", 60000);
  // Starting the runtime in SetUp has not created a component yet; the server object below does.
  EXPECT_FALSE(RunningComponent());
  CComPtr<IOPCServer> server;
  ASSERT_EQ(CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                             reinterpret_cast<void**>(&server)),
            S_OK);
  CComPtr<IKeldaComponent> component = RunningComponent();
  ASSERT_TRUE(component);
  EXPECT_EQ(State(component), 1u);
  // With no thread settings in the registry these are the defaults: 5, 13 and 3 workers.
  EXPECT_EQ(Workers(kComponentScheduler), 5u);
  EXPECT_EQ(Workers(kDAScheduler), 13u);
  EXPECT_EQ(Workers(kAEScheduler), 3u);
  // The configuration check and the scanner's dormant-tag collection.
  EXPECT_EQ(GetTaskScheduler(kComponentScheduler)->GetScheduledCount(), 2u);

  OPCSERVERSTATUS* status = nullptr;
  ASSERT_EQ(server->GetStatus(&status), S_OK);
  EXPECT_EQ(status->dwServerState, OPC_STATUS_RUNNING);
  EXPECT_STREQ(status->szVendorInfo, L"Brevant Ardentis and Ardentis");
  EXPECT_EQ(status->wMinorVersion, 50);
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);

  server.Release();
  // The component is still held here and so can be asked: its state goes from 1 to 2 as soon as
  // the last server object is released.
  EXPECT_EQ(State(component), 2u);
  ASSERT_TRUE(_pOPCModule->WaitForPendingReleases(kBackstopMs));  // the schedulers end on a thread of their own
  EXPECT_EQ(GetTaskScheduler(kComponentScheduler), nullptr);
  EXPECT_EQ(GetTaskScheduler(kDAScheduler), nullptr);
  EXPECT_FALSE(RunningComponent());
}

TEST_F(InProcessServerTest, SettingsOfTheProductKeyAreUsed) {
  SetDword("ComponentNumThreads", 2);
  SetDword("DAComponentNumThreads", 3);
  SetDword("AEComponentNumThreads", 1);
  SetDword("MinimumRTUFrameTimeout", 250);
  CComPtr<IUnknown> server;
  // The event server is created here, not the DA server, and yet the schedulers of both kinds must
  // be running with the configured numbers of workers.
  ASSERT_EQ(CoCreateInstance(CLSID_QuarnelEventServer, nullptr, CLSCTX_ALL, IID_IUnknown,
                             reinterpret_cast<void**>(&server)),
            S_OK);
  EXPECT_EQ(Workers(kComponentScheduler), 2u);
  EXPECT_EQ(Workers(kDAScheduler), 3u);
  EXPECT_EQ(Workers(kAEScheduler), 1u);
  // The registry value is in thousandths of what the function returns: 250 becomes 0.25.
  EXPECT_DOUBLE_EQ(GetMinimumRTUFrameTimeout(), 0.25);
}

TEST_F(InProcessServerTest, DAComponentTakesItsUpdateRatesFromTheRegistry) {
  SetDword("MinUpdateRate", 10);
  CComPtr<IOPCServer> server;
  ASSERT_EQ(CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                             reinterpret_cast<void**>(&server)),
            S_OK);
  CComPtr<IKeldaSubcomponent> subcomponent;
  ASSERT_EQ(RunningComponent()->GetSubcomponent(kClientKindDA, &subcomponent), S_OK);
  // The runtime lives in this process, so the interface pointer is the object itself and can be
  // cast to its class; a pointer to a proxy could not.
  auto* da = dynamic_cast<COPCDAComponent*>(subcomponent.p);
  ASSERT_NE(da, nullptr);
  EXPECT_EQ(da->GetMinUpdateRate(), 10u);
  // Lowering the minimum to 10 leaves the default rate at 50.
  EXPECT_EQ(da->GetDefaultUpdateRate(), 50u);
}

TEST_F(InProcessServerTest, ManagerIsOneObjectAndItsHoldKeepsTheRuntime) {
  CComPtr<IKeldaManager> first, second;
  ASSERT_EQ(CoCreateInstance(CLSID_QuarnelManager, nullptr, CLSCTX_LOCAL_SERVER, IID_IKeldaManager,
                             reinterpret_cast<void**>(&first)),
            S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_QuarnelManager, nullptr, CLSCTX_LOCAL_SERVER, IID_IKeldaManager,
                             reinterpret_cast<void**>(&second)),
            S_OK);
  EXPECT_EQ(first.p, second.p);
  CComPtr<IKeldaComponentManager> component;
  // A manager object alone does not bring the component up, so there is nothing to hand out until
  // the hold is set.
  EXPECT_EQ(first->GetComponentManager(&component), E_FAIL);
  ASSERT_EQ(first->put_HoldDA(1), S_OK);
  ASSERT_EQ(first->GetComponentManager(&component), S_OK);
  ULONG threads = 0;
  EXPECT_EQ(component->get_Counter(166, &threads), S_OK);
  // The same number as the DA scheduler's default workers in the first test.
  EXPECT_EQ(threads, 13u);
  CComPtr<IKeldaDAComponentManager> da;
  EXPECT_EQ(first->GetDAComponentManager(&da), S_OK);
  CComPtr<IKeldaAEComponentManager> ae;
  EXPECT_EQ(first->GetAEComponentManager(&ae), S_OK);
  EXPECT_EQ(first->put_HoldDA(0), S_OK);
  // Clearing the hold ends the runtime even though the test still has the manager and the three
  // component managers it got from it.
  EXPECT_FALSE(RunningComponent());
}

// A client's shutdown sink that releases the client's last server object while it is told and,
// when asked, connects again as a client in another process does: on another of the server's
// threads, awaited by the sink before it answers.
class CReleasingSink : public CComObjectRootEx<CComMultiThreadModel>, public IOPCShutdown {
 public:
  BEGIN_COM_MAP(CReleasingSink)
  COM_INTERFACE_ENTRY(IOPCShutdown)
  END_COM_MAP()

  STDMETHOD(ShutdownRequest)(LPCWSTR reason) override {
    this->reason = reason;
    // This is the client's only reference, so the server object goes away while the runtime is
    // still in the middle of notifying it.
    server.Release();
    if (!connectAgain) return S_OK;
    HANDLE connected = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    connector = std::thread([this, connected] {
      CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                       reinterpret_cast<void**>(&again));
      SetEvent(connected);
    });
    // The wait is bounded, so if the notice and the new connection blocked each other, the flag
    // would stay false and the test would fail instead of hanging.
    connectedInTime = WaitForSingleObject(connected, kBackstopMs) == WAIT_OBJECT_0;
    CloseHandle(connected);
    return S_OK;
  }

  bool connectAgain = false;
  CComPtr<IOPCServer> server;
  CComPtr<IOPCServer> again;
  std::wstring reason;
  // Has to be joined before the sink is destroyed, because destroying a joinable std::thread
  // terminates the process. The thread also writes to the sink's members.
  std::thread connector;
  bool connectedInTime = false;
};

// The notice is sent with no lock held: a new server object enters the set of the notified ones,
// so a client connecting again while it is told would wait for the notice, and the notice for it.
TEST_F(InProcessServerTest, ClientMayReleaseItsServerOrConnectAgainInsideTheShutdownNotice) {
  for (bool connectAgain : {false, true}) {
    SCOPED_TRACE(connectAgain ? "connects again" : "only releases");
    CComObject<CReleasingSink>* sink = nullptr;
    ASSERT_EQ(CComObject<CReleasingSink>::CreateInstance(&sink), S_OK);
    // CreateInstance returns the object with a reference count of zero, so this pointer takes the
    // first reference and keeps the sink alive to the end of the round.
    CComPtr<IOPCShutdown> sinkRef(sink);
    sink->connectAgain = connectAgain;
    ASSERT_EQ(CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                               reinterpret_cast<void**>(&sink->server)),
              S_OK);
    CComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(sink->server->QueryInterface(&container), S_OK);
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCShutdown, &point), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sinkRef, &cookie), S_OK);
    // These pointers would keep the server object alive, and then the release inside the notice
    // would not be the last one.
    point.Release();
    container.Release();

    CComPtr<IKeldaComponent> component = RunningComponent();
    ASSERT_TRUE(component);
    dynamic_cast<COPCComponent*>(component.p)->SetShutdownPause(10);
    // The percent sign shows that the reason arrives as plain text and is not taken for a format
    // string on its way.
    EXPECT_EQ(component->BroadcastShutdown(L"maintenance 100%"), S_OK);
    // Joining makes sure the thread has finished with the sink before its results are read. In the
    // round that only releases, no thread was started.
    if (sink->connector.joinable()) sink->connector.join();
    EXPECT_EQ(sink->reason, L"maintenance 100%");
    EXPECT_FALSE(sink->server);
    EXPECT_EQ(sink->connectedInTime, connectAgain);
    EXPECT_EQ(static_cast<bool>(sink->again), connectAgain);
    // In the second round this is the last server object, and the runtime can stop only once it is
    // gone. In the first round the pointer is already empty.
    sink->again.Release();
    ASSERT_TRUE(_pOPCModule->WaitForPendingReleases(kBackstopMs));
    EXPECT_EQ(State(component), 2u);
    EXPECT_FALSE(RunningComponent());
    EXPECT_EQ(GetTaskScheduler(kDAScheduler), nullptr);
  }
}

// Lives on the test's stack and is used by a scheduler thread, so the test has to wait for done
// before it returns.
struct SCallbackRelease {
  CComPtr<IOPCServer> server;
  HANDLE done;
};

// Runs on a worker of the DA scheduler and releases the last server inside CallClient, as a
// client's callback would. That release ends the very scheduler whose thread is executing it.
DWORD ReleaseServerInCallback(void* context) {
  auto* client = static_cast<SCallbackRelease*>(context);
  CallClient(nullptr, 130, L"IOPCDataCallback::OnDataChange", [&] {
    client->server.Release();
    return S_OK;
  });
  // Signalled only after CallClient has returned, so the waiting test knows that the release and
  // the way back out of it are complete.
  SetEvent(client->done);
  return 0;
}

TEST_F(InProcessServerTest, ClientMayReleaseItsLastServerInsideADataCallback) {
  SCallbackRelease client{nullptr, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  ASSERT_EQ(CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                             reinterpret_cast<void**>(&client.server)),
            S_OK);
  ASSERT_TRUE(GetTaskScheduler(kDAScheduler)
                  ->AddTimedCallback(&ReleaseServerInCallback, &client, nullptr, 0, nullptr, nullptr));
  ASSERT_EQ(WaitForSingleObject(client.done, kBackstopMs), WAIT_OBJECT_0);
  // A worker cannot wait for its own end, so the schedulers are taken down on another thread, and
  // the checks below are valid only once that has finished.
  ASSERT_TRUE(_pOPCModule->WaitForPendingReleases(kBackstopMs));
  EXPECT_FALSE(RunningComponent());
  EXPECT_EQ(GetTaskScheduler(kDAScheduler), nullptr);
  CloseHandle(client.done);
}

}  // namespace
}  // namespace quarnel::test
