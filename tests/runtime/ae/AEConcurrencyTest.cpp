// The A&E side under concurrent use: update brackets against readers, refreshes and
// acknowledgements; filters made while conditions are acknowledged; a refresh that outlives the
// last client's departure.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "runtime/ae/OPCAEComponent.h"
#include "runtime/ae/OPCEventConditionState.h"
#include "tests/runtime/ae/AETestSupport.h"

namespace quarnel::test {
namespace {

// Runs the A&E side from several threads and judges it by what arrived: the masks, texts and
// counts of recorded events. The first test drives a component directly, with a recording
// subscription added before its condition state exists. The other two go through the fixture's
// server object: one runs SetFilter against AckCondition, the other holds a sink inside a refresh
// while the client's references are dropped.
bool Uniform(const std::wstring& text, size_t length) {
  return text.size() == length && text.find_first_not_of(text[0]) == std::wstring::npos;
}

TEST(AEConcurrency, EachEventCarriesExactlyItsBracketsChangesAndNoTextIsTorn) {
  constexpr int kBrackets = 2000;
  constexpr int kAcknowledgements = 300;
  constexpr size_t kLength = 64;
  CComPtr<IKeldaSubcomponent> subcomponent;
  ASSERT_EQ(COPCAEComponent::Create(&subcomponent), S_OK);
  auto* events = dynamic_cast<COPCAEComponent*>(subcomponent.p);
  auto subscription = MakeAEObject<CRecordingEventSubscription>();
  events->AddSubscription(subscription);
  CComPtr<IKeldaEventCondition> condition;
  CComPtr<IKeldaEventCategory> category;
  CComPtr<IKeldaEventConditionState> state;
  ASSERT_EQ(events->GetCondition(kConditionAlarmActive, &condition), S_OK);
  ASSERT_EQ(events->GetCategory(kCategoryAlarmActive, &category), S_OK);
  ASSERT_EQ(events->CreateConditionState(condition, L"", L"Source", &state), S_OK);
  state->SetCategory(category);
  // Read once and used for every acknowledgement, so the test also requires that update brackets
  // leave the cookie valid.
  const DWORD cookie = static_cast<COPCEventConditionState*>(state.p)->GetCookie();

  std::atomic<bool> done{false};
  // Counts failed reads as well as mixed texts.
  std::atomic<int> tornReads{0};
  std::thread driver([&] {
    for (int i = 0; i < kBrackets; ++i) {
      state->BeginUpdate();
      // Letter and severity both differ from the previous bracket's, so each bracket must report
      // exactly two changes: i = 25 writes 'z' and 300, i = 26 writes 'a' and 200. One repeated
      // character makes a text mixed from two brackets visible.
      state->SetMessage(std::wstring(kLength, static_cast<wchar_t>(L'a' + i % 26)).c_str());
      state->SetSeverity(i % 2 == 0 ? 200 : 300);
      state->EndUpdate();
    }
    // Set only after the last bracket; the readers loop until they see it.
    done = true;
  });
  std::thread acknowledger([&] {
    // The state is never activated in this test, so the active time to acknowledge is zero.
    const FILETIME neverActive{};
    for (int i = 0; i < kAcknowledgements; ++i) {
      state->Unacknowledge();
      EXPECT_EQ(state->Acknowledge(L"op", L"c", &neverActive, cookie), S_OK);
    }
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        CComPtr<IKeldaEvent> event;
        ONEVENTSTRUCT record;
        if (FAILED(state->CreateConditionEvent(&event)) || FAILED(event->GetEventStruct(0, nullptr, &record))) {
          ++tornReads;
          continue;
        }
        const std::wstring message = record.szMessage;
        // A reader may run before the first bracket has set a message, so an empty text is
        // accepted.
        if (!message.empty() && !Uniform(message, kLength)) ++tornReads;
        ClearOnEventStruct(&record);
        OPCCONDITIONSTATE reported;
        if (FAILED(state->GetConditionStateStruct(0, nullptr, &reported))) ++tornReads;
        FreeConditionState(&reported);
      }
    });
  }
  driver.join();
  acknowledger.join();
  for (auto& reader : readers) reader.join();

  EXPECT_EQ(tornReads, 0);
  int brackets = 0, acknowledgements = 0;
  for (const SEventCopy& event : subscription->Events()) {
    // A merged or split bracket would show here: two brackets in one event lower the count, and an
    // acknowledgement caught inside a bracket gives a third mask.
    if (event.mask == (OPC_CHANGE_MESSAGE | OPC_CHANGE_SEVERITY)) {
      ++brackets;
      EXPECT_TRUE(Uniform(event.message, kLength));
    } else if (event.mask == OPC_CHANGE_ACK_STATE) {
      ++acknowledgements;
    } else {
      ADD_FAILURE() << "an event with the changes of two brackets: " << event.mask;
    }
  }
  EXPECT_EQ(brackets, kBrackets);
  // Unacknowledge and Acknowledge each send an event, so 300 rounds give 600.
  EXPECT_EQ(acknowledgements, 2 * kAcknowledgements);
  events->RemoveSubscription(subscription);
}

