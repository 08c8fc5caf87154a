// The A&E component's registries: categories by event type, conditions, condition states by
// source, subscriptions and the walk over a snapshot of the states.
#include "runtime/ae/OPCAEComponent.h"

#include <gtest/gtest.h>

#include "runtime/core/util/StatisticsCounts.h"
#include "tests/runtime/ae/AETestSupport.h"

namespace quarnel::test {
namespace {

// Runs a COPCAEComponent's registries directly, without a scanner or a client. SetUp creates the
// component through its subcomponent interface, then casts to the class so that the tests can
// reach its own methods. State() registers a condition state, which tests read back by source, by
// source and condition, or through an iterator. Recording subscriptions stand in for clients:
// their fields choose the answer they give and show whether they are still active. A test that
// adds subscriptions also removes them before it ends.
class OPCAEComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(COPCAEComponent::Create(&m_subcomponent), S_OK);
    // This raw pointer holds no reference; m_subcomponent keeps the object alive, so the two must
    // be used and dropped together.
    m_component = dynamic_cast<COPCAEComponent*>(m_subcomponent.p);
    ASSERT_NE(m_component, nullptr);
  }

  // Returns the new state, but callers may drop it: the component still finds it afterwards, so it
  // holds its own reference. The checks are EXPECT because gtest's ASSERT only compiles in
  // functions returning void.
  CComPtr<IKeldaEventConditionState> State(LPCWSTR source, LPCWSTR condition) {
    CComPtr<IKeldaEventCondition> found;
    CComPtr<IKeldaEventConditionState> state;
    EXPECT_EQ(m_component->GetCondition(condition, &found), S_OK);
    EXPECT_EQ(m_component->CreateConditionState(found, L"", source, &state), S_OK);
    return state;
  }

  CComPtr<IKeldaSubcomponent> m_subcomponent;
  COPCAEComponent* m_component = nullptr;
};

TEST_F(OPCAEComponentTest, CategoriesByEventTypeInIdOrder) {
  // The event type works as a bit mask. 7 combines all three kinds and yields the nine categories,
  // while 8 has no known bit and is refused with a count of 0.
  const struct {
    DWORD eventType;
    HRESULT expected;
    std::vector<DWORD> ids;
  } cases[] = {
      {kEventTypeCondition, S_OK, {kCategoryLimit, kCategoryDigital, kCategoryAlarmActive}},
      {kEventTypeSimple, S_OK, {kCategoryDeviceFailure, kCategoryBatchStatus, kCategorySystemMessage}},
      {7, S_OK,
       {kCategoryDeviceFailure, kCategoryBatchStatus, kCategorySystemMessage, kCategoryOperatorProcessChange,
        kCategorySystemConfiguration, kCategoryAdvancedControl, kCategoryLimit, kCategoryDigital,
        kCategoryAlarmActive}},
      {8, E_INVALIDARG, {}},
  };
  for (const auto& c : cases) {
    DWORD count = 0;
    DWORD* ids = nullptr;
    LPWSTR* descriptions = nullptr;
    EXPECT_EQ(m_component->QueryEventCategories(c.eventType, &count, &ids, &descriptions), c.expected);
    // For the refused type ids stays null and count 0, which makes an empty range and matches the
    // empty list.
    EXPECT_EQ(std::vector<DWORD>(ids, ids + count), c.ids) << c.eventType;
    const std::vector<std::wstring> texts = TakeTexts(count, descriptions);
    if (count > 0) {
      // Descriptions run parallel to the ids, so the first text belongs to the lowest id: Limit
      // for conditions, Device Failure for both other accepted masks.
      EXPECT_EQ(texts.front(), c.eventType == kEventTypeCondition ? L"Limit" : L"Device Failure");
    }
    CoTaskMemFree(ids);
  }
  CComPtr<IKeldaEventCategory> category;
  // An unknown category id answers E_INVALIDARG, whereas an unknown condition name answers E_FAIL.
  EXPECT_EQ(m_component->GetCategory(0xEC000004, &category), E_INVALIDARG);
  EXPECT_EQ(m_component->GetCategory(0xEC000103, &category), E_INVALIDARG);
}

