// The component's lifecycle: clients of the two kinds, the runtime's start and stop, the
// configuration check and the shutdown broadcast.
#include "platform/dcom/DcomCaller.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"
#include "tests/support/Signal.h"
#include "tests/support/TraceCapture.h"

namespace quarnel::test {
namespace {

// Drives a component through m_module as client processes would: Acquire adds a client of the DA
// or AE kind, ReleaseComponent takes it away again, and the checks in between read the server
// state, the scheduler table and what the fake subcomponents and the fake configuration recorded.
// Registry values and Behaviour() settings are put in place before the call that builds or starts
// the component. The last release returns before the schedulers have ended, so a test that looks
// at what the stop leaves behind first calls WaitForPendingReleases. The tests keep their own
// reference to the component, which lets them question it and its fakes after its last client has
// gone.
class OPCComponentTest : public ComponentFixture {
 protected:
  // The states seen here are 3 for a component that was built but has no client, 1 while the
  // runtime runs, and 2 after the last client has left or memory has run out. A failed call leaves
  // 0, which no test expects.
  static DWORD State(IKeldaComponent* component) {
    DWORD state = 0;
    EXPECT_EQ(component->GetServerState(&state), S_OK);
    return state;
  }
  // A scheduler that is not in the table counts as 0 workers, so a missing one shows up as a
  // failed comparison and not as a crash.
  static DWORD Workers(TaskSchedulerKind kind) {
    CTaskScheduler* scheduler = GetTaskScheduler(kind);
    return scheduler != nullptr ? scheduler->GetWorkerCount() : 0;
  }
};

// Acquire answers S_OK to the client that starts the runtime and S_FALSE to those that join it;
// ReleaseComponent answers S_FALSE while clients of either kind remain and S_OK to the last one.
TEST_F(OPCComponentTest, FirstClientStartsTheRuntimeAndTheLastStopsIt) {
  // Level is the lowest level that gets written, so 0 lets through the statistics line that is
  // looked for after the last release.
  SetDword("Level", 0, "Trace");
  CComPtr<IKeldaComponent> built;
  ASSERT_EQ(m_module.CreateComponent(0, &built), S_OK);
  EXPECT_EQ(State(built), 3u);

  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> da1, da2, ae;
  ASSERT_EQ(Acquire(kClientKindDA, &component, &da1), S_OK);
  CTestComponent* test = AsTestComponent(component);
  EXPECT_EQ(State(component), 1u);
  // This test sets none of the NumThreads values; WorkerCountsComeFromTheRegistry sets all three
  // and gets its own numbers instead of 5, 13 and 3.
  EXPECT_EQ(Workers(kComponentScheduler), 5u);
  EXPECT_EQ(Workers(kDAScheduler), 13u);
  EXPECT_EQ(Workers(kAEScheduler), 3u);
  // The configuration check and the scanner's dormant-tag collection.
  EXPECT_EQ(GetTaskScheduler(kComponentScheduler)->GetScheduledCount(), 2u);
  // All three schedulers are up, but only the subcomponent whose kind was asked for has been
  // started; AE waits for its own first client.
  EXPECT_EQ(test->Fake(kClientKindDA)->starts, 1);
  EXPECT_EQ(test->Fake(kClientKindAE)->starts, 0);
  ASSERT_NE(test->FakeConfiguration(), nullptr);
  EXPECT_EQ(test->FakeConfiguration()->fileLoads, 1);
  // The load at the start is a full one; only a later check can ask for an incremental one.
  EXPECT_EQ(test->FakeConfiguration()->incremental, FALSE);
  EXPECT_EQ(test->FakeConfiguration()->createCounters, 0u);

  CComPtr<IKeldaComponent> again;
  EXPECT_EQ(Acquire(kClientKindDA, &again, &da2), S_FALSE);
  // S_FALSE because the component already has clients, yet this is the first client of the AE
  // kind, so the AE subcomponent starts now. The second DA client above starts nothing.
  EXPECT_EQ(Acquire(kClientKindAE, &again, &ae), S_FALSE);
  EXPECT_EQ(test->Fake(kClientKindDA)->starts, 1);
  EXPECT_EQ(test->Fake(kClientKindAE)->starts, 1);

  // Clients are counted per kind: da1 takes the DA count from 2 to 1 and stops nothing, da2 takes
  // it to 0 and stops the DA subcomponent once. The AE client still holds the runtime, so both
  // answers are S_FALSE.
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindDA, da1), S_FALSE);
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindDA, da2), S_FALSE);
  EXPECT_EQ(test->Fake(kClientKindDA)->stops, 1);
  EXPECT_EQ(test->Fake(kClientKindAE)->stops, 0);
  EXPECT_EQ(State(component), 1u);

  // Capturing starts just before the last release and is read before the wait for the schedulers,
  // so the statistics must be written within the ReleaseComponent call itself.
  TraceCapture capture;
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindAE, ae), S_OK);
  EXPECT_EQ(State(component), 2u);
  EXPECT_TRUE(capture.Contains(
      "IOPCDataCallback::OnDataChange call statistics:   Overall call count = 0 ;  Overall item count: 0"));
  ASSERT_TRUE(m_module.WaitForPendingReleases(kBackstopMs));  // the schedulers end on a thread of their own
  EXPECT_EQ(GetTaskScheduler(kComponentScheduler), nullptr);
  // The configuration has to let go of the component when the runtime ends; a reference kept there
  // would keep the component alive.
  EXPECT_FALSE(test->FakeConfiguration()->HasComponent());
  CComPtr<IKeldaComponent> gone;
  EXPECT_EQ(m_module.FindComponent(0, &gone), E_FAIL);

  // A new client builds a new component.
  CComPtr<IKeldaComponent> next;
  CComPtr<IKeldaSubcomponent> nextDa;
  ASSERT_EQ(Acquire(kClientKindDA, &next, &nextDa), S_OK);
  // The old component is still referenced here, so its address cannot have been used again and
  // different pointers do mean a different object.
  EXPECT_NE(next.p, component.p);
  EXPECT_EQ(m_module.ReleaseComponent(0, next, kClientKindDA, nextDa), S_OK);
}

