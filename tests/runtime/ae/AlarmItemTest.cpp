// Alarm items judging values: limit classification, the events of class changes with their
// attributes and messages, digital decisions, the quality step, ignored values, disabled
// sub-conditions, and a definition reloaded while its item evaluates.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "runtime/ae/OPCDigitalAlarmItem.h"
#include "runtime/ae/OPCLimitAlarmItem.h"
#include "runtime/configload/AlarmDefinitionSetUp.h"
#include "tests/runtime/ae/AlarmItemFixture.h"

namespace quarnel::test {
namespace {

// Feeds values one after another into alarm items and checks the events their subscription
// records. An item remembers its last decision and judges each value against it, so the order of
// the steps matters: a first good value that is normal fires an attribute event only, and an
// unchanged class fires nothing. Making an item through the fixture replaces m_state with the new
// item's state, which is what the state checks read. The last test leaves this pattern and
// evaluates while another thread reloads the definition.
constexpr WORD kActiveAndAck = OPC_CHANGE_ACTIVE_STATE | OPC_CHANGE_ACK_STATE;
constexpr WORD kTexts = OPC_CHANGE_SEVERITY | OPC_CHANGE_MESSAGE | OPC_CHANGE_ATTRIBUTE;
constexpr std::optional<double> kNone = std::nullopt;

// Records run from LO_LO to HI_HI, at most one per level. Levels left out stay zeroed and so
// disabled, which makes Levels({}) a set without an enabled limit.
SLimitAlarmLevels Levels(std::initializer_list<std::pair<BOOL, double>> records) {
  SLimitAlarmLevels levels{};
  int i = 0;
  for (const auto& [enable, limit] : records) levels.levels[i++] = {enable, limit, FALSE};
  return levels;
}

// A low limit takes the values at or below it, a high limit those at or above it: 10 is LO_LO but
// 10.5 only LO, 89.9 is HI and 90 is HI_HI.
TEST(AlarmClassificationTest, EnabledLimitsIncludeTheirEqualValuesAndNaNIsNormal) {
  const SLimitAlarmLevels all = Levels({{TRUE, 10}, {TRUE, 20}, {TRUE, 80}, {TRUE, 90}});
  // With HI_HI alone, 85 lies past the disabled HI limit of 80 and is still normal, and so is 5,
  // below both low limits.
  const SLimitAlarmLevels onlyHiHi = Levels({{FALSE, 10}, {FALSE, 20}, {FALSE, 80}, {TRUE, 90}});
  const struct {
    const SLimitAlarmLevels* levels;
    double x;
    LONG expected;
  } cases[] = {
      {&all, 10, kClassLoLo},        {&all, 10.5, kClassLo},          {&all, 20, kClassLo},
      {&all, 50, kClassNormal},      {&all, 80, kClassHi},            {&all, 89.9, kClassHi},
      {&all, 90, kClassHiHi},        {&all, -1e300, kClassLoLo},      {&all, std::nan(""), kClassNormal},
      {&onlyHiHi, 85, kClassNormal}, {&onlyHiHi, 95, kClassHiHi},     {&onlyHiHi, 5, kClassNormal},
  };
  for (const auto& c : cases) EXPECT_EQ(COPCLimitAlarmItem::ClassifyLimit(*c.levels, c.x), c.expected) << c.x;
}

class AlarmItemTest : public AlarmItemFixture {};

TEST_F(AlarmItemTest, ALimitItemFiresOneEventPerClassChangeWithItsAttributes) {
  CComPtr<IKeldaAlarmItemBase> item = MakeLimitItem();
  ASSERT_TRUE(item);
  // State bits are enabled 1, active 2 and acknowledged 4: 5 is normal and acknowledged, 3 active
  // and unacknowledged, 1 normal with the acknowledgement still due. The HI step's mask 0xF3 is
  // active 0x01, acknowledged 0x02, sub-condition 0x20 and kTexts 0xD0. Moves between alarm
  // classes leave out the active bit, and LO_LO after the NaN leaves out the acknowledged bit,
  // because the HI alarm was never acknowledged.
  const struct {
    double x;
    size_t events;
    WORD mask;
    WORD state;
    std::wstring subCondition;
    DWORD severity;
    std::wstring message;
    std::optional<double> exceeded, next, previous;
  } steps[] = {
      // The first good value changes the attributes only.
      {50, 1, OPC_CHANGE_ATTRIBUTE, 5, L"", 0, L"Tank1 back to normal", kNone, kNone, kNone},
      {60, 0, 0, 0, L"", 0, L"", kNone, kNone, kNone},
      {80, 1, 0xF3, 3, L"HI", 600, L"Tank1 High level", 80, 90, kNone},
      {90, 1, kTexts | OPC_CHANGE_SUBCONDITION, 3, L"HI_HI", 800, L"Tank1 HiHi level", 90, kNone, 80},
      {85, 1, kTexts | OPC_CHANGE_SUBCONDITION, 3, L"HI", 600, L"Tank1 High level", 80, 90, kNone},
      {std::nan(""), 1, OPC_CHANGE_ACTIVE_STATE | OPC_CHANGE_MESSAGE | OPC_CHANGE_ATTRIBUTE, 1, L"", 600,
       L"Tank1 back to normal", kNone, kNone, kNone},
      {10, 1, OPC_CHANGE_ACTIVE_STATE | OPC_CHANGE_SUBCONDITION | kTexts, 3, L"LO_LO", 850, L"Tank1 LoLo level", 10,
       kNone, 20},
      {15, 1, kTexts | OPC_CHANGE_SUBCONDITION, 3, L"LO", 500, L"Tank1 Lo level", 20, 10, kNone},
  };
  // The steps share one item, so each expectation rests on the step before: 60 fires nothing
  // because 50 was normal already, the NaN event keeps HI's severity of 600, and 10 activates anew
  // because the NaN had ended the alarm.
  for (const auto& step : steps) {
    const std::vector<SEventCopy> events = Evaluate(item, step.x);
    ASSERT_EQ(events.size(), step.events) << step.x;
    if (step.events == 0) continue;
    const SEventCopy& event = events[0];
    EXPECT_EQ(event.mask, step.mask) << step.x;
    EXPECT_EQ(event.state, step.state) << step.x;
    EXPECT_EQ(event.subCondition, step.subCondition) << step.x;
    EXPECT_EQ(event.severity, step.severity) << step.x;
    EXPECT_EQ(event.message, step.message) << step.x;
    EXPECT_EQ(event.source, kItemSource);
    EXPECT_EQ(event.category, kCategoryLimit);
    EXPECT_EQ(event.time.dwLowDateTime, m_time.dwLowDateTime) << "the data change's time";
    ASSERT_EQ(event.attributes.size(), std::size(kRequested));
    // NaN does not equal itself, so the current value cannot be compared in that step.
    if (!std::isnan(step.x)) {
      EXPECT_EQ(NumberOf(event.attributes[0]), step.x);
    }
    // The limit passed, the next one further out and the one nearer to normal: 90, none and 80 for
    // HI_HI; 20, 10 and none for LO. A normal value leaves all three empty.
    EXPECT_EQ(NumberOf(event.attributes[1]), step.exceeded) << step.x;
    EXPECT_EQ(NumberOf(event.attributes[2]), step.next) << step.x;
    EXPECT_EQ(NumberOf(event.attributes[3]), step.previous) << step.x;
    EXPECT_EQ(NumberOf(event.attributes[4]), 5.0);
  }
  // An activation's time is the one an acknowledgement names.
  BOOL acked = TRUE;
  // Moving on to LO_LO and LO, whose settings require no acknowledgement, does not settle the one
  // that HI left open.
  EXPECT_EQ(m_state->GetAcked(&acked), S_OK);
  EXPECT_FALSE(acked);
}

TEST_F(AlarmItemTest, OnlyHiHiEnabledActivatesWithoutNeighbouringLimits) {
  SLimitAlarmSettings settings = LimitSettings();
  // Leaves only index 3, HI_HI, so the first value of 85 is normal here although it passes 80.
  for (int i = 0; i < 3; ++i) settings.levels[i].enable = FALSE;
  CComPtr<IKeldaAlarmItemBase> item = MakeLimitItem(settings);
  EXPECT_EQ(Evaluate(item, 85).size(), 1u);  // the first value: attributes only
  const std::vector<SEventCopy> events = Evaluate(item, 95);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].subCondition, L"HI_HI");
  EXPECT_EQ(NumberOf(events[0].attributes[1]), 90.0);
  EXPECT_EQ(NumberOf(events[0].attributes[2]), kNone);
  // The HI limit of 80 is still in the settings, but a disabled level is not reported as the
  // previous one.
  EXPECT_EQ(NumberOf(events[0].attributes[3]), kNone);
}

