// The subscription's update engine seen by an in-process client: the initial full update, changes
// only, master quality and error, analog deadband, update methods, enable, membership, keep-alive,
// the server's last update time, and clients that call the server from inside a callback.
//
// The group's rate is an hour, so that after the initial update (due at once) no pass comes by
// time: the test changes tag values itself and runs the passes.
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "runtime/addressspace/OPCMemoryDataItem.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/tags/IKeldaScanner.h"
#include "runtime/core/tags/IKeldaTag.h"
#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/OPCSubscription.h"
#include "tests/runtime/da/DAServerTestSupport.h"
#include "tests/runtime/da/GroupIOFixture.h"
#include "tests/runtime/da/RecordingDataSink.h"
#include "tests/runtime/da/SubscriptionScenario.h"
#include "tests/support/Eventually.h"
#include "tests/support/Signal.h"

namespace quarnel::test {
namespace {

constexpr DWORD kHour = 3600000;
constexpr WORD kGood = 0xC0;

class SubscriptionUpdatesTest : public DAServerFixture {
 protected:
  void SetUp() override {
    DAServerFixture::SetUp();
    m_server = CreateServer();
    ASSERT_TRUE(m_server);
    m_itemIDs = AddMemoryItems({{L"Level", VT_R8}, {L"Count", VT_I4}, {L"Flow", VT_R8}});
    ASSERT_EQ(m_itemIDs.size(), 3u);
    SetRange(L"Flow", 0.0, 200.0);
  }
  void TearDown() override {
    m_engine = nullptr;
    m_subscription.Release();
    m_items.Release();
    m_group.Release();
    m_server.Release();
    DAServerFixture::TearDown();
  }

  static void SetRange(LPCWSTR name, double low, double high) {
    CComPtr<IKeldaComponent> component;
    _pOPCModule->FindComponent(0, &component);
    CComPtr<IKeldaConfiguration> configuration;
    CComPtr<IKeldaAddressSpace> space;
    CComPtr<IKeldaMemoryRoot> root;
    ASSERT_TRUE(component && component->GetConfiguration(&configuration) == S_OK);
    ASSERT_EQ(configuration->GetAddressSpace(&space), S_OK);
    ASSERT_EQ(CComQIPtr<IKeldaMemoryAS>(space)->GetRoot(&root), S_OK);
    CComPtr<IKeldaMemoryBranch> plant;
    CComPtr<IKeldaMemoryLeaf> leaf;
    ASSERT_EQ(CComQIPtr<IKeldaMemoryBranch>(root)->GetBranch(L"Plant", &plant), S_OK);
    ASSERT_EQ(plant->GetLeaf(name, &leaf), S_OK);
    auto* item = dynamic_cast<COPCMemoryDataItem*>(leaf.p);
    ASSERT_NE(item, nullptr);
    item->SetLowEU(low);
    item->SetHighEU(high);
  }

  // An active group of rate an hour with the client's sink; the subscription is told the update
  // method before any item binds to it.
  void MakeGroup(DWORD updateMethod = 0) {
    OPCHANDLE handle = 0;
    ASSERT_EQ(AddGroup(m_server, L"Updates", &handle, &m_group, kHour), S_OK);
    m_serverGroup = handle;
    m_items = CComQIPtr<IOPCItemMgt>(m_group);
    ASSERT_TRUE(m_items);
    CComQIPtr<IKeldaDAGroup> group(m_group);
    ASSERT_EQ(group->GetSubscription(&m_subscription), S_OK);
    m_engine = dynamic_cast<COPCSubscription*>(m_subscription.p);
    ASSERT_NE(m_engine, nullptr);
    ASSERT_EQ(m_subscription->SetUpdateMethod(updateMethod), S_OK);
    m_sink = nullptr;
    CComPtr<IUnknown> sink = CRecordingDataSink::Make(&m_sink);
    CComQIPtr<IConnectionPointContainer> container(m_group);
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
  }

