// Alarm groups as DA clients: the update rate in milliseconds, the DA group a connection asks for
// and removes again when a later step fails, an empty batch, the message format the runtime gives,
// a disconnection whose DA group cannot be removed, and the acknowledgement handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "runtime/ae/OPCAlarmGroupBase.h"
#include "runtime/da/IKeldaDAComponent.h"
#include "tests/runtime/ae/AETestSupport.h"
#include "tests/runtime/ae/AlarmItemFixture.h"

namespace quarnel::test {
namespace {

// Drives alarm groups through their COM interfaces and checks what they ask of a DA server and
// what they leave behind. A group comes from its definition, is given its component, server,
// definition and rate, and only then connects. CRecordingServer notes the AddGroup arguments and
// either hands out a CBareItemManagement, on which the connection fails, or forwards to an inner
// server, on which it succeeds; either way it records a removal and answers it with a preset
// result. The acknowledgement test needs no server: it evaluates items directly and acknowledges
// through their condition states.
TEST(AlarmGroupRateTest, SecondsBecomeWholeMillisecondsWithinTheirRange) {
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    double seconds;
    DWORD milliseconds;
  } cases[] = {{0.25, 250},          {0.0015, 1},           {0.0004, 0},          {0, 0},
               {-0.0, 0},            {-1, 0},               {std::nan(""), 0},    {-infinity, 0},
               {4294967.295, 4294967295u}, {4294967.296, 0xFFFFFFFF}, {1e300, 0xFFFFFFFF}, {infinity, 0xFFFFFFFF}};
  // Milliseconds are cut, not rounded: 0.0015 s is 1.5 ms and gives 1, 0.0004 s gives 0. Negative
  // values and NaN give 0, and a result beyond a DWORD stays at 0xFFFFFFFF: 4294967.295 s still
  // fits exactly, 4294967.296 s does not.
  for (const auto& c : cases)
    EXPECT_EQ(COPCAlarmGroupBase::UpdateRateMilliseconds(c.seconds), c.milliseconds) << c.seconds;
}

// A DA group that offers item management and nothing else.
class CBareItemManagement : public CComObjectRootEx<CComMultiThreadModel>, public IOPCItemMgt {
 public:
  // QueryInterface answers E_NOINTERFACE for an interface this map does not list, connection
  // points included. That is the code the failing connection is expected to hand back.
  BEGIN_COM_MAP(CBareItemManagement)
  COM_INTERFACE_ENTRY(IOPCItemMgt)
  END_COM_MAP()
  STDMETHOD(AddItems)(DWORD, OPCITEMDEF*, OPCITEMRESULT**, HRESULT**) override { return E_NOTIMPL; }
  STDMETHOD(ValidateItems)(DWORD, OPCITEMDEF*, BOOL, OPCITEMRESULT**, HRESULT**) override { return E_NOTIMPL; }
  STDMETHOD(RemoveItems)(DWORD, OPCHANDLE*, HRESULT**) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveState)(DWORD, OPCHANDLE*, BOOL, HRESULT**) override { return E_NOTIMPL; }
  STDMETHOD(SetClientHandles)(DWORD, OPCHANDLE*, OPCHANDLE*, HRESULT**) override { return E_NOTIMPL; }
  STDMETHOD(SetDatatypes)(DWORD, OPCHANDLE*, VARTYPE*, HRESULT**) override { return E_NOTIMPL; }
  STDMETHOD(CreateEnumerator)(REFIID, LPUNKNOWN*) override { return E_NOTIMPL; }
};