TEST_F(AlarmItemTest, ADigitalItemIsActiveWhileItsValueIsTheAlarmValue) {
  const struct {
    BOOL alarmValue;
    LONG value;
    bool active;
  } steps[] = {{TRUE, 0, false}, {TRUE, 5, true}, {TRUE, 1, true}, {TRUE, 0, false},
               {FALSE, 1, false}, {FALSE, 0, true}, {FALSE, -1, false}};
  // Neither TRUE nor FALSE, so the first step makes an item. Another is made when the alarm value
  // changes, and the steps with FALSE thus start from a fresh state.
  BOOL current = -1;
  CComPtr<IKeldaAlarmItemBase> item;
  for (const auto& step : steps) {
    if (step.alarmValue != current) {
      item = MakeDigitalItem(step.alarmValue);
      current = step.alarmValue;
    }
    const size_t before = m_subscription->Events().size();
    Evaluate(item, CComVariant(step.value));
    BOOL active = FALSE;
    EXPECT_EQ(m_state->GetActive(&active), S_OK);
    EXPECT_EQ(active != FALSE, step.active) << step.alarmValue << " " << step.value;
    const std::vector<SEventCopy> events = m_subscription->Events();
    if (events.size() == before) continue;  // the same decision fires nothing
    const SEventCopy& event = events.back();
    EXPECT_EQ(event.category, kCategoryDigital);
    ASSERT_EQ(event.attributes[0]->vt, VT_BOOL);
    // The value is reported as a truth value, not as it came: 5 is VARIANT_TRUE.
    EXPECT_EQ(event.attributes[0]->boolVal, step.value != 0 ? VARIANT_TRUE : VARIANT_FALSE);
    ASSERT_EQ(event.attributes[5]->vt, VT_BOOL);
    // The normal state is the opposite of the alarm value.
    EXPECT_EQ(event.attributes[5]->boolVal, step.alarmValue ? VARIANT_FALSE : VARIANT_TRUE);
    if (step.active) {
      EXPECT_EQ(event.subCondition, L"Default");
      EXPECT_EQ(event.message, L"Tank1 running");
      EXPECT_EQ(event.severity, 700u);
      EXPECT_TRUE(event.ackRequired);
    }
  }
}

