// Event subscriptions in a runtime started in the test process: filter, state and returned
// attributes, batches (full queues, ticks, the outgoing list), refreshes and their flag, sinks
// that call back or block, and the delayed deletion.
#include "runtime/ae/OPCEventSubscription.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/core/util/Counters.h"
#include "tests/runtime/ae/AETestSupport.h"

namespace quarnel::test {
namespace {

// Tests event subscriptions from the client's side, with recording sinks that note each batch they
// get and can hold, fail or call back. Subscribe makes a subscription the way a client does and
// leaves delivery to the server, so those tests wait on the sink. Driven builds and registers one
// by hand, and the test then decides when a partly filled queue leaves by calling DeliveryTick.
// Fire sends an event through the A&E component to the registered subscriptions, where filter and
// queue come before the sink. Batches reach sinks on the runtime's worker threads, so a test waits
// for a batch before it reads one.
class EventSubscriptionTest : public AEServerFixture {
 protected:
  // Two workers: tests that hold senders know how many there are.
  void ConfigureRuntime() override { SetSettingDword("AEComponentNumThreads", 2); }
  // The base fixture goes first, because the items are added to the runtime it starts. The flags
  // matter to the filter cases: Plant.Tank and Plant.Tank.L* are accepted there, while Plant.Pump
  // and Plant.Tank.Temp, whose items carry false, are refused.
  void SetUp() override {
    AEServerFixture::SetUp();
    AddAlarmItems({{L"Tank", L"Level", true}, {L"Tank", L"Temp", false}, {L"Pump", L"Speed", false}});
  }

  // A subscription made by the server: buffer time, max size, client handle 7.
  CComPtr<IOPCEventSubscriptionMgt> Subscribe(DWORD bufferTime, DWORD maxSize, BOOL active = TRUE) {
    // SUCCEEDED rather than S_OK lets a success code that reports a revised value pass. A failure
    // is recorded but does not end the test, and the caller then gets a null pointer.
    CComPtr<IOPCEventSubscriptionMgt> subscription;
    DWORD revisedBufferTime = 0, revisedMaxSize = 0;
    EXPECT_TRUE(SUCCEEDED(m_server->CreateEventSubscription(active, bufferTime, maxSize, 7,
                                                            IID_IOPCEventSubscriptionMgt,
                                                            reinterpret_cast<IUnknown**>(&subscription),
                                                            &revisedBufferTime, &revisedMaxSize)));
    return subscription;
  }

  // A registered subscription whose delivery the test drives (no delivery task: DeliveryTick).
  CComPtr<IKeldaEventSubscription> Driven(DWORD maxSize) {
    // Component, server, size, handle and active state are set before AddSubscription, so the
    // first event that can reach the subscription finds it fully set up. The handle 9 is what
    // sinks see in their batches, against 7 for Subscribe.
    CComPtr<IKeldaEventSubscription> subscription;
    CComPtr<IKeldaComponent> component;
    _pOPCModule->FindComponent(0, &component);
    CComQIPtr<IKeldaEventServer> server(m_server);
    EXPECT_EQ(Events()->CreateSubscriptionObject(&subscription), S_OK);
    EXPECT_EQ(subscription->SetComponent(component), S_OK);
    EXPECT_EQ(subscription->SetServer(server), S_OK);
    EXPECT_EQ(subscription->SetMaxSize(maxSize), S_OK);
    EXPECT_EQ(subscription->SetClientHandle(9), S_OK);
    EXPECT_EQ(subscription->SetActive(TRUE), S_OK);
    EXPECT_EQ(Events()->AddSubscription(subscription), S_OK);
    return subscription;
  }
  // An unchecked downcast, valid only for subscriptions that are COPCEventSubscription objects, as
  // the ones from Driven are. It gives access to DeliveryTick and GetQueuedCount.
  static COPCEventSubscription* Object(IKeldaEventSubscription* subscription) {
    return static_cast<COPCEventSubscription*>(subscription);
  }

  // The cookie names this one connection. Refresh and CancelRefresh need it, so tests that refresh
  // pass a pointer to receive it. A cookie of 0 counts as a failed advise.
  static CComPtr<CComObject<CRecordingEventSink>> Sink(IUnknown* subscription, DWORD* cookie = nullptr) {
    auto sink = MakeAEObject<CRecordingEventSink>();
    const DWORD advised = AdviseSink(subscription, sink);
    EXPECT_NE(advised, 0u);
    if (cookie != nullptr) *cookie = advised;
    return sink;
  }

  // Fires one event of a category through the A&E component.
  static HRESULT Fire(LPCWSTR source, DWORD severity = 500, DWORD category = kCategorySystemMessage,
                      LPCWSTR areas = L"", const std::vector<std::pair<DWORD, Var>>& attributes = {}) {
    // Each step runs only if the ones before it succeeded, so the first failure is what the caller
    // gets and nothing is fired. The event type is read from the category, which keeps the
    // record's type and its category in agreement.
    COPCAEComponentBase* events = Events();
    CComPtr<IKeldaEventCategory> found;
    CComPtr<IKeldaEvent> event;
    DWORD type = 0;
    HRESULT hr = events->GetCategory(category, &found);
    if (SUCCEEDED(hr)) hr = found->GetEventType(&type);
    if (SUCCEEDED(hr)) hr = events->CreateEventRecord(type, &event);
    if (SUCCEEDED(hr)) hr = event->SetCategory(found);
    if (SUCCEEDED(hr)) hr = event->SetSource(source);
    if (SUCCEEDED(hr)) hr = event->SetAreas(areas);
    if (SUCCEEDED(hr)) hr = event->SetSeverity(severity);
    for (const auto& [id, value] : attributes)
      if (SUCCEEDED(hr)) hr = event->SetAttribute(id, &value.Get());
    return FAILED(hr) ? hr : events->FireEvent(event);
  }