// A DA server that records the group it is asked for and the removals. Its groups offer item
// management and nothing else, or are the inner server's when one is given; removals answer as set.
class CRecordingServer : public CComObjectRootEx<CComMultiThreadModel>, public IOPCServer {
 public:
  BEGIN_COM_MAP(CRecordingServer)
  COM_INTERFACE_ENTRY(IOPCServer)
  END_COM_MAP()
  STDMETHOD(AddGroup)(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                      LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup,
                      DWORD* pRevisedUpdateRate, REFIID riid, LPUNKNOWN* ppUnk) override {
    name = szName;
    active = bActive;
    rate = dwRequestedUpdateRate;
    clientHandle = hClientGroup;
    timeBiasGiven = pTimeBias != nullptr;
    // -1 marks a null pointer, which would otherwise look the same as a deadband of 0.
    deadband = pPercentDeadband != nullptr ? *pPercentDeadband : -1;
    locale = dwLCID;
    // With an inner server the handle, the revised rate and the group are that server's own, so
    // items can really be added; the fixed handle 42 belongs to the bare group only.
    if (inner)
      return inner->AddGroup(szName, bActive, dwRequestedUpdateRate, hClientGroup, pTimeBias, pPercentDeadband,
                             dwLCID, phServerGroup, pRevisedUpdateRate, riid, ppUnk);
    *phServerGroup = 42;
    *pRevisedUpdateRate = dwRequestedUpdateRate;
    CComPtr<IOPCItemMgt> group;
    const HRESULT hr = CreateComObject<CBareItemManagement>(&group);
    return FAILED(hr) ? hr : group->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
  }
  STDMETHOD(GetErrorString)(HRESULT, LCID, LPWSTR*) override { return E_NOTIMPL; }
  STDMETHOD(GetGroupByName)(LPCWSTR, REFIID, LPUNKNOWN*) override { return E_NOTIMPL; }
  STDMETHOD(GetStatus)(OPCSERVERSTATUS**) override { return E_NOTIMPL; }
  STDMETHOD(RemoveGroup)(OPCHANDLE hServerGroup, BOOL bForce) override {
    // The call is not passed on to inner: a group made there outlives it whatever removal says,
    // and a test that sets inner has to remove the group there itself.
    removed.push_back({hServerGroup, bForce});
    return removal;
  }
  STDMETHOD(CreateGroupEnumerator)(OPCENUMSCOPE, REFIID, LPUNKNOWN*) override { return E_NOTIMPL; }

  CComPtr<IOPCServer> inner;
  HRESULT removal = S_OK;
  // The starting values differ from what the connection test expects (an empty name, active, 250,
  // 7, no time bias, 2.5, locale 0), so an AddGroup that never ran cannot pass for one that did.
  std::wstring name = L"<none>";
  BOOL active = FALSE;
  DWORD rate = 0;
  OPCHANDLE clientHandle = 0;
  bool timeBiasGiven = true;
  FLOAT deadband = 0;
  DWORD locale = 99;
  std::vector<std::pair<OPCHANDLE, BOOL>> removed;
};

// A runtime whose message format has a conversion besides "%s".
class AlarmGroupConnectTest : public AEServerFixture {
 protected:
  void ConfigureRuntime() override {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char format[] = "%d: %s";
    // REG_SZ data includes its terminator, and sizeof counts it: 7 bytes for the six characters of
    // the format.
    RegSetValueExA(key, "DefaultAlarmMessageFormat", 0, REG_SZ, reinterpret_cast<const BYTE*>(format), sizeof format);
    RegCloseKey(key);
  }
};

// AddGroup succeeds and yields handle 42; the connection then needs an interface the bare group
// lacks, so it has to give the group back before it returns the error. The setters come first
// because ConnectToServer passes their values on in AddGroup; the definition's ID, 7, becomes the
// client handle.
TEST_F(AlarmGroupConnectTest, AGroupAsksForItsDAGroupAndRemovesItWhenTheCallbackCannotBeAdvised) {
  CComPtr<IKeldaLimitAlarmDefinition> definition;
  ASSERT_EQ(CreateComObject<COPCLimitAlarmDefinition>(&definition), S_OK);
  CComQIPtr<IKeldaAlarmDefinitionBase> base(definition);
  ASSERT_EQ(base->SetID(7), S_OK);
  CComPtr<IKeldaAlarmGroupBase> group;
  ASSERT_EQ(base->CreateAlarmGroup(&group), S_OK);
  auto server = MakeAEObject<CRecordingServer>();
  ASSERT_EQ(group->SetAEComponent(Events()), S_OK);
  ASSERT_EQ(group->SetServer(server), S_OK);
  ASSERT_EQ(group->SetDefinition(base), S_OK);
  ASSERT_EQ(group->SetUpdateRate(0.25), S_OK);
  ASSERT_EQ(group->SetDeadband(2.5), S_OK);
  EXPECT_EQ(group->AddPendingItems(), S_OK) << "nothing pending";

  EXPECT_EQ(group->ConnectToServer(), E_NOINTERFACE);
  EXPECT_EQ(server->name, L"");
  EXPECT_TRUE(server->active);
  EXPECT_EQ(server->rate, 250u);
  EXPECT_EQ(server->clientHandle, 7u);
  EXPECT_FALSE(server->timeBiasGiven);
  EXPECT_EQ(server->deadband, 2.5f);
  EXPECT_EQ(server->locale, 0u);
  EXPECT_EQ(server->removed, (std::vector<std::pair<OPCHANDLE, BOOL>>{{42, FALSE}}));
  EXPECT_FALSE(dynamic_cast<COPCAlarmGroupBase*>(group.p)->IsConnected());

  // The format the group took instead of the registry's, and the trace that says so.
  LPWSTR format = nullptr;
  ASSERT_EQ(Events()->GetDefaultAlarmMessageFormat(&format), S_OK);
  EXPECT_STREQ(format, L"%s %s");
  CoTaskMemFree(format);
  bool traced = false;
  for (const std::string& line : m_trace.Lines())
    traced |= line.find(" 800 ") != std::string::npos && line.find("DefaultAlarmMessageFormat") != std::string::npos;
  EXPECT_TRUE(traced);
}