TEST_F(AlarmItemTest, QualityErrorsAndValuesThatDoNotConvert) {
  CComPtr<IKeldaAlarmItemBase> item = MakeLimitItem();
  ASSERT_EQ(Evaluate(item, 50).size(), 1u);
  // Uncertain: a QUALITY event, and the value is not judged.
  std::vector<SEventCopy> events = Evaluate(item, 85, 0x40);
  ASSERT_EQ(events.size(), 1u);
  // 85 would be HI with good quality; this mask and the state of 5 show that only the quality was
  // taken over.
  EXPECT_EQ(events[0].mask, OPC_CHANGE_QUALITY);
  EXPECT_EQ(events[0].quality, 0x40);
  EXPECT_EQ(events[0].state, 5);
  // A failed data change is ignored whole, quality included.
  EXPECT_TRUE(Evaluate(item, 85, OPC_QUALITY_GOOD, E_FAIL).empty());
  // Good again: the quality event, then the value's.
  events = Evaluate(item, 85);
  // Two events show that the failed change above left the quality uncertain: had its good quality
  // been taken, only the HI event would be left to fire.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].mask, OPC_CHANGE_QUALITY);
  EXPECT_EQ(events[1].subCondition, L"HI");
  // A value that does not convert leaves the class as it was.
  EXPECT_TRUE(Evaluate(item, CComVariant(L"high")).empty());
  // The class is still HI, so 85 is no change; had the text reset it, this would fire another
  // activation.
  EXPECT_TRUE(Evaluate(item, 85).empty());
}

