// The nine standard categories as the A&E component makes them: ids, types, descriptions, the
// attributes in id order with their declared types, and the condition names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/ae/OPCAEComponent.h"
#include "runtime/ae/OPCStandardEventCategory.h"
#include "runtime/core/util/CreateComObject.h"

namespace {

// One attribute, gathered from the parallel arrays of a query. The name is a copy, so the row
// outlives the array it came from.
struct SAttributeRow {
  DWORD id;
  std::wstring name;
  VARTYPE type;
};

// Keeps the rows in the order the category gave them, because the tests check that order. It uses
// EXPECT and not ASSERT, since a gtest ASSERT can only stand in a function that returns void.
std::vector<SAttributeRow> Attributes(IKeldaEventCategory* category) {
  DWORD count = 0;
  DWORD* ids = nullptr;
  LPWSTR* names = nullptr;
  VARTYPE* types = nullptr;
  EXPECT_EQ(category->QueryEventAttributes(&count, &ids, &names, &types), S_OK);
  std::vector<SAttributeRow> rows;
  for (DWORD i = 0; i < count; ++i) {
    // The name must be copied into the row before the next line frees the original.
    rows.push_back({ids[i], names[i], types[i]});
    CoTaskMemFree(names[i]);
  }
  // Each name was an allocation of its own. What is left are the three arrays, and freeing a null
  // one does nothing.
  CoTaskMemFree(ids);
  CoTaskMemFree(names);
  CoTaskMemFree(types);
  return rows;
}

// Both outputs start with junk values, so the checks below prove that a refused call resets them
// to 0 and null itself. The reset also matters to this helper, which loops over the count and
// frees the array whatever the result was.
std::vector<std::wstring> ConditionNames(IKeldaEventCategory* category, HRESULT expected = S_OK) {
  DWORD count = 7;
  LPWSTR* names = reinterpret_cast<LPWSTR*>(1);
  EXPECT_EQ(category->QueryConditionNames(&count, &names), expected);
  std::vector<std::wstring> result;
  for (DWORD i = 0; i < count; ++i) {
    result.push_back(names[i]);
    CoTaskMemFree(names[i]);
  }
  if (expected != S_OK) {
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(names, nullptr);
  }
  CoTaskMemFree(names);
  return result;
}

// Categories are reached through the component's own interface, the way its clients get them, so
// the tests see what the component set up.
class EventCategoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CComPtr<IKeldaSubcomponent> subcomponent;
    ASSERT_EQ(COPCAEComponent::Create(&subcomponent), S_OK);
    // The query gives m_events a reference of its own, which keeps the component alive once the
    // local pointer is gone.
    ASSERT_EQ(subcomponent->QueryInterface(&m_events), S_OK);
  }

  // Returns a null pointer if the lookup fails. The failure is recorded with the id in hex, but
  // the test goes on, so a caller that must not use null has to check.
  CComPtr<IKeldaEventCategory> Category(DWORD id) {
    CComPtr<IKeldaEventCategory> category;
    EXPECT_EQ(m_events->GetCategory(id, &category), S_OK) << std::hex << id;
    return category;
  }

  CComPtr<IKeldaAEComponent> m_events;
};

TEST_F(EventCategoriesTest, EveryStandardCategoryWithItsTypeDescriptionAndAttributes) {
  // The attribute list of each row is complete and ordered. Comparing whole vectors makes a
  // missing, additional or misplaced id fail.
  const struct {
    DWORD id;
    DWORD type;
    std::wstring description;
    std::vector<DWORD> attributes;
  } rows[] = {
      {kCategoryDeviceFailure, kEventTypeSimple, L"Device Failure", {0xEA000000, 0xEA00000B, 0xEA00000C}},
      {kCategoryBatchStatus, kEventTypeSimple, L"Batch Status", {0xEA000000, 0xEA00000D}},
      {kCategorySystemMessage, kEventTypeSimple, L"System Message", {0xEA000000}},
      {kCategoryOperatorProcessChange, kEventTypeTracking, L"Operator Process Change",
       {0xEA000000, 0xEA00000F, 0xEA000010, 0xEA000011, 0xEA000012}},
      {kCategorySystemConfiguration, kEventTypeTracking, L"System Configuration",
       {0xEA000000, 0xEA00000F, 0xEA000010, 0xEA000011}},
      {kCategoryAdvancedControl, kEventTypeTracking, L"Advanced Control",
       {0xEA000000, 0xEA00000F, 0xEA000010, 0xEA000011}},
      {kCategoryLimit, kEventTypeCondition, L"Limit",
       {0xEA000000, 0xEA000002, 0xEA000003, 0xEA000004, 0xEA000005, 0xEA000006, 0xEA000007}},
      {kCategoryDigital, kEventTypeCondition, L"Digital", {0xEA000000, 0xEA000002, 0xEA000007, 0xEA000008}},
      {kCategoryAlarmActive, kEventTypeCondition, L"Alarm Active", {0xEA000000}},
  };
  for (const auto& row : rows) {
    CComPtr<IKeldaEventCategory> category = Category(row.id);
    // Stops the test before a null category is used in the calls below.
    ASSERT_TRUE(category);
    DWORD id = 0, type = 0;
    LPWSTR description = nullptr;
    EXPECT_EQ(category->GetID(&id), S_OK);
    EXPECT_EQ(id, row.id);
    EXPECT_EQ(category->GetEventType(&type), S_OK);
    EXPECT_EQ(type, row.type) << std::hex << row.id;
    ASSERT_EQ(category->GetDescription(&description), S_OK);
    EXPECT_EQ(std::wstring(description), row.description);
    // The description is allocated for the caller, so each round frees its own after comparing it.
    CoTaskMemFree(description);
    std::vector<DWORD> ids;
    for (const SAttributeRow& attribute : Attributes(category)) ids.push_back(attribute.id);
    EXPECT_EQ(ids, row.attributes) << std::hex << row.id;
  }
}

