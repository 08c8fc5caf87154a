// The module's registry of components, and the stop of the runtime from threads that the stop
// would otherwise wait for.
#include <thread>

#include "runtime/core/process/CallTrace.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"

namespace quarnel::test {
namespace {

using OPCModuleTest = ComponentFixture;

// Checks how the module finds, shares and drops component 0, and then how the runtime stops while
// one of its own workers is busy. For the latter, a test puts a callback on a scheduler with
// AddTimedCallback and uses events to bring it and the test thread into a fixed order. The last
// release must return without waiting for the workers, which end later on another thread;
// WaitForPendingReleases is the point where that is done. The structs carry events and results
// between the threads and live on the test's stack, so they must outlast the callbacks.
TEST_F(OPCModuleTest, ComponentExistsOnlyWhileItHasClients) {
  CComPtr<IKeldaComponent> found;
  EXPECT_EQ(m_module.FindComponent(0, &found), E_FAIL);
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> subcomponent;
  EXPECT_EQ(m_module.GetSubcomponent(0, &component, kClientKindDA, &subcomponent), E_FAIL);
  EXPECT_EQ(m_module.ReleaseComponent(0, nullptr, kClientKindDA, nullptr), E_FAIL);
  // Only number 0 names a component here, so 1 is refused even by the call that would otherwise
  // build one.
  EXPECT_EQ(m_module.AcquireComponent(1, &component, kClientKindDA, &subcomponent), E_FAIL);

  ASSERT_EQ(Acquire(kClientKindAE, &component, &subcomponent), S_OK);
  ASSERT_EQ(m_module.FindComponent(0, &found), S_OK);
  EXPECT_EQ(found.p, component.p);
  CComPtr<IKeldaComponent> viaSub;
  CComPtr<IKeldaSubcomponent> da;
  EXPECT_EQ(m_module.GetSubcomponent(0, &viaSub, kClientKindDA, &da), S_OK);
  EXPECT_EQ(AsTestComponent(component)->Fake(kClientKindDA)->starts, 0);  // not counted as a client
  // S_OK means last client: the pointers got from FindComponent and GetSubcomponent are plain
  // references and do not count.
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindAE, subcomponent), S_OK);
  found.Release();
  EXPECT_EQ(m_module.FindComponent(0, &found), E_FAIL);
}

TEST_F(OPCModuleTest, ConcurrentFirstClientsMakeOneComponent) {
  HRESULT results[2] = {E_FAIL, E_FAIL};
  CComPtr<IKeldaComponent> components[2];
  CComPtr<IKeldaSubcomponent> subcomponents[2];
  std::thread threads[2];
  for (int i = 0; i < 2; ++i)
    threads[i] = std::thread([&, i] { results[i] = Acquire(kClientKindDA, &components[i], &subcomponents[i]); });
  for (auto& thread : threads) thread.join();
  // S_OK is 0 and S_FALSE is 1, so a sum of 1 means one thread started the runtime and the other
  // joined it, whichever came first.
  EXPECT_EQ(results[0] + results[1], S_OK + S_FALSE);
  EXPECT_EQ(components[0].p, components[1].p);
  EXPECT_EQ(AsTestComponent(components[0])->Fake(kClientKindDA)->starts, 1);
  for (int i = 0; i < 2; ++i) m_module.ReleaseComponent(0, components[i], kClientKindDA, subcomponents[i]);
  CComPtr<IKeldaComponent> gone;
  EXPECT_EQ(m_module.FindComponent(0, &gone), E_FAIL);
}

TEST_F(OPCModuleTest, EagerInitHoldsADAClientUntilTerm) {
  EXPECT_EQ(m_module.Init(FALSE), S_OK);
  CComPtr<IKeldaComponent> found;
  EXPECT_EQ(m_module.FindComponent(0, &found), E_FAIL);
  EXPECT_EQ(m_module.Init(TRUE), S_OK);
  ASSERT_EQ(m_module.FindComponent(0, &found), S_OK);
  EXPECT_EQ(AsTestComponent(found)->Fake(kClientKindDA)->starts, 1);
  // The found pointer is still held here, but a reference does not keep the runtime up; giving
  // back the client taken by Init(TRUE) ends it.
  EXPECT_EQ(m_module.Term(), S_OK);
  ASSERT_TRUE(m_module.WaitForPendingReleases(kBackstopMs));
  EXPECT_EQ(GetTaskScheduler(kDAScheduler), nullptr);
}