class AEServerConcurrencyTest : public AEServerFixture {
 protected:
  CComPtr<IOPCEventSubscriptionMgt> Subscribe(DWORD maxSize) {
    CComPtr<IOPCEventSubscriptionMgt> subscription;
    DWORD revised = 0;
    // Both revised values go into the same variable because no test reads them.
    EXPECT_EQ(m_server->CreateEventSubscription(TRUE, 100, maxSize, 1, IID_IOPCEventSubscriptionMgt,
                                                reinterpret_cast<IUnknown**>(&subscription), &revised, &revised),
              S_OK);
    return subscription;
  }

};

// A filter's area browser is made by the server under its lock, which an acknowledgement holds
// while its event reaches the subscription: neither may wait for the other.
TEST_F(AEServerConcurrencyTest, FiltersAndAcknowledgementsOfOneServerBothFinish) {
  // Creates the folder that the filter below names as its area.
  AddAlarmItems({{L"Tank", L"Level", true}});
  CComPtr<IKeldaEventConditionState> state =
      MakeState(L"Plant.Tank.Level", kConditionAlarmActive, kCategoryAlarmActive);
  const DWORD cookie = static_cast<COPCEventConditionState*>(state.p)->GetCookie();
  CComPtr<IOPCEventSubscriptionMgt> subscription = Subscribe(1000);
  // With std::launch::async the work starts on its own thread; a deferred task would never become
  // ready in wait_for.
  auto filters = std::async(std::launch::async, [&] {
    LPWSTR areas[] = {const_cast<LPWSTR>(L"Plant.Tank")};
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(subscription->SetFilter(7, 0, nullptr, 1, 1000, 1, areas, 0, nullptr), S_OK);
  });
  auto acknowledgements = std::async(std::launch::async, [&] {
    LPWSTR source = const_cast<LPWSTR>(L"Plant.Tank.Level");
    LPWSTR condition = const_cast<LPWSTR>(kConditionAlarmActive);
    FILETIME neverActive{};
    DWORD stateCookie = cookie;
    for (int i = 0; i < 100; ++i) {
      // Undoes the previous round's acknowledgement, so that each AckCondition has a change to
      // report.
      state->Unacknowledge();
      HRESULT* errors = nullptr;
      EXPECT_EQ(m_server->AckCondition(1, const_cast<LPWSTR>(L"op"), nullptr, &source, &condition, &neverActive,
                                       &stateCookie, &errors),
                S_OK);
      // The server allocates the error array and the caller frees it.
      CoTaskMemFree(errors);
    }
  });
  ASSERT_EQ(filters.wait_for(std::chrono::milliseconds(kBackstopMs)), std::future_status::ready);
  ASSERT_EQ(acknowledgements.wait_for(std::chrono::milliseconds(kBackstopMs)), std::future_status::ready);
}

// A refresh keeps its subscription, and the subscription its server: the last client's departure
// stops the A&E part only after the walk has sent its last batch.
TEST_F(AEServerConcurrencyTest, ARefreshOutlivesTheLastClientsDeparture) {
  constexpr int kStates = 2000;
  for (int i = 0; i < kStates; ++i) {
    const FILETIME active{static_cast<DWORD>(i + 1), 1};
    // The returned pointer is dropped at once, so from here on the test holds no reference to the
    // states.
    MakeState((L"S" + std::to_wstring(i)).c_str(), kConditionAlarmActive, kCategoryAlarmActive)
        ->ActivateDefault(&active);
  }
  CComPtr<IOPCEventSubscriptionMgt> subscription = Subscribe(100);
  DWORD cookie = 0;
  auto sink = MakeAEObject<CRecordingEventSink>();
  cookie = AdviseSink(subscription, sink);
  ASSERT_NE(cookie, 0u);
  // Must come before Refresh, or the walk could finish before the references are released.
  sink->Hold();
  ASSERT_EQ(subscription->Refresh(cookie), S_OK);
  // Proves that the walk has begun; releasing earlier would not test a refresh in progress.
  ASSERT_TRUE(sink->WaitUntilInside());
  subscription.Release();
  m_server.Release();
  // Held in its first batch, the walk keeps the A&E part and its states.
  ASSERT_NE(Events(), nullptr);
  EXPECT_EQ(Events()->GetConditionStateCount(), static_cast<size_t>(kStates));
  sink->Let();
  ASSERT_TRUE(sink->WaitForEvents(kStates));
  // The event total alone does not show that the batch marked last has arrived.
  ASSERT_TRUE(Eventually([&] {
    const auto batches = sink->Batches();
    return !batches.empty() && batches.back().last;
  }));
  size_t last = 0, events = 0;
  for (const SEventBatch& batch : sink->Batches()) {
    last += batch.last ? 1 : 0;
    events += batch.events.size();
  }
  EXPECT_EQ(last, 1u);
  EXPECT_EQ(events, static_cast<size_t>(kStates));
  // Polled, because the A&E part may stop some time after the last batch was recorded.
  ASSERT_TRUE(Eventually([] { return Events() == nullptr; }));
  // Checks that a new client can be served after the stop, and gives the fixture a server object
  // again.
  m_server = CreateEventServer();
}

}  // namespace
}  // namespace quarnel::test