TEST_F(OPCAEComponentTest, TheStandardConditionsWithTheirSubConditions) {
  const struct {
    LPCWSTR name;
    std::vector<std::wstring> subConditions;
  } cases[] = {
      {L"ALARM_ACTIVE", {L"Default"}},
      {L"DIGITAL_EXCEPTION", {L"Default"}},
      {L"LIMIT_EXCEEDED", {L"HI", L"HI_HI", L"LO", L"LO_LO"}},
  };
  for (const auto& c : cases) {
    CComPtr<IKeldaEventCondition> condition;
    ASSERT_EQ(m_component->GetCondition(c.name, &condition), S_OK);
    DWORD count = 0;
    LPWSTR* names = nullptr;
    ASSERT_EQ(condition->QuerySubConditionNames(&count, &names), S_OK);
    EXPECT_EQ(TakeTexts(count, names), c.subConditions);
    LPWSTR definition = nullptr, description = nullptr;
    // Starts at 1 so that the 0 expected below proves the call wrote it.
    DWORD severity = 1;
    ASSERT_EQ(condition->GetSubCondition(c.subConditions[0].c_str(), &definition, &severity, &description), S_OK);
    // EXPECT_STREQ tells null from an empty string, so the definition must be a real, empty text
    // that the caller frees.
    EXPECT_STREQ(definition, L"");
    EXPECT_EQ(severity, 0u);
    CoTaskMemFree(definition);
    CoTaskMemFree(description);
    // Both text pointers were freed above and serve here only as out arguments; nothing reads or
    // frees them after this call.
    EXPECT_EQ(condition->GetSubCondition(L"MID", &definition, &severity, &description), E_FAIL);
  }
  CComPtr<IKeldaEventCondition> condition;
  // Condition names match by exact case.
  EXPECT_EQ(m_component->GetCondition(L"limit_exceeded", &condition), E_FAIL);
  // A second condition of a registered name is refused.
  EXPECT_EQ(m_component->CreateCondition(L"ALARM_ACTIVE"), E_FAIL);
}

TEST_F(OPCAEComponentTest, StatesOfASourceInTheOrderTheyWereMade) {
  State(L"P1.D1.Level", L"LIMIT_EXCEEDED");
  State(L"P1.D1.Level", L"DIGITAL_EXCEPTION");
  // The state of another source must not show up in the query for P1.D1.Level.
  State(L"P1.D1.Other", L"ALARM_ACTIVE");
  DWORD count = 0;
  LPWSTR* names = nullptr;
  ASSERT_EQ(m_component->QuerySourceConditions(L"P1.D1.Level", &count, &names), S_OK);
  EXPECT_EQ(TakeTexts(count, names), (std::vector<std::wstring>{L"LIMIT_EXCEEDED", L"DIGITAL_EXCEPTION"}));
  // Source names are case-sensitive too. A refused query leaves the array null, so the caller has
  // nothing to free.
  EXPECT_EQ(m_component->QuerySourceConditions(L"p1.d1.level", &count, &names), E_INVALIDARG);
  EXPECT_EQ(names, nullptr);

  CComPtr<IKeldaEventConditionState> state;
  EXPECT_EQ(m_component->GetConditionState(L"P1.D1.Level", L"DIGITAL_EXCEPTION", &state), S_OK);
  // CComPtr expects to be empty when its address is taken; otherwise the reference it holds would
  // leak.
  state.Release();
  // ALARM_ACTIVE is a registered condition, but this source has no state for it. That gives the
  // same answer as a source with no states at all.
  EXPECT_EQ(m_component->GetConditionState(L"P1.D1.Level", L"ALARM_ACTIVE", &state), E_INVALIDARG);
  EXPECT_EQ(m_component->GetConditionState(L"P1.D1.None", L"ALARM_ACTIVE", &state), E_INVALIDARG);
}

TEST_F(OPCAEComponentTest, AWalkKeepsItsSnapshotWhenTheStatesAreDropped) {
  for (LPCWSTR source : {L"A", L"B", L"C"}) State(source, L"ALARM_ACTIVE");
  SConditionStateIterator* iterator = nullptr;
  ASSERT_EQ(m_component->BeginStates(&iterator), S_OK);
  // Stopping empties the registry, yet the iterator taken before it still yields all three states,
  // because the snapshot holds them itself.
  m_component->OnStop();
  EXPECT_EQ(m_component->GetConditionStateCount(), 0u);
  std::vector<std::wstring> sources;
  // S_FALSE means that there is more to read. It is a success code like S_OK, so the loop must
  // compare the value and not use SUCCEEDED.
  for (; m_component->IsEnd(iterator) == S_FALSE; m_component->Next(iterator)) {
    CComPtr<IKeldaEventConditionState> state;
    ASSERT_EQ(m_component->Deref(iterator, &state), S_OK);
    LPWSTR source = nullptr;
    ASSERT_EQ(state->GetSource(&source), S_OK);
    sources.push_back(source);
    CoTaskMemFree(source);
  }
  EXPECT_EQ(sources, (std::vector<std::wstring>{L"A", L"B", L"C"}));
  // The iterator belongs to the caller until it is handed back here, even after the component has
  // stopped.
  EXPECT_EQ(m_component->DeleteIterator(iterator), S_OK);
}

