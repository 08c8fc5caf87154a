// Event records: what a subscription's record gets from each kind, and how attribute values take
// the type their category declares.
#include <gtest/gtest.h>

#include "runtime/ae/OPCAEComponent.h"
#include "runtime/ae/OPCConditionEvent.h"
#include "runtime/ae/StandardEventIds.h"
#include "runtime/core/util/CreateComObject.h"
#include "tests/runtime/ae/AETestSupport.h"

namespace quarnel::test {
namespace {

// Records come from a real component, because their attribute types depend on the categories that
// the component holds.
class EventRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CComPtr<IKeldaSubcomponent> subcomponent;
    ASSERT_EQ(COPCAEComponent::Create(&subcomponent), S_OK);
    ASSERT_EQ(subcomponent->QueryInterface(&m_events), S_OK);
  }

  // Sets the category before handing the record out. Attributes need that order: their values are
  // converted to the type the category declares, and without a category SetAttribute fails.
  CComPtr<IKeldaEvent> Record(DWORD eventType, DWORD category) {
    CComPtr<IKeldaEvent> event;
    CComPtr<IKeldaEventCategory> found;
    EXPECT_EQ(m_events->CreateEventRecord(eventType, &event), S_OK);
    EXPECT_EQ(m_events->GetCategory(category, &found), S_OK);
    EXPECT_EQ(event->SetCategory(found), S_OK);
    return event;
  }

  // Reads the record into a copy that stays usable after the struct is cleared. Pass kept to look
  // at the raw struct as well; the caller then owns it and must call ClearOnEventStruct. The ids
  // are taken by value, because GetEventStruct gets a pointer that is not const.
  static SEventCopy Fill(IKeldaEvent* event, std::vector<DWORD> ids, ONEVENTSTRUCT* kept = nullptr) {
    ONEVENTSTRUCT record;
    EXPECT_EQ(event->GetEventStruct(static_cast<DWORD>(ids.size()), ids.data(), &record), S_OK);
    SEventCopy copy = CopyEvent(record);
    // This copies pointers and not what they point to, so exactly one side may clear the struct:
    // the caller when it is kept, this function otherwise.
    if (kept != nullptr) *kept = record;
    else ClearOnEventStruct(&record);
    return copy;
  }

  CComPtr<IKeldaAEComponent> m_events;
};

TEST_F(EventRecordsTest, ASimpleRecordHasEmptyTextsAndNoAttributeArray) {
  CComPtr<IKeldaEvent> event = Record(kEventTypeSimple, kCategorySystemMessage);
  event->SetSource(L"P1.D1.Level");
  event->SetMessage(L"m");
  event->SetSeverity(321);
  ONEVENTSTRUCT record;
  // Keeps the raw struct because the copy alone cannot show whether the attribute array was null
  // or merely empty.
  const SEventCopy copy = Fill(event, {}, &record);
  EXPECT_EQ(copy.source, L"P1.D1.Level");
  EXPECT_EQ(copy.condition, L"");
  EXPECT_EQ(copy.subCondition, L"");
  EXPECT_EQ(copy.actor, L"");
  EXPECT_EQ(copy.category, kCategorySystemMessage);
  EXPECT_EQ(copy.severity, 321u);
  // With no ids requested the count is 0 and the pointer null, so no empty array is allocated.
  EXPECT_EQ(record.dwNumEventAttrs, 0u);
  EXPECT_EQ(record.pEventAttributes, nullptr);
  ClearOnEventStruct(&record);
}

TEST_F(EventRecordsTest, AnAttributeTheRecordNeverGotIsEmptyAndStillCounted) {
  CComPtr<IKeldaEvent> event = Record(kEventTypeCondition, kCategoryLimit);
  // The temporary value lives until the end of the whole expression, so its address is good for
  // this call and no longer.
  EXPECT_EQ(event->SetAttribute(kAttributeDeadband, &I4(3).Get()), S_OK);
  // An empty value (no next limit) stays empty, not 0.
  EXPECT_EQ(event->SetAttribute(kAttributeNextLimit, &Var().Get()), S_OK);
  // Three ids are requested and two were set. The slots follow the requested order, so the current
  // value, never set, comes back empty at index 0 and does not shift the others. The deadband went
  // in as the integer 3 and comes out as the double 3.0.
  const SEventCopy copy = Fill(event, {kAttributeCurrentValue, kAttributeDeadband, kAttributeNextLimit});
  ASSERT_EQ(copy.attributes.size(), 3u);
  EXPECT_EQ(copy.attributes[0]->vt, VT_EMPTY);
  ASSERT_EQ(copy.attributes[1]->vt, VT_R8);
  EXPECT_DOUBLE_EQ(copy.attributes[1]->dblVal, 3.0);
  EXPECT_EQ(copy.attributes[2]->vt, VT_EMPTY);
}

