#pragma once
// Alarm items evaluated directly: an A&E component of their own with a recording subscription, a
// data item with a message prefix, and definitions configured in one step. The item is made by its
// definition's group, which is not connected to a DA server here.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComVariant.h"
#include "runtime/addressspace/OPCMemoryDataItem.h"
#include "runtime/ae/OPCAEComponent.h"
#include "runtime/ae/OPCDigitalAlarmDefinition.h"
#include "runtime/ae/OPCLimitAlarmDefinition.h"
#include "runtime/core/util/CreateComObject.h"
#include "tests/runtime/ae/AETestSupport.h"

namespace quarnel::test {

// The source of the first item; later ones add a number.
inline constexpr wchar_t kItemSource[] = L"P1.D1.Tank.Level";

// Limits 10, 20, 80, 90 (LO_LO to HI_HI), all enabled, severities 850, 500, 600, 800, messages
// "LoLo level" to "HiHi level", acknowledgement required for HI and HI_HI; a return to normal with
// a message; deadband 5.
inline SLimitAlarmSettings LimitSettings() {
  SLimitAlarmSettings settings;
  settings.name = L"Tank level";
  settings.updateRate = 0.1;
  settings.deadband = 5;
  settings.returnToNormalEnable = TRUE;
  settings.returnToNormalMessage = L"back to normal";
  const double limits[] = {10, 20, 80, 90};
  const DWORD severities[] = {850, 500, 600, 800};
  const wchar_t* messages[] = {L"LoLo level", L"Lo level", L"High level", L"HiHi level"};
  for (int i = 0; i < kLimitLevelCount; ++i)
    settings.levels[i] = {TRUE, limits[i], messages[i], severities[i], i >= 2 ? TRUE : FALSE};
  return settings;
}

inline SDigitalAlarmSettings DigitalSettings(BOOL alarmValue) {
  SDigitalAlarmSettings settings;
  settings.name = L"Pump";
  settings.updateRate = 0.1;
  settings.returnToNormalEnable = TRUE;
  settings.returnToNormalMessage = L"stopped";
  settings.enable = TRUE;
  settings.alarmValue = alarmValue;
  settings.message = L"running";
  settings.severity = 700;
  settings.ackRequired = TRUE;
  return settings;
}

// A limit or digital attribute as a number; empty for VT_EMPTY (NaN for any other type).
inline std::optional<double> NumberOf(const Var& value) {
  if (value->vt == VT_EMPTY) return std::nullopt;
  Var number;
  if (FAILED(VariantChangeType(&number, &value, 0, VT_R8))) return std::nan("");
  return number->dblVal;
}

class AlarmItemFixture : public ::testing::Test {
 protected:
  // The attributes every recorded event carries, in this order.
  static constexpr DWORD kRequested[] = {kAttributeCurrentValue, kAttributeLimitValueExceeded, kAttributeNextLimit,
                                         kAttributePreviousLimit, kAttributeDeadband, kAttributeNormalState};

  void SetUp() override {
    ASSERT_EQ(COPCAEComponent::Create(&m_subcomponent), S_OK);
    m_component = dynamic_cast<COPCAEComponent*>(m_subcomponent.p);
    m_subscription = MakeAEObject<CRecordingEventSubscription>();
    m_subscription->requested.assign(std::begin(kRequested), std::end(kRequested));
    ASSERT_EQ(m_component->AddSubscription(m_subscription), S_OK);
    CComObject<COPCMemoryDataItem>* item = nullptr;
    ASSERT_EQ(CComObject<COPCMemoryDataItem>::CreateInstance(&item), S_OK);
    m_dataItem = item;
    ASSERT_EQ(item->SetMessagePrefix(L"Tank1"), S_OK);
  }
  void TearDown() override {
    if (m_group) m_group->DisconnectFromServer();
  }

  // An item of the definition's kind at kItemSource, through the definition's group.
  template <class TDefinition, class TInterface, class TSettings>
  CComPtr<IKeldaAlarmItemBase> MakeItem(const TSettings& settings, LPCWSTR condition) {
    CComPtr<IKeldaAlarmItemBase> item;
    CComPtr<IKeldaEventCondition> found;
    CComPtr<IKeldaEventConditionState> state;
    // A group holds its items and they hold it until it lets them go.
    if (m_group) m_group->DisconnectFromServer();
    m_group.Release();
    m_definition.Release();
    EXPECT_EQ(CreateComObject<TDefinition>(&m_definition), S_OK);
    CComQIPtr<TInterface> configured(m_definition);
    EXPECT_EQ(configured->Configure(&settings), S_OK);
    EXPECT_EQ(m_definition->CreateAlarmGroup(&m_group), S_OK);
    EXPECT_EQ(m_group->SetAEComponent(m_component), S_OK);
    EXPECT_EQ(m_group->SetDefinition(m_definition), S_OK);
    EXPECT_EQ(m_component->GetCondition(condition, &found), S_OK);
    // Each item has a source of its own: a source has one state of a condition.
    if (++m_items > 1) m_source = kItemSource + std::to_wstring(m_items);
    EXPECT_EQ(m_component->CreateConditionState(found, L"P1.D1.Tank\nP1.D1\nP1", m_source.c_str(), &state), S_OK);
    EXPECT_EQ(m_group->AddAlarmItem(m_dataItem, m_source.c_str(), m_source.c_str(), L"P1.D1.Tank\nP1.D1\nP1",
                                    condition, &item),
              S_OK);
    m_state = state;
    return item;
  }
  CComPtr<IKeldaAlarmItemBase> MakeLimitItem(const SLimitAlarmSettings& settings = LimitSettings()) {
    return MakeItem<COPCLimitAlarmDefinition, IKeldaLimitAlarmDefinition>(settings, kConditionLimitExceeded);
  }
  CComPtr<IKeldaAlarmItemBase> MakeDigitalItem(BOOL alarmValue) {
    return MakeItem<COPCDigitalAlarmDefinition, IKeldaDigitalAlarmDefinition>(DigitalSettings(alarmValue), kConditionDigitalException);
  }

  // One data change at the next second; the events it fired.
  std::vector<SEventCopy> Evaluate(IKeldaAlarmItemBase* item, const VARIANT& value, WORD quality = OPC_QUALITY_GOOD,
                                   HRESULT error = S_OK) {
    const size_t before = m_subscription->Events().size();
    m_time.dwLowDateTime += 10000000;
    EXPECT_EQ(item->Evaluate(&value, quality, &m_time, error), S_OK);
    const std::vector<SEventCopy> all = m_subscription->Events();
    return std::vector<SEventCopy>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  }
  std::vector<SEventCopy> Evaluate(IKeldaAlarmItemBase* item, double value, WORD quality = OPC_QUALITY_GOOD,
                                   HRESULT error = S_OK) {
    return Evaluate(item, CComVariant(value), quality, error);
  }

  CComPtr<IKeldaSubcomponent> m_subcomponent;
  COPCAEComponent* m_component = nullptr;
  CComPtr<CComObject<CRecordingEventSubscription>> m_subscription;
  CComPtr<IKeldaMemoryDataItem> m_dataItem;
  CComPtr<IKeldaAlarmDefinitionBase> m_definition;
  CComPtr<IKeldaAlarmGroupBase> m_group;
  CComPtr<IKeldaEventConditionState> m_state;
  FILETIME m_time{0, 30000000};
  std::wstring m_source = kItemSource;
  int m_items = 0;
};

}  // namespace quarnel::test