  // Adds the items (client handles 1, 2, 3 in the order of the fixture's IDs); their server handles.
  std::vector<OPCHANDLE> AddItems(const std::vector<size_t>& which) {
    std::vector<OPCITEMDEF> definitions;
    for (size_t index : which) {
      OPCITEMDEF definition{};
      definition.szAccessPath = const_cast<LPWSTR>(L"");
      definition.szItemID = const_cast<LPWSTR>(m_itemIDs[index].c_str());
      definition.bActive = TRUE;
      definition.hClient = static_cast<OPCHANDLE>(index + 1);
      definitions.push_back(definition);
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    EXPECT_EQ(m_items->AddItems(static_cast<DWORD>(definitions.size()), definitions.data(), &results, &errors), S_OK);
    std::vector<OPCHANDLE> handles;
    for (size_t i = 0; results != nullptr && i < definitions.size(); ++i) handles.push_back(results[i].hServer);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    return handles;
  }

  CComPtr<IKeldaTag> Tag(size_t index) {
    CComPtr<IKeldaComponent> component;
    _pOPCModule->FindComponent(0, &component);
    CComPtr<IKeldaScanner> scanner;
    CComPtr<IKeldaTag> tag;
    EXPECT_TRUE(component && component->GetScanner(&scanner) == S_OK);
    EXPECT_EQ(scanner->LookupTag(L"", m_itemIDs[index].c_str(), &tag), S_OK);
    return tag;
  }

  // A new cache value of a tag, as a device read would store it.
  void Push(size_t index, const CComVariant& value, WORD quality = kGood, HRESULT error = S_OK) {
    FILETIME now{};
    GetCurrentFileTime(&now);
    ASSERT_EQ(Tag(index)->UpdateCacheEntry(0, now, now, quality, &value, error), S_OK);
  }

  // The initial full update of the items added; waited for, since it is due at once.
  // The tick that made it has ended too: no scheduled pass runs beside the test's own.
  SCallbackRecord InitialUpdate(size_t callbacks = 1) {
    EXPECT_TRUE(m_sink->WaitFor(callbacks));
    EXPECT_TRUE(Eventually([] { return GetTaskSchedulerCounts(kDAScheduler).running == 0; }));
    return m_sink->Records().back();
  }

  // Adds the items, waits for their initial update and delivers what changed meanwhile (memory
  // tags are read by no channel: from here on only the test changes their values).
  SCallbackRecord Start(const std::vector<size_t>& which) {
    AddItems(which);
    const SCallbackRecord initial = InitialUpdate();
    Pass();
    return initial;
  }

  // One pass run by the test; the callback it made, if any.
  std::optional<SCallbackRecord> Pass() {
    const size_t before = m_sink->Count();
    m_engine->OnUpdateTick();
    const std::vector<SCallbackRecord> records = m_sink->Records();
    if (records.size() == before) return std::nullopt;
    EXPECT_EQ(records.size(), before + 1);
    return records.back();
  }

  CComPtr<IOPCServer> m_server;
  std::vector<std::wstring> m_itemIDs;
  CComPtr<IUnknown> m_group;
  OPCHANDLE m_serverGroup = 0;
  CComPtr<IOPCItemMgt> m_items;
  CComPtr<IKeldaSubscription> m_subscription;
  COPCSubscription* m_engine = nullptr;
  CRecordingDataSink* m_sink = nullptr;
};

TEST_F(SubscriptionUpdatesTest, FirstUpdateCarriesEveryItemThenOnlyChanges) {
  MakeGroup();
  const SCallbackRecord initial = Start({0, 1, 2});
  EXPECT_EQ(initial.kind, ECallback::DataChange);
  EXPECT_EQ(initial.transactionID, 0u);
  EXPECT_EQ(initial.group, 7u);
  // In the set's order, which is the items' identity, not the client's.
  std::vector<OPCHANDLE> handles = initial.handles;
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(handles, (std::vector<OPCHANDLE>{1, 2, 3}));

  Push(0, CComVariant(42.0));
  const auto change = Pass();
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->transactionID, 0u);
  EXPECT_EQ(change->handles, (std::vector<OPCHANDLE>{1}));
  EXPECT_EQ(change->values[0].dblVal, 42.0);
  EXPECT_EQ(change->masterQuality, S_OK);
  EXPECT_EQ(change->masterError, S_OK);

