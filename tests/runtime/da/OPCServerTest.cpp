// The DA server object as a client in the same process uses it: status, common interface, and the
// creation, lookup, renaming, cloning and removal of groups with their result codes.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "runtime/core/util/Counters.h"
#include "runtime/core/process/OPCComponent.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/tags/IKeldaScanner.h"
#include "runtime/core/tags/IKeldaTag.h"
#include "runtime/da/IKeldaServer.h"
#include "tests/runtime/da/DAClientScenario.h"
#include "tests/runtime/da/DAServerTestSupport.h"
#include "tests/runtime/da/RecordingDataSink.h"

namespace quarnel::test {
namespace {

// Gives each test a new server object and calls it through its COM interfaces as a client would.
// Groups come from the support code's AddGroup, and result codes are compared exactly, because
// OPC_S_INUSE, OPC_S_UNSUPPORTEDRATE and S_FALSE are successes that say something other than S_OK.
// What a call did is then read back from outside: through Status, the counters, the trace, or a
// QueryInterface on a group the client still holds. Tests about ownership create a second server
// beside m_server.
class OPCServerTest : public DAServerFixture {
 protected:
  void SetUp() override {
    DAServerFixture::SetUp();
    m_server = CreateServer();
    // A fatal failure here makes the test framework skip the test body, so tests may use m_server
    // without checking it.
    ASSERT_TRUE(m_server);
  }
  void TearDown() override {
    // The server has to go before the base fixture takes down what it runs on. Release on an empty
    // CComPtr does nothing, so a test may already have released m_server itself.
    m_server.Release();
    DAServerFixture::TearDown();
  }

  // Returns the status by value so that callers have nothing to free. If the call fails, the
  // result stays all zero and the test goes on, since a function that returns a value can use
  // EXPECT but not ASSERT.
  OPCSERVERSTATUS Status() {
    OPCSERVERSTATUS* status = nullptr;
    OPCSERVERSTATUS copy{};
    EXPECT_EQ(m_server->GetStatus(&status), S_OK);
    if (status != nullptr) {
      copy = *status;
      // The copy must not carry a pointer to the string freed on the next line. The string goes
      // before the structure because the structure holds the only pointer to it.
      copy.szVendorInfo = nullptr;
      CoTaskMemFree(status->szVendorInfo);
      CoTaskMemFree(status);
    }
    return copy;
  }

  CComPtr<IOPCServer> m_server;
};

TEST_F(OPCServerTest, StatusReportsTheRunningRuntimeAndItsGroups) {
  OPCSERVERSTATUS* status = nullptr;
  ASSERT_EQ(m_server->GetStatus(&status), S_OK);
  EXPECT_EQ(status->dwServerState, OPC_STATUS_RUNNING);
  EXPECT_EQ(status->wMajorVersion, 3);
  EXPECT_EQ(status->wMinorVersion, 50);
  EXPECT_EQ(status->wBuildNumber, 1);
  EXPECT_STREQ(status->szVendorInfo, L"Brevant Ardentis and Ardentis");
  EXPECT_EQ(status->dwGroupCount, 0u);
  // Or-ing the two halves gives 0 only if both are 0: a server that has sent no data yet reports
  // an empty time.
  EXPECT_EQ(status->ftLastUpdateTime.dwLowDateTime | status->ftLastUpdateTime.dwHighDateTime, 0u);
  // Both blocks were allocated for the caller, so the test has to free them, the inner string
  // first.
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);