  static HRESULT SetFilter(IOPCEventSubscriptionMgt* subscription, DWORD eventType, std::vector<DWORD> categories,
                           DWORD low, DWORD high, std::vector<LPCWSTR> areas = {}, std::vector<LPCWSTR> sources = {}) {
    // An empty list goes out as count 0 with a null pointer. The casts only drop const because the
    // interface takes LPWSTR.
    return subscription->SetFilter(eventType, static_cast<DWORD>(categories.size()),
                                   categories.empty() ? nullptr : categories.data(), low, high,
                                   static_cast<DWORD>(areas.size()),
                                   areas.empty() ? nullptr : const_cast<LPWSTR*>(areas.data()),
                                   static_cast<DWORD>(sources.size()),
                                   sources.empty() ? nullptr : const_cast<LPWSTR*>(sources.data()));
  }

  struct SFilter {
    DWORD eventType = 0, low = 0, high = 0;
    std::vector<DWORD> categories;
    std::vector<std::wstring> areas, sources;
    // Kept apart from the vectors, because an empty vector cannot tell a null array from an
    // allocated one of length zero.
    bool nullArrays = true;
  };
  static SFilter GetFilterOf(IOPCEventSubscriptionMgt* subscription) {
    SFilter filter;
    DWORD categoryCount = 0, areaCount = 0, sourceCount = 0;
    DWORD* categories = nullptr;
    LPWSTR* areas = nullptr;
    LPWSTR* sources = nullptr;
    EXPECT_EQ(subscription->GetFilter(&filter.eventType, &categoryCount, &categories, &filter.low, &filter.high,
                                      &areaCount, &areas, &sourceCount, &sources),
              S_OK);
    // Taken while the three pointers are still as the call returned them, before any array is
    // released.
    filter.nullArrays = categories == nullptr && areas == nullptr && sources == nullptr;
    filter.categories.assign(categories, categories + categoryCount);
    // The caller owns the returned array. A null pointer is allowed here, so an empty filter needs
    // no special case.
    CoTaskMemFree(categories);
    filter.areas = TakeTexts(areaCount, areas);
    filter.sources = TakeTexts(sourceCount, sources);
    return filter;
  }

