// Alarm groups as DA clients: the update rate in milliseconds, the DA group a connection asks for
// and removes again when a later step fails, an empty batch, the message format the runtime gives
// and the acknowledgement handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "runtime/ae/OPCAlarmGroupBase.h"
#include "tests/runtime/ae/AETestSupport.h"
#include "tests/runtime/ae/AlarmItemFixture.h"

namespace quarnel::test {
namespace {

TEST(AlarmGroupRateTest, SecondsBecomeWholeMillisecondsWithinTheirRange) {
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    double seconds;
    DWORD milliseconds;
  } cases[] = {{0.25, 250},          {0.0015, 1},           {0.0004, 0},          {0, 0},
               {-0.0, 0},            {-1, 0},               {std::nan(""), 0},    {-infinity, 0},
               {4294967.295, 4294967295u}, {4294967.296, 0xFFFFFFFF}, {1e300, 0xFFFFFFFF}, {infinity, 0xFFFFFFFF}};
  for (const auto& c : cases)
    EXPECT_EQ(COPCAlarmGroupBase::UpdateRateMilliseconds(c.seconds), c.milliseconds) << c.seconds;
}

// A DA group that offers item management and nothing else.
class CBareItemManagement : public CComObjectRootEx<CComMultiThreadModel>, public IOPCItemMgt {
 public:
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

// A DA server that records the group it is asked for and the removals.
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
    deadband = pPercentDeadband != nullptr ? *pPercentDeadband : -1;
    locale = dwLCID;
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
    removed.push_back({hServerGroup, bForce});
    return S_OK;
  }
  STDMETHOD(CreateGroupEnumerator)(OPCENUMSCOPE, REFIID, LPUNKNOWN*) override { return E_NOTIMPL; }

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
    RegSetValueExA(key, "DefaultAlarmMessageFormat", 0, REG_SZ, reinterpret_cast<const BYTE*>(format), sizeof format);
    RegCloseKey(key);
  }
};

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

// Records the acknowledgements it takes in place of the state.
class CRecordingHandler : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaAcknowledgementHandler {
 public:
  BEGIN_COM_MAP(CRecordingHandler)
  COM_INTERFACE_ENTRY(IKeldaAcknowledgementHandler)
  END_COM_MAP()
  STDMETHOD(Acknowledge)(IKeldaEventConditionState*, LPCWSTR acknowledgerID, LPCWSTR) override {
    acknowledgers.push_back(acknowledgerID);
    return S_OK;
  }
  std::vector<std::wstring> acknowledgers;
};

class AcknowledgementRoutingTest : public AlarmItemFixture {};

TEST_F(AcknowledgementRoutingTest, AHandlerFiledForTheConditionAndSourceTakesTheAcknowledgement) {
  auto handler = MakeAEObject<CRecordingHandler>();
  CComPtr<IKeldaAlarmItemBase> handled = MakeLimitItem();
  CComPtr<IKeldaEventConditionState> handledState = m_state;
  ASSERT_EQ(m_component->SetAcknowledgementHandler(kConditionLimitExceeded, m_source.c_str(), handler), S_OK);
  Evaluate(handled, 50);
  const SEventCopy first = Evaluate(handled, 85).at(0);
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
