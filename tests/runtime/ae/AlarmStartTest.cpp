// The A&E part's alarm start and stop in a runtime inside the test process, on a database made
// from the template (AlarmDefinitionsDatabase.h): states, groups and items from the definitions,
// areas, values reaching their own items, a definition whose group fails, restarts, reloads, and a
// stop while values keep arriving.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "runtime/addressspace/TaskMemText.h"
#include "runtime/ae/OPCAEComponent.h"
#include "runtime/ae/OPCAlarmGroupBase.h"
#include "runtime/ae/OPCAlarmItemBase.h"
#include "runtime/ae/OPCDigitalAlarmDefinition.h"
#include "runtime/ae/OPCLimitAlarmDefinition.h"
#include "runtime/configload/OPCConfiguration.h"
#include "runtime/ae/OPCEventConditionState.h"
#include "runtime/core/interfaces/IKeldaConfigurationTables.h"
#include "runtime/core/util/WriteLock.h"
#include "tests/platform/oledb/OleDbTestSupport.h"
#include "tests/runtime/ae/AETestSupport.h"
#include "tests/runtime/ae/AlarmDefinitionsDatabase.h"
#include "tests/runtime/ae/AlarmItemFixture.h"
#include "tests/runtime/ae/ItemWriter.h"
#include "tests/runtime/configload/ConfigurationTestSupport.h"

namespace quarnel::test {
namespace {

constexpr wchar_t kSoloSource[] = L"Solo";

class AlarmStartTest : public AEServerFixture {
 protected:
  // The database, a DA client that holds the runtime, and an item with limit definition 200
  // directly below the root; the first A&E client then starts the alarms.
  void ConfigureRuntime() override {
    m_path = m_folder.File("Alarms.mdb");
    const std::string written = WriteAlarmDefinitionsDatabase(m_path);
    ASSERT_TRUE(written.empty()) << written;
    ASSERT_TRUE(UseProductDatabase(m_path));
    RestoreCreators();  // the product's address space, which loads the items
    m_da = CreateServer();
    CComPtr<IKeldaMemoryAS> memory = RunningMemoryAS();
    CComPtr<IKeldaMemoryRoot> root;
    ASSERT_TRUE(memory && memory->GetRoot(&root) == S_OK);
    CComPtr<IKeldaComponent> component;
    _pOPCModule->FindComponent(0, &component);
    CComPtr<IKeldaConfiguration> configuration;
    component->GetConfiguration(&configuration);
    CComQIPtr<IKeldaConfigurationTables> tables(configuration);
    CComPtr<IKeldaLimitAlarmDefinition> definition;
    ASSERT_EQ(tables->GetLimitAlarmDefinition(kTankLimitID, &definition), S_OK);
    CComObject<COPCMemoryDataItem>* item = nullptr;
    ASSERT_EQ(CComObject<COPCMemoryDataItem>::CreateInstance(&item), S_OK);
    CComPtr<IKeldaMemoryLeaf> leaf(item);
    item->SetName(kSoloSource);
    item->SetGenerateAlarms(1);
    ASSERT_EQ(item->SetLimitAlarmDefinition(definition), S_OK);
    ASSERT_EQ(leaf->SetDataType(FALSE, VT_R8), S_OK);
    ASSERT_EQ(CComQIPtr<IKeldaMemoryBranch>(root)->AddLeaf(leaf), S_OK);
  }
  void TearDown() override {
    m_writer.reset();
    m_da.Release();
    AEServerFixture::TearDown();
  }

  static COPCAEComponent* Alarms() { return dynamic_cast<COPCAEComponent*>(Events()); }

