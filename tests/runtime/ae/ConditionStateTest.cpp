// Condition states: transitions and the events their brackets fire, acknowledgement and its
// checks, the OPCCONDITIONSTATE they report, attribute change detection and cookies.
#include "runtime/ae/OPCEventConditionState.h"

#include <gtest/gtest.h>

#include "runtime/ae/OPCAEComponent.h"
#include "tests/runtime/ae/AETestSupport.h"

namespace quarnel::test {
namespace {

// The tests compare change masks whole with EXPECT_EQ, so a bit too many fails a test just as a
// missing one does.
constexpr WORD kActive = OPC_CHANGE_ACTIVE_STATE;
constexpr WORD kAck = OPC_CHANGE_ACK_STATE;
constexpr WORD kSeverity = OPC_CHANGE_SEVERITY;
constexpr WORD kSubCondition = OPC_CHANGE_SUBCONDITION;
constexpr WORD kMessage = OPC_CHANGE_MESSAGE;
constexpr WORD kAttribute = OPC_CHANGE_ATTRIBUTE;

// The states under test are made by a real component, and a recording subscription added to that
// component collects the events they fire. Tests judge a state by those recorded events and by the
// struct it reports.
class ConditionStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CComPtr<IKeldaSubcomponent> subcomponent;
    ASSERT_EQ(COPCAEComponent::Create(&subcomponent), S_OK);
    // A plain pointer that holds no reference. The local smart pointer lets go when SetUp returns,
    // so m_keep has to hold the component for the whole test.
    m_component = dynamic_cast<COPCAEComponent*>(subcomponent.p);
    m_keep = subcomponent;
    m_subscription = MakeAEObject<CRecordingEventSubscription>();
    // Events carry a value for each of these ids, in this order. That is why the acknowledgement
    // test finds two attributes and expects the comment first.
    m_subscription->requested = {kAttributeAckComment, kAttributeCurrentValue};
    m_component->AddSubscription(m_subscription);
  }
  // Undoes AddSubscription while the component is certainly alive: m_keep lets go only when the
  // fixture itself is destroyed, after TearDown.
  void TearDown() override { m_component->RemoveSubscription(m_subscription); }

  // Makes a new state of the limit condition for the source P1.D1.Level. Its settings are made
  // outside a bracket and so fire nothing, which lets tests count events from zero. LO and LO_LO
  // get different severities, 500 and 700, so a test can tell whose values an event took.
  CComPtr<IKeldaEventConditionState> Limit(BOOL ackRequired = FALSE) {
    CComPtr<IKeldaEventCondition> condition;
    CComPtr<IKeldaEventCategory> category;
    CComPtr<IKeldaEventConditionState> state;
    EXPECT_EQ(m_component->GetCondition(kConditionLimitExceeded, &condition), S_OK);
    EXPECT_EQ(m_component->GetCategory(kCategoryLimit, &category), S_OK);
    EXPECT_EQ(m_component->CreateConditionState(condition, L"P1\nP1.D1", L"P1.D1.Level", &state), S_OK);
    state->SetCategory(category);
    state->SetAckRequired(ackRequired);
    state->SetSubConditionDescription(L"LO", L"Level low");
    state->SetSubConditionSeverity(L"LO", 500);
    state->SetSubConditionDescription(L"LO_LO", L"Level very low");
    state->SetSubConditionSeverity(L"LO_LO", 700);
    return state;
  }

  // Returns what EndUpdate answers, not what the change answers. A test that needs the result of
  // the inner call must store it from within the lambda, as the unknown sub-condition test does
  // with Activate.
  template <class Change>
  static HRESULT Bracket(IKeldaEventConditionState* state, Change change) {
    state->BeginUpdate();
    change();
    return state->EndUpdate();
  }

  // A snapshot by value: events fired later do not show up in it, so tests call this again after
  // each further bracket.
  std::vector<SEventCopy> Events() { return m_subscription->Events(); }