  // The same value again is no change, so nothing is sent.
  Push(0, CComVariant(42.0));
  EXPECT_FALSE(Pass().has_value());
}

TEST_F(SubscriptionUpdatesTest, MasterQualityAndErrorFollowTheItems) {
  MakeGroup();
  Start({0, 1});
  struct SCase {
    WORD quality;
    HRESULT error;
    HRESULT masterQuality;
    HRESULT masterError;
  };
  const SCase cases[] = {
      {kGood, S_OK, S_OK, S_OK},
      {0x40, S_OK, S_FALSE, S_OK},        // uncertain
      {kGood, E_FAIL, S_FALSE, S_FALSE},  // a failed item is delivered as bad
  };
  LONG value = 1;
  for (const SCase& c : cases) {
    Push(1, CComVariant(++value), c.quality, c.error);
    const auto change = Pass();
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->handles, (std::vector<OPCHANDLE>{2}));
    EXPECT_EQ(change->masterQuality, c.masterQuality) << c.quality;
    EXPECT_EQ(change->masterError, c.masterError) << c.error;
  }
}

TEST_F(SubscriptionUpdatesTest, AnalogItemChangesOnlyBeyondTheDeadband) {
  MakeGroup();
  FLOAT deadband = 10.0f;  // of the span 200: 20
  CComQIPtr<IOPCGroupStateMgt> state(m_group);
  DWORD revised = 0;
  ASSERT_EQ(state->SetState(nullptr, &revised, nullptr, nullptr, &deadband, nullptr, nullptr), S_OK);
  Start({2});
  Push(2, CComVariant(100.0));
  ASSERT_TRUE(Pass().has_value());
  Push(2, CComVariant(120.0));  // exactly the band: no change
  EXPECT_FALSE(Pass().has_value());
  Push(2, CComVariant(79.5));
  const auto change = Pass();
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->values[0].dblVal, 79.5);
}

TEST_F(SubscriptionUpdatesTest, PendingChangesSendTheNewestPerItemInHandleOrder) {
  MakeGroup(1);
  Start({1, 0});
  Push(1, CComVariant(LONG{5}));
  Push(0, CComVariant(1.0));
  Push(0, CComVariant(2.0));
  const auto change = Pass();
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->handles, (std::vector<OPCHANDLE>{1, 2}));
  EXPECT_EQ(change->values[0].dblVal, 2.0);
  EXPECT_EQ(change->values[1].lVal, 5);
  EXPECT_FALSE(Pass().has_value());
}

// Only the group's active items reach the callbacks: not a validated definition (which names no
// item, or the client handle of another one), nor an item added inactive, until it is activated.
TEST_F(SubscriptionUpdatesTest, PendingChangesComeOnlyFromActiveItems) {
  MakeGroup(1);
  Start({0});
  Push(0, CComVariant(7.0));
  OPCITEMDEF definitions[2] = {};
  const OPCHANDLE clients[] = {1, 2};  // the first is the active item's own
  for (size_t i = 0; i < 2; ++i) {
    definitions[i].szAccessPath = const_cast<LPWSTR>(L"");
    definitions[i].szItemID = const_cast<LPWSTR>(m_itemIDs[1].c_str());
    definitions[i].bActive = TRUE;
    definitions[i].hClient = clients[i];
  }
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(m_items->ValidateItems(2, definitions, FALSE, &results, &errors), S_OK);
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  OPCITEMDEF inactive = definitions[1];
  inactive.szItemID = const_cast<LPWSTR>(m_itemIDs[2].c_str());
  inactive.bActive = FALSE;
  inactive.hClient = 3;
  ASSERT_EQ(m_items->AddItems(1, &inactive, &results, &errors), S_OK);
  OPCHANDLE added = results[0].hServer;
  CoTaskMemFree(results);
  CoTaskMemFree(errors);

  const auto change = Pass();
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->handles, (std::vector<OPCHANDLE>{1}));
  ASSERT_EQ(change->values.size(), 1u);
  EXPECT_EQ(change->values[0].vt, VT_R8);
  EXPECT_EQ(change->values[0].dblVal, 7.0);

  ASSERT_EQ(m_items->SetActiveState(1, &added, TRUE, &errors), S_OK);
  CoTaskMemFree(errors);
  const auto activated = Pass();
  ASSERT_TRUE(activated.has_value());
  EXPECT_EQ(activated->handles, (std::vector<OPCHANDLE>{3}));
}