// Shared by the test and the worker; the test reads the result only after done has been set.
// E_PENDING cannot be taken for an answer from ReleaseComponent.
struct SReleaseTask {
  CTestModule* module;
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> subcomponent;
  HANDLE done;
  HRESULT result = E_PENDING;
};

// A client that releases its last server object from inside a callback on a DA worker.
DWORD ReleaseFromCallback(void* context) {
  auto* task = static_cast<SReleaseTask*>(context);
  // The release runs on a DA worker inside a client call, so a stop carried out right here would
  // wait for the very thread it runs on.
  task->result = CallClient(task->component, kCounterOnDataChange, L"IOPCDataCallback::OnDataChange", [&] {
    return task->module->ReleaseComponent(0, task->component, kClientKindDA, task->subcomponent);
  });
  SetEvent(task->done);
  return 0;
}

TEST_F(OPCModuleTest, LastReleaseOnASchedulerWorkerStopsTheRuntimeFromAnotherThread) {
  SReleaseTask task{&m_module, nullptr, nullptr, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  ASSERT_EQ(Acquire(kClientKindDA, &task.component, &task.subcomponent), S_OK);
  ASSERT_TRUE(GetTaskScheduler(kDAScheduler)->AddTimedCallback(&ReleaseFromCallback, &task, nullptr, 0, nullptr, nullptr));
  ASSERT_EQ(WaitForSingleObject(task.done, kBackstopMs), WAIT_OBJECT_0);
  EXPECT_EQ(task.result, S_OK);
  // The release has already answered S_OK, but the DA scheduler can end only after this callback
  // has returned to it.
  ASSERT_TRUE(m_module.WaitForPendingReleases(kBackstopMs));
  EXPECT_EQ(GetTaskScheduler(kDAScheduler), nullptr);
  CComPtr<IKeldaComponent> gone;
  EXPECT_EQ(m_module.FindComponent(0, &gone), E_FAIL);
  CloseHandle(task.done);
}

// The callback sets entered once it is inside the client and then waits for release, which the
// test sets.
struct SBlockedClient {
  HANDLE entered;
  HANDLE release;
};

// A client callback that waits until its client's other thread has released the server.
DWORD BlockInClient(void* context) {
  auto* client = static_cast<SBlockedClient*>(context);
  CallClient(nullptr, kCounterOnDataChange, L"IOPCDataCallback::OnDataChange", [&] {
    SetEvent(client->entered);
    WaitForSingleObject(client->release, kBackstopMs);
    return S_OK;
  });
  return 0;
}

TEST_F(OPCModuleTest, LastReleaseNeverWaitsForACallbackBlockedInTheClient) {
  SBlockedClient client{CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> da;
  ASSERT_EQ(Acquire(kClientKindDA, &component, &da), S_OK);
  ASSERT_TRUE(GetTaskScheduler(kDAScheduler)->AddTimedCallback(&BlockInClient, &client, nullptr, 0, nullptr, nullptr));
  ASSERT_EQ(WaitForSingleObject(client.entered, kBackstopMs), WAIT_OBJECT_0);
  // Returns at once although the stop must wait for the callback, which waits for this thread.
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindDA, da), S_OK);
  // Set only after ReleaseComponent has returned. Had that call waited for the worker, both
  // threads would have stood still until the callback's own wait ran out.
  SetEvent(client.release);
  ASSERT_TRUE(m_module.WaitForPendingReleases(kBackstopMs));
  EXPECT_EQ(GetTaskScheduler(kDAScheduler), nullptr);
  // The callback can no longer touch the events, since the schedulers have ended.
  CloseHandle(client.entered);
  CloseHandle(client.release);
}

// Holds what the callback acquires, so that the test can release it once the stop is over.
struct SLateClient {
  CTestModule* module;
  HANDLE entered;
  HANDLE go;
  HRESULT result = E_PENDING;
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> subcomponent;
};