TEST_F(OPCComponentTest, WorkerCountsComeFromTheRegistry) {
  SetDword("ComponentNumThreads", 2);
  SetDword("DAComponentNumThreads", 4);
  SetDword("AEComponentNumThreads", 1);
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> da;
  ASSERT_EQ(Acquire(kClientKindDA, &component, &da), S_OK);
  EXPECT_EQ(Workers(kComponentScheduler), 2u);
  EXPECT_EQ(Workers(kDAScheduler), 4u);
  EXPECT_EQ(Workers(kAEScheduler), 1u);
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindDA, da), S_OK);
}

TEST_F(OPCComponentTest, RemovingAClientThatWasNeverAddedChangesNothing) {
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> da;
  ASSERT_EQ(Acquire(kClientKindDA, &component, &da), S_OK);
  // AE is a known kind with a count of 0, hence E_UNEXPECTED; 7 is not a kind at all, hence
  // E_INVALIDARG. Neither call may touch the DA client's count, so the runtime goes on.
  EXPECT_EQ(component->RemoveSubcomponentClient(kClientKindAE, nullptr), E_UNEXPECTED);
  EXPECT_EQ(component->RemoveSubcomponentClient(7, nullptr), E_INVALIDARG);
  EXPECT_EQ(State(component), 1u);
  EXPECT_EQ(AsTestComponent(component)->Fake(kClientKindAE)->stops, 0);
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindDA, da), S_OK);
  // The release above brought the DA count to 0, so a further removal is refused in the same way
  // as one for a kind that never had a client.
  EXPECT_EQ(component->RemoveSubcomponentClient(kClientKindDA, nullptr), E_UNEXPECTED);
}

// A start that fails in the runtime's own start ends before the runtime ran: no call statistics;
// one that fails at the subcomponent (or finds no subcomponent of the kind) ends the runtime as the
// last client would, statistics included.
TEST_F(OPCComponentTest, FailedStartsLeaveNoSchedulersAndNoComponent) {
  // Needed for the statistics column of the table: at a higher level the line could be absent
  // merely because it was filtered out.
  SetDword("Level", 0, "Trace");
  struct Case {
    DWORD kind;
    HRESULT configurationResult;
    HRESULT daStartResult;
    HRESULT expected;
    bool statistics;
  };
  for (const Case& c : {Case{kClientKindDA, E_ACCESSDENIED, S_OK, E_ACCESSDENIED, false},
                        Case{kClientKindDA, S_OK, E_ABORT, E_ABORT, true}, Case{0, S_OK, S_OK, E_FAIL, true},
                        Case{5, S_OK, S_OK, E_FAIL, true}}) {
    // Behaviour() is static and outlives each component, so every case starts from the defaults
    // before it sets its own results.
    CTestComponent::Behaviour() = {};
    CTestComponent::Behaviour().configurationResult = c.configurationResult;
    CTestComponent::Behaviour().daStartResult = c.daStartResult;
    // A capture of its own for each case keeps the statistics of an earlier case from counting for
    // this one.
    TraceCapture capture;
    CComPtr<IKeldaComponent> component;
    CComPtr<IKeldaSubcomponent> da;
    EXPECT_EQ(Acquire(c.kind, &component, &da), c.expected) << c.kind;
    EXPECT_EQ(capture.Contains("OnDataChange call statistics"), c.statistics) << c.kind;
    EXPECT_EQ(component.p, nullptr);
    // Looked up without waiting for pending releases: a failed start must have taken the
    // schedulers out of the table by the time Acquire returns.
    EXPECT_EQ(GetTaskScheduler(kComponentScheduler), nullptr);
    EXPECT_EQ(GetTaskScheduler(kDAScheduler), nullptr);
    CComPtr<IKeldaComponent> gone;
    EXPECT_EQ(m_module.FindComponent(0, &gone), E_FAIL);
  }
}