// A change kept for the next pass belongs to its item: one removed or deactivated before the pass
// sends nothing, one whose client handle changed goes out under the new handle, and a new item
// given the old handle (inactive, so it has no change of its own) inherits nothing.
TEST_F(SubscriptionUpdatesTest, PendingChangesFollowTheirItemUntilThePass) {
  const struct {
    const char* name;
    std::function<HRESULT(IOPCItemMgt*, OPCHANDLE, HRESULT**)> change;
    std::vector<OPCHANDLE> handles;  // the kept item's 2, the changed item's new 11
  } cases[] = {
      {"removed", [](IOPCItemMgt* items, OPCHANDLE item, HRESULT** e) { return items->RemoveItems(1, &item, e); },
       {2}},
      {"deactivated",
       [](IOPCItemMgt* items, OPCHANDLE item, HRESULT** e) { return items->SetActiveState(1, &item, FALSE, e); },
       {2}},
      {"client handle changed",
       [](IOPCItemMgt* items, OPCHANDLE item, HRESULT** e) {
         OPCHANDLE client = 11;
         return items->SetClientHandles(1, &item, &client, e);
       },
       {2, 11}},
  };
  LONG round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New values every round: the tags keep the last round's.
    const LONG changed = 10 * ++round + 1;
    const LONG kept = changed + 1;
    MakeGroup(1);
    const std::vector<OPCHANDLE> items = AddItems({0, 1});
    ASSERT_EQ(items.size(), 2u);
    InitialUpdate();
    Pass();
    Push(0, CComVariant(static_cast<double>(changed)));
    Push(1, CComVariant(kept));
    HRESULT* errors = nullptr;
    ASSERT_EQ(c.change(m_items, items[0], &errors), S_OK);
    CoTaskMemFree(errors);
    OPCITEMDEF taker{};
    taker.szAccessPath = const_cast<LPWSTR>(L"");
    taker.szItemID = const_cast<LPWSTR>(m_itemIDs[2].c_str());
    taker.bActive = FALSE;
    taker.hClient = 1;
    OPCITEMRESULT* results = nullptr;
    ASSERT_EQ(m_items->AddItems(1, &taker, &results, &errors), S_OK);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);

    const auto change = Pass();
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->handles, c.handles);
    std::vector<LONG> values;
    for (const VARIANT& value : change->values) {
      CComVariant number;
      ASSERT_EQ(VariantChangeType(&number, &value, 0, VT_I4), S_OK);
      values.push_back(number.lVal);
    }
    std::vector<LONG> expected;
    for (OPCHANDLE handle : c.handles) expected.push_back(handle == 2 ? kept : changed);
    EXPECT_EQ(values, expected);
    EXPECT_FALSE(Pass().has_value());
    ASSERT_EQ(m_server->RemoveGroup(m_serverGroup, TRUE), S_OK);
    m_subscription.Release();
    m_items.Release();
    m_group.Release();
  }
}

TEST_F(SubscriptionUpdatesTest, UpdateMethodTwoSendsOnlyTheInitialUpdate) {
  MakeGroup(2);
  Start({0});
  Push(0, CComVariant(3.0));
  EXPECT_FALSE(Pass().has_value());
}

TEST_F(SubscriptionUpdatesTest, DisabledGroupSendsNothing) {
  MakeGroup();
  Start({0});
  ASSERT_EQ(m_subscription->SetEnable(FALSE), S_OK);
  Push(0, CComVariant(9.0));
  EXPECT_FALSE(Pass().has_value());
}