TEST_F(AlarmItemTest, ADisabledDecisionLeavesTheStateButIsRemembered) {
  SDigitalAlarmSettings settings = DigitalSettings(TRUE);
  settings.enable = FALSE;
  CComPtr<IKeldaAlarmItemBase> item =
      MakeItem<COPCDigitalAlarmDefinition, IKeldaDigitalAlarmDefinition>(settings, kConditionDigitalException);
  EXPECT_TRUE(Evaluate(item, CComVariant(LONG{1})).empty());
  // Enabling does not activate the state by itself: 1 again matches the remembered decision. The 0
  // that follows ends an alarm the state never showed, so its event carries attributes only.
  CComQIPtr<IKeldaDigitalAlarmDefinition>(m_definition)->SetEnable(TRUE);
  EXPECT_TRUE(Evaluate(item, CComVariant(LONG{1})).empty()) << "judged against the remembered decision";
  const std::vector<SEventCopy> events = Evaluate(item, CComVariant(LONG{0}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mask, OPC_CHANGE_ATTRIBUTE);

  // A limit record disabled when its class comes leaves the state too.
  CComPtr<IKeldaAlarmItemBase> limit = MakeLimitItem();
  auto* limitItem = dynamic_cast<COPCLimitAlarmItem*>(limit.p);
  ASSERT_NE(limitItem, nullptr);
  const size_t before = m_subscription->Events().size();
  // UpdateLimitCondition is called directly here, so the test brackets it with BeginUpdate and
  // EndUpdate itself. The event count after EndUpdate shows that no change was left to report.
  m_state->BeginUpdate();
  EXPECT_EQ(limitItem->UpdateLimitCondition(Levels({{TRUE, 10}, {TRUE, 20}, {FALSE, 80}, {TRUE, 90}}), kClassHi, 85,
                                            m_time),
            S_FALSE);
  EXPECT_EQ(m_state->EndUpdate(), S_OK);
  EXPECT_EQ(m_subscription->Events().size(), before);
  EXPECT_EQ(limitItem->UpdateLimitCondition(Levels({}), 7, 85, m_time), E_INVALIDARG);
}

TEST_F(AlarmItemTest, AnEmptyPrefixLeavesTheFormatsBlank) {
  ASSERT_EQ(dynamic_cast<COPCMemoryDataItem*>(m_dataItem.p)->SetMessagePrefix(L""), S_OK);
  CComPtr<IKeldaAlarmItemBase> item = MakeLimitItem();
  Evaluate(item, 50);
  const std::vector<SEventCopy> events = Evaluate(item, 80);
  ASSERT_EQ(events.size(), 1u);
  // The message is prefix, space and text, so an empty prefix keeps the space in front.
  EXPECT_EQ(events[0].message, L" High level");
}

// Two rows whose HI and HI_HI limits tell them apart, with long texts that a torn copy would mix.
CLimitAlarmDefinitionsAccessor ReloadRow(bool first) {
  CLimitAlarmDefinitionsAccessor row{};
  row.m_ID = 1;
  std::snprintf(row.m_Name, sizeof row.m_Name, "Reloaded");
  row.m_UpdateRate = 0.1;
  // The low records stay zeroed and so disabled, which makes 50 normal in both rows. The limits
  // pair as 80 with 90 or 70 with 95; 80 with 95 would be a mix of two rows.
  row.m_Hi = {-1, first ? 80.0 : 70.0, {}, 500, 0};
  row.m_HiHi = {-1, first ? 90.0 : 95.0, {}, 800, 0};
  std::memset(row.m_Hi.m_MessageBody, first ? 'a' : 'b', 255);
  return row;
}

TEST_F(AlarmItemTest, ARowReloadedWhileItsItemEvaluatesIsSeenWhole) {
  CComPtr<IKeldaLimitAlarmDefinition> definition;
  ASSERT_EQ(CreateLimitAlarmDefinition(ReloadRow(true), definition), S_OK);
  CComQIPtr<IKeldaAlarmDefinitionBase> base(definition);
  ASSERT_EQ(base->CreateAlarmGroup(&m_group), S_OK);
  ASSERT_EQ(m_group->SetAEComponent(m_component), S_OK);
  ASSERT_EQ(m_group->SetDefinition(base), S_OK);
  CComPtr<IKeldaEventCondition> condition;
  CComPtr<IKeldaEventConditionState> state;
  ASSERT_EQ(m_component->GetCondition(kConditionLimitExceeded, &condition), S_OK);
  ASSERT_EQ(m_component->CreateConditionState(condition, L"", kItemSource, &state), S_OK);
  CComPtr<IKeldaAlarmItemBase> item;
  ASSERT_EQ(m_group->AddAlarmItem(m_dataItem, kItemSource, kItemSource, L"", kConditionLimitExceeded, &item), S_OK);

  std::atomic<bool> done{false};
  std::atomic<int> tornTexts{0};
  // Nothing between here and the join may return early, since destroying a std::thread that is
  // still joinable ends the process. The checks in between therefore use EXPECT, not ASSERT.
  std::thread reloader([&] {
    for (int round = 0; !done; ++round) {
      EXPECT_EQ(CreateLimitAlarmDefinition(ReloadRow(round % 2 == 0), definition), S_OK);
      LPWSTR text = nullptr;
      if (SUCCEEDED(definition->GetMessageText(2, &text))) {
        const std::wstring copy = text;
        if (copy != std::wstring(255, L'a') && copy != std::wstring(255, L'b')) ++tornTexts;
      }
      // Also reached when GetMessageText failed; CoTaskMemFree accepts null.
      CoTaskMemFree(text);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    m_time.dwLowDateTime += 10000000;
    // 85 is above either HI limit (80, 70) and below either HI_HI limit (90, 95), and 50 is normal
    // in both rows, so the class does not depend on the row in force.
    const CComVariant value(i % 2 == 0 ? 85.0 : 50.0);
    EXPECT_EQ(item->Evaluate(&value, OPC_QUALITY_GOOD, &m_time, S_OK), S_OK);
  }
  done = true;
  reloader.join();
  EXPECT_EQ(tornTexts, 0);
  size_t activations = 0;
  for (const SEventCopy& event : m_subscription->Events()) {
    if (event.subCondition != L"HI") continue;
    ++activations;
    const auto exceeded = NumberOf(event.attributes[1]);
    const auto next = NumberOf(event.attributes[2]);
    EXPECT_TRUE((exceeded == 80.0 && next == 90.0) || (exceeded == 70.0 && next == 95.0))
        << *exceeded << " " << *next;
  }
  // Of the 2000 evaluations every other one is 85, and the 50 after it returns the item to normal,
  // so each 85 activates HI anew.
  EXPECT_EQ(activations, 1000u);
}

}  // namespace
}  // namespace quarnel::test