TEST_F(OPCComponentTest, AFailingSubcomponentStartDoesNotStopTheOtherKind) {
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> ae, da;
  ASSERT_EQ(Acquire(kClientKindAE, &component, &ae), S_OK);
  // Set on the fake of the component that already runs, so only the DA start that follows fails.
  AsTestComponent(component)->Fake(kClientKindDA)->startResult = E_ABORT;
  CComPtr<IKeldaComponent> again;
  EXPECT_EQ(Acquire(kClientKindDA, &again, &da), E_ABORT);
  EXPECT_EQ(State(component), 1u);
  EXPECT_NE(GetTaskScheduler(kDAScheduler), nullptr);
  // S_OK marks the AE client as the last one, so the failed DA acquisition was not left behind in
  // the client count.
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindAE, ae), S_OK);
}

TEST_F(OPCComponentTest, ConfigurationIsCheckedPeriodically) {
  SetDword("ConfigurationUpdateRate", 20);
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> da;
  ASSERT_EQ(Acquire(kClientKindDA, &component, &da), S_OK);
  CFakeConfiguration* configuration = AsTestComponent(component)->FakeConfiguration();
  EXPECT_TRUE(Eventually([&] { return configuration->checks >= 3; }));
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindDA, da), S_OK);
  ASSERT_TRUE(m_module.WaitForPendingReleases(kBackstopMs));  // a check may run until the schedulers end
  // The count is read only after the schedulers have ended. A check still scheduled after that
  // would raise it during the sleep.
  const int checks = configuration->checks;
  Sleep(100);
  EXPECT_EQ(configuration->checks, checks);
}

TEST_F(OPCComponentTest, PeriodicCheckCanBeTurnedOff) {
  SetDword("PeriodicConfigurationUpdate", 0);
  // A short rate, so that a check which ran in spite of the switch would show within the sleep
  // below.
  SetDword("ConfigurationUpdateRate", 10);
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> da;
  ASSERT_EQ(Acquire(kClientKindDA, &component, &da), S_OK);
  EXPECT_EQ(GetTaskScheduler(kComponentScheduler)->GetScheduledCount(), 1u);  // the dormant-tag collection
  Sleep(100);
  EXPECT_EQ(AsTestComponent(component)->FakeConfiguration()->checks, 0);
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindDA, da), S_OK);
}

TEST_F(OPCComponentTest, CheckAnswerChoosesTheReload) {
  // Without the timer, only the CheckConfiguration calls made below can change the counters, so
  // each difference belongs to one case.
  SetDword("PeriodicConfigurationUpdate", 0);
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> da;
  ASSERT_EQ(Acquire(kClientKindDA, &component, &da), S_OK);
  CFakeConfiguration* configuration = AsTestComponent(component)->FakeConfiguration();
  struct Case {
    DWORD answer;
    int loads;
    BOOL incremental;
  };
  // The starting value includes the load made by the runtime's start, so the loop compares
  // differences and not totals.
  int loads = configuration->fileLoads;
  // Answer 0 loads nothing, 1 loads only the changes, 2 loads everything again, and 0x10000 loads
  // nothing although it is not 0. The check itself returns S_OK in all four cases.
  for (const Case& c : {Case{0, 0, FALSE}, Case{1, 1, TRUE}, Case{2, 1, FALSE}, Case{0x10000, 0, FALSE}}) {
    configuration->updateAnswer = c.answer;
    // -1 is neither TRUE nor FALSE, so a case cannot pass on the value that an earlier load left
    // behind.
    configuration->incremental = -1;
    EXPECT_EQ(component->CheckConfiguration(), S_OK);
    EXPECT_EQ(configuration->fileLoads - loads, c.loads) << c.answer;
    if (c.loads != 0) {
      EXPECT_EQ(configuration->incremental, c.incremental) << c.answer;
    }
    loads = configuration->fileLoads;
  }
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindDA, da), S_OK);
}