TEST_F(SubscriptionUpdatesTest, MembershipStopsAndRestartsTheUpdatesWithAFullUpdate) {
  MakeGroup();
  std::vector<OPCHANDLE> handles = AddItems({0, 1});
  InitialUpdate();
  HRESULT* errors = nullptr;
  ASSERT_EQ(m_items->RemoveItems(2, handles.data(), &errors), S_OK);
  CoTaskMemFree(errors);
  const size_t before = m_sink->Count();
  EXPECT_FALSE(Pass().has_value());

  // The task was stopped: a new member starts a new run, whose full update is due at once (the
  // old task would not have come round for an hour).
  AddItems({2});
  const SCallbackRecord restart = InitialUpdate(before + 1);
  EXPECT_EQ(restart.transactionID, 0u);
  EXPECT_EQ(restart.handles, (std::vector<OPCHANDLE>{3}));
}

TEST_F(SubscriptionUpdatesTest, DeliveryIsTheServersLastUpdateTime) {
  MakeGroup();
  Start({0});
  const FILETIME delivered = m_engine->GetLastUpdateTime();
  EXPECT_NE(FileTimeValue(delivered), 0u);
  OPCSERVERSTATUS* status = nullptr;
  ASSERT_EQ(m_server->GetStatus(&status), S_OK);
  EXPECT_EQ(FileTimeValue(status->ftLastUpdateTime), FileTimeValue(delivered));
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);
}

TEST_F(SubscriptionUpdatesTest, KeepAliveSendsEmptyChanges) {
  MakeGroup();
  Start({0});
  CComQIPtr<IOPCGroupStateMgt2> state(m_group);
  DWORD revised = 0;
  EXPECT_EQ(state->SetKeepAlive(1, &revised), OPC_S_UNSUPPORTEDRATE);
  EXPECT_EQ(revised, 2u);
  const size_t before = m_sink->Count();
  ASSERT_TRUE(m_sink->WaitFor(before + 2));
  for (size_t i = before; i < before + 2; ++i) {
    const SCallbackRecord keepAlive = m_sink->Records()[i];
    EXPECT_EQ(keepAlive.transactionID, 0u);
    EXPECT_TRUE(keepAlive.handles.empty());
  }
}

// Whether a keep-alive callback came after the first count callbacks.
bool KeepAliveAfter(CRecordingDataSink* sink, size_t count) {
  return Eventually([&] {
    const std::vector<SCallbackRecord> records = sink->Records();
    for (size_t i = count; i < records.size(); ++i)
      if (records[i].handles.empty()) return true;
    return false;
  });
}

TEST_F(SubscriptionUpdatesTest, KeepAliveOfADisabledGroupLapsesWhenInactiveAndComesBack) {
  MakeGroup();
  Start({0});
  // Disabled, the group sends no data changes, but a keep-alive time set now still runs.
  ASSERT_EQ(m_subscription->SetEnable(FALSE), S_OK);
  CComQIPtr<IOPCGroupStateMgt2> state(m_group);
  DWORD revised = 0;
  ASSERT_EQ(state->SetKeepAlive(3, &revised), S_OK);
  ASSERT_TRUE(KeepAliveAfter(m_sink, 1));

  // Inactive, its next run lapses; enabled and active again, the updates start and arm it anew.
  // The task queued at the deactivation runs once more, sends and lapses.
  const size_t lapsed = m_sink->Count();
  BOOL active = FALSE;
  ASSERT_EQ(state->SetState(nullptr, &revised, &active, nullptr, nullptr, nullptr, nullptr), S_OK);
  ASSERT_TRUE(m_sink->WaitFor(lapsed + 1));
  active = TRUE;
  ASSERT_EQ(state->SetState(nullptr, &revised, &active, nullptr, nullptr, nullptr, nullptr), S_OK);
  ASSERT_EQ(m_subscription->SetEnable(TRUE), S_OK);
  EXPECT_TRUE(KeepAliveAfter(m_sink, m_sink->Count()));
}

TEST_F(SubscriptionUpdatesTest, KeepAliveTurnedOffInsideItsCallbackEnds) {
  MakeGroup();
  Start({0});
  CComQIPtr<IOPCGroupStateMgt2> state(m_group);
  // The action holds the group itself: a keep-alive already queued may still call it after the test.
  m_sink->SetAction([state](const SCallbackRecord& record) {
    DWORD revised = 1;
    if (record.handles.empty()) {
      EXPECT_EQ(state->SetKeepAlive(0, &revised), S_OK);
    }
  });
  DWORD revised = 0;
  ASSERT_EQ(state->SetKeepAlive(5, &revised), S_OK);
  const bool called = m_sink->WaitFor(2);
  m_sink->SetAction({});  // lets the group go with the fixture
  ASSERT_TRUE(called);
  DWORD keepAlive = 1;
  EXPECT_EQ(state->GetKeepAlive(&keepAlive), S_OK);
  EXPECT_EQ(keepAlive, 0u);
}