TEST_F(OPCAEComponentTest, SubscriptionsComeAndGoOnce) {
  CComPtr<IKeldaEvent> event;
  ASSERT_EQ(m_component->CreateEventRecord(kEventTypeSimple, &event), S_OK);
  // Firing with no subscriptions is a success.
  EXPECT_EQ(m_component->FireEvent(event), S_OK);

  auto subscription = MakeAEObject<CRecordingEventSubscription>();
  EXPECT_EQ(m_component->AddSubscription(subscription), S_OK);
  // Adding the same subscription again succeeds without a second entry, so one removal is enough.
  // Removing it twice, by contrast, is an error.
  EXPECT_EQ(m_component->AddSubscription(subscription), S_OK);
  EXPECT_EQ(m_component->GetSubscriptionCount(), 1u);
  EXPECT_EQ(m_component->RemoveSubscription(subscription), S_OK);
  EXPECT_FALSE(subscription->active);
  EXPECT_EQ(m_component->GetSubscriptionCount(), 0u);
  EXPECT_EQ(m_component->RemoveSubscription(subscription), E_INVALIDARG);
}

TEST_F(OPCAEComponentTest, ASubscriptionThatFailsMakesTheFiringAnswerSFalseAndTheOthersStillGetIt) {
  auto failing = MakeAEObject<CRecordingEventSubscription>();
  auto working = MakeAEObject<CRecordingEventSubscription>();
  failing->failWith = E_OUTOFMEMORY;
  // The failing one goes in first, so a delivery loop that stopped at the first error would leave
  // the working one without its event.
  m_component->AddSubscription(failing);
  m_component->AddSubscription(working);
  CComPtr<IKeldaEvent> event;
  ASSERT_EQ(m_component->CreateEventRecord(kEventTypeSimple, &event), S_OK);
  // S_FALSE passes SUCCEEDED, so a caller that cares about partial delivery has to compare the
  // exact code.
  EXPECT_EQ(m_component->FireEvent(event), S_FALSE);
  EXPECT_EQ(working->Events().size(), 1u);
  m_component->RemoveSubscription(failing);
  m_component->RemoveSubscription(working);
}

TEST_F(OPCAEComponentTest, RemovingAServersSubscriptionsLeavesAnotherServersAlone) {
  // These made-up addresses only tell two servers apart; calling through them would crash.
  auto first = reinterpret_cast<IKeldaEventServer*>(0x10);
  auto second = reinterpret_cast<IKeldaEventServer*>(0x20);
  // Keeps a reference to each subscription, so its active flag can be read after the component has
  // let go of it.
  std::vector<CComPtr<CComObject<CRecordingEventSubscription>>> subscriptions;
  // The other server's entry sits between the two to be removed, so the removal has to pass over
  // it and carry on: entries 0 and 2 go, 1 stays.
  for (IKeldaEventServer* server : {first, second, first}) {
    subscriptions.push_back(MakeAEObject<CRecordingEventSubscription>());
    subscriptions.back()->server = server;
    m_component->AddSubscription(subscriptions.back());
  }
  EXPECT_EQ(m_component->RemoveSubscriptionsOfServer(first), S_OK);
  EXPECT_EQ(m_component->GetSubscriptionCount(), 1u);
  EXPECT_FALSE(subscriptions[0]->active);
  EXPECT_TRUE(subscriptions[1]->active);
  EXPECT_FALSE(subscriptions[2]->active);
  EXPECT_EQ(m_component->RemoveSubscription(subscriptions[1]), S_OK);
}

TEST_F(OPCAEComponentTest, OffersItsManagerForAutomation) {
  CComPtr<IKeldaAEComponentManager> manager;
  EXPECT_EQ(m_subcomponent->QueryInterface(&manager), S_OK);
  UINT count = 1;
  EXPECT_EQ(manager->GetTypeInfoCount(&count), S_OK);
}

// Its lookups take the counted guards, so the process's lock counts see them.
TEST_F(OPCAEComponentTest, LookupsAreCountedAsReaders) {
  // The counter is process-wide and keeps its total after the guards are released, so only the
  // difference counts: one per lookup, two in all.
  const DWORD before = g_readLockCount.Total();
  CComPtr<IKeldaEventCategory> category;
  m_component->GetCategory(kCategoryLimit, &category);
  CComPtr<IKeldaEventCondition> condition;
  m_component->GetCondition(L"ALARM_ACTIVE", &condition);
  EXPECT_EQ(g_readLockCount.Total(), before + 2);
}

}  // namespace
}  // namespace quarnel::test