// A client that, inside a callback on a DA worker, creates a server object once the stop of the
// runtime is already waiting for that very callback.
DWORD AcquireFromCallback(void* context) {
  auto* client = static_cast<SLateClient*>(context);
  SetEvent(client->entered);
  WaitForSingleObject(client->go, kBackstopMs);
  client->result = client->module->AcquireComponent(0, &client->component, kClientKindDA, &client->subcomponent);
  return 0;
}

TEST_F(OPCModuleTest, AcquisitionOnAWorkerThatTheStopWaitsForDoesNotHoldUpTheStop) {
  SLateClient client{&m_module, CreateEventA(nullptr, TRUE, FALSE, nullptr),
                     CreateEventA(nullptr, TRUE, FALSE, nullptr), E_PENDING, nullptr, nullptr};
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> da;
  ASSERT_EQ(Acquire(kClientKindDA, &component, &da), S_OK);
  ASSERT_TRUE(
      GetTaskScheduler(kDAScheduler)->AddTimedCallback(&AcquireFromCallback, &client, nullptr, 0, nullptr, nullptr));
  ASSERT_EQ(WaitForSingleObject(client.entered, kBackstopMs), WAIT_OBJECT_0);
  EXPECT_EQ(m_module.ReleaseComponent(0, component, kClientKindDA, da), S_OK);
  // The stop has taken the DA scheduler out of the table and now waits for the callback.
  ASSERT_TRUE(Eventually([] { return GetTaskScheduler(kDAScheduler) == nullptr; }));
  // Let go only now, so that the acquisition falls into the time when the stop waits for this
  // worker.
  SetEvent(client.go);
  // The first wait records a failure if the stop is held up. The second has no limit, because the
  // callback uses the client struct on this stack and the test must not return before it has
  // ended.
  EXPECT_TRUE(m_module.WaitForPendingReleases(kBackstopMs));
  ASSERT_TRUE(m_module.WaitForPendingReleases(INFINITE));
  // The acquisition may succeed or fail during a stop; only a successful one has added a client
  // that must be released.
  if (SUCCEEDED(client.result)) m_module.ReleaseComponent(0, client.component, kClientKindDA, client.subcomponent);
  CloseHandle(client.entered);
  CloseHandle(client.go);
}

// A callback that reaches component 0 through the module, as the device layer does for a trace.
DWORD FindComponentFromCallback(void* context) {
  auto* module = static_cast<CTestModule*>(context);
  CComPtr<IKeldaComponent> component;
  // The result does not matter; the call is made because it has to pass through the module lock.
  module->FindComponent(0, &component);
  return 0;
}

TEST_F(OPCModuleTest, FailedFirstStartEndsTheSchedulersAfterLeavingTheModuleLock) {
  CTestComponent::Behaviour().daStart = [this] {
    // Waits until the callback is running: it then waits for the module lock that this start holds.
    CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler);
    if (!scheduler->AddTimedCallback(&FindComponentFromCallback, &m_module, nullptr, 0, nullptr, nullptr))
      return E_FAIL;
    // Returning E_ABORT only once the callback runs makes sure that the failed start meets a busy
    // worker. A start that ended the schedulers while still holding the module lock would wait for
    // that worker forever.
    Eventually([scheduler] { return scheduler->GetRunningCount() == 1; });
    return E_ABORT;
  };
  const HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HRESULT result = E_PENDING;
  // The start runs on a thread of its own so that a deadlock becomes a failed test after
  // kBackstopMs and not a test run that hangs.
  std::thread client([&] {
    CComPtr<IKeldaComponent> component;
    CComPtr<IKeldaSubcomponent> da;
    result = Acquire(kClientKindDA, &component, &da);
    SetEvent(done);
  });
  if (WaitForSingleObject(done, kBackstopMs) != WAIT_OBJECT_0) {
    client.detach();
    FAIL() << "the failed start waits for a callback that waits for the module lock";
  }
  client.join();
  EXPECT_EQ(result, E_ABORT);
  ASSERT_TRUE(m_module.WaitForPendingReleases(kBackstopMs));
  EXPECT_EQ(GetTaskScheduler(kComponentScheduler), nullptr);
  CComPtr<IKeldaComponent> gone;
  EXPECT_EQ(m_module.FindComponent(0, &gone), E_FAIL);
  CloseHandle(done);
}

}  // namespace
}  // namespace quarnel::test