// The live objects of the DA side are back to what they were once the client let go.
bool ObjectsBackTo(DWORD groups, DWORD subscriptions, DWORD items) {
  return Eventually([&] {
    return ObjectCount(kObjectGroup).Live() == groups && ObjectCount(kObjectSubscriptionGroup).Live() == subscriptions &&
           ObjectCount(kObjectItem).Live() == items;
  });
}

TEST_F(SubscriptionUpdatesTest, ClientRemovesItsGroupInsideOnDataChange) {
  const DWORD groups = ObjectCount(kObjectGroup).Live();
  const DWORD subscriptions = ObjectCount(kObjectSubscriptionGroup).Live();
  const DWORD items = ObjectCount(kObjectItem).Live();
  MakeGroup();
  HRESULT removed = E_UNEXPECTED;
  m_sink->SetAction([&](const SCallbackRecord&) { removed = m_server->RemoveGroup(m_serverGroup, FALSE); });
  AddItems({0, 1});
  ASSERT_TRUE(m_sink->WaitFor(1));
  EXPECT_TRUE(SUCCEEDED(removed));
  m_engine = nullptr;
  m_subscription.Release();
  m_items.Release();
  m_group.Release();
  EXPECT_TRUE(ObjectsBackTo(groups, subscriptions, items));
}

TEST_F(SubscriptionUpdatesTest, ClientReleasesItsServerInsideOnDataChange) {
  const DWORD servers = ObjectCount(kObjectServer).Live();  // the fixture's server among them
  const DWORD groups = ObjectCount(kObjectGroup).Live();
  const DWORD subscriptions = ObjectCount(kObjectSubscriptionGroup).Live();
  const DWORD items = ObjectCount(kObjectItem).Live();
  MakeGroup();
  // The sink holds the client's last server reference and lets it go from inside the callback.
  CComPtr<IOPCServer> server = std::move(m_server);
  m_sink->SetAction([&](const SCallbackRecord&) { server.Release(); });
  AddItems({0, 1});
  ASSERT_TRUE(m_sink->WaitFor(1));
  m_engine = nullptr;
  m_subscription.Release();
  m_items.Release();
  m_group.Release();
  EXPECT_TRUE(Eventually([&] { return ObjectCount(kObjectServer).Live() == servers - 1; }));
  EXPECT_TRUE(ObjectsBackTo(groups, subscriptions, items));
}

TEST_F(SubscriptionUpdatesTest, InitialUpdateWaitsForGoodValuesWithinTheDelay) {
  MakeGroup();
  ASSERT_EQ(m_subscription->SetInitialUpdateDelay(kHour), S_OK);
  AddItems({0, 1});  // waiting for initial data: not good
  Push(0, CComVariant(1.0));
  Push(1, CComVariant(LONG{2}));
  const SCallbackRecord initial = InitialUpdate();
  EXPECT_EQ(initial.handles.size(), 2u);
  EXPECT_EQ(initial.qualities, (std::vector<WORD>{kGood, kGood}));
}

// One DA worker: the tick whose callback restarts the group ends before the new run's first tick.
class SubscriptionRestartTest : public SubscriptionUpdatesTest {
 protected:
  void SetUp() override {
    SetSettingDword("DAComponentNumThreads", 1);
    SubscriptionUpdatesTest::SetUp();
  }
};