  // The sources of the events that reached a sink, in order.
  static std::vector<std::wstring> Sources(CRecordingEventSink* sink) {
    // Flattens the batches, so a test can check order and completeness without depending on where
    // one batch ended. An empty batch adds nothing.
    std::vector<std::wstring> sources;
    for (const SEventBatch& batch : sink->Batches())
      for (const SEventCopy& event : batch.events) sources.push_back(event.source);
    return sources;
  }

};

TEST_F(EventSubscriptionTest, FilterArgumentsRefusedOrAccepted) {
  CComPtr<IOPCEventSubscriptionMgt> subscription = Subscribe(1000, 10);
  const LPCWSTR nothing = nullptr;
  // The cases mark the edges. The event type must be a mask from 1 to 7, and severities must
  // satisfy 1 <= low <= high <= 1000, so 1 to 1 passes and 500 to 400 does not. Patterns are case
  // sensitive: Plant.T* finds Plant.Tank, Plant.t* finds nothing and is refused. A name that
  // matches nothing is an error, not an empty filter.
  const struct {
    DWORD eventType;
    std::vector<DWORD> categories;
    DWORD low, high;
    std::vector<LPCWSTR> areas, sources;
    HRESULT expected;
  } cases[] = {
      {0, {}, 1, 1000, {}, {}, E_INVALIDARG},
      {8, {}, 1, 1000, {}, {}, E_INVALIDARG},
      {7, {}, 0, 1000, {}, {}, E_INVALIDARG},
      {7, {}, 500, 400, {}, {}, E_INVALIDARG},
      {7, {}, 1, 1001, {}, {}, E_INVALIDARG},
      {7, {0xEC000004}, 1, 1000, {}, {}, E_INVALIDARG},
      {7, {}, 1, 1000, {nothing}, {}, E_INVALIDARG},
      {7, {}, 1, 1000, {}, {nothing}, E_INVALIDARG},
      {7, {}, 1, 1000, {L"Plant.t*"}, {}, E_INVALIDARG},
      {7, {}, 1, 1000, {L"Plant.Pump"}, {}, E_INVALIDARG},
      {7, {}, 1, 1000, {L"Nowhere.Tank"}, {}, E_INVALIDARG},
      {7, {}, 1, 1000, {}, {L"Plant.Tank.Temp"}, E_INVALIDARG},
      {7, {}, 1, 1000, {}, {}, S_OK},
      {1, {}, 1, 1, {}, {}, S_OK},
      {7, {}, 1, 1000, {L"Plant.T*", L"Plant"}, {}, S_OK},
      {7, {}, 1, 1000, {}, {L"Plant.Tank.L*", L"Plant.Tank"}, S_OK},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SetFilter(subscription, c.eventType, c.categories, c.low, c.high, c.areas, c.sources), c.expected)
        << c.eventType << " " << c.low << " " << c.high << " " << c.areas.size() << " " << c.sources.size();
  }
  // A refusal leaves the filter in force; counts without lists are no lists.
  ASSERT_EQ(SetFilter(subscription, 4, {kCategoryDigital, kCategoryLimit, kCategoryDigital}, 10, 20), S_OK);
  EXPECT_EQ(SetFilter(subscription, 4, {kCategoryDigital}, 0, 20), E_INVALIDARG);
  // This succeeds and leaves the filter without categories, so the next line sets them again to
  // give the read-back something to show.
  EXPECT_EQ(subscription->SetFilter(4, 0, nullptr, 10, 20, 0, nullptr, 0, nullptr), S_OK);
  ASSERT_EQ(SetFilter(subscription, 4, {kCategoryDigital, kCategoryLimit, kCategoryDigital}, 10, 20), S_OK);
  const SFilter filter = GetFilterOf(subscription);
  EXPECT_EQ(filter.eventType, 4u);
  // The category given twice comes back once, and the order is not the one passed in. Callers
  // cannot rely on getting their own list back.
  EXPECT_EQ(filter.categories, (std::vector<DWORD>{kCategoryLimit, kCategoryDigital}));
  EXPECT_EQ(filter.low, 10u);
  EXPECT_TRUE(filter.areas.empty());
  EXPECT_GE(Counter(15), 4u) << "every filter makes an area browser through the server";
}

TEST_F(EventSubscriptionTest, ANewFilterLetsEverythingThrough) {
  CComPtr<IOPCEventSubscriptionMgt> subscription = Subscribe(1000, 10);
  const SFilter filter = GetFilterOf(subscription);
  EXPECT_EQ(filter.eventType, 7u);
  // The untouched filter reports 0 as its low severity, a value SetFilter refuses. What GetFilter
  // returns here therefore cannot be handed back unchanged.
  EXPECT_EQ(filter.low, 0u);
  EXPECT_EQ(filter.high, 1000u);
  EXPECT_TRUE(filter.nullArrays);
  EXPECT_TRUE(filter.categories.empty() && filter.areas.empty() && filter.sources.empty());
}

TEST_F(EventSubscriptionTest, FilteredEventsStayAwayAndTheOthersKeepTheirOrder) {
  CComPtr<IOPCEventSubscriptionMgt> subscription = Subscribe(50, 100);
  auto sink = Sink(subscription);
  // In each row the event that must be stopped is fired before the one that must pass. Once the
  // second has arrived, the first would have been seen too, so no test has to wait for something
  // not to happen. The severity row shows that bounds are inclusive: with 500 to 500, 501 is out
  // and 500 is in. The area row shows that an event in Plant alone does not match Plant.Tank.
  const struct {
    std::function<HRESULT()> filter;
    std::vector<std::function<HRESULT()>> fired;  // the first is filtered out, the second passes
  } cases[] = {
      {[&] { return SetFilter(subscription, 7, {}, 500, 500); },
       {[] { return Fire(L"out", 501); }, [] { return Fire(L"in", 500); }}},
      {[&] { return SetFilter(subscription, 7, {}, 1, 1000, {L"Plant.Tank"}); },
       {[] { return Fire(L"out", 500, kCategorySystemMessage, L"Plant"); },
        [] { return Fire(L"in", 500, kCategorySystemMessage, L"Plant\nPlant.Tank"); }}},
      {[&] { return SetFilter(subscription, 7, {}, 1, 1000, {}, {L"Plant.Tank.L*"}); },
       {[] { return Fire(L"Plant.Tank.Temp"); }, [] { return Fire(L"Plant.Tank.Level"); }}},
      {[&] { return SetFilter(subscription, OPC_TRACKING_EVENT, {}, 1, 1000); },
       {[] { return Fire(L"out"); }, [] { return Fire(L"in", 500, kCategoryAdvancedControl); }}},
      {[&] { return SetFilter(subscription, 7, {kCategoryBatchStatus}, 1, 1000); },
       {[] { return Fire(L"out"); }, [] { return Fire(L"in", 500, kCategoryBatchStatus); }}},
  };
  size_t expected = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(c.filter(), S_OK);
    EXPECT_EQ(c.fired[0](), S_OK);
    EXPECT_EQ(c.fired[1](), S_OK);
    // The sink collects over all rows, so the count grows by one per row. Waiting here also
    // ensures that a row's event is delivered before the next filter replaces this one.
    ASSERT_TRUE(sink->WaitForEvents(++expected));
  }
  for (const std::wstring& source : Sources(sink)) EXPECT_NE(source.substr(0, 3), L"out") << source;
  // The name check above cannot catch Plant.Tank.Temp, which is filtered out but does not start
  // with "out". The exact total does.
  EXPECT_EQ(Sources(sink).size(), expected);
}

