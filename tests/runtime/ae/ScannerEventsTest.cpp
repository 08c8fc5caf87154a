// Events fired through the scanner: the record follows the category, reaches the A&E component's
// subscriptions, and a tracked write raises its events with the write's texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/ae/OPCAEComponent.h"
#include "tests/runtime/ae/AETestSupport.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/tags/OPCWriteOperation.h"
#include "tests/platform/automation/AutomationTestSupport.h"
#include "tests/runtime/core/tags/OperationTestSupport.h"

namespace {

using namespace quarnel::test;

// Fires events through a scanner into an A&E component and checks the copies that a recording
// subscription receives. SetUp joins the three: the subscription is added to the component, and
// the scanner is given that component to fire into. Tests call the scanner's firing methods, or
// run a write that the tag refuses, then compare the answer with the events recorded. The number
// of events matters as much as the answer, since a refused call must leave it unchanged.
constexpr DWORD kSystemMessage = 0xEC000007;
constexpr DWORD kAdvancedControl = 0xEC00000A;
constexpr DWORD kLimit = 0xEC000100;
constexpr DWORD kAckComment = 0xEA000000;
constexpr DWORD kNewValue = 0xEA000010;

class CAEScanner : public COPCScanner {
 public:
  // Gives the scanner the component held in events. The result is cleared first, so a failing call
  // leaves null, and CopyTo adds the reference that the caller must release.
  HRESULT GetEventComponent(IKeldaAEComponent** result) override {
    *result = nullptr;
    return events ? events.CopyTo(result) : E_FAIL;
  }
  CComPtr<IKeldaAEComponent> events;
};

class ScannerEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CComPtr<IKeldaSubcomponent> subcomponent;
    ASSERT_EQ(COPCAEComponent::Create(&subcomponent), S_OK);
    ASSERT_EQ(subcomponent->QueryInterface(&m_events), S_OK);
    m_subscription = MakeObject<CRecordingEventSubscription>();
    // The order requested here is the order of the attributes in each recorded event: slot 0 is
    // the acknowledge comment, slot 1 the new value.
    m_subscription->requested = {kAckComment, kNewValue};
    ASSERT_EQ(m_events->AddSubscription(m_subscription), S_OK);
    m_scanner = MakeObject<CAEScanner>();
    m_scanner->events = m_events;
  }
  // Undoes the AddSubscription in SetUp, so that the component no longer refers to the
  // subscription when the fixture's members are released.
  void TearDown() override { m_events->RemoveSubscription(m_subscription); }

  // Returns a copy by value, so a list already taken does not grow when more events are fired.
  std::vector<SEventCopy> Events() const { return m_subscription->Events(); }

  CComPtr<IKeldaAEComponent> m_events;
  CComPtr<CComObject<CRecordingEventSubscription>> m_subscription;
  CComPtr<CComObject<CAEScanner>> m_scanner;
  const FILETIME m_time{1, 2};
};

TEST_F(ScannerEventsTest, ATrackedWriteFiresATrackingThenASimpleEventWithItsText) {
  auto space = MakeObject<CFakeLeafSpace>();
  // The leaf can be read but not written, so the write fails with OPC_E_BADRIGHTS, and that
  // refusal is what raises the events.
  space->leafRights = OPC_READABLE;
  auto tag = MakeBoundTag<CDeviceTag>(space, m_scanner, L"Dev.Value");
  auto group = MakeObject<CFakeGroup>();
  auto item = MakeObject<CFakeItem>();
  item->handle = 1;
  item->tag = tag;
  group->byHandle[1] = item;

  CComPtr<IKeldaWriteOperation> write;
  ASSERT_EQ(m_scanner->CreateWriteOperationPublic(&write), S_OK);
  CComQIPtr<IKeldaOperation>(write)->SetScanner(m_scanner);
  // With mode 3 a single refused write raises two events, one tracking and one simple.
  write->SetTrackingMode(3);
  const DWORD handle = 1;
  ASSERT_EQ(write->Prepare(group, 1, &handle, nullptr), S_OK);
  const DWORD absent = 0;
  const WORD good = 0xC0;
  const FILETIME noStamp{};
  HRESULT error = S_OK;
  // The temporary R8 lives until the end of this statement, so its address is valid only during
  // the call. The item's outcome arrives in error.
  write->Run(1, &R8(5.0).Get(), &absent, &good, &absent, &noStamp, &error);
  CComQIPtr<IKeldaOperation>(write)->SetScanner(nullptr);
  EXPECT_EQ(error, OPC_E_BADRIGHTS);

  ASSERT_EQ(Events().size(), 2u);
  // A named copy is needed because the references below would dangle if they pointed into the
  // temporary that Events() returns.
  const auto events = Events();
  const auto& tracking = events[0];
  const auto& simple = events[1];
  EXPECT_EQ(tracking.type, kEventTypeTracking);
  EXPECT_EQ(tracking.category, kAdvancedControl);
  EXPECT_EQ(simple.type, kEventTypeSimple);
  EXPECT_EQ(simple.category, kSystemMessage);
  for (const auto* event : {&tracking, &simple}) {
    EXPECT_EQ(event->source, L"Dev.Value");
    EXPECT_EQ(event->message, L"An attempt was made to write into non-writeable item.");
    EXPECT_EQ(event->severity, 500u);
    EXPECT_EQ(event->actor, L"");
  }
}