TEST_F(OPCComponentTest, DataLinkFileIsLoadedInsteadOfTheDatabaseFile) {
  // Both values are set, so the path recorded by the fake shows which of them wins.
  SetText("FileName", "/data/plant.mdb", REG_SZ, "Configuration");
  SetText("DataLinkFile", "/data/plant.udl", REG_SZ, "Configuration");
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> da;
  ASSERT_EQ(Acquire(kClientKindDA, &component, &da), S_OK);
  CFakeConfiguration* configuration = AsTestComponent(component)->FakeConfiguration();
  EXPECT_EQ(configuration->loadedPath, L"/data/plant.udl");
  EXPECT_EQ(configuration->incremental, FALSE);
  // A check that finds changes loads only them, from the data link as well.
  configuration->updateAnswer = 1;
  EXPECT_EQ(component->CheckConfiguration(), S_OK);
  // One load from the start and one from the check.
  EXPECT_EQ(configuration->fileLoads, 2);
  EXPECT_EQ(configuration->loadedPath, L"/data/plant.udl");
  EXPECT_EQ(configuration->incremental, TRUE);
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindDA, da), S_OK);
}

// The runtime's start is the server's own work: a first client that may not load a configuration
// (here a remote user who is no administrator) is served, and the start loads the database or the
// data link with the server's rights; the client's call keeps its own rights.
TEST_F(OPCComponentTest, TheFirstClientsCallStartsTheRuntimeWithTheServersRights) {
  SetText("FileName", "/data/plant.mdb", REG_SZ, "Configuration");
  // FileName stays set in the second pass, so that pass also shows the data link taking precedence
  // for a remote caller.
  for (const bool dataLink : {false, true}) {
    SCOPED_TRACE(dataLink ? "data link" : "database file");
    if (dataLink) SetText("DataLinkFile", "/data/plant.udl", REG_SZ, "Configuration");
    platform::dcom::SDcomCaller caller;
    caller.user = L"viewer";
    caller.address = "192.0.2.7";
    // From here to the end of the pass, the calls on this thread count as coming from the remote
    // user.
    platform::dcom::CDcomCallerScope scope(&caller);
    CComPtr<IKeldaComponent> component;
    CComPtr<IKeldaSubcomponent> ae;
    ASSERT_EQ(Acquire(kClientKindAE, &component, &ae), S_OK);
    CFakeConfiguration* configuration = AsTestComponent(component)->FakeConfiguration();
    EXPECT_EQ(configuration->loadedPath, dataLink ? L"/data/plant.udl" : L"/data/plant.mdb");
    EXPECT_EQ(configuration->loadRights, S_OK);
    // The same thread is refused right after a start that loaded with S_OK: the wider rights must
    // end with the start and not stay with the client's call.
    EXPECT_EQ(CheckAdministrativeCaller(), E_ACCESSDENIED);
    EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindAE, ae), S_OK);
    // The next pass needs a new start, and so a new load, which it gets only when the old runtime
    // is completely gone.
    ASSERT_TRUE(m_module.WaitForPendingReleases(kBackstopMs));
  }
}

// No client is acquired here: both subcomponents exist as soon as the component is built and are
// told even though neither was started. Each gets the notice first and the disconnect after it.
TEST_F(OPCComponentTest, BroadcastShutdownReachesEverySubcomponent) {
  CComPtr<IKeldaComponent> component;
  ASSERT_EQ(m_module.CreateComponent(0, &component), S_OK);
  CTestComponent* test = AsTestComponent(component);
  test->SetShutdownPause(10);
  EXPECT_EQ(component->BroadcastShutdown(L"maintenance"), S_OK);
  for (const DWORD kind : {kClientKindDA, kClientKindAE}) {
    ASSERT_NE(test->Fake(kind), nullptr) << kind;
    EXPECT_EQ(test->Fake(kind)->Told(), (std::vector<std::wstring>{L"notice: maintenance", L"disconnect"})) << kind;
  }
}

