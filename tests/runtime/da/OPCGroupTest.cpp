// A group's state as a client sees it: rates, active flag, deadband, handles, locale, names,
// keep-alive, clones, and what a removed group answers.
#include <atomic>
#include <limits>

#include "runtime/core/tags/OPCScanner.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/OPCSubscription.h"
#include "tests/runtime/da/DAServerTestSupport.h"

namespace quarnel::test {
namespace {

// Holds the eight outputs of GetState by value. The name is a copy, so a test can keep two states
// side by side with nothing to free.
struct SGroupState {
  DWORD rate = 0;
  BOOL active = FALSE;
  std::wstring name;
  LONG timeBias = 0;
  FLOAT deadband = 0;
  DWORD locale = 0;
  OPCHANDLE client = 0;
  OPCHANDLE server = 0;
};

// A plain global because the creator is a static function that knows no test object. It goes up in
// the constructor and down in the destructor.
std::atomic<int> g_liveBareSubscriptions{0};

// What the scanner takes for a group's subscription, without any interface of one.
class CBareSubscription final : public IUnknown {
 public:
  CBareSubscription() { ++g_liveBareSubscriptions; }
  // Answers IUnknown and nothing else. This is what makes the group's attach fail when it asks for
  // a subscription interface.
  STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  // The count starts at 0, so the AddRef in Create gives the caller the first and only reference.
  STDMETHOD_(ULONG, AddRef)() override { return ++m_references; }
  STDMETHOD_(ULONG, Release)() override {
    // Kept in a local because m_references is gone once the object has deleted itself.
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

  // Has the shape SetSubscriptionCreator expects. The component, the scanner and the third
  // argument are ignored, and creation always answers S_OK, so the failure comes later, at the
  // attach.
  static HRESULT Create(IKeldaComponent*, IKeldaScanner*, IUnknown*, IUnknown** created) {
    *created = new CBareSubscription();
    (*created)->AddRef();
    return S_OK;
  }

 private:
  // Private, so an instance can end only through Release and the live count follows the
  // references.
  ~CBareSubscription() { --g_liveBareSubscriptions; }
  std::atomic<ULONG> m_references{0};
};

class OPCGroupTest : public DAServerFixture {
 protected:
  void SetUp() override {
    DAServerFixture::SetUp();
    m_server = CreateServer();
    ASSERT_TRUE(m_server);
    // The values passed here all differ from the defaults in SGroupState, so an output that
    // GetState forgets to fill shows up as a mismatch.
    LONG bias = -60;
    FLOAT deadband = 12.5f;
    DWORD revised = 0;
    // The group comes back as IUnknown** but is the interface named by the IID, so the IID and the
    // type of m_group must be changed together.
    ASSERT_EQ(m_server->AddGroup(L"Boiler", TRUE, 250, 7, &bias, &deadband, 0x409, &m_handle, &revised,
                                 IID_IOPCGroupStateMgt2, reinterpret_cast<IUnknown**>(&m_group)),
              S_OK);
  }
  void TearDown() override {
    // The group goes before its server, and both before the base teardown, so the fixture no
    // longer holds a client reference when that runs.
    m_group.Release();
    m_server.Release();
    DAServerFixture::TearDown();
  }

  static SGroupState State(IOPCGroupStateMgt* group) {
    SGroupState state;
    LPWSTR name = nullptr;
    // Expected rather than asserted because State returns a value. The name is allocated by the
    // callee, so it is copied and then freed with CoTaskMemFree.
    EXPECT_EQ(group->GetState(&state.rate, &state.active, &name, &state.timeBias, &state.deadband, &state.locale,
                              &state.client, &state.server),
              S_OK);
    if (name != nullptr) state.name = name;
    CoTaskMemFree(name);
    return state;
  }