TEST_F(EventSubscriptionTest, ReturnedAttributesInTheOrderChosen) {
  CComPtr<IOPCEventSubscriptionMgt> subscription = Subscribe(50, 100);
  auto sink = Sink(subscription);
  // The new value is asked for twice on purpose: the choice is a list of positions, not a set, so
  // a duplicate keeps its place.
  DWORD chosen[] = {kAttributeNewValue, kAttributePreviousValue, kAttributeNewValue};
  ASSERT_EQ(subscription->SelectReturnedAttributes(kCategoryAdvancedControl, 3, chosen), S_OK);
  ASSERT_EQ(Fire(L"T", 500, kCategoryAdvancedControl, L"", {{kAttributeNewValue, I4(5)}}), S_OK);
  ASSERT_TRUE(sink->WaitForEvents(1));
  const SEventCopy event = sink->Batches()[0].events[0];
  ASSERT_EQ(event.attributes.size(), 3u);
  // The event was fired with the integer 5, but the attribute arrives as a double. The previous
  // value was never set and arrives as VT_EMPTY, holding its position so that the third value does
  // not move up.
  EXPECT_DOUBLE_EQ(event.attributes[0]->dblVal, 5.0);
  EXPECT_EQ(event.attributes[1]->vt, VT_EMPTY);
  EXPECT_EQ(event.attributes[2]->vt, VT_R8);

  DWORD count = 0;
  DWORD* ids = nullptr;
  ASSERT_EQ(subscription->GetReturnedAttributes(kCategoryAdvancedControl, &count, &ids), S_OK);
  EXPECT_EQ(std::vector<DWORD>(ids, ids + count), std::vector<DWORD>(chosen, chosen + 3));
  CoTaskMemFree(ids);
  // Choosing no attributes takes a count of 0 with a non-null pointer. The same count with a null
  // pointer is refused further down.
  DWORD none = 0;
  EXPECT_EQ(subscription->SelectReturnedAttributes(kCategoryAdvancedControl, 0, &none), S_OK);
  ASSERT_EQ(subscription->GetReturnedAttributes(kCategoryAdvancedControl, &count, &ids), S_OK);
  EXPECT_EQ(count, 0u);
  // The pointer still held the freed array before this call, so null here proves that the call
  // wrote it.
  EXPECT_EQ(ids, nullptr);
  // An attribute the category does not have is refused, as is an unknown category, even with a
  // count of 0.
  DWORD foreign[] = {kAttributeCurrentValue};
  EXPECT_EQ(subscription->SelectReturnedAttributes(kCategoryAdvancedControl, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(subscription->SelectReturnedAttributes(kCategoryAdvancedControl, 1, foreign), E_INVALIDARG);
  EXPECT_EQ(subscription->SelectReturnedAttributes(0xEC000004, 0, &none), E_INVALIDARG);
  EXPECT_EQ(subscription->GetReturnedAttributes(0xEC000004, &count, &ids), E_INVALIDARG);
}

TEST_F(EventSubscriptionTest, StateChangesAndTheirRevisions) {
  CComPtr<IOPCEventSubscriptionMgt> subscription = Subscribe(100, 10);
  DWORD bufferTime = 0, maxSize = 0;
  // Null inputs leave a setting as it is, but the values in force are still returned: 100 and 10,
  // as created.
  EXPECT_EQ(subscription->SetState(nullptr, nullptr, nullptr, 42, &bufferTime, &maxSize), S_OK);
  EXPECT_EQ(bufferTime, 100u);
  EXPECT_EQ(maxSize, 10u);
  DWORD shortTime = 10, hugeSize = 20000;
  // 10 is raised to the minimum of 50, and 20000 is lowered to the maximum of 10000. These are
  // success codes: the call took effect with the revised values. When both are revised, the one
  // code returned is that of the max size.
  EXPECT_EQ(subscription->SetState(nullptr, &shortTime, nullptr, 42, &bufferTime, &maxSize), OPC_S_INVALIDBUFFERTIME);
  EXPECT_EQ(bufferTime, 50u);
  EXPECT_EQ(subscription->SetState(nullptr, &shortTime, &hugeSize, 42, &bufferTime, &maxSize), OPC_S_INVALIDMAXSIZE);
  EXPECT_EQ(maxSize, 10000u);
  EXPECT_EQ(subscription->SetState(nullptr, nullptr, nullptr, 42, nullptr, &maxSize), E_INVALIDARG);
  BOOL inactive = FALSE;
  EXPECT_EQ(subscription->SetState(&inactive, nullptr, nullptr, 43, &bufferTime, &maxSize), S_OK);
  // Starts as TRUE, so the check for FALSE shows that GetState filled it in.
  BOOL active = TRUE;
  OPCHANDLE handle = 0;
  ASSERT_EQ(subscription->GetState(&active, &bufferTime, &maxSize, &handle), S_OK);
  EXPECT_FALSE(active);
  EXPECT_EQ(handle, 43u);
  EXPECT_EQ(subscription->GetState(nullptr, &bufferTime, &maxSize, &handle), E_INVALIDARG);
  for (DWORD id : {35u, 36u}) EXPECT_GE(Counter(id), 1u);
  EXPECT_TRUE(m_trace.Contains("Leaving IOPCEventSubscriptionMgt::SetState"));
}

TEST_F(EventSubscriptionTest, AFullQueueLeavesWhenTheNextEventArrivesAndATickSendsTheRest) {
  CComPtr<IKeldaEventSubscription> subscription = Driven(3);
  auto sink = Sink(subscription);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Fire(std::to_wstring(i).c_str()), S_OK);
  // With a max size of 3, the third event fills the queue but sends nothing. Event 3 then pushes
  // out 0, 1 and 2 and stays behind alone, which gives the count of 1 below.
  EXPECT_EQ(Object(subscription)->GetQueuedCount(), 3u) << "a full queue waits for the next event";
  ASSERT_EQ(Fire(L"3"), S_OK);
  EXPECT_EQ(Object(subscription)->GetQueuedCount(), 1u);
  ASSERT_TRUE(sink->WaitForBatches(1));
  // Events 4 and 5 fill the queue again beside 3, and 6 sends those three. That leaves only 6 for
  // the tick, hence the sizes 3, 3, 1.
  for (int i = 4; i < 7; ++i) ASSERT_EQ(Fire(std::to_wstring(i).c_str()), S_OK);
  ASSERT_TRUE(sink->WaitForBatches(2));
  EXPECT_EQ(sink->BatchSizes(), (std::vector<size_t>{3, 3}));
  Object(subscription)->DeliveryTick();
  ASSERT_TRUE(sink->WaitForBatches(3));
  EXPECT_EQ(sink->BatchSizes(), (std::vector<size_t>{3, 3, 1}));
  EXPECT_EQ(Sources(sink), (std::vector<std::wstring>{L"0", L"1", L"2", L"3", L"4", L"5", L"6"}));
  const SEventBatch first = sink->Batches()[0];
  EXPECT_EQ(first.handle, 9u);
  EXPECT_FALSE(first.refresh);

  // An empty queue sends nothing: the next batch is the next event's.
  Object(subscription)->DeliveryTick();
  ASSERT_EQ(Fire(L"7"), S_OK);
  Object(subscription)->DeliveryTick();
  ASSERT_TRUE(sink->WaitForBatches(4));
  EXPECT_EQ(sink->BatchSizes(), (std::vector<size_t>{3, 3, 1, 1}));
  // One count per batch sent: two full ones and two from ticks. The tick on the empty queue adds
  // nothing.
  EXPECT_EQ(Counter(39), 4u);
  Events()->RemoveSubscription(subscription);
}

TEST_F(EventSubscriptionTest, QueuedEventsWaitOutAnInactiveSpellAndASmallerMaxSizeSendsThem) {
  CComPtr<IKeldaEventSubscription> subscription = Driven(5);
  auto sink = Sink(subscription);
  ASSERT_EQ(Fire(L"a"), S_OK);
  ASSERT_EQ(Fire(L"b"), S_OK);
  subscription->SetActive(FALSE);
  CComPtr<IKeldaEvent> event;
  Events()->CreateEventRecord(kEventTypeSimple, &event);
  // Handed straight to the subscription, because its own result is of interest: S_FALSE, and the
  // event is not queued. If it were, it would show up among the sources below.
  EXPECT_EQ(subscription->ProcessEvent(event), S_FALSE);
  subscription->SetActive(TRUE);
  ASSERT_EQ(Fire(L"c"), S_OK);
  // Three events are waiting when the limit falls to 2, so the queue is over it and leaves at
  // once, without a further event or tick. The test waits for one batch and then expects all three
  // events.
  EXPECT_EQ(subscription->SetMaxSize(2), S_OK);
  ASSERT_TRUE(sink->WaitForBatches(1));
  EXPECT_EQ(Sources(sink), (std::vector<std::wstring>{L"a", L"b", L"c"}));
  Events()->RemoveSubscription(subscription);
}

TEST_F(EventSubscriptionTest, ASinkThatFailsKeepsNoOtherSinkFromTheBatchAndOneOfAClientThatIsGoneIsDropped) {
  CComPtr<IKeldaEventSubscription> subscription = Driven(1);
  auto failing = Sink(subscription);
  failing->result = E_FAIL;
  auto gone = Sink(subscription);
  gone->result = RPC_E_DISCONNECTED;
  // Advised last, because the test waits on this sink alone and then reads the other two. They
  // must have been called before it for those reads to be complete.
  auto working = Sink(subscription);
  ASSERT_EQ(Fire(L"a"), S_OK);
  // A max size of 1 does not send by itself: the single event fills the queue and would wait for
  // the next one. The tick sends it now.
  Object(subscription)->DeliveryTick();
  ASSERT_TRUE(working->WaitForBatches(1));
  ASSERT_EQ(Fire(L"b"), S_OK);
  Object(subscription)->DeliveryTick();
  ASSERT_TRUE(working->WaitForBatches(2));
  EXPECT_EQ(Sources(working), (std::vector<std::wstring>{L"a", L"b"}));
  EXPECT_EQ(Sources(failing), (std::vector<std::wstring>{L"a", L"b"})) << "an error keeps the sink";
  EXPECT_EQ(Sources(gone), (std::vector<std::wstring>{L"a"})) << "dropped at its first failure";
  Events()->RemoveSubscription(subscription);
}

TEST_F(EventSubscriptionTest, ASlowClientLosesOnlyItsOwnOldestBatches) {
  CComPtr<IKeldaEventSubscription> slow = Driven(1);
  CComPtr<IKeldaEventSubscription> quick = Driven(1);
  auto held = Sink(slow);
  auto flowing = Sink(quick);
  // The held sink occupies one of the two workers, which leaves the other for the quick
  // subscription.
  held->Hold();
  const auto fire = [&](const std::wstring& source) {
    ASSERT_EQ(Fire(source.c_str()), S_OK);
    for (IKeldaEventSubscription* subscription : {slow.p, quick.p}) Object(subscription)->DeliveryTick();
  };
  fire(L"0");
  // Event 0 must be inside the sink before the rest are fired. Otherwise it would count among the
  // waiting batches and a different one would be dropped.
  ASSERT_TRUE(held->WaitUntilInside());
  // The ticking thread never waits for the held sink, and the other subscription goes on.
  for (int i = 1; i < 12; ++i) {
    fire(std::to_wstring(i));
    // Waiting each time keeps the quick subscription from building up a backlog of its own, so the
    // one drop in the trace belongs to the slow one.
    ASSERT_TRUE(flowing->WaitForBatches(i + 1));
  }
  EXPECT_TRUE(m_trace.Contains("1 events dropped"));
  held->Let();
  // Twelve events were fired. One was being sent and eleven more came, one above the ten batches
  // that may wait, so eleven arrive in all.
  ASSERT_TRUE(held->WaitForBatches(11));
  // "0" was sent before the hold; "1" was the oldest of eleven waiting batches.
  EXPECT_EQ(Sources(held),
            (std::vector<std::wstring>{L"0", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L"10", L"11"}));
  EXPECT_EQ(Sources(flowing).size(), 12u);
  Events()->RemoveSubscription(slow);
  Events()->RemoveSubscription(quick);
}

TEST_F(EventSubscriptionTest, ASinkMayCallTheServerBackFromInsideItsCall) {
  CComPtr<IKeldaEventConditionState> state =
      MakeState(L"Plant.Tank.Level", kConditionLimitExceeded, kCategoryLimit, TRUE);
  CComPtr<IOPCEventSubscriptionMgt> subscription = Subscribe(50, 100);
  DWORD cookie = 0;
  auto sink = Sink(subscription, &cookie);
  std::atomic<bool> calledBack{false};
  sink->during = [&](const SEventBatch& batch) {
    // Only the first ordinary event calls back. The acknowledgement and the refresh started below
    // reach this same sink again, and without the guard each of their events could start another
    // round. The flag is atomic because sinks are called on worker threads.
    if (batch.refresh || batch.events.empty() || calledBack.exchange(true)) return;
    const SEventCopy& event = batch.events[0];
    // The acknowledgement identifies the condition by the source, active time and cookie the event
    // carried. The text pointers refer to the batch and are good only during this call.
    LPWSTR source = const_cast<LPWSTR>(event.source.c_str());
    LPWSTR condition = const_cast<LPWSTR>(event.condition.c_str());
    FILETIME activeTime = event.activeTime;
    DWORD eventCookie = event.cookie;
    HRESULT* errors = nullptr;
    EXPECT_EQ(m_server->AckCondition(1, const_cast<LPWSTR>(L"op"), nullptr, &source, &condition, &activeTime,
                                     &eventCookie, &errors),
              S_OK);
    CoTaskMemFree(errors);
    DWORD bufferTime = 0, maxSize = 0, smaller = 50;
    // These calls go to the subscription that is delivering at this moment. They can return only
    // if it does not hold on to anything they need while it is inside a sink.
    EXPECT_EQ(subscription->SetState(nullptr, nullptr, &smaller, 7, &bufferTime, &maxSize), S_OK);
    EXPECT_EQ(subscription->Refresh(cookie), S_OK);
  };
  const FILETIME active{10, 20};
  state->BeginUpdate();
  state->Activate(L"HI", &active);
  state->EndUpdate();
  // The activation, then the acknowledgement's event and the refresh's one batch.
  ASSERT_TRUE(Eventually([&] {
    // The order of the acknowledgement's event and the refresh is not fixed, so both are looked
    // for in everything received. The mask must equal the acknowledgement change exactly, which
    // keeps the activation's own event from counting.
    const auto batches = sink->Batches();
    bool last = false, acknowledged = false;
    for (const auto& batch : batches) {
      last = last || batch.last;
      for (const auto& event : batch.events)
        acknowledged = acknowledged || (!batch.refresh && event.mask == OPC_CHANGE_ACK_STATE);
    }
    return last && acknowledged;
  }));
}

TEST_F(EventSubscriptionTest, RefreshBatchesOfMaxSizeEndWithOneLastBatch) {
  // 249 active states and one inactive that waits for its acknowledgement: 250 in all.
  for (int i = 0; i < 249; ++i) {
    CComPtr<IKeldaEventConditionState> state =
        MakeState((L"S" + std::to_wstring(i)).c_str(), kConditionLimitExceeded, kCategoryLimit);
    const FILETIME active{static_cast<DWORD>(i), 1};
    state->SetSubConditionSeverity(L"HI", 500);
    state->Activate(L"HI", &active);
  }
  // States that are inactive: acknowledged ones stay out, one that waits for its acknowledgement is in.
  MakeState(L"Quiet", kConditionDigitalException, kCategoryDigital)->SetSeverity(500);
  CComPtr<IKeldaEventConditionState> unacknowledged =
      MakeState(L"Unacked", kConditionDigitalException, kCategoryDigital);
  unacknowledged->SetSeverity(500);
  unacknowledged->Unacknowledge();

  // Without a category filter all 250 states are sent in steps of the max size: 100, 100, 50. With
  // the digital category only Unacked remains, since Quiet is inactive and acknowledged.
  const struct {
    std::vector<DWORD> categories;
    std::vector<size_t> sizes;
  } cases[] = {
      {{}, {100, 100, 50}},
      {{kCategoryDigital}, {1}},
  };
  for (const auto& c : cases) {
    // An inactive subscription still answers a refresh. Since it queues no ordinary events, every
    // batch the sinks see here must come from the refresh.
    CComPtr<IOPCEventSubscriptionMgt> subscription = Subscribe(60000, 100, FALSE);
    DWORD cookie = 0;
    auto sink = Sink(subscription, &cookie);
    // A second sink on the same subscription, to show that a refresh answers only the connection
    // whose cookie was passed.
    auto other = Sink(subscription);
    ASSERT_EQ(SetFilter(subscription, 7, c.categories, 1, 1000), S_OK);
    ASSERT_EQ(subscription->Refresh(cookie), S_OK);
    ASSERT_TRUE(sink->WaitForBatches(c.sizes.size()));
    const auto batches = sink->Batches();
    ASSERT_EQ(sink->BatchSizes(), c.sizes);
    for (size_t i = 0; i < batches.size(); ++i) {
      EXPECT_TRUE(batches[i].refresh);
      EXPECT_EQ(batches[i].last, i + 1 == batches.size());
    }
    EXPECT_TRUE(other->Batches().empty());
  }
}

TEST_F(EventSubscriptionTest, ARefreshOfExactlyTwoBatchesEndsWithAnEmptyOne) {
  // 200 is an exact multiple of the max size of 100. The second batch is full and leaves unmarked,
  // so an empty third one has to carry the last mark. Clients must accept a last batch without
  // events.
  for (int i = 0; i < 200; ++i)
    MakeState((L"S" + std::to_wstring(i)).c_str(), kConditionAlarmActive, kCategoryAlarmActive)->Unacknowledge();
  CComPtr<IOPCEventSubscriptionMgt> subscription = Subscribe(60000, 100);
  DWORD cookie = 0;
  auto sink = Sink(subscription, &cookie);
  ASSERT_EQ(subscription->Refresh(cookie), S_OK);
  ASSERT_TRUE(sink->WaitForBatches(3));
  EXPECT_EQ(sink->BatchSizes(), (std::vector<size_t>{100, 100, 0}));
  EXPECT_TRUE(sink->Batches()[2].last);
}

// A cancel that meets a walk already running ends the request (the flag goes) but not the walk,
// which still sends its last batch; a new request, queued behind that walk, gets its own.
TEST_F(EventSubscriptionTest, ACancelOfARunningRefreshFreesTheFlagAndTheWalkEndsItsBatches) {
  // One of the two workers is kept busy by a held sender, the other by the refresh's walk.
  CComPtr<IKeldaEventSubscription> busy = Driven(1);
  auto busySink = Sink(busy);
  busySink->Hold();
  ASSERT_EQ(Fire(L"a"), S_OK);
  Object(busy)->DeliveryTick();
  ASSERT_TRUE(busySink->WaitUntilInside());
  // Removed while its sink is still held, so the subscription takes no further events but its call
  // keeps the worker busy until the end of the test.
  Events()->RemoveSubscription(busy);

  CComPtr<IOPCEventSubscriptionMgt> subscription = Subscribe(60000, 100, FALSE);
  DWORD cookie = 0;
  auto sink = Sink(subscription, &cookie);
  // With no refresh requested there is nothing to cancel. The same result comes again below for
  // the second cancel, once the first has cleared the request.
  EXPECT_EQ(subscription->CancelRefresh(cookie), E_FAIL);
  sink->Hold();
  ASSERT_EQ(subscription->Refresh(cookie), S_OK);
  ASSERT_TRUE(sink->WaitUntilInside());
  // While a request is open, both a second refresh and a new filter are turned away as busy. The
  // cancel frees both, although the walk is still inside the sink.
  EXPECT_EQ(subscription->Refresh(cookie), OPC_E_BUSY);
  EXPECT_EQ(SetFilter(subscription, 7, {}, 1, 1000), OPC_E_BUSY);
  EXPECT_EQ(subscription->CancelRefresh(cookie), S_OK);
  EXPECT_EQ(subscription->CancelRefresh(cookie), E_FAIL);
  EXPECT_EQ(SetFilter(subscription, 7, {}, 1, 1000), S_OK);
  ASSERT_EQ(subscription->Refresh(cookie), S_OK);
  sink->Let();
  // No condition states exist here, so each walk sends a single empty batch marked last: one from
  // the cancelled walk and one from the new request.
  ASSERT_TRUE(sink->WaitForBatches(2));
  for (const SEventBatch& batch : sink->Batches()) {
    EXPECT_TRUE(batch.last);
    EXPECT_EQ(batch.events.size(), 0u);
  }
  EXPECT_EQ(sink->Batches().size(), 2u);
  // Let go only now. With this worker free earlier, the second walk could have run beside the
  // first instead of after it.
  busySink->Let();
}

TEST_F(EventSubscriptionTest, ARefreshCancelledBeforeItRunsSendsNothing) {
  // Both workers are kept busy by held senders, so the refresh waits in the queue.
  std::vector<CComPtr<IKeldaEventSubscription>> busy = {Driven(1), Driven(1)};
  std::vector<CComPtr<CComObject<CRecordingEventSink>>> held;
  for (const auto& subscription : busy) {
    held.push_back(Sink(subscription));
    held.back()->Hold();
  }
  ASSERT_EQ(Fire(L"a"), S_OK);
  for (const auto& subscription : busy) Object(subscription)->DeliveryTick();
  for (const auto& sink : held) ASSERT_TRUE(sink->WaitUntilInside());
  for (const auto& subscription : busy) Events()->RemoveSubscription(subscription);

  CComPtr<IOPCEventSubscriptionMgt> subscription = Subscribe(60000, 100, FALSE);
  DWORD cookie = 0;
  auto sink = Sink(subscription, &cookie);
  ASSERT_EQ(subscription->Refresh(cookie), S_OK);
  EXPECT_EQ(subscription->CancelRefresh(cookie), S_OK);
  // A new request is taken at once, and it is the only one that answers.
  ASSERT_EQ(subscription->Refresh(cookie), S_OK);
  BOOL active = TRUE;
  DWORD bufferTime = 0, maxSize = 0;
  // Going inactive drops a requested refresh as well.
  EXPECT_EQ(subscription->SetState(&active, nullptr, nullptr, 7, &bufferTime, &maxSize), S_OK);
  // The subscription was created inactive, so it was made active first. Only then is there a
  // change to inactive that can drop the request.
  active = FALSE;
  EXPECT_EQ(subscription->SetState(&active, nullptr, nullptr, 7, &bufferTime, &maxSize), S_OK);
  ASSERT_EQ(subscription->Refresh(cookie), S_OK);
  for (const auto& busySink : held) busySink->Let();
  ASSERT_TRUE(sink->WaitForBatches(1));
  // The sink can have its batch a moment before the request is cleared, and a refresh in between
  // would be busy. The retry stops at the first S_OK, so exactly one more request is made.
  ASSERT_TRUE(Eventually([&] { return subscription->Refresh(cookie) == S_OK; }));
  ASSERT_TRUE(sink->WaitForBatches(2));
  // Four requests were accepted in this test. The cancelled one and the one dropped by going
  // inactive sent nothing, which leaves two batches.
  EXPECT_EQ(sink->Batches().size(), 2u);
}

TEST_F(EventSubscriptionTest, ADeletionWaitsForAClientCallStillRunning) {
  CComPtr<IKeldaEventSubscription> subscription = Driven(1);
  auto sink = Sink(subscription);
  sink->Hold();
  ASSERT_EQ(Fire(L"a"), S_OK);
  Object(subscription)->DeliveryTick();
  ASSERT_TRUE(sink->WaitUntilInside());
  // Read while the object still exists, so the later checks compare against a known count whatever
  // else is alive.
  const DWORD live = ObjectCount(kObjectEventSubscription).Live();
  // This drops the last reference, yet it returns while the sink is still held: the destruction
  // runs on another thread. The live count stays the same until the sink lets go, then falls by
  // one.
  subscription.Release();
  // The destructor has unregistered and now waits for the call inside the sink.
  ASSERT_TRUE(Eventually([] { return Events()->GetSubscriptionCount() == 0; }));
  EXPECT_EQ(ObjectCount(kObjectEventSubscription).Live(), live);
  sink->Let();
  ASSERT_TRUE(WaitForDelayedDeletions(kBackstopMs));
  EXPECT_EQ(ObjectCount(kObjectEventSubscription).Live(), live - 1);
  EXPECT_EQ(Sources(sink), (std::vector<std::wstring>{L"a"}));
}

// A released subscription waits twice its buffer time before it leaves the A&E component, but
// no longer than the cap: a buffer time of an hour would otherwise hold it there for two.
TEST_F(EventSubscriptionTest, AReleasedSubscriptionWaitsNoLongerThanTheCap) {
  // Both overrides shorten the waits for this test. They are declared before the subscription and
  // so outlive it.
  CDelayedReleaseTimesOverride waiting(0, 1);
  CMaxDestructionWaitOverride cap(1);
  constexpr DWORD kHour = 3600000;
  CComPtr<IOPCEventSubscriptionMgt> subscription = Subscribe(kHour, 10);
  ASSERT_TRUE(subscription);
  BOOL active = FALSE;
  DWORD bufferTime = 0, maxSize = 0;
  OPCHANDLE handle = 0;
  ASSERT_EQ(subscription->GetState(&active, &bufferTime, &maxSize, &handle), S_OK);
  // The hour must have been accepted unrevised. If it had been cut down, twice the buffer time
  // might be short enough to pass without the cap.
  ASSERT_EQ(bufferTime, kHour);
  EXPECT_EQ(Events()->GetSubscriptionCount(), 1u);
  subscription.Release();
  // Twice the buffer time would be 7200000 ms. The wait here has its own limit, so a cap that did
  // not work would show as a failure, not as a test that hangs for two hours.
  ASSERT_TRUE(WaitForDelayedDeletions(kBackstopMs));
  EXPECT_EQ(Events()->GetSubscriptionCount(), 0u);
}

}  // namespace
}  // namespace quarnel::test