class AlarmGroupDisconnectTest : public AEServerFixture {};

// Disconnection reports the server's error and still has to clear the connected flag, both item
// lists and the references between group and items. One item is active and one pending when it
// runs, so both lists are covered.
TEST_F(AlarmGroupDisconnectTest, ADAGroupThatCannotBeRemovedStillLetsTheItemsAndTheGroupGo) {
  AddAlarmItems({{L"Tank", L"Level", true}, {L"Tank", L"Temp", true}});
  CComPtr<IKeldaSubcomponent> da;
  ASSERT_EQ(Events()->GetComponent()->GetSubcomponent(kClientKindDA, &da), S_OK);
  // The runtime's own DA server, except that it cannot remove a group.
  auto server = MakeAEObject<CRecordingServer>();
  ASSERT_EQ(CComQIPtr<IKeldaDAComponent>(da)->CreateInternalServer(&server->inner), S_OK);
  server->removal = E_FAIL;
  CComPtr<IKeldaLimitAlarmDefinition> definition;
  ASSERT_EQ(CreateComObject<COPCLimitAlarmDefinition>(&definition), S_OK);
  CComQIPtr<IKeldaAlarmDefinitionBase> base(definition);
  CComPtr<IKeldaMemoryDataItem> dataItem;
  ASSERT_EQ(CreateComObject<COPCMemoryDataItem>(&dataItem), S_OK);
  const LPCWSTR sources[] = {L"Plant.Tank.Level", L"Plant.Tank.Temp"};
  CComPtr<IKeldaEventConditionState> states[2];
  for (int i = 0; i < 2; ++i) {
    states[i] = MakeState(sources[i], kConditionLimitExceeded, kCategoryLimit);
    ASSERT_TRUE(states[i]);
  }
  CComPtr<IKeldaAlarmGroupBase> group;
  ASSERT_EQ(base->CreateAlarmGroup(&group), S_OK);
  ASSERT_EQ(group->SetAEComponent(Events()), S_OK);
  ASSERT_EQ(group->SetServer(server), S_OK);
  ASSERT_EQ(group->SetDefinition(base), S_OK);
  ASSERT_EQ(group->SetUpdateRate(0.1), S_OK);
  ASSERT_EQ(group->ConnectToServer(), S_OK);
  CComPtr<IKeldaAlarmItemBase> active;
  CComPtr<IKeldaAlarmItemBase> pending;
  ASSERT_EQ(group->AddAlarmItem(dataItem, sources[0], sources[0], L"Plant.Tank\nPlant", kConditionLimitExceeded,
                                &active),
            S_OK);
  // Only the first item is there to be added to the DA group. The second comes after this call and
  // stays pending until the disconnection.
  ASSERT_EQ(group->AddPendingItems(), S_OK);
  ASSERT_EQ(group->AddAlarmItem(dataItem, sources[1], sources[1], L"Plant.Tank\nPlant", kConditionLimitExceeded,
                                &pending),
            S_OK);

  EXPECT_EQ(group->DisconnectFromServer(), E_FAIL);
  ASSERT_EQ(server->removed.size(), 1u);
  auto* object = dynamic_cast<COPCAlarmGroupBase*>(group.p);
  EXPECT_FALSE(object->IsConnected());
  EXPECT_TRUE(object->GetActiveClientHandles().empty());
  EXPECT_EQ(object->GetPendingItemCount(), 0u);
  // A late data change of the DA group reaches no item: the state keeps its quality.
  const auto quality = [&] {
    OPCCONDITIONSTATE state;
    EXPECT_EQ(states[0]->GetConditionStateStruct(0, nullptr, &state), S_OK);
    const WORD value = state.wQuality;
    FreeConditionState(&state);
    return value;
  };
  const WORD before = quality();
  OPCHANDLE handle = 0;
  // The item still knows its client handle after the disconnection, which lets the callback below
  // name an item the group has already dropped.
  ASSERT_EQ(active->GetClientHandle(&handle), S_OK);
  CComVariant value(50.0);
  // Chosen to differ from the present quality; otherwise an update that did get through would not
  // show.
  WORD late = before == 0x40 ? 0x44 : 0x40;  // uncertain
  FILETIME time{1, 2};
  HRESULT error = S_OK;
  EXPECT_EQ(CComQIPtr<IOPCDataCallback>(group)->OnDataChange(0, 0, S_OK, S_OK, 1, &handle, &value, &late, &time,
                                                              &error),
            S_OK);
  EXPECT_EQ(quality(), before);

  // The items let the group go: the DA side may still be leaving a delivery that holds it.
  active.Release();
  pending.Release();
  EXPECT_TRUE(Eventually([&] {
    // Release returns the count that is left, and 1 means that only the test's own pointer holds
    // the group. The raw p is needed because CComPtr's arrow operator hides AddRef and Release.
    group.p->AddRef();
    return group.p->Release() == 1;
  })) << "the items kept the group";
  // The recording server kept the removal to itself, so the group still exists in the inner
  // server; the recorded handle removes it there.
  EXPECT_TRUE(SUCCEEDED(server->inner->RemoveGroup(server->removed[0].first, FALSE)));
}