  // Asks for no attributes. The strings and arrays in the result belong to the caller, who must
  // pass it to FreeConditionState once it has been checked.
  static OPCCONDITIONSTATE StateStruct(IKeldaEventConditionState* state) {
    OPCCONDITIONSTATE result;
    EXPECT_EQ(state->GetConditionStateStruct(0, nullptr, &result), S_OK);
    return result;
  }

  CComPtr<IKeldaSubcomponent> m_keep;
  COPCAEComponent* m_component = nullptr;
  CComPtr<CComObject<CRecordingEventSubscription>> m_subscription;
  // The three times share their high word and rise in the low one, so comparing dwLowDateTime is
  // enough to tell them apart.
  const FILETIME m_t1{100, 1};
  const FILETIME m_t2{200, 1};
  const FILETIME m_t3{300, 1};
};

TEST_F(ConditionStateTest, LowThenLowLowThenNormalFiresThreeEventsWithTheirChanges) {
  CComPtr<IKeldaEventConditionState> state = Limit();
  Bracket(state, [&] { state->Activate(L"LO", &m_t1); });
  // The condition is already active here, so moving from LO to LO_LO changes the sub-condition,
  // message and severity but not the active flag: the second mask has no kActive.
  Bracket(state, [&] { state->Activate(L"LO_LO", &m_t2); });
  Bracket(state, [&] { state->Deactivate(&m_t3); });
  const auto events = Events();
  ASSERT_EQ(events.size(), 3u);
  // No kAck: this state requires no acknowledgement, so it was acknowledged before the activation
  // and stays so.
  EXPECT_EQ(events[0].mask, kActive | kSubCondition | kMessage | kSeverity);
  EXPECT_EQ(events[0].subCondition, L"LO");
  EXPECT_EQ(events[0].message, L"Level low");
  EXPECT_EQ(events[0].severity, 500u);
  EXPECT_EQ(events[0].state, OPC_CONDITION_ENABLED | OPC_CONDITION_ACTIVE | OPC_CONDITION_ACKED);
  EXPECT_EQ(events[1].mask, kSubCondition | kMessage | kSeverity);
  // An event's active time follows the sub-condition: it is the time of the move to LO_LO, not
  // m_t1, when the condition first became active.
  EXPECT_EQ(events[1].activeTime.dwLowDateTime, m_t2.dwLowDateTime);
  // The sub-condition name is empty again, yet its change is not flagged. Message and severity are
  // not flagged either, because no return-to-normal values were set.
  EXPECT_EQ(events[2].mask, kActive);
  EXPECT_EQ(events[2].subCondition, L"");
  EXPECT_EQ(events[2].state, OPC_CONDITION_ENABLED | OPC_CONDITION_ACKED);
  for (const SEventCopy& event : events) {
    EXPECT_EQ(event.condition, L"LIMIT_EXCEEDED");
    EXPECT_EQ(event.category, kCategoryLimit);
    EXPECT_EQ(event.source, L"P1.D1.Level");
  }

  // Inactive: the active sub-condition's values are gone; the times stay.
  OPCCONDITIONSTATE reported = StateStruct(state);
  EXPECT_EQ(reported.szActiveSubCondition, nullptr);
  EXPECT_EQ(reported.szASCDefinition, nullptr);
  EXPECT_EQ(reported.szASCDescription, nullptr);
  EXPECT_EQ(reported.dwASCSeverity, 0u);
  // The move to LO_LO renews the sub-condition's time only. The condition therefore keeps m_t1 as
  // its last activation, while the sub-condition has m_t2.
  EXPECT_EQ(reported.ftCondLastActive.dwLowDateTime, m_t1.dwLowDateTime);
  EXPECT_EQ(reported.ftSubCondLastActive.dwLowDateTime, m_t2.dwLowDateTime);
  EXPECT_EQ(reported.ftCondLastInactive.dwLowDateTime, m_t3.dwLowDateTime);
  // All four sub-conditions are listed, active or not. LO stands at index 2 and LO_LO at index 3,
  // with the texts and severities that Limit() gave them.
  ASSERT_EQ(reported.dwNumSCs, 4u);
  EXPECT_STREQ(reported.pszSCNames[2], L"LO");
  EXPECT_STREQ(reported.pszSCDescriptions[2], L"Level low");
  EXPECT_EQ(reported.pdwSCSeverities[3], 700u);
  FreeConditionState(&reported);
}