  static CComPtr<IKeldaEventConditionState> State(LPCWSTR source, LPCWSTR condition) {
    CComPtr<IKeldaEventConditionState> state;
    if (Alarms() != nullptr) Alarms()->GetConditionState(source, condition, &state);
    return state;
  }
  static std::optional<double> Attribute(LPCWSTR source, LPCWSTR condition, DWORD id) {
    CComPtr<IKeldaEventConditionState> state = State(source, condition);
    Var value;
    if (!state || FAILED(state->GetAttribute(id, &value))) return std::nullopt;
    return NumberOf(value);
  }
  // Whether the state's current value became value before the back-stop.
  static bool WaitForValue(LPCWSTR source, LPCWSTR condition, double value) {
    return Eventually([&] { return Attribute(source, condition, kAttributeCurrentValue) == value; });
  }
  static std::wstring AreasOf(LPCWSTR source, LPCWSTR condition) {
    CComPtr<IKeldaEvent> event;
    CTaskMemText areas;
    CComPtr<IKeldaEventConditionState> state = State(source, condition);
    if (!state || FAILED(state->CreateConditionEvent(&event)) || FAILED(event->GetAreas(&areas.p))) return L"<none>";
    return areas.Text();
  }
  static std::set<OPCHANDLE> ClientHandles() {
    std::set<OPCHANDLE> handles;
    for (LPCWSTR condition : {kConditionDigitalException, kConditionLimitExceeded})
      for (const auto& [id, group] : Alarms()->GetAlarmGroups(condition))
        for (OPCHANDLE handle : dynamic_cast<COPCAlarmGroupBase*>(group.p)->GetActiveClientHandles())
          handles.insert(handle);
    return handles;
  }
  // What a client reads of a state: active sub-condition, its severity and description.
  struct SActive {
    std::wstring subCondition;
    DWORD severity = 0;
    std::wstring description;
  };
  SActive ActiveOf(LPCWSTR source, LPCWSTR condition) {
    OPCCONDITIONSTATE* state = nullptr;
    SActive active;
    EXPECT_EQ(m_server->GetConditionState(const_cast<LPWSTR>(source), const_cast<LPWSTR>(condition), 0, nullptr,
                                          &state),
              S_OK);
    if (state == nullptr) return active;
    active = {state->szActiveSubCondition != nullptr ? state->szActiveSubCondition : L"", state->dwASCSeverity,
              state->szASCDescription != nullptr ? state->szASCDescription : L""};
    FreeConditionState(state);
    CoTaskMemFree(state);
    return active;
  }
  bool TracedAtFailureLevel(const std::string& text) const {
    for (const std::string& line : m_trace.Lines())
      if (line.find(" 800 ") != std::string::npos && line.find(text) != std::string::npos) return true;
    return false;
  }
  // Writes values to the items, in the order given to the first call.
  void Write(const std::vector<std::wstring>& itemIDs, LONG value, size_t first, size_t count = 1) {
    if (!m_writer) {
      m_writer = std::make_unique<CItemWriter>();
      ASSERT_EQ(m_writer->Connect(itemIDs), S_OK);
    }
    ASSERT_EQ(m_writer->Write(value, first, count), S_OK);
  }