TEST_F(EventCategoriesTest, AttributesComeInIdOrderWithTheirNamesAndDeclaredTypes) {
  const std::vector<SAttributeRow> digital = Attributes(Category(kCategoryDigital));
  // ASSERT, because the lines below index up to 3 and would read past the end of a shorter list.
  ASSERT_EQ(digital.size(), 4u);
  EXPECT_EQ(digital[0].name, L"ACK COMMENT");
  EXPECT_EQ(digital[0].type, VT_BSTR);
  // Ids order the list, not names: CV has id 0xEA000002 and so comes before LOOP DESC with
  // 0xEA000007 and NORMAL STATE with 0xEA000008.
  EXPECT_EQ(digital[1].name, L"CV");
  EXPECT_EQ(digital[1].type, VT_BOOL);
  EXPECT_EQ(digital[2].name, L"LOOP DESC");
  EXPECT_EQ(digital[3].name, L"NORMAL STATE");
  EXPECT_EQ(digital[3].type, VT_BOOL);

  // "CV" has one id and a type per category.
  VARTYPE type = VT_EMPTY;
  EXPECT_EQ(Category(kCategoryLimit)->GetAttributeType(kAttributeCurrentValue, &type), S_OK);
  EXPECT_EQ(type, VT_R8);
  EXPECT_EQ(Category(kCategoryDigital)->GetAttributeType(kAttributeCurrentValue, &type), S_OK);
  EXPECT_EQ(type, VT_BOOL);
  // This category has the acknowledge comment as its sole attribute. Asking it for the type of
  // another one is an error, not an empty type.
  EXPECT_EQ(Category(kCategorySystemMessage)->GetAttributeType(kAttributeCurrentValue, &type), E_FAIL);
}

TEST_F(EventCategoriesTest, OnlyConditionCategoriesNameConditionsInCodeUnitOrder) {
  // The limit category names all three conditions, the other two condition categories one each.
  // The order is that of the texts, A before D before L.
  EXPECT_EQ(ConditionNames(Category(kCategoryLimit)),
            (std::vector<std::wstring>{L"ALARM_ACTIVE", L"DIGITAL_EXCEPTION", L"LIMIT_EXCEEDED"}));
  EXPECT_EQ(ConditionNames(Category(kCategoryAlarmActive)), (std::vector<std::wstring>{L"ALARM_ACTIVE"}));
  EXPECT_EQ(ConditionNames(Category(kCategoryDigital)), (std::vector<std::wstring>{L"DIGITAL_EXCEPTION"}));
  // A simple and a tracking category refuse the question. The returned list is not needed, since
  // the helper itself checks the error code and the reset outputs.
  ConditionNames(Category(kCategoryBatchStatus), E_INVALIDARG);
  ConditionNames(Category(kCategoryAdvancedControl), E_INVALIDARG);
}

TEST_F(EventCategoriesTest, AnIdOrAConditionNameAddedTwiceIsRefusedAndTheFirstStays) {
  CComPtr<IKeldaEventCategory> category;
  // Created directly and not through the component, so it starts with no attributes and no
  // condition names, and the test controls what is added.
  ASSERT_EQ(CreateComObject<COPCConditionalEventCategoryBase>(&category), S_OK);
  EXPECT_EQ(category->AddAttribute(0xEA000002, L"CV", VT_R8), S_OK);
  // The id alone decides: a different type does not make it a new attribute, and the type asked
  // for below is still VT_R8 from the first call.
  EXPECT_EQ(category->AddAttribute(0xEA000002, L"CV", VT_BOOL), E_FAIL);
  VARTYPE type = VT_EMPTY;
  EXPECT_EQ(category->GetAttributeType(0xEA000002, &type), S_OK);
  EXPECT_EQ(type, VT_R8);
  // AddConditionName is called on the class, so the interface pointer is cast to it. The cast is
  // valid because the object was created as this very class just above.
  auto* conditional = static_cast<COPCConditionalEventCategoryBase*>(category.p);
  EXPECT_EQ(conditional->AddConditionName(L"B"), S_OK);
  EXPECT_EQ(conditional->AddConditionName(L"B"), E_FAIL);
  // A condition category without names answers none, successfully.
  CComPtr<IKeldaEventCategory> empty;
  ASSERT_EQ(CreateComObject<COPCConditionalEventCategoryBase>(&empty), S_OK);
  // The helper expects S_OK here. Having no names yet is thus different from a simple category,
  // which answers E_INVALIDARG.
  EXPECT_TRUE(ConditionNames(empty).empty());
  EXPECT_TRUE(Attributes(empty).empty());
}

}  // namespace
