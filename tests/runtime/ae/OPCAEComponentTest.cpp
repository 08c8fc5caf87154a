// The A&E component's standard categories and conditions.
#include "runtime/ae/OPCAEComponent.h"

#include <gtest/gtest.h>

#include "runtime/core/CreateComObject.h"
#include "runtime/core/StatisticsCounts.h"

namespace {

class OPCAEComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(COPCAEComponent::Create(&m_subcomponent), S_OK);
    m_component = dynamic_cast<COPCAEComponent*>(m_subcomponent.p);
    ASSERT_NE(m_component, nullptr);
  }

  CComPtr<IKeldaSubcomponent> m_subcomponent;
  COPCAEComponent* m_component = nullptr;
};

TEST_F(OPCAEComponentTest, NineStandardCategories) {
  const SEventCategory expected[] = {
      {0xEC000005, kEventTypeSimple, L"Device Failure"},
      {0xEC000007, kEventTypeSimple, L"System Message"},
      {0xEC000009, kEventTypeTracking, L"System Configuration"},
      {0xEC00000A, kEventTypeTracking, L"Advanced Control"},
      {0xEC000100, kEventTypeCondition, L"Limit"},
      {0xEC000102, kEventTypeCondition, L"Alarm Active"},
  };
  for (const auto& category : expected) {
    SEventCategory found{};
    ASSERT_EQ(m_component->GetCategory(category.id, &found), S_OK) << std::hex << category.id;
    EXPECT_EQ(found.eventType, category.eventType);
    EXPECT_EQ(found.description, category.description);
  }
  SEventCategory found{};
  EXPECT_EQ(m_component->GetCategory(0xEC000004, &found), E_INVALIDARG);
  EXPECT_EQ(m_component->GetCategory(0xEC000103, &found), E_INVALIDARG);
}

TEST_F(OPCAEComponentTest, StandardConditionsWithTheLimitSubconditionsInOrder) {
  ASSERT_NE(m_component->FindCondition(L"ALARM_ACTIVE"), nullptr);
  ASSERT_NE(m_component->FindCondition(L"DIGITAL_EXCEPTION"), nullptr);
  const SCondition* limit = m_component->FindCondition(L"LIMIT_EXCEEDED");
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->subconditions, (std::vector<std::wstring>{L"LO_LO", L"LO", L"HI", L"HI_HI"}));
  EXPECT_EQ(m_component->FindCondition(L"limit_exceeded"), nullptr);
}

TEST_F(OPCAEComponentTest, OffersItsManagerForAutomation) {
  CComPtr<IKeldaAEComponentManager> manager;
  EXPECT_EQ(m_subcomponent->QueryInterface(&manager), S_OK);
  UINT count = 1;
  EXPECT_EQ(manager->GetTypeInfoCount(&count), S_OK);
}

// Its lookups take the counted guards, so the process's lock counts see them.
TEST_F(OPCAEComponentTest, LookupsAreCountedAsReaders) {
  const DWORD before = g_readLockCount.Total();
  SEventCategory found{};
  m_component->GetCategory(0xEC000005, &found);
  m_component->FindCondition(L"ALARM_ACTIVE");
  EXPECT_EQ(g_readLockCount.Total(), before + 2);
}

}  // namespace