  OPCHANDLE handle = 0;
  CComPtr<IUnknown> visible, hidden;
  ASSERT_EQ(AddGroup(m_server, L"", &handle, &visible), S_OK);
  // A name that begins with $$ is counted like any other, so the two groups give a count of 2.
  ASSERT_EQ(AddGroup(m_server, L"$$hidden", &handle, &hidden), S_OK);
  EXPECT_EQ(Status().dwGroupCount, 2u);
}

TEST_F(OPCServerTest, CommonInterfaceLocalesAndClientName) {
  CComQIPtr<IOPCCommon> common(m_server);
  ASSERT_TRUE(common);
  DWORD count = 0;
  LCID* locales = nullptr;
  ASSERT_EQ(common->QueryAvailableLocaleIDs(&count, &locales), S_OK);
  // The count must be checked fatally before the two array elements are read. 0 is the neutral
  // locale and 0x800 the system default.
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(locales[0], 0u);
  EXPECT_EQ(locales[1], 0x800u);
  CoTaskMemFree(locales);
  EXPECT_EQ(common->QueryAvailableLocaleIDs(&count, nullptr), E_INVALIDARG);
  // The count still held 2 from the first call, so this shows that a rejected call resets it as
  // well.
  EXPECT_EQ(count, 0u);

  LCID locale = 0;
  // US English is not in the list queried above. The refusal must leave the locale as it was,
  // which the next call shows by still returning 0x800.
  EXPECT_EQ(common->SetLocaleID(0x409), E_INVALIDARG);
  EXPECT_EQ(common->GetLocaleID(&locale), S_OK);
  EXPECT_EQ(locale, 0x800u);
  EXPECT_EQ(common->SetLocaleID(0), S_OK);
  EXPECT_EQ(common->GetLocaleID(&locale), S_OK);
  EXPECT_EQ(locale, 0u);
  EXPECT_EQ(common->SetClientName(L"operator station"), S_OK);
  EXPECT_EQ(common->SetClientName(nullptr), E_INVALIDARG);
}

TEST_F(OPCServerTest, ErrorTextsComeFromTheTableOrTheSystem) {
  CComQIPtr<IOPCCommon> common(m_server);
  struct Case {
    HRESULT code;
    const wchar_t* text;
  };
  // The first three texts belong to OPC codes and come from the server's table. The last is the
  // system's own message, which keeps its trailing line break, so the comparison includes it.
  for (const Case& c : {Case{OPC_E_INVALID_PID, L"The server does not recognize the passed property ID."},
                        Case{OPC_S_ALREADYACKED, L"The condition has already been acknowleged."},
                        Case{OPC_E_DUPLICATENAME, L"Duplicate name not allowed."},
                        Case{E_INVALIDARG, L"The parameter is incorrect.\r\n"}}) {
    LPWSTR text = nullptr;
    ASSERT_EQ(common->GetErrorString(c.code, &text), S_OK) << std::hex << c.code;
    EXPECT_STREQ(text, c.text);
    CoTaskMemFree(text);
    // The server's own method takes the locale with the call and accepts 0x409 here, although
    // SetLocaleID refuses it. The text is the same as through the common interface.
    ASSERT_EQ(m_server->GetErrorString(c.code, 0x409, &text), S_OK);
    EXPECT_STREQ(text, c.text);
    CoTaskMemFree(text);
  }
  LPWSTR text = nullptr;
  // A code that neither the table nor the system knows is a failure that leaves the client no
  // string to free.
  EXPECT_EQ(common->GetErrorString(static_cast<HRESULT>(0xC0040002), &text), E_FAIL);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(m_server->GetErrorString(OPC_E_BADTYPE, 0, nullptr), E_INVALIDARG);
}

TEST_F(OPCServerTest, ErrorStringOfTheCommonInterfaceCountsBothMethods) {
  CComQIPtr<IOPCCommon> common(m_server);
  // Both counters are read before the call because only their growth matters, not their absolute
  // values. One call through IOPCCommon has to raise 53 and 45 by one each.
  const ULONG common53 = Counter(53), server45 = Counter(45);
  LPWSTR text = nullptr;
  ASSERT_EQ(common->GetErrorString(OPC_E_RANGE, &text), S_OK);
  CoTaskMemFree(text);
  EXPECT_EQ(Counter(53), common53 + 1);
  EXPECT_EQ(Counter(45), server45 + 1);
}

TEST_F(OPCServerTest, RejectedCallIsCountedAndTracedAsAFailure) {
  const ULONG before = Counter(47);
  // Clearing the trace right before the call makes the two lines found below exactly those of this
  // call.
  m_trace.Clear();
  EXPECT_EQ(m_server->GetStatus(nullptr), E_INVALIDARG);
  EXPECT_EQ(Counter(47), before + 1);
  const auto lines = m_trace.Lines();
  // The size is checked fatally because the lines are then indexed. Even a call refused for its
  // argument writes both an entering and a leaving line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Entering IOPCServer::GetStatus"), std::string::npos);
  EXPECT_NE(lines[0].find(" 100 "), std::string::npos);
  EXPECT_NE(lines[1].find("Leaving IOPCServer::GetStatus"), std::string::npos);
  EXPECT_NE(lines[1].find(" 200 "), std::string::npos);
  // 0x80070057 is E_INVALIDARG, so the leaving line carries the same result the client got.
  EXPECT_NE(lines[1].find("HRESULT=0x80070057"), std::string::npos);
}

// A new server object holds no component when it enters its construction: only its leaving is written.
TEST_F(OPCServerTest, ANewServerTracesOnlyTheLeavingLineOfItsConstruction) {
  // SetUp has already created a server and traced its construction, so that has to be cleared away
  // before the second one is made.
  m_trace.Clear();
  CComPtr<IOPCServer> second = CreateServer();
  ASSERT_TRUE(second);
  EXPECT_TRUE(m_trace.Contains("Leaving COPCInternalServer::FinalConstruct"));
  EXPECT_FALSE(m_trace.Contains("Entering COPCInternalServer::FinalConstruct"));
}

TEST_F(OPCServerTest, GeneratedNamesSkipNamesThatClientsChose) {
  OPCHANDLE handle = 0;
  CComPtr<IUnknown> chosen, first, second;
  // The client takes the first name the server would generate. A null name and an empty one both
  // ask for a generated name, so the next two groups get 2 and 3 instead of 1 and 2.
  ASSERT_EQ(AddGroup(m_server, L"$Group_1", &handle, &chosen), S_OK);
  ASSERT_EQ(AddGroup(m_server, nullptr, &handle, &first), S_OK);
  ASSERT_EQ(AddGroup(m_server, L"", &handle, &second), S_OK);
  EXPECT_EQ(GroupName(first), L"$Group_2");
  EXPECT_EQ(GroupName(second), L"$Group_3");

  // Another client's server object counts from 1 on its own.
  CComPtr<IOPCServer> other = CreateServer();
  CComPtr<IUnknown> theirs;
  ASSERT_EQ(AddGroup(other, nullptr, &handle, &theirs), S_OK);
  EXPECT_EQ(GroupName(theirs), L"$Group_1");
}

TEST_F(OPCServerTest, AddGroupResultCodes) {
  // The deadband is a percentage, so 100 is the last valid value and 100.5 is just outside. NaN
  // needs its own case because every ordered comparison with it is false, and a test for below 0
  // or above 100 would let it through.
  const FLOAT full = 100.0f, over = 100.5f, notANumber = std::numeric_limits<FLOAT>::quiet_NaN();
  struct Case {
    LPCWSTR name;
    DWORD rate;
    const FLOAT* deadband;
    HRESULT expected;
    DWORD revised;
  };
  OPCHANDLE handle = 0;
  CComPtr<IUnknown> existing;
  ASSERT_EQ(AddGroup(m_server, L"taken", &handle, &existing), S_OK);
  const DWORD groupsBefore = Status().dwGroupCount;
  DWORD created = 0;
  // A rate of 0 asks for the default and becomes 50, and 1 is raised to 2; both answer
  // OPC_S_UNSUPPORTEDRATE because the revised rate differs from the request. 250 is granted
  // unchanged. The refused cases expect a revised rate of 0.
  for (const Case& c : {Case{L"zero rate", 0, nullptr, OPC_S_UNSUPPORTEDRATE, 50},
                        Case{L"below minimum", 1, nullptr, OPC_S_UNSUPPORTEDRATE, 2},
                        Case{L"full deadband", 250, &full, S_OK, 250},
                        Case{L"over deadband", 250, &over, E_INVALIDARG, 0},
                        Case{L"no number", 250, &notANumber, E_INVALIDARG, 0},
                        Case{L"taken", 250, nullptr, OPC_E_DUPLICATENAME, 0}}) {
    CComPtr<IUnknown> group;
    // Starting both outputs at 99 shows that a refused call writes 0 to them rather than leaving
    // them alone.
    DWORD revised = 99;
    handle = 99;
    EXPECT_EQ(AddGroup(m_server, c.name, &handle, &group, c.rate, const_cast<FLOAT*>(c.deadband), &revised),
              c.expected);
    EXPECT_EQ(revised, c.revised);
    // OPC_S_UNSUPPORTEDRATE counts as success here: the group exists, only with another rate.
    EXPECT_EQ(static_cast<bool>(group), SUCCEEDED(c.expected));
    EXPECT_EQ(handle != 0, SUCCEEDED(c.expected));
    if (SUCCEEDED(c.expected)) ++created;
  }
  // The client's pointer to each group was released at the end of its round, yet the groups still
  // count, because the server keeps them until they are removed. With "taken" and the three
  // successful cases that makes 4.
  EXPECT_EQ(Status().dwGroupCount, groupsBefore + created);
  CComPtr<IUnknown> group;
  // Both the server handle and the revised rate are null here, and the call is refused with
  // E_INVALIDARG.
  EXPECT_EQ(m_server->AddGroup(L"x", TRUE, 100, 0, nullptr, nullptr, 0, nullptr, nullptr, IID_IUnknown, &group),
            E_INVALIDARG);

  // An interface the group does not offer undoes the group; the revised rate was already written.
  DWORD revised = 0;
  handle = 99;
  EXPECT_EQ(m_server->AddGroup(L"no such interface", TRUE, 0, 0, nullptr, nullptr, 0, &handle, &revised,
                               IID_IOPCPublicGroupStateMgt, &group),
            E_NOINTERFACE);
  EXPECT_EQ(revised, 50u);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(group, nullptr);
  EXPECT_EQ(Status().dwGroupCount, groupsBefore + created);
  EXPECT_EQ(AddGroup(m_server, L"no such interface", &handle, &group), S_OK) << "the name is free again";
}

TEST_F(OPCServerTest, GroupsAreFoundByTheirExactName) {
  OPCHANDLE handle = 0;
  CComPtr<IUnknown> group, hidden;
  ASSERT_EQ(AddGroup(m_server, L"Boiler", &handle, &group), S_OK);
  ASSERT_EQ(AddGroup(m_server, L"$$internal", &handle, &hidden), S_OK);
  CComPtr<IUnknown> found;
  ASSERT_EQ(m_server->GetGroupByName(L"Boiler", IID_IUnknown, &found), S_OK);
  // COM requires an object to return the same IUnknown pointer each time, so equal pointers prove
  // it is the same group and not a copy.
  EXPECT_EQ(found.p, group.p);
  found.Release();
  EXPECT_EQ(m_server->GetGroupByName(L"$$internal", IID_IUnknown, &found), S_OK);
  found.Release();
  // Names are compared with regard to case, and an unknown name gets the same answer as a null
  // one.
  EXPECT_EQ(m_server->GetGroupByName(L"boiler", IID_IUnknown, &found), E_INVALIDARG);
  EXPECT_EQ(m_server->GetGroupByName(nullptr, IID_IUnknown, &found), E_INVALIDARG);
  EXPECT_EQ(m_server->GetGroupByName(L"Boiler", IID_IUnknown, nullptr), E_INVALIDARG);
  // The name is known here, so the result tells a missing interface apart from a missing group.
  EXPECT_EQ(m_server->GetGroupByName(L"Boiler", IID_IOPCPublicGroupStateMgt, &found), E_NOINTERFACE);
}

TEST_F(OPCServerTest, RemoveGroupWhileTheClientHoldsIt) {
  OPCHANDLE handle = 0;
  CComPtr<IUnknown> group;
  ASSERT_EQ(AddGroup(m_server, L"held", &handle, &group), S_OK);
  const ULONG removals = Counter(48);
  // OPC_S_INUSE is a success: the group is removed although the client still holds a reference.
  // That is why the second call with the same handle finds nothing, and why the count below is 0.
  EXPECT_EQ(m_server->RemoveGroup(handle, FALSE), OPC_S_INUSE);
  EXPECT_EQ(m_server->RemoveGroup(handle, FALSE), OPC_E_INVALIDHANDLE);
  // The refused second removal is counted as well.
  EXPECT_EQ(Counter(48), removals + 2);
  EXPECT_EQ(Status().dwGroupCount, 0u);
  CComPtr<IUnknown> again;
  // The client's reference keeps the object in memory, but once removed it hands out no more
  // interfaces.
  EXPECT_EQ(group->QueryInterface(IID_IOPCGroupStateMgt, reinterpret_cast<void**>(&again)), E_FAIL);
  CComPtr<IUnknown> found;
  EXPECT_EQ(m_server->GetGroupByName(L"held", IID_IUnknown, &found), E_INVALIDARG);

  // A name is free again once its group is gone; force answers S_OK although the client holds it.
  CComPtr<IUnknown> second;
  ASSERT_EQ(AddGroup(m_server, L"held", &handle, &second), S_OK);
  EXPECT_EQ(m_server->RemoveGroup(handle, TRUE), S_OK);
}

TEST_F(OPCServerTest, RemoveGroupAnswersInvalidHandleForAnotherServersGroup) {
  CComPtr<IOPCServer> other = CreateServer();
  OPCHANDLE theirs = 0, mine = 0;
  CComPtr<IUnknown> theirGroup, myGroup;
  ASSERT_EQ(AddGroup(other, L"same name", &theirs, &theirGroup), S_OK);
  ASSERT_EQ(AddGroup(m_server, L"same name", &mine, &myGroup), S_OK);
  // Handles differ between server objects even for groups with equal names. Otherwise a client
  // could remove its own group with a handle meant for another's.
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(m_server->RemoveGroup(theirs, TRUE), OPC_E_INVALIDHANDLE);
  EXPECT_EQ(m_server->RemoveGroup(0, TRUE), OPC_E_INVALIDHANDLE);
  // With the client's reference gone, a removal without force answers S_OK instead of OPC_S_INUSE.
  // It also proves that the refused attempt above left the group in place.
  theirGroup.Release();
  EXPECT_EQ(other->RemoveGroup(theirs, FALSE), S_OK);
}

TEST_F(OPCServerTest, ReleasingTheServerRemovesItsGroupsUncounted) {
  OPCHANDLE handle = 0;
  CComPtr<IUnknown> group;
  // A second server stays alive, so m_server is not the last one when it is released below.
  CComPtr<IOPCServer> keepRunning = CreateServer();
  ASSERT_EQ(AddGroup(m_server, L"orphan", &handle, &group), S_OK);
  const ULONG removals = Counter(48);
  m_server.Release();
  // Groups that go with their server do not pass as client calls to RemoveGroup, so counter 48
  // stays put. A shutdown, in contrast, counts each group.
  EXPECT_EQ(Counter(48), removals);
  CComPtr<IUnknown> again;
  EXPECT_EQ(group->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), E_FAIL);
}