  CComPtr<IOPCServer> m_server;
  CComPtr<IOPCGroupStateMgt2> m_group;
  OPCHANDLE m_handle = 0;
};

TEST_F(OPCGroupTest, StateIsWhatAddGroupGave) {
  const SGroupState state = State(m_group);
  EXPECT_EQ(state.rate, 250u);
  EXPECT_TRUE(state.active);
  EXPECT_EQ(state.name, L"Boiler");
  EXPECT_EQ(state.timeBias, -60);
  EXPECT_FLOAT_EQ(state.deadband, 12.5f);
  EXPECT_EQ(state.locale, 0x409u);
  EXPECT_EQ(state.client, 7u);
  EXPECT_EQ(state.server, m_handle);
  DWORD rate = 0;
  BOOL active = FALSE;
  // All eight outputs are required: two valid pointers with the rest null are refused.
  EXPECT_EQ(m_group->GetState(&rate, &active, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(OPCGroupTest, SetStateAppliesWhatIsGiven) {
  DWORD revised = 0;
  // A null input means "leave as it is". The revised rate is still reported, here the unchanged
  // 250.
  EXPECT_EQ(m_group->SetState(nullptr, &revised, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(revised, 250u);

  // A rate of 0 is raised to 50. OPC_S_UNSUPPORTEDRATE is a success code, so the 50 is in force
  // and is the value the refused calls below must leave alone.
  DWORD zero = 0;
  EXPECT_EQ(m_group->SetState(&zero, &revised, nullptr, nullptr, nullptr, nullptr, nullptr), OPC_S_UNSUPPORTEDRATE);
  EXPECT_EQ(revised, 50u);

  DWORD rate = 1000;
  FLOAT over = 100.5f;
  // The rate of 1000 is acceptable, the deadband of 100.5 is above 100. One bad argument refuses
  // the whole call, so nothing may be applied before everything has been checked: the rate stays
  // 50.
  EXPECT_EQ(m_group->SetState(&rate, &revised, nullptr, nullptr, &over, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(State(m_group).rate, 50u);
  // A NaN is inside no range: as the deadband it would hold back every change.
  FLOAT notANumber = std::numeric_limits<FLOAT>::quiet_NaN();
  EXPECT_EQ(m_group->SetState(&rate, &revised, nullptr, nullptr, &notANumber, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(State(m_group).rate, 50u);
  EXPECT_FLOAT_EQ(State(m_group).deadband, 12.5f);
  // A new rate with nowhere to report the revised one is refused, although a null rate is fine.
  EXPECT_EQ(m_group->SetState(&rate, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);

  BOOL inactive = FALSE;
  LONG bias = 120;
  // Exactly 100 is still in range, which together with the refused 100.5 fixes the upper bound as
  // inclusive.
  FLOAT full = 100.0f;
  // The locale is stored and reported as given.
  DWORD locale = 0x12345;
  OPCHANDLE client = 99;
  EXPECT_EQ(m_group->SetState(&rate, &revised, &inactive, &bias, &full, &locale, &client), S_OK);
  const SGroupState state = State(m_group);
  EXPECT_EQ(state.rate, 1000u);
  EXPECT_FALSE(state.active);
  EXPECT_EQ(state.timeBias, 120);
  EXPECT_FLOAT_EQ(state.deadband, 100.0f);
  EXPECT_EQ(state.locale, 0x12345u);
  EXPECT_EQ(state.client, 99u);
}

TEST_F(OPCGroupTest, RenameChecksNamesOfThisServerOnly) {
  OPCHANDLE handle = 0;
  CComPtr<IUnknown> other;
  ASSERT_EQ(AddGroup(m_server, L"Turbine", &handle, &other), S_OK);
  // A group's own current name is no duplicate, so the check has to leave out the group being
  // renamed.
  EXPECT_EQ(m_group->SetName(L"Boiler"), S_OK);
  EXPECT_EQ(m_group->SetName(L"Turbine"), OPC_E_DUPLICATENAME);
  EXPECT_EQ(m_group->SetName(L""), E_INVALIDARG);
  EXPECT_EQ(m_group->SetName(nullptr), E_INVALIDARG);
  EXPECT_EQ(m_group->SetName(L"Boiler 2"), S_OK);
  EXPECT_EQ(State(m_group).name, L"Boiler 2");
  CComPtr<IUnknown> found;
  // The rename frees the old name at once: looking it up fails, while the new name finds the
  // group.
  EXPECT_EQ(m_server->GetGroupByName(L"Boiler", IID_IUnknown, &found), E_INVALIDARG);
  EXPECT_EQ(m_server->GetGroupByName(L"Boiler 2", IID_IUnknown, &found), S_OK);

  // Names are unique within one server object only, so a second one can hold its own "Boiler 2".
  CComPtr<IOPCServer> second = CreateServer();
  CComPtr<IUnknown> theirs;
  ASSERT_EQ(AddGroup(second, L"Boiler 2", &handle, &theirs), S_OK);
}

TEST_F(OPCGroupTest, CloneIsAnInactiveCopyOfTheState) {
  CComPtr<IOPCGroupStateMgt> clone;
  ASSERT_EQ(m_group->CloneGroup(L"Boiler copy", IID_IOPCGroupStateMgt, reinterpret_cast<IUnknown**>(&clone)), S_OK);
  const SGroupState original = State(m_group), copy = State(clone);
  // The original is active, so this flag is deliberately not copied. The new server handle is the
  // other difference besides the name.
  EXPECT_FALSE(copy.active);
  EXPECT_EQ(copy.name, L"Boiler copy");
  EXPECT_EQ(copy.rate, original.rate);
  EXPECT_FLOAT_EQ(copy.deadband, original.deadband);
  EXPECT_EQ(copy.client, original.client);
  EXPECT_EQ(copy.timeBias, original.timeBias);
  EXPECT_EQ(copy.locale, original.locale);
  EXPECT_NE(copy.server, original.server);

  CComPtr<IOPCGroupStateMgt> unnamed;
  ASSERT_EQ(m_group->CloneGroup(nullptr, IID_IOPCGroupStateMgt, reinterpret_cast<IUnknown**>(&unnamed)), S_OK);
  // Without a name the server makes one up itself, and the clone reports it like a given name.
  EXPECT_EQ(State(unnamed).name, L"$Group_1");
  CComPtr<IUnknown> duplicate;
  EXPECT_EQ(m_group->CloneGroup(L"Boiler", IID_IUnknown, &duplicate), OPC_E_DUPLICATENAME);
  // The group does not offer this interface, so the clone cannot be handed out and must not stay
  // behind. The lookup by name below shows that nothing was left in the server.
  EXPECT_EQ(m_group->CloneGroup(L"refused", IID_IOPCPublicGroupStateMgt, &duplicate), E_NOINTERFACE);
  CComPtr<IUnknown> left;
  EXPECT_EQ(m_server->GetGroupByName(L"refused", IID_IUnknown, &left), E_INVALIDARG);
}

TEST_F(OPCGroupTest, KeepAliveIsRevisedAndGoneWithTheGroup) {
  DWORD revised = 0, current = 0;
  // 1 is raised to 2 and reported as a success with a changed value; 2 itself is taken as it is. 0
  // is not raised: it switches the keep-alive off and is read back as 0.
  EXPECT_EQ(m_group->SetKeepAlive(1, &revised), OPC_S_UNSUPPORTEDRATE);
  EXPECT_EQ(revised, 2u);
  EXPECT_EQ(m_group->SetKeepAlive(2, &revised), S_OK);
  EXPECT_EQ(m_group->SetKeepAlive(0, &revised), S_OK);
  EXPECT_EQ(m_group->GetKeepAlive(&current), S_OK);
  EXPECT_EQ(current, 0u);
  // Forced, so the answer is S_OK although m_group still holds a reference. That reference is what
  // lets the calls below reach the removed group.
  ASSERT_EQ(m_server->RemoveGroup(m_handle, TRUE), S_OK);
  EXPECT_EQ(m_group->SetKeepAlive(1000, &revised), E_FAIL);
  EXPECT_EQ(m_group->GetKeepAlive(&current), E_FAIL);
}

TEST_F(OPCGroupTest, RemovedGroupFailsEveryClientOperation) {
  // Not forced, so the reference in m_group is reported as OPC_S_INUSE. This is a success code
  // too: the group counts as removed from here on.
  ASSERT_EQ(m_server->RemoveGroup(m_handle, FALSE), OPC_S_INUSE);
  // The outputs start with non-zero values, so the zeros checked below must have been written by
  // the failing call.
  DWORD rate = 5;
  BOOL active = TRUE;
  LPWSTR name = nullptr;
  LONG bias = 5;
  FLOAT deadband = 5;
  DWORD locale = 5;
  OPCHANDLE client = 5, server = 5;
  EXPECT_EQ(m_group->GetState(&rate, &active, &name, &bias, &deadband, &locale, &client, &server), E_FAIL);
  // The bitwise OR is 0 only if all six numbers are 0.
  EXPECT_EQ(rate | static_cast<DWORD>(active) | static_cast<DWORD>(bias) | locale | client | server, 0u);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(deadband, 0.0f);
  DWORD revised = 0;
  EXPECT_EQ(m_group->SetState(nullptr, &revised, nullptr, nullptr, nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(m_group->SetName(L"again"), E_FAIL);
  CComPtr<IUnknown> clone;
  EXPECT_EQ(m_group->CloneGroup(L"again", IID_IUnknown, &clone), E_FAIL);
}

// A client's data callback sink; nothing calls it here.
class CDataSink : public CComObjectRootEx<CComMultiThreadModel>, public IOPCDataCallback {
 public:
  // Advise asks the sink for the callback interface, so it has to be listed here.
  BEGIN_COM_MAP(CDataSink)
  COM_INTERFACE_ENTRY(IOPCDataCallback)
  END_COM_MAP()
  STDMETHOD(OnDataChange)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                          HRESULT*) override {
    return S_OK;
  }
  STDMETHOD(OnReadComplete)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                            HRESULT*) override {
    return S_OK;
  }
  STDMETHOD(OnWriteComplete)(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override { return S_OK; }
  STDMETHOD(OnCancelComplete)(DWORD, OPCHANDLE) override { return S_OK; }
};

TEST_F(OPCGroupTest, DataCallbackPointIsTheSubscriptionsAndGoesAtShutdown) {
  CComQIPtr<IConnectionPointContainer> container(m_group);
  ASSERT_TRUE(container);
  CComPtr<IConnectionPoint> point, other;
  ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);
  // A group has a point for data callbacks only; the shutdown callback belongs to the server
  // object.
  EXPECT_EQ(container->FindConnectionPoint(IID_IOPCShutdown, &other), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, nullptr), E_INVALIDARG);
  CComObject<CDataSink>* sink = nullptr;
  // CreateInstance leaves the reference count at 0. The smart pointer on the next line takes the
  // first reference, and from then on it controls the sink's life.
  ASSERT_EQ(CComObject<CDataSink>::CreateInstance(&sink), S_OK);
  CComPtr<IUnknown> sinkRef(sink->GetUnknown());
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sinkRef, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);

  // The shutdown cuts the sink off: the point lets go of it.
  CComPtr<IKeldaComponent> component;
  ASSERT_EQ(_pOPCModule->FindComponent(0, &component), S_OK);
  // SetShutdownPause is called on the implementation class, hence the cast. It has to come before
  // the broadcast that uses the pause.
  dynamic_cast<COPCComponent*>(component.p)->SetShutdownPause(1);
  EXPECT_EQ(component->BroadcastShutdown(L"maintenance"), S_OK);
  // The cookie was valid before the shutdown, so CONNECT_E_NOCONNECTION means the point had
  // already dropped the sink.
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  CComPtr<IConnectionPoint> afterRemoval;
  // The test still holds the container, but its group was removed by the shutdown and answers
  // E_FAIL.
  EXPECT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &afterRemoval), E_FAIL);
}

// A subscription that does not answer its interfaces fails the attach, and the scanner lets it go:
// kept there, it would stay a scan client of the scanner for the rest of the process.
TEST_F(OPCGroupTest, AttachThatFailsLeavesNoSubscriptionInTheScanner) {
  SetSubscriptionCreator(&CBareSubscription::Create);
  OPCHANDLE handle = 0;
  DWORD revised = 0;
  CComPtr<IUnknown> group;
  const HRESULT hr =
      m_server->AddGroup(L"Bare", TRUE, 250, 8, nullptr, nullptr, 0, &handle, &revised, IID_IUnknown, &group);
  // Put back right after the call and before any check, so that groups added later get real
  // subscriptions again whatever the outcome here.
  SetSubscriptionCreator(&COPCSubscription::CreateBound);
  EXPECT_EQ(hr, E_NOINTERFACE);
  EXPECT_FALSE(group);
  // Reaches 0 only when every reference is released, including one the scanner may have taken.
  EXPECT_EQ(g_liveBareSubscriptions.load(), 0);
}

// A scanner that answers a failure may have let the subscription go already (it forgets it before it
// stops a device side that no client needs): the group detaches anyway, so that its removal
// completes and does not leave its name taken by a group that is half gone.
TEST_F(OPCGroupTest, RemovalCompletesWhenTheScannerNoLongerKnowsTheSubscription) {
  CComQIPtr<IKeldaDAGroup> group(m_group);
  CComPtr<IKeldaSubscription> subscription;
  CComPtr<IKeldaScanner> scanner;
  // The order matters: && stops at the first failure, so neither getter is called on a null group.
  ASSERT_TRUE(group && group->GetSubscription(&subscription) == S_OK && group->GetScanner(&scanner) == S_OK);
  // Taken from the scanner directly, without telling the group, which still believes it is
  // attached.
  ASSERT_EQ(scanner->RemoveSubscription(subscription), S_OK);
  // The test drops its own references first, so they do not keep the subscription or the group
  // alive during the removal.
  subscription.Release();
  group.Release();
  EXPECT_EQ(m_server->RemoveGroup(m_handle, TRUE), S_OK);
  OPCHANDLE handle = 0;
  DWORD revised = 0;
  CComPtr<IUnknown> again;
  // Adding the same name again succeeds only if the removal really finished and freed it.
  EXPECT_EQ(
      m_server->AddGroup(L"Boiler", TRUE, 250, 7, nullptr, nullptr, 0, &handle, &revised, IID_IUnknown, &again),
      S_OK);
}

TEST_F(OPCGroupTest, PublicStateInterfaceIsNotOffered) {
  CComPtr<IUnknown> publicState;
  EXPECT_EQ(m_group->QueryInterface(IID_IOPCPublicGroupStateMgt, reinterpret_cast<void**>(&publicState)),
            E_NOINTERFACE);
}

// No client can make a group public; the bodies answer the group's own code.
TEST_F(OPCGroupTest, APublicGroupOnlyByItsOwnMoveAndOnlyOnce) {
  // The two bodies are not reachable through any interface the group offers, so the test calls
  // them on the implementation object.
  COPCGroup* group = GroupObject(m_group);
  ASSERT_NE(group, nullptr);
  const ULONG gets = Counter(101), moves = Counter(102);
  // Starts as TRUE, so the FALSE below must come from the call.
  BOOL isPublic = TRUE;
  EXPECT_EQ(group->_GetState(&isPublic), S_OK);
  EXPECT_FALSE(isPublic);
  EXPECT_EQ(group->_GetState(nullptr), E_INVALIDARG);
  EXPECT_EQ(group->_MoveToPublic(), S_OK);
  EXPECT_EQ(group->_GetState(&isPublic), S_OK);
  EXPECT_TRUE(isPublic);
  EXPECT_EQ(group->_MoveToPublic(), E_FAIL);  // public already
  // Refused calls count as well: _GetState ran three times, once with a null argument, and
  // _MoveToPublic twice, the second time failing.
  EXPECT_EQ(Counter(101), gets + 3);
  EXPECT_EQ(Counter(102), moves + 2);
  CComPtr<IUnknown> publicState;
  // Being public changes only the state; the interface stays refused even now.
  EXPECT_EQ(m_group->QueryInterface(IID_IOPCPublicGroupStateMgt, reinterpret_cast<void**>(&publicState)),
            E_NOINTERFACE);

  // Removed groups, public or not, answer E_FAIL to both before any argument is looked at.
  OPCHANDLE handle = 0;
  DWORD revised = 0;
  CComPtr<IUnknown> privateOne;
  ASSERT_EQ(m_server->AddGroup(L"Private", TRUE, 250, 8, nullptr, nullptr, 0, &handle, &revised, IID_IUnknown,
                               &privateOne),
            S_OK);
  COPCGroup* privateGroup = GroupObject(privateOne);
  ASSERT_NE(privateGroup, nullptr);
  // Removed without force, while privateOne and m_group keep their references. Those keep both
  // objects alive, so the raw pointers in the loop stay valid.
  ASSERT_EQ(m_server->RemoveGroup(handle, FALSE), OPC_S_INUSE);
  ASSERT_EQ(m_server->RemoveGroup(m_handle, FALSE), OPC_S_INUSE);
  for (COPCGroup* removed : {group, privateGroup}) {
    EXPECT_EQ(removed->_GetState(&isPublic), E_FAIL);
    EXPECT_EQ(removed->_GetState(nullptr), E_FAIL);
    EXPECT_EQ(removed->_MoveToPublic(), E_FAIL);
  }
}

TEST_F(OPCGroupTest, StateCallsAreCountedAndTraced) {
  const ULONG gets = Counter(97), names = Counter(99);
  // Cleared after the set-up, so the lines found below come from the two calls of this test.
  m_trace.Clear();
  State(m_group);
  // An empty name is refused, yet the call is counted and its leaving line is written: neither
  // depends on success.
  EXPECT_EQ(m_group->SetName(L""), E_INVALIDARG);
  EXPECT_EQ(Counter(97), gets + 1);
  EXPECT_EQ(Counter(99), names + 1);
  EXPECT_TRUE(m_trace.Contains("Entering IOPCGroupStateMgt::GetState"));
  EXPECT_TRUE(m_trace.Contains("Leaving IOPCGroupStateMgt::SetName"));
}

}  // namespace
}  // namespace quarnel::test