TEST_F(ConditionStateTest, RequiredAcknowledgementClearsAckedAndTheRightTimeAndCookieSetIt) {
  CComPtr<IKeldaEventConditionState> state = Limit(TRUE);
  Bracket(state, [&] { state->Activate(L"LO", &m_t1); });
  const DWORD cookie = static_cast<COPCEventConditionState*>(state.p)->GetCookie();
  const FILETIME wrong{1, 1};
  // Refused acknowledgements change nothing and fire nothing.
  EXPECT_EQ(state->Acknowledge(L"op", L"c", &wrong, cookie), OPC_E_INVALIDTIME);
  // The right time does not make up for a wrong cookie: each is checked, and each has its own
  // error code.
  EXPECT_EQ(state->Acknowledge(L"op", L"c", &m_t1, cookie + 1), E_INVALIDARG);
  EXPECT_EQ(state->Acknowledge(L"op", L"", &m_t1, cookie), S_OK);
  // Once acknowledged, the state answers "already acknowledged" before it looks at the time or the
  // cookie. Both are wrong here, and neither error comes back.
  EXPECT_EQ(state->Acknowledge(L"other", L"c", &wrong, cookie + 1), OPC_S_ALREADYACKED);

  const auto events = Events();
  ASSERT_EQ(events.size(), 2u);
  // kAck marks a change in either direction. Here the acknowledged flag is cleared by the
  // activation; in the next event it is set by the operator.
  EXPECT_EQ(events[0].mask, kActive | kAck | kSubCondition | kMessage | kSeverity);
  EXPECT_EQ(events[0].state, OPC_CONDITION_ENABLED | OPC_CONDITION_ACTIVE);
  EXPECT_TRUE(events[0].ackRequired);
  EXPECT_EQ(events[0].cookie, cookie);
  EXPECT_EQ(events[1].mask, kAck);
  EXPECT_EQ(events[1].state, OPC_CONDITION_ENABLED | OPC_CONDITION_ACTIVE | OPC_CONDITION_ACKED);
  EXPECT_EQ(events[1].actor, L"op");
  EXPECT_FALSE(events[1].ackRequired);
  ASSERT_EQ(events[1].attributes.size(), 2u);
  ASSERT_EQ(events[1].attributes[0]->vt, VT_BSTR);

  // An empty comment is reported as one blank, beside its acknowledger.
  OPCCONDITIONSTATE reported = StateStruct(state);
  EXPECT_STREQ(reported.szAcknowledgerID, L"op");
  EXPECT_STREQ(reported.szComment, L" ");
  FreeConditionState(&reported);
}

TEST_F(ConditionStateTest, ANeverAcknowledgedStateReportsNoAcknowledgerAndNoComment) {
  CComPtr<IKeldaEventConditionState> state = Limit();
  OPCCONDITIONSTATE reported = StateStruct(state);
  // A state starts enabled and acknowledged before it was ever activated, so "acked" alone does
  // not mean that somebody acknowledged it. The null acknowledger below shows the difference.
  EXPECT_EQ(reported.wState, OPC_CONDITION_ENABLED | OPC_CONDITION_ACKED);
  EXPECT_EQ(reported.wQuality, 0xC0);
  EXPECT_EQ(reported.szAcknowledgerID, nullptr);
  EXPECT_EQ(reported.szComment, nullptr);
  FreeConditionState(&reported);
}