// A client that stops and starts its group from inside the first update begins a new run, which
// owes its own initial update: every active item, held back within the initial delay until all are
// good. Inside the callback the client also changes one value (to one no case used before), so that
// a pass of changes only would show as one.
TEST_F(SubscriptionRestartTest, ARunRestartedInsideItsInitialUpdateSendsItsOwn) {
  struct SCase {
    const char* name;
    std::function<void(const std::vector<OPCHANDLE>&)> restart;
    std::vector<OPCHANDLE> expected;  // the new run's items, by client handle
    std::vector<size_t> goodLater;    // items whose first good value the test stores afterwards
  };
  const SCase cases[] = {
      {"inactive and active again",
       [this](const std::vector<OPCHANDLE>&) {
         CComQIPtr<IOPCGroupStateMgt> state(m_group);
         DWORD revised = 0;
         for (BOOL active : {FALSE, TRUE})
           EXPECT_EQ(state->SetState(nullptr, &revised, &active, nullptr, nullptr, nullptr, nullptr), S_OK);
         Push(0, CComVariant(2.0));
       },
       {1, 2},
       {}},
      {"disabled and enabled again",
       [this](const std::vector<OPCHANDLE>&) {
         CComQIPtr<IOPCAsyncIO2> async(m_group);
         for (BOOL enable : {FALSE, TRUE}) EXPECT_EQ(async->SetEnable(enable), S_OK);
         Push(0, CComVariant(3.0));
       },
       {1, 2},
       {}},
      {"every item replaced",
       [this](const std::vector<OPCHANDLE>& handles) {
         HRESULT* errors = nullptr;
         EXPECT_EQ(m_items->RemoveItems(static_cast<DWORD>(handles.size()), const_cast<OPCHANDLE*>(handles.data()),
                                        &errors),
                   S_OK);
         CoTaskMemFree(errors);
         AddItems({1, 2});
         Push(1, CComVariant(LONG{3}));
       },
       {2, 3},
       {2}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeGroup();
    ASSERT_EQ(m_subscription->SetInitialUpdateDelay(kHour), S_OK);
    bool restarted = false;
    std::vector<OPCHANDLE> handles;
    CSignal ready;  // the handles and the first values are the test's until then
    m_sink->SetAction([&](const SCallbackRecord&) {
      if (std::exchange(restarted, true) || !ready.WaitFor()) return;
      c.restart(handles);
    });
    handles = AddItems({0, 1});
    Push(0, CComVariant(1.0));
    Push(1, CComVariant(LONG{1}));
    ready.Set();
    ASSERT_TRUE(m_sink->WaitFor(1));
    // The new run's first tick, queued from inside the callback, has had its turn.
    DrainDAScheduler();
    for (size_t index : c.goodLater) Push(index, CComVariant(4.0));
    const bool second = m_sink->WaitFor(2);
    m_sink->SetAction({});
    ASSERT_TRUE(second);
    const SCallbackRecord restart = m_sink->Records()[1];
    std::vector<OPCHANDLE> sent = restart.handles;
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, c.expected);
    EXPECT_EQ(restart.qualities, std::vector<WORD>(restart.handles.size(), kGood));
    ASSERT_TRUE(SUCCEEDED(m_server->RemoveGroup(m_serverGroup, TRUE)));
    m_engine = nullptr;
    m_subscription.Release();
    m_items.Release();
    m_group.Release();
  }
}

TEST_F(SubscriptionUpdatesTest, RemovedGroupKeepsNoKeepAliveBehind) {
  const DWORD groups = ObjectCount(kObjectGroup).Live();
  const DWORD subscriptions = ObjectCount(kObjectSubscriptionGroup).Live();
  const DWORD items = ObjectCount(kObjectItem).Live();
  MakeGroup();
  // Active without items: no updates run, but the keep-alive is armed for an hour.
  CComQIPtr<IOPCGroupStateMgt2> state(m_group);
  DWORD revised = 0;
  ASSERT_EQ(state->SetKeepAlive(kHour, &revised), S_OK);
  ASSERT_TRUE(SUCCEEDED(m_server->RemoveGroup(m_serverGroup, FALSE)));
  state.Release();
  m_engine = nullptr;
  m_subscription.Release();
  m_items.Release();
  m_group.Release();
  EXPECT_TRUE(ObjectsBackTo(groups, subscriptions, items));
}

TEST_F(SubscriptionUpdatesTest, SubscriptionScenarioInTheServersProcess) {
  RunSubscriptionScenario(m_server, m_itemIDs);
}

}  // namespace
}  // namespace quarnel::test