TEST_F(ScannerEventsTest, TheRecordFollowsTheCategory) {
  // A simple call with a condition category makes a condition record with the common fields.
  EXPECT_EQ(m_scanner->FireSimpleEvent(L"S", L"", m_time, L"m", kLimit, 10, 0, nullptr, nullptr), S_OK);
  // The category, not the method called, decides the record's type. The condition name stays empty
  // because a simple call has no argument for it.
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].type, kEventTypeCondition);
  EXPECT_EQ(Events()[0].condition, L"");

  // A condition call with a simple category has no condition record to fill: nothing fired.
  EXPECT_EQ(m_scanner->FireConditionEvent(L"S", L"", m_time, L"m", kSystemMessage, 10, L"a", L"HI", L"", 1, 1,
                                          0xC0, TRUE, m_time, 7, 0, nullptr, nullptr),
            E_NOINTERFACE);
  EXPECT_EQ(m_scanner->FireSimpleEvent(L"S", L"", m_time, L"m", 0xEC000004, 10, 0, nullptr, nullptr),
            E_INVALIDARG);
  // Neither refused call added an event; the one recorded is still the first.
  EXPECT_EQ(Events().size(), 1u);

  EXPECT_EQ(m_scanner->FireConditionEvent(L"S", L"", m_time, L"m", kLimit, 10, L"a", L"LIMIT_EXCEEDED", L"HI", 1,
                                          1, 0xC0, TRUE, m_time, 7, 0, nullptr, nullptr),
            S_OK);
  ASSERT_EQ(Events().size(), 2u);
  EXPECT_EQ(Events()[1].condition, L"LIMIT_EXCEEDED");
  EXPECT_EQ(Events()[1].actor, L"a");
}

TEST_F(ScannerEventsTest, FireEventDispatchesOnTheEventType) {
  // FireEvent takes exactly one event type. 3 is refused although it combines the simple and
  // tracking bits, and 8 is no type at all.
  const struct {
    DWORD eventType, category;
    HRESULT expected;
  } cases[] = {
      {kEventTypeSimple, kSystemMessage, S_OK},   {kEventTypeTracking, kAdvancedControl, S_OK},
      {kEventTypeCondition, kLimit, S_OK},        {3, kSystemMessage, E_INVALIDARG},
      {8, kSystemMessage, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    // Every case passes the full argument list, including the condition's texts, whichever type it
    // fires.
    EXPECT_EQ(m_scanner->FireEvent(L"S", L"", m_time, L"m", c.eventType, c.category, 1, L"actor", L"c", L"s", 0, 0,
                                   0xC0, FALSE, m_time, 0, 0, nullptr, nullptr),
              c.expected)
        << c.eventType;
  }
  // Three of the five cases succeed, so index 1 is the tracking event, which must carry the actor.
  ASSERT_EQ(Events().size(), 3u);
  EXPECT_EQ(Events()[1].actor, L"actor");
}

TEST_F(ScannerEventsTest, AttributesTakeTheDeclaredTypeOrStopTheEvent) {
  const DWORD ids[] = {kNewValue};
  EXPECT_EQ(m_scanner->FireTrackingEvent(L"S", L"", m_time, L"m", kAdvancedControl, 1, L"", 1, ids,
                                         &Bstr(L"2.5").Get()),
            S_OK);
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  // There is one slot for each requested attribute, not for each one supplied. The acknowledge
  // comment was not given and stays VT_EMPTY, while the text "2.5" arrives as the double 2.5.
  ASSERT_EQ(events[0].attributes.size(), 2u);
  EXPECT_EQ(events[0].attributes[0]->vt, VT_EMPTY);
  ASSERT_EQ(events[0].attributes[1]->vt, VT_R8);
  EXPECT_DOUBLE_EQ(events[0].attributes[1]->dblVal, 2.5);

  // "NEW VALUE" is not an attribute of the system-message category, and text is no number.
  EXPECT_EQ(m_scanner->FireSimpleEvent(L"S", L"", m_time, L"m", kSystemMessage, 1, 1, ids, &R8(1.0).Get()), E_FAIL);
  // "many" cannot be converted to a number, so the whole event is dropped, not just the attribute.
  // Only failure is checked, not the exact code.
  EXPECT_TRUE(FAILED(m_scanner->FireTrackingEvent(L"S", L"", m_time, L"m", kAdvancedControl, 1, L"", 1, ids,
                                                  &Bstr(L"many").Get())));
  EXPECT_EQ(Events().size(), 1u);
}

TEST_F(ScannerEventsTest, WithoutAnAEComponentNothingIsFired) {
  // A plain scanner without the override above has no component to fire into, so the call fails
  // instead of silently losing the event.
  auto bare = MakeObject<COPCScanner>();
  EXPECT_EQ(bare->FireSimpleEvent(L"S", L"", m_time, L"m", kSystemMessage, 1, 0, nullptr, nullptr), E_FAIL);
}

}  // namespace