TEST_F(ConditionStateTest, AnEqualValueChangesNoAttributeAndNestedBracketsFireOnce) {
  CComPtr<IKeldaEventConditionState> state = Limit();
  const struct {
    DWORD id;
    Var first, second;
    bool changed;
  } cases[] = {
      {kAttributeCurrentValue, R8(5), R8(5), false},
      {kAttributeCurrentValue, Null(), Null(), false},
      {kAttributeCurrentValue, R8(5), I4(5), true},
      {kAttributeCurrentValue, R8(5), R8(6), true},
      {kAttributeLoopDescription, Bstr(L"a"), Bstr(L"a"), false},
      {kAttributeLoopDescription, Bstr(L"a"), Bstr(L"b"), true},
  };
  // The rows share one state, so the first bracket only brings it to a known value and may or may
  // not fire. The count is taken after it, and the second bracket alone is judged. A type change
  // counts as a change: R8(5) followed by I4(5) fires, though the numbers are equal.
  for (const auto& c : cases) {
    Bracket(state, [&] { state->SetAttribute(c.id, &c.first.Get()); });
    const size_t before = Events().size();
    Bracket(state, [&] { state->SetAttribute(c.id, &c.second.Get()); });
    const auto events = Events();
    ASSERT_EQ(events.size(), before + (c.changed ? 1 : 0));
    if (c.changed) {
      EXPECT_EQ(events.back().mask, kAttribute);
    }
  }

  // Changes outside a bracket never reach a client; nested brackets fire the union once.
  const size_t before = Events().size();
  // The value is kept all the same: the next event reports quality 0x18, though its mask names
  // only severity and message.
  state->SetQuality(0x18);
  Bracket(state, [&] {
    Bracket(state, [&] { state->SetSeverity(900); });
    // Closing the inner bracket has fired nothing yet. The severity change waits for the outer
    // EndUpdate and goes out together with the message.
    EXPECT_EQ(Events().size(), before);
    state->SetMessage(L"changed");
  });
  const auto events = Events();
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back().mask, kSeverity | kMessage);
  EXPECT_EQ(events.back().quality, 0x18);
}

TEST_F(ConditionStateTest, AnUnknownSubConditionFailsAfterTheFlagsChanged) {
  CComPtr<IKeldaEventConditionState> state = Limit(TRUE);
  HRESULT activated = S_OK;
  // Activate sets the active flag and clears the acknowledged one before it looks up the
  // sub-condition. The failed call thus leaves both changes behind, and EndUpdate still fires
  // them, without sub-condition, message or severity bits.
  Bracket(state, [&] { activated = state->Activate(L"MID", &m_t1); });
  EXPECT_EQ(activated, E_FAIL);
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mask, kActive | kAck);
}

TEST_F(ConditionStateTest, ReturnToNormalValuesApplyAtOnceWhenInactiveAndOnDeactivation) {
  CComPtr<IKeldaEventConditionState> state = Limit();
  // The state is inactive, so severity 100 and the text take effect now and fire an event of their
  // own, without the active bit.
  Bracket(state, [&] { state->SetReturnToNormal(100, TRUE, L"Level normal"); });
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mask, kSeverity | kMessage);
  Bracket(state, [&] { state->Activate(L"LO", &m_t1); });
  Bracket(state, [&] { state->Deactivate(&m_t2); });
  events = Events();
  ASSERT_EQ(events.size(), 3u);
  // LO had replaced the values with 500 and "Level low". Deactivation puts 100 and "Level normal"
  // back, so this mask has two bits more than a deactivation without such values.
  EXPECT_EQ(events[2].mask, kActive | kSeverity | kMessage);
  EXPECT_EQ(events[2].message, L"Level normal");
  EXPECT_EQ(events[2].severity, 100u);
}

TEST_F(ConditionStateTest, CookiesAreNeverZeroAndNeverShared) {
  CComPtr<IKeldaEventConditionState> first = Limit();
  // Same condition and same source as the first state, and still a cookie of its own.
  CComPtr<IKeldaEventConditionState> second = Limit();
  const DWORD a = static_cast<COPCEventConditionState*>(first.p)->GetCookie();
  const DWORD b = static_cast<COPCEventConditionState*>(second.p)->GetCookie();
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  // A cookie in use by another state and the value 0 are both refused, while setting a state's own
  // cookie again succeeds.
  EXPECT_EQ(second->SetCookie(a), E_INVALIDARG);
  EXPECT_EQ(second->SetCookie(0), E_INVALIDARG);
  EXPECT_EQ(second->SetCookie(b), S_OK);
}

}  // namespace
}  // namespace quarnel::test