TEST_F(EventRecordsTest, ValuesTakeTheCategorysTypeOrTheCallFails) {
  CComPtr<IKeldaEvent> digital = Record(kEventTypeCondition, kCategoryDigital);
  // Digital declares the current value as a boolean, so 0.0 is stored as VARIANT_FALSE. The same
  // attribute id in the limit category takes a number.
  EXPECT_EQ(digital->SetAttribute(kAttributeCurrentValue, &R8(0.0).Get()), S_OK);
  const SEventCopy copy = Fill(digital, {kAttributeCurrentValue});
  ASSERT_EQ(copy.attributes[0]->vt, VT_BOOL);
  EXPECT_EQ(copy.attributes[0]->boolVal, VARIANT_FALSE);

  CComPtr<IKeldaEvent> limit = Record(kEventTypeCondition, kCategoryLimit);
  // "high" cannot be turned into a number. The test asks for a failure without fixing its code.
  EXPECT_TRUE(FAILED(limit->SetAttribute(kAttributeCurrentValue, &Bstr(L"high").Get())));
  EXPECT_EQ(limit->SetAttribute(kAttributeNormalState, &R8(1).Get()), E_FAIL);  // not a limit attribute

  // A record without a category has nothing to tell it the type of an attribute, so even the
  // acknowledge comment is refused.
  CComPtr<IKeldaEvent> bare;
  ASSERT_EQ(m_events->CreateEventRecord(kEventTypeSimple, &bare), S_OK);
  EXPECT_EQ(bare->SetAttribute(kAttributeAckComment, &Bstr(L"c").Get()), E_NOINTERFACE);
}

TEST_F(EventRecordsTest, TheCategorySetsTheEventTypeAndAConditionRecordFillsItsOwnFields) {
  CComPtr<IKeldaEvent> event;
  ASSERT_EQ(m_events->CreateEventRecord(kEventTypeCondition, &event), S_OK);
  // A wrong type on purpose: SetCategory below replaces it with the limit category's own type,
  // which the check on copy.type confirms.
  event->SetEventType(kEventTypeSimple);
  CComPtr<IKeldaEventCategory> limit;
  ASSERT_EQ(m_events->GetCategory(kCategoryLimit, &limit), S_OK);
  ASSERT_EQ(event->SetCategory(limit), S_OK);
  // A second interface of the same record. What is set through it must appear in the struct read
  // through the first.
  CComQIPtr<IKeldaConditionEvent> condition(event);
  ASSERT_TRUE(condition);
  // The two halves differ, so a swap of the high and low word would be noticed.
  const FILETIME active{5, 6};
  condition->SetConditionName(L"LIMIT_EXCEEDED");
  condition->SetSubConditionName(L"HI");
  // The record keeps mask and state as they are given. It does not derive them from the names or
  // times set beside them.
  condition->SetChangeMask(OPC_CHANGE_ACTIVE_STATE | OPC_CHANGE_SUBCONDITION);
  condition->SetNewState(OPC_CONDITION_ENABLED | OPC_CONDITION_ACTIVE);
  condition->SetQuality(0xC0);
  condition->SetAckRequired(TRUE);
  condition->SetActiveTime(&active);
  condition->SetCookie(99);
  condition->SetActorID(L"operator");
  const SEventCopy copy = Fill(event, {});
  EXPECT_EQ(copy.type, kEventTypeCondition);
  EXPECT_EQ(copy.condition, L"LIMIT_EXCEEDED");
  EXPECT_EQ(copy.subCondition, L"HI");
  EXPECT_EQ(copy.mask, OPC_CHANGE_ACTIVE_STATE | OPC_CHANGE_SUBCONDITION);
  EXPECT_EQ(copy.state, OPC_CONDITION_ENABLED | OPC_CONDITION_ACTIVE);
  EXPECT_EQ(copy.quality, 0xC0);
  EXPECT_TRUE(copy.ackRequired);
  EXPECT_EQ(copy.activeTime.dwHighDateTime, 6u);
  EXPECT_EQ(copy.cookie, 99u);
  EXPECT_EQ(copy.actor, L"operator");
}

}  // namespace
}  // namespace quarnel::test