// Records the acknowledgements it takes in place of the state.
class CRecordingHandler : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaAcknowledgementHandler {
 public:
  BEGIN_COM_MAP(CRecordingHandler)
  COM_INTERFACE_ENTRY(IKeldaAcknowledgementHandler)
  END_COM_MAP()
  STDMETHOD(Acknowledge)(IKeldaEventConditionState*, LPCWSTR acknowledgerID, LPCWSTR) override {
    // The state passed in is not touched, which is why it stays unacknowledged although the call
    // succeeds.
    acknowledgers.push_back(acknowledgerID);
    return S_OK;
  }
  std::vector<std::wstring> acknowledgers;
};

class AcknowledgementRoutingTest : public AlarmItemFixture {};

TEST_F(AcknowledgementRoutingTest, AHandlerFiledForTheConditionAndSourceTakesTheAcknowledgement) {
  auto handler = MakeAEObject<CRecordingHandler>();
  CComPtr<IKeldaAlarmItemBase> handled = MakeLimitItem();
  // Kept because the second MakeLimitItem replaces m_state and m_source. The handler is filed
  // before that too, while m_source still names the first item.
  CComPtr<IKeldaEventConditionState> handledState = m_state;
  ASSERT_EQ(m_component->SetAcknowledgementHandler(kConditionLimitExceeded, m_source.c_str(), handler), S_OK);
  Evaluate(handled, 50);
  // 50 settles the item as normal, then 85 passes the HI limit of 80, whose activation requires an
  // acknowledgement. The event supplies the active time and the cookie that Acknowledge is given.
  const SEventCopy first = Evaluate(handled, 85).at(0);
  // The source becomes P1.D1.Tank.Level2, for which no handler is filed.
  CComPtr<IKeldaAlarmItemBase> plain = MakeLimitItem();
  Evaluate(plain, 50);
  const SEventCopy second = Evaluate(plain, 85).at(0);

  EXPECT_EQ(handledState->Acknowledge(L"op", L"seen", &first.activeTime, first.cookie), S_OK);
  EXPECT_EQ(handler->acknowledgers, (std::vector<std::wstring>{L"op"}));
  BOOL acked = TRUE;
  EXPECT_EQ(handledState->GetAcked(&acked), S_OK);
  EXPECT_FALSE(acked) << "the handler took it, not the state";
  EXPECT_EQ(m_state->Acknowledge(L"op", L"seen", &second.activeTime, second.cookie), S_OK);
  EXPECT_EQ(m_state->GetAcked(&acked), S_OK);
  EXPECT_TRUE(acked);
  EXPECT_EQ(handler->acknowledgers.size(), 1u);
}

}  // namespace
}  // namespace quarnel::test