TEST_F(OPCServerTest, ShutdownRemovesEveryGroupCountingEachRemoval) {
  OPCHANDLE handle = 0;
  CComPtr<IUnknown> first, second;
  ASSERT_EQ(AddGroup(m_server, L"first", &handle, &first), S_OK);
  ASSERT_EQ(AddGroup(m_server, L"second", &handle, &second), S_OK);
  CComPtr<IKeldaComponent> component;
  ASSERT_EQ(_pOPCModule->FindComponent(0, &component), S_OK);
  // The pause is not part of the component interface, hence the cast to the concrete class. It has
  // to be set before the broadcast that follows.
  dynamic_cast<COPCComponent*>(component.p)->SetShutdownPause(1);
  const ULONG removals = Counter(48);
  EXPECT_EQ(component->BroadcastShutdown(L"maintenance"), S_OK);
  // Two groups give two counted removals, and the references the client holds do not prevent them.
  // The server object itself still answers GetStatus afterwards.
  EXPECT_EQ(Counter(48), removals + 2);
  EXPECT_EQ(Status().dwGroupCount, 0u);
  CComPtr<IUnknown> again;
  EXPECT_EQ(first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), E_FAIL);
}

TEST_F(OPCServerTest, GroupEnumeratorArguments) {
  CComPtr<IUnknown> enumerator;
  // Without groups the answer is S_FALSE and no enumerator, so a client must check for more than
  // SUCCEEDED before it uses the pointer.
  EXPECT_EQ(m_server->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IEnumString, &enumerator), S_FALSE);
  EXPECT_EQ(enumerator, nullptr);
  OPCHANDLE handle = 0;
  CComPtr<IUnknown> group;
  ASSERT_EQ(AddGroup(m_server, L"one", &handle, &group), S_OK);
  // The scopes defined by OPC run from 1 to 6, so 0 and 7 are the nearest values outside on either
  // side.
  EXPECT_EQ(m_server->CreateGroupEnumerator(static_cast<OPCENUMSCOPE>(0), IID_IEnumString, &enumerator), E_INVALIDARG);
  EXPECT_EQ(m_server->CreateGroupEnumerator(static_cast<OPCENUMSCOPE>(7), IID_IEnumString, &enumerator), E_INVALIDARG);
  EXPECT_EQ(m_server->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IOPCServer, &enumerator), E_NOINTERFACE);
  // The existing group is private, so the public scope is empty and answers just as a server
  // without groups does.
  EXPECT_EQ(m_server->CreateGroupEnumerator(OPC_ENUM_PUBLIC, IID_IEnumString, &enumerator), S_FALSE);
  EXPECT_EQ(enumerator, nullptr);
  EXPECT_EQ(m_server->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IEnumString, nullptr), E_INVALIDARG);
}