  TempFolder m_folder;
  std::string m_path;
  CComPtr<IOPCServer> m_da;
  std::unique_ptr<CItemWriter> m_writer;
};

TEST_F(AlarmStartTest, TheStartMakesStatesGroupsAndItemsFromTheDefinitions) {
  // States by source, in the order made: the digital condition before the limit one.
  const struct {
    LPCWSTR source;
    std::vector<std::wstring> conditions;
    std::wstring areas;
  } sources[] = {
      {kLevelSource, {L"LIMIT_EXCEEDED"}, L"P1.D1.F1\nP1.D1\nP1"},
      {kPumpSource, {L"DIGITAL_EXCEPTION"}, L"P1.D1.F1\nP1.D1\nP1"},
      {kBothSource, {L"DIGITAL_EXCEPTION", L"LIMIT_EXCEEDED"}, L"P1.D1.F1.F2\nP1.D1.F1\nP1.D1\nP1"},
      {kOddSource, {L"LIMIT_EXCEEDED"}, L"<none>"},  // a state without an item has no category
      {kSoloSource, {L"LIMIT_EXCEEDED"}, L""},
      {kQuietSource, {}, L""},
  };
  for (const auto& s : sources) {
    DWORD count = 0;
    LPWSTR* names = nullptr;
    const HRESULT hr = m_server->QuerySourceConditions(const_cast<LPWSTR>(s.source), &count, &names);
    EXPECT_EQ(hr, s.conditions.empty() ? E_INVALIDARG : S_OK) << s.source;
    EXPECT_EQ(TakeTexts(count, names), s.conditions) << s.source;
    for (const std::wstring& condition : s.conditions)
      EXPECT_EQ(AreasOf(s.source, condition.c_str()), s.areas) << s.source;
  }

  // One connected group per definition, the refused deadband's left out (and traced with its
  // name); each group holds its items, none pending.
  const auto digital = Alarms()->GetAlarmGroups(kConditionDigitalException);
  const auto limit = Alarms()->GetAlarmGroups(kConditionLimitExceeded);
  std::map<LONG, size_t> items;
  for (const auto* groups : {&digital, &limit})
    for (const auto& [id, group] : *groups) {
      auto* object = dynamic_cast<COPCAlarmGroupBase*>(group.p);
      EXPECT_TRUE(object->IsConnected());
      EXPECT_EQ(object->GetPendingItemCount(), 0u);
      items[groups == &digital ? -id : id] = object->GetActiveClientHandles().size();
    }
  // The template's own definitions (1, 99, 100 of each kind) have groups without items.
  EXPECT_EQ(items, (std::map<LONG, size_t>{
                       {-200, 2}, {-100, 0}, {-99, 0}, {-1, 0}, {1, 0}, {99, 0}, {100, 0}, {200, 3}, {201, 1}}));
  EXPECT_TRUE(TracedAtFailureLevel("Alarm definition \"Wide deadband\" has no alarm group."));
  EXPECT_TRUE(TracedAtFailureLevel("The alarm of \"P1.D1.F1.Odd\" is left out"));

  // Every item's first value sets its attributes; Spare starts at 95, above the template's HI
  // limit, with the template's HI severity.
  for (LPCWSTR source : {kLevelSource, kBothSource}) EXPECT_TRUE(WaitForValue(source, kConditionLimitExceeded, 0));
  ASSERT_TRUE(WaitForValue(kSpareSource, kConditionLimitExceeded, 95));
  const SActive spare = ActiveOf(kSpareSource, L"LIMIT_EXCEEDED");
  EXPECT_EQ(spare.subCondition, L"HI");
  EXPECT_EQ(spare.severity, 500u);
  EXPECT_EQ(spare.description, L"Spare Hi Level Alarm");
}

// No table of this system holds additional alarm definitions: the start makes no group for them,
// and no leaf names one, whatever it names of the other two kinds.
TEST_F(AlarmStartTest, WithoutAdditionalDefinitionsNoLeafHasOneAndNoGroupIsMade) {
  EXPECT_TRUE(Alarms()->GetAdditionalAlarmGroups().empty());
  EXPECT_EQ(Alarms()->GetAlarmGroups(kConditionDigitalException).size(), 4u);
  EXPECT_EQ(Alarms()->GetAlarmGroups(kConditionLimitExceeded).size(), 5u);
  CComQIPtr<IKeldaAddressSpace> space(RunningMemoryAS());
  ASSERT_TRUE(space);
  const struct {
    LPCWSTR source;
    HRESULT limit;
  } leaves[] = {{kBothSource, S_OK}, {kSoloSource, S_OK}, {kQuietSource, S_FALSE}};
  for (const auto& l : leaves) {
    DWORD count = 0;
    COPCBranchPos** path = nullptr;
    COPCLeafPos* leaf = nullptr;
    ASSERT_EQ(space->ResolveItemPath(l.source, &count, &path, &leaf), S_OK) << l.source;
    CComPtr<IKeldaAlarmDefinitionBase> limit;
    auto* additional = reinterpret_cast<IKeldaAlarmDefinitionBase*>(1);
    EXPECT_EQ(Alarms()->GetLeafLimitDefinition(leaf, &limit), l.limit) << l.source;
    EXPECT_EQ(Alarms()->GetLeafAdditionalDefinition(leaf, &additional), S_FALSE) << l.source;
    EXPECT_EQ(additional, nullptr);
    for (DWORD i = 0; i < count; ++i) space->FreeBranchPos(path[i]);
    CoTaskMemFree(path);
    space->FreeLeafPos(leaf);
  }
}

TEST_F(AlarmStartTest, EachValueReachesOnlyItsItem) {
  // Values that change each item's class (a state takes a value when its class changes); Pump's 0
  // leaves it where it started.
  const std::vector<std::wstring> itemIDs = {kLevelSource, kBothSource, kPumpSource};
  Write(itemIDs, 60, 0);
  Write(itemIDs, 85, 1);
  Write(itemIDs, 0, 2);
  ASSERT_TRUE(WaitForValue(kLevelSource, kConditionLimitExceeded, 60));
  ASSERT_TRUE(WaitForValue(kBothSource, kConditionLimitExceeded, 85));
  ASSERT_TRUE(Eventually([] {
    BOOL active = FALSE;
    return State(kBothSource, kConditionDigitalException)->GetActive(&active) == S_OK && active;
  }));
  const struct {
    LPCWSTR source;
    LPCWSTR condition;
    std::wstring subCondition;
  } expected[] = {{kLevelSource, L"LIMIT_EXCEEDED", L"HI"},
                  {kBothSource, L"LIMIT_EXCEEDED", L"HI_HI"},
                  {kBothSource, L"DIGITAL_EXCEPTION", L"Default"},
                  {kPumpSource, L"DIGITAL_EXCEPTION", L""}};
  for (const auto& e : expected)
    EXPECT_EQ(ActiveOf(e.source, e.condition).subCondition, e.subCondition) << e.source << " " << e.condition;
  EXPECT_EQ(Attribute(kSoloSource, kConditionLimitExceeded, kAttributeCurrentValue), std::nullopt);

  // A handle the group does not know is skipped, and the call still succeeds.
  const auto groups = Alarms()->GetAlarmGroups(kConditionLimitExceeded);
  CComQIPtr<IOPCDataCallback> callback(groups.at(kTankLimitID));
  const std::set<OPCHANDLE> handles = ClientHandles();
  OPCHANDLE unknown = *handles.rbegin() + 1;
  CComVariant value(95.0);
  WORD quality = OPC_QUALITY_GOOD;
  FILETIME time{};
  HRESULT error = S_OK;
  EXPECT_EQ(callback->OnDataChange(0, 0, S_OK, S_OK, 1, &unknown, &value, &quality, &time, &error), S_OK);
  EXPECT_EQ(callback->OnDataChange(0, 0, S_OK, S_OK, 0, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(Attribute(kLevelSource, kConditionLimitExceeded, kAttributeCurrentValue), 60.0);
  EXPECT_EQ(Attribute(kSoloSource, kConditionLimitExceeded, kAttributeCurrentValue), std::nullopt);
}

// An item directly below the root has no areas: no area pattern passes its events, "*" included.
// The refreshes list the active conditions: Solo once its group hands every item a value above the
// limits, and Spare, which starts there, in folders of its own.
TEST_F(AlarmStartTest, ARootItemsEventsPassNoAreaFilter) {
  const CComPtr<IKeldaAlarmGroupBase> group = Alarms()->GetAlarmGroups(kConditionLimitExceeded).at(kTankLimitID);
  std::vector<OPCHANDLE> handles = dynamic_cast<COPCAlarmGroupBase*>(group.p)->GetActiveClientHandles();
  const DWORD count = static_cast<DWORD>(handles.size());
  std::vector<VARIANT> values(count);
  for (VARIANT& value : values) {
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = 95;
  }
  std::vector<WORD> qualities(count, OPC_QUALITY_GOOD);
  std::vector<FILETIME> times(count);
  std::vector<HRESULT> errors(count, S_OK);
  ASSERT_EQ(CComQIPtr<IOPCDataCallback>(group)->OnDataChange(0, 0, S_OK, S_OK, count, handles.data(), values.data(),
                                                              qualities.data(), times.data(), errors.data()),
            S_OK);
  ASSERT_TRUE(WaitForValue(kSoloSource, kConditionLimitExceeded, 95));
  ASSERT_TRUE(WaitForValue(kSpareSource, kConditionLimitExceeded, 95));
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "area filter \"*\"" : "no area filter");
    CComPtr<IOPCEventSubscriptionMgt> subscription;
    DWORD bufferTime = 0, maxSize = 0;
    ASSERT_EQ(m_server->CreateEventSubscription(TRUE, 50, 1000, 1, IID_IOPCEventSubscriptionMgt,
                                                reinterpret_cast<IUnknown**>(&subscription), &bufferTime, &maxSize),
              S_OK);
    LPWSTR any = const_cast<LPWSTR>(L"*");
    if (filtered) {
      ASSERT_EQ(subscription->SetFilter(OPC_ALL_EVENTS, 0, nullptr, 1, 1000, 1, &any, 0, nullptr), S_OK);
    }
    auto sink = MakeAEObject<CRecordingEventSink>();
    const DWORD cookie = AdviseSink(subscription, sink);
    ASSERT_NE(cookie, 0u);
    ASSERT_EQ(subscription->Refresh(cookie), S_OK);
    ASSERT_TRUE(Eventually([&] {
      const std::vector<SEventBatch> batches = sink->Batches();
      return std::any_of(batches.begin(), batches.end(), [](const SEventBatch& b) { return b.refresh && b.last; });
    }));
    std::set<std::wstring> sources;
    for (const SEventBatch& batch : sink->Batches())
      for (const SEventCopy& event : batch.events)
        if (batch.refresh) sources.insert(event.source);
    EXPECT_EQ(sources.count(kSoloSource), filtered ? 0u : 1u);
    EXPECT_EQ(sources.count(kSpareSource), 1u);
  }
}

TEST_F(AlarmStartTest, AStopDropsEverythingAndTheNextStartBuildsAnew) {
  const std::set<OPCHANDLE> before = ClientHandles();
  EXPECT_EQ(before.size(), 6u);
  EXPECT_EQ(before.count(0), 0u);
  const DWORD cookie = dynamic_cast<COPCEventConditionState*>(State(kLevelSource, kConditionLimitExceeded).p)->GetCookie();
  CComPtr<IKeldaAlarmGroupBase> kept = Alarms()->GetAlarmGroups(kConditionLimitExceeded).at(kTankLimitID);
  ASSERT_GT(COPCAlarmItemBase::Count().Live(), 0u);

  m_server.Release();
  // An evaluation running at the release still holds its item until it returns.
  EXPECT_TRUE(Eventually([] { return COPCAlarmItemBase::Count().Live() == 0; })) << "the items went with the stop";
  EXPECT_TRUE(Eventually([] { return Events()->GetConditionStateCount() == 0; }));
  EXPECT_TRUE(Alarms()->GetAlarmGroups(kConditionLimitExceeded).empty());
  // The group that was kept gets no more values to anyone.
  auto* group = dynamic_cast<COPCAlarmGroupBase*>(kept.p);
  EXPECT_FALSE(group->IsConnected());
  EXPECT_TRUE(group->GetActiveClientHandles().empty());
  OPCHANDLE handle = *before.begin();
  CComVariant value(95.0);
  WORD quality = OPC_QUALITY_GOOD;
  FILETIME time{};
  HRESULT error = S_OK;
  EXPECT_EQ(CComQIPtr<IOPCDataCallback>(kept)->OnDataChange(0, 0, S_OK, S_OK, 1, &handle, &value, &quality, &time,
                                                              &error),
            S_OK);

  m_server = CreateEventServer();
  ASSERT_TRUE(m_server);
  const std::set<OPCHANDLE> after = ClientHandles();
  EXPECT_EQ(after.size(), 6u);
  std::vector<OPCHANDLE> shared;
  std::set_intersection(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(shared));
  EXPECT_TRUE(shared.empty()) << "a handle of the last start came back";
  EXPECT_NE(dynamic_cast<COPCEventConditionState*>(State(kLevelSource, kConditionLimitExceeded).p)->GetCookie(),
            cookie);
}

TEST_F(AlarmStartTest, AReloadedLimitActsAtTheNextValueAndASeverityAtTheNextStart) {
  const std::vector<std::wstring> itemIDs = {kLevelSource};
  Write(itemIDs, 60, 0);
  ASSERT_TRUE(WaitForValue(kLevelSource, kConditionLimitExceeded, 60));
  quarnel::test::Write(m_path, "UPDATE LimitAlarmDefinitions SET HiValue = 70, HiSeverity = 550 WHERE ID = 200;"
                "INSERT INTO DataItems (ID, ParentID, Name, Sequence, GenerateAlarms, LimitAlarmDefinition, Manual, "
                "ManualValue, ModbusType) VALUES (7, 1, 'Late', 0, -1, 200, -1, '0', 4);");
  MarkChanged(m_path, "LimitAlarmDefinitions", 200);
  MarkChanged(m_path, "DataItems", 7);
  CComPtr<IKeldaComponent> component;
  _pOPCModule->FindComponent(0, &component);
  ASSERT_EQ(component->CheckConfiguration(), S_OK);
  ASSERT_TRUE(FindRunningLeaf(L"P1.D1.F1.Late"));
  EXPECT_EQ(ClientHandles().size(), 6u) << "a reload adds no alarm items";

  // 65 is below the new HI limit: back to normal; 75 is above it, with the old severity.
  Write(itemIDs, 65, 0);
  ASSERT_TRUE(WaitForValue(kLevelSource, kConditionLimitExceeded, 65));
  BOOL active = TRUE;
  EXPECT_EQ(State(kLevelSource, kConditionLimitExceeded)->GetActive(&active), S_OK);
  EXPECT_FALSE(active);
  auto severity = [&] { return ActiveOf(kLevelSource, L"LIMIT_EXCEEDED").severity; };
  Write(itemIDs, 75, 0);
  ASSERT_TRUE(WaitForValue(kLevelSource, kConditionLimitExceeded, 75));
  EXPECT_EQ(severity(), 500u);

  // The next start reads the severity, and finds the new item. It is a new start only once the
  // last one has stopped: its items and condition states gone.
  m_server.Release();
  ASSERT_TRUE(Eventually([] { return COPCAlarmItemBase::Count().Live() == 0; }));
  ASSERT_TRUE(Eventually([] { return Events()->GetConditionStateCount() == 0; }));
  m_server = CreateEventServer();
  EXPECT_EQ(ClientHandles().size(), 7u);
  ASSERT_TRUE(WaitForValue(kLevelSource, kConditionLimitExceeded, 75));
  EXPECT_EQ(severity(), 550u);
}

// Values keep arriving every 10 ms while the last A&E client leaves: the stop ends, and the items
// are gone with it, so no evaluation follows.
TEST_F(AlarmStartTest, TheLastClientLeavesWhileValuesArrive) {
  const std::vector<std::wstring> itemIDs = {kLevelSource, kBothSource};
  Write(itemIDs, 0, 0, 2);
  std::atomic<bool> done{false};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    for (LONG value = 1; !done; ++value) {
      EXPECT_EQ(m_writer->Write(value % 2 == 0 ? 90 : 40, 0, 2), S_OK);
      ++writes;
      // Paces the values a device would send; the test itself waits on the count of writes.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // Some values have been judged before the stop.
  ASSERT_TRUE(Eventually([] {
    const auto value = Attribute(kBothSource, kConditionLimitExceeded, kAttributeCurrentValue);
    return value == 90.0 || value == 40.0;
  }));
  m_server.Release();
  // An evaluation running at the release still holds its item until it returns.
  EXPECT_TRUE(Eventually([] { return COPCAlarmItemBase::Count().Live() == 0; }));
  EXPECT_TRUE(Eventually([] { return Events()->GetConditionStateCount() == 0; }));
  const int stoppedAt = writes;
  EXPECT_TRUE(Eventually([&] { return writes >= stoppedAt + 5; }));
  done = true;
  writer.join();
  EXPECT_EQ(COPCAlarmItemBase::Count().Live(), 0u);
}

// A configuration whose digital and limit definitions ask for a deadband that a DA group refuses,
// so neither gets a connected group; an additional definition of the plain kind, which makes no
// group at all, joins it on request.
class CGrouplessDefinitions : public COPCConfiguration {
 public:
  static HRESULT Create(IKeldaConfiguration** configuration) {
    CComObject<CGrouplessDefinitions>* created = nullptr;
    HRESULT hr = CComObject<CGrouplessDefinitions>::CreateInstance(&created);
    if (FAILED(hr)) return hr;
    CComPtr<IKeldaConfiguration> made(created);
    hr = Definition<COPCDigitalAlarmDefinition>(1, &created->m_digitalAlarms[1]);
    if (SUCCEEDED(hr)) hr = Definition<COPCLimitAlarmDefinition>(2, &created->m_limitAlarms[2]);
    if (FAILED(hr)) return hr;
    *configuration = made.Detach();
    return S_OK;
  }
  HRESULT AddAdditionalDefinition() {
    CWriteLock lock(ConfigurationLock());
    return Definition<CPlainDefinition>(3, &m_alarmDefinitions[3]);
  }

 private:
  class CPlainDefinition : public COPCAlarmDefinition {
   public:
    BEGIN_COM_MAP(CPlainDefinition)
    COM_INTERFACE_ENTRY(IKeldaAlarmDefinitionBase)
    COM_INTERFACE_ENTRY(IKeldaAlarmDefinition)
    END_COM_MAP()
  };

  template <class TDefinition, class TInterface>
  static HRESULT Definition(LONG id, TInterface** definition) {
    CComObject<TDefinition>* created = nullptr;
    const HRESULT hr = CComObject<TDefinition>::CreateInstance(&created);
    if (FAILED(hr)) return hr;
    CComPtr<IKeldaAlarmDefinitionBase> base(created);
    base->SetID(id);
    base->SetDeadband(150);
    return base.QueryInterface(definition);
  }
};

class AlarmGroupAnswerTest : public AEServerFixture {
 protected:
  void ConfigureRuntime() override { SetComponentCreators({&CreateTestSubcomponent, &CGrouplessDefinitions::Create}); }
};

// A digital or limit definition without a group is left out and the start goes on; only an
// additional definition without one makes the answer S_FALSE.
TEST_F(AlarmGroupAnswerTest, ADefinitionWithoutAGroupIsLeftOutAndOnlyAnAdditionalOneSaysSo) {
  auto* alarms = dynamic_cast<COPCAEComponent*>(Events());
  ASSERT_NE(alarms, nullptr);
  CComPtr<IKeldaComponent> component;
  _pOPCModule->FindComponent(0, &component);
  CComPtr<IKeldaConfiguration> configuration;
  component->GetConfiguration(&configuration);
  auto* definitions = dynamic_cast<CGrouplessDefinitions*>(configuration.p);
  ASSERT_NE(definitions, nullptr);

  EXPECT_TRUE(alarms->GetAlarmGroups(kConditionDigitalException).empty());
  EXPECT_TRUE(alarms->GetAlarmGroups(kConditionLimitExceeded).empty());
  EXPECT_EQ(alarms->CreateAlarmGroups(), S_OK);
  ASSERT_EQ(definitions->AddAdditionalDefinition(), S_OK);
  EXPECT_EQ(alarms->CreateAlarmGroups(), S_FALSE);
  EXPECT_TRUE(alarms->GetAdditionalAlarmGroups().empty());
}

}  // namespace
}  // namespace quarnel::test