// A client told of the shutdown may release its server object at once, from any thread: the
// release takes the module lock and then the component lock, which the broadcast does not hold.
TEST_F(OPCComponentTest, AClientToldOfTheShutdownMayLeaveAtOnce) {
  CComPtr<IKeldaComponent> component, again;
  CComPtr<IKeldaSubcomponent> da1, da2;
  ASSERT_EQ(Acquire(kClientKindDA, &component, &da1), S_OK);
  // With a second client, the one that leaves during the broadcast is not the last, so its release
  // answers S_FALSE and the runtime stays up for the rest of the broadcast.
  ASSERT_EQ(Acquire(kClientKindDA, &again, &da2), S_FALSE);
  CTestComponent* test = AsTestComponent(component);
  test->SetShutdownPause(10);
  CSignal released;
  std::thread leaving;
  test->Fake(kClientKindDA)->onShutdownRequest = [&] {
    // The release runs on another thread because a lock held by the broadcasting thread might let
    // that same thread in again and so hide the problem.
    leaving = std::thread([&] {
      EXPECT_EQ(m_module.ReleaseComponent(0, again, kClientKindDA, da2), S_FALSE);
      released.Set();
    });
    // The broadcast stands inside this callback until the release has finished. If it held either
    // lock, the release could not get through and this wait could not succeed.
    EXPECT_TRUE(released.WaitFor());
  };
  EXPECT_EQ(component->BroadcastShutdown(L"maintenance"), S_OK);
  // The thread uses locals of this test, and the S_OK expected below depends on the other client
  // having left.
  leaving.join();
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindDA, da1), S_OK);
}

// A service's stop or the system's shutdown tells the running component's clients; other codes, or
// no component, tell nobody.
TEST_F(OPCComponentTest, AServiceStopOrShutdownTellsTheRunningComponentsClients) {
  EXPECT_EQ(m_module.ServiceControl(COPCModule::kServiceStop), S_FALSE);
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> da;
  ASSERT_EQ(Acquire(kClientKindDA, &component, &da), S_OK);
  CTestComponent* test = AsTestComponent(component);
  test->SetShutdownPause(10);
  // A code that is neither stop nor shutdown still answers S_OK; the S_FALSE above came from there
  // being no component to tell.
  EXPECT_EQ(m_module.ServiceControl(2), S_OK);
  EXPECT_TRUE(test->Fake(kClientKindDA)->Told().empty());
  EXPECT_EQ(m_module.ServiceControl(COPCModule::kServiceStop), S_OK);
  EXPECT_EQ(m_module.ServiceControl(COPCModule::kServiceShutdown), S_OK);
  // Two codes give two complete broadcasts to the same client, each with its own reason. Being
  // told does not remove the client, which is still there to be released below.
  EXPECT_EQ(test->Fake(kClientKindDA)->Told(),
            (std::vector<std::wstring>{L"notice: Service being stopped", L"disconnect", L"notice: Service being shutdown",
                                       L"disconnect"}));
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindDA, da), S_OK);
}

TEST_F(OPCComponentTest, AfterAnOutOfMemoryResultTheStateStaysFailed) {
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> da;
  ASSERT_EQ(Acquire(kClientKindDA, &component, &da), S_OK);
  EXPECT_EQ(State(component), 1u);
  // Reported through a free function and not through the component, yet the state changes from 1
  // to 2 while a client is still connected. The release afterwards works as usual.
  TrackOutOfMemory(E_OUTOFMEMORY);
  EXPECT_EQ(State(component), 2u);
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindDA, da), S_OK);
}

TEST_F(OPCComponentTest, NamesVersionAndVendorInfo) {
  CComPtr<IKeldaComponent> component;
  // Version, vendor text and bandwidth are answered by a component that has been built but never
  // started.
  ASSERT_EQ(m_module.CreateComponent(0, &component), S_OK);
  WORD major = 0, minor = 0, build = 0;
  EXPECT_EQ(component->GetVersion(&major, &minor, &build), S_OK);
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 50);
  EXPECT_EQ(build, 1);
  LPWSTR info = nullptr;
  ASSERT_EQ(component->GetVendorInfo(&info), S_OK);
  EXPECT_STREQ(info, L"Testvendor Test Server");
  // The string belongs to the caller, who frees it with CoTaskMemFree.
  CoTaskMemFree(info);
  DWORD bandWidth = 0;
  EXPECT_EQ(component->GetBandWidth(&bandWidth), S_OK);
  EXPECT_EQ(bandWidth, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace quarnel::test