TEST_F(OPCServerTest, PublicGroupsAreNotOffered) {
  CComQIPtr<IOPCServerPublicGroups> publicGroups(m_server);
  // The interface can be queried, but its methods answer E_NOTIMPL, so a client learns of the lack
  // only when it calls one.
  ASSERT_TRUE(publicGroups);
  CComPtr<IUnknown> group;
  EXPECT_EQ(publicGroups->GetPublicGroupByName(L"any", IID_IUnknown, &group), E_NOTIMPL);
  EXPECT_EQ(publicGroups->RemovePublicGroup(1, TRUE), E_NOTIMPL);
}

// A virtual method's entry in its interface's table, as the first word of a pointer to it (the
// entry's byte offset, plus 1 on this platform): it grows by one entry from a method to the next.
template <class Method>
std::ptrdiff_t TableEntry(Method method) {
  // On this platform a pointer to a member function is two words, the second being an adjustment
  // of the object pointer. Where the layout differs, this stops the build instead of letting the
  // test read nonsense.
  static_assert(sizeof(method) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t words[2];
  // The language has no cast from a member pointer to an integer, so the bytes are copied.
  std::memcpy(words, &method, sizeof(words));
  return words[0];
}

TEST_F(OPCServerTest, ToolkitInterfaceInItsTableOrderWithANoOperation) {
  // The methods are listed in the order their table entries must have. Callers built against the
  // interface reach a method by its position, so inserting or moving one would make them call the
  // wrong method.
  const std::ptrdiff_t entries[] = {
      TableEntry(&IKeldaServer::RenameGroup),        TableEntry(&IKeldaServer::NewGroupEnumerator),
      TableEntry(&IKeldaServer::GetAddressSpace),    TableEntry(&IKeldaServer::GetConfiguration),
      TableEntry(&IKeldaServer::GetScanner),         TableEntry(&IKeldaServer::GetGroupByHandle),
      TableEntry(&IKeldaServer::SetLastUpdateTime),  TableEntry(&IKeldaServer::SendShutdownRequest),
      TableEntry(&IKeldaServer::AttachConfiguration), TableEntry(&IKeldaServer::GetComponent),
      TableEntry(&IKeldaServer::NoOperation),        TableEntry(&IKeldaServer::DisconnectGroups)};
  // Neighbours must lie exactly one pointer apart, 8 bytes in a 64-bit build. The message counts
  // from 1, so a failure at i = 1 names method 2.
  for (size_t i = 1; i < std::size(entries); ++i)
    EXPECT_EQ(entries[i] - entries[i - 1], static_cast<std::ptrdiff_t>(sizeof(void*))) << "method " << i + 1;

  CComQIPtr<IKeldaServer> server(m_server);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->NoOperation(0), S_OK);
  EXPECT_EQ(server->NoOperation(0xFFFFFFFF), S_OK);
}

TEST_F(DAServerFixture, ClientScenarioInTheServersProcess) {
  CComPtr<IOPCServer> server = CreateServer();
  // The items are passed by the IDs that AddMemoryItems returns, so the scenario depends on no
  // fixed configuration.
  RunDAClientScenario(server, AddMemoryItems({{L"Level", VT_R8}, {L"Count", VT_I4}}));
}

// A default rate of 0 in the registry would give a group that asks for the default rate an update
// task of period 0, which the scheduler runs once: the group would send its initial update and then
// no change ever again. The built-in rate serves in its place, and the group goes on sending.
TEST_F(DAServerFixture, DefaultUpdateRateOfZeroMeansTheBuiltInRate) {
  // Both settings are in place before the server is created. The minimum of 20 lets the test tell
  // a rate raised to the minimum from one replaced by the default.
  SetSettingDword("DefaultUpdateRate", 0);
  SetSettingDword("MinUpdateRate", 20);
  CComPtr<IOPCServer> server = CreateServer();
  OPCHANDLE handle = 0;
  DWORD revised = 0;
  CComPtr<IUnknown> group;
  // A request for 5 is raised to the configured minimum of 20, which shows that the settings are
  // in effect. A request for 0 below then gets 50, not 0 and not 20.
  EXPECT_EQ(AddGroup(server, nullptr, &handle, &group, 5, nullptr, &revised), OPC_S_UNSUPPORTEDRATE);
  EXPECT_EQ(revised, 20u);
  group.Release();
  EXPECT_EQ(AddGroup(server, nullptr, &handle, &group, 0, nullptr, &revised), OPC_S_UNSUPPORTEDRATE);
  EXPECT_EQ(revised, 50u);

  const std::vector<std::wstring> itemIDs = AddMemoryItems({{L"Level", VT_R8}});
  ASSERT_EQ(itemIDs.size(), 1u);
  // The raw pointer is only for reading the records; sinkRef holds the reference that keeps the
  // sink alive.
  CRecordingDataSink* sink = nullptr;
  CComPtr<IUnknown> sinkRef = CRecordingDataSink::Make(&sink);
  CComPtr<IConnectionPoint> point;
  ASSERT_NE(AdviseDataCallback(group, sinkRef, &point), 0u);
  CComQIPtr<IOPCItemMgt> items(group);
  OPCITEMDEF definition{};
  definition.szAccessPath = const_cast<LPWSTR>(L"");
  definition.szItemID = const_cast<LPWSTR>(itemIDs[0].c_str());
  definition.bActive = TRUE;
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(items->AddItems(1, &definition, &results, &errors), S_OK);
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  // The initial update has to arrive before the value is changed. Otherwise the two could merge
  // into one callback, and the second record awaited below might never come.
  ASSERT_TRUE(sink->WaitFor(1));

  // A new value, as a device read would store it, reaches the client at the group's next pass.
  CComPtr<IKeldaComponent> component;
  _pOPCModule->FindComponent(0, &component);
  CComPtr<IKeldaScanner> scanner;
  CComPtr<IKeldaTag> tag;
  ASSERT_TRUE(component && component->GetScanner(&scanner) == S_OK);
  ASSERT_EQ(scanner->LookupTag(L"", itemIDs[0].c_str(), &tag), S_OK);
  FILETIME now{};
  GetCurrentFileTime(&now);
  const CComVariant level(42.5);
  // 0xC0 is good quality. The value goes straight into the tag's cache, so no device or scan is
  // needed and only the group's periodic task can deliver it.
  ASSERT_EQ(tag->UpdateCacheEntry(0, now, now, 0xC0, &level, S_OK), S_OK);
  ASSERT_TRUE(sink->WaitFor(2)) << "the group sent nothing after its initial update";
  // Record 0 is the initial update, so the change is record 1.
  const SCallbackRecord change = sink->Records()[1];
  ASSERT_EQ(change.values.size(), 1u);
  EXPECT_EQ(change.values[0].vt, VT_R8);
  EXPECT_EQ(change.values[0].dblVal, 42.5);
}

}  // namespace
}  // namespace quarnel::test
