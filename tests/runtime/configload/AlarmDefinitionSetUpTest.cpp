// Alarm definitions set up from the rows of the two definition tables: new and refreshed
// definitions, the fields each row column reaches, severities kept within the A&E range, the
// record index checks and the alarm group each kind makes.

#include "runtime/configload/AlarmDefinitionSetUp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/ae/IKeldaAlarmGroup.h"
#include "runtime/ae/OPCAlarmDefinition.h"
#include "runtime/ae/OPCDigitalAlarmDefinition.h"
#include "runtime/ae/OPCLimitAlarmDefinition.h"
#include "runtime/core/util/CreateComObject.h"

namespace quarnel::test {
namespace {

// Copies a text into a fixed-size character column of a record, with N deduced from the array so
// that no size has to be passed. At most N - 1 characters are taken: a longer text is cut, and
// strncpy fills the rest of a shorter one with zeros.
template <size_t N>
void Put(char (&column)[N], const char* text) {
  std::strncpy(column, text, N - 1);
  // strncpy writes no terminator when the text has N - 1 characters or more, so the last byte is
  // set here in every case.
  column[N - 1] = '\0';
}

// Takes over a text that a getter allocated with the COM task allocator: it is copied first and
// freed afterwards, so the pointer must not be used again after the call. A null text becomes
// "<null>", which fails a comparison readably where building a wstring from null would be
// undefined; CoTaskMemFree accepts null.
std::wstring Take(LPWSTR text) {
  std::wstring copy = text != nullptr ? text : L"<null>";
  CoTaskMemFree(text);
  return copy;
}

// The row starts zeroed, so a column not set here reads as 0 or an empty text. m_Enable is the one
// flag left at 0 while the others hold -1, which shows up a definition that fills its enable flag
// from a neighbouring column.
CDigitalAlarmDefinitionsAccessor DigitalRow(LONG id, const char* message) {
  CDigitalAlarmDefinitionsAccessor row{};
  row.m_ID = id;
  Put(row.m_Name, "Pump running");
  row.m_UpdateRate = 0.5;
  row.m_ReturnToNormalEnable = -1;
  Put(row.m_ReturnToNormalMessageBody, "Pump stopped");
  row.m_Enable = 0;
  row.m_AlarmValue = -1;
  Put(row.m_MessageBody, message);
  row.m_Severity = 700;
  row.m_AckRequired = -1;
  return row;
}

// Gives each level values worked out from its index, so a value landing in the wrong record is
// noticed: Hi, index 2, gets the limit 30, the severity 300, enable -1 and acknowledge 0. The two
// flags follow different patterns (even indexes, first two indexes), so swapping them is noticed
// too.
CLimitAlarmDefinitionsAccessor LimitRow() {
  CLimitAlarmDefinitionsAccessor row{};
  row.m_ID = 7;
  Put(row.m_Name, "Tank level");
  row.m_UpdateRate = 0.1;
  row.m_DeadBand = 2.5;
  // The order of these pointers must match the record indexes the definition uses: LoLo 0, Lo 1,
  // Hi 2, HiHi 3.
  CLimitAlarmLevel* levels[] = {&row.m_LoLo, &row.m_Lo, &row.m_Hi, &row.m_HiHi};
  const char* names[] = {"LoLo", "Lo", "Hi", "HiHi"};
  for (int i = 0; i < 4; ++i) {
    levels[i]->m_Enable = i % 2 == 0 ? -1 : 0;
    levels[i]->m_Value = 10.0 * (i + 1);
    Put(levels[i]->m_MessageBody, names[i]);
    levels[i]->m_Severity = 100 * (i + 1);
    levels[i]->m_AckRequired = i < 2 ? -1 : 0;
  }
  return row;
}

// Three interfaces of one object are read side by side: the base for ID, name and rate, the common
// one for return to normal, and the digital one for the alarm itself. They stay valid through the
// refresh because the object is kept.
TEST(AlarmDefinitionSetUpTest, ADigitalRowMakesADefinitionAndARefreshKeepsTheObjectAndItsID) {
  CComPtr<IKeldaDigitalAlarmDefinition> definition;
  ASSERT_EQ(CreateDigitalAlarmDefinition(DigitalRow(12, "Pump running"), definition), S_OK);
  CComQIPtr<IKeldaAlarmDefinitionBase> base(definition);
  CComQIPtr<IKeldaAlarmDefinition> common(definition);
  ASSERT_TRUE(base && common);
  LONG id = 0;
  double rate = 0;
  // Each flag starts at the opposite of the expected answer, so a getter that returns S_OK without
  // writing its out-value fails the test.
  BOOL enable = TRUE, alarmValue = FALSE, ackRequired = FALSE, returnToNormal = FALSE;
  DWORD severity = 0;
  LPWSTR text = nullptr;
  EXPECT_EQ(base->GetID(&id), S_OK);
  EXPECT_EQ(id, 12);
  EXPECT_EQ(base->GetUpdateRate(&rate), S_OK);
  EXPECT_EQ(rate, 0.5);
  EXPECT_EQ(base->GetName(&text), S_OK);
  EXPECT_EQ(Take(text), L"Pump running");
  EXPECT_EQ(base->GetConditionName(&text), S_OK);
  EXPECT_EQ(Take(text), L"DIGITAL_EXCEPTION");
  EXPECT_EQ(common->GetReturnToNormalEnable(&returnToNormal), S_OK);
  EXPECT_EQ(returnToNormal, TRUE);
  EXPECT_EQ(common->GetReturnToNormalMessage(&text), S_OK);
  EXPECT_EQ(Take(text), L"Pump stopped");
  EXPECT_EQ(definition->GetEnable(&enable), S_OK);
  EXPECT_EQ(enable, FALSE);
  EXPECT_EQ(definition->GetAlarmValue(&alarmValue), S_OK);
  EXPECT_EQ(alarmValue, TRUE);  // -1 is yes
  EXPECT_EQ(definition->GetAckRequired(&ackRequired), S_OK);
  EXPECT_EQ(ackRequired, TRUE);
  EXPECT_EQ(definition->GetSeverity(&severity), S_OK);
  EXPECT_EQ(severity, 700u);

  // The same object again, with the new values and the ID it had, whatever the row says; a text
  // outside ASCII arrives whole.
  IKeldaDigitalAlarmDefinition* before = definition;
  // An empty pointer asks for a new definition, a filled one for a refresh of that object. The
  // bytes c3 a4 are the UTF-8 form of U+00E4; the hex escape ends there because the next letter,
  // u, is not a hex digit.
  ASSERT_EQ(CreateDigitalAlarmDefinition(DigitalRow(99, "Pumpe l\xc3\xa4uft"), definition), S_OK);
  // The raw pointer holds no reference and serves only to compare identity.
  EXPECT_EQ(definition.p, before);
  EXPECT_EQ(base->GetID(&id), S_OK);
  EXPECT_EQ(id, 12);
  EXPECT_EQ(definition->GetMessageText(&text), S_OK);
  EXPECT_EQ(Take(text), L"Pumpe l\u00e4uft");
}

// Every level is read twice, by the getters that take an index and through the one structure
// GetLevels fills, and the two views must agree.
TEST(AlarmDefinitionSetUpTest, ALimitRowFillsItsFourRecordsByIndexAndOtherIndexesAreRefused) {
  CComPtr<IKeldaLimitAlarmDefinition> definition;
  ASSERT_EQ(CreateLimitAlarmDefinition(LimitRow(), definition), S_OK);
  CComQIPtr<IKeldaAlarmDefinitionBase> base(definition);
  double deadband = 0;
  EXPECT_EQ(base->GetDeadband(&deadband), S_OK);
  EXPECT_EQ(deadband, 2.5);
  const wchar_t* messages[] = {L"LoLo", L"Lo", L"Hi", L"HiHi"};
  SLimitAlarmLevels levels{};
  ASSERT_EQ(definition->GetLevels(&levels), S_OK);
  for (LONG i = 0; i < 4; ++i) {
    BOOL enable = FALSE, ackRequired = FALSE;
    double limit = 0;
    DWORD severity = 0;
    LPWSTR text = nullptr;
    EXPECT_EQ(definition->GetEnable(i, &enable), S_OK);
    EXPECT_EQ(enable, i % 2 == 0 ? TRUE : FALSE) << i;
    EXPECT_EQ(definition->GetLimit(i, &limit), S_OK);
    EXPECT_EQ(limit, 10.0 * (i + 1)) << i;
    EXPECT_EQ(definition->GetSeverity(i, &severity), S_OK);
    EXPECT_EQ(severity, 100u * (i + 1)) << i;
    EXPECT_EQ(definition->GetAckRequired(i, &ackRequired), S_OK);
    EXPECT_EQ(ackRequired, i < 2 ? TRUE : FALSE) << i;
    EXPECT_EQ(definition->GetMessageText(i, &text), S_OK);
    EXPECT_EQ(Take(text), messages[i]);
    EXPECT_EQ(levels.levels[i].enable, enable);
    EXPECT_EQ(levels.levels[i].limit, limit);
    EXPECT_EQ(levels.levels[i].ackRequired, ackRequired);
  }
  // The values just outside the valid range 0 to 3. Setters must refuse them as getters do, since
  // an accepted index would write beyond the four records.
  for (LONG index : {-1L, 4L}) {
    BOOL flag = FALSE;
    double limit = 0;
    DWORD severity = 0;
    LPWSTR text = nullptr;
    EXPECT_EQ(definition->GetEnable(index, &flag), E_INVALIDARG);
    EXPECT_EQ(definition->GetAckRequired(index, &flag), E_INVALIDARG);
    EXPECT_EQ(definition->GetLimit(index, &limit), E_INVALIDARG);
    EXPECT_EQ(definition->GetSeverity(index, &severity), E_INVALIDARG);
    EXPECT_EQ(definition->GetMessageText(index, &text), E_INVALIDARG);
    EXPECT_EQ(definition->SetEnable(index, TRUE), E_INVALIDARG);
    EXPECT_EQ(definition->SetAckRequired(index, TRUE), E_INVALIDARG);
    EXPECT_EQ(definition->SetLimit(index, 1), E_INVALIDARG);
    EXPECT_EQ(definition->SetSeverity(index, 1), E_INVALIDARG);
    EXPECT_EQ(definition->SetMessageText(index, L"x"), E_INVALIDARG);
  }
}

// The range is 1 to 1000 and both ends belong to it. The stored value is signed and the used one
// unsigned, so the lower bound has to be applied before the conversion: -5 taken as a DWORD would
// be 4294967291 and end up as 1000, not 1.
TEST(AlarmDefinitionSetUpTest, SeveritiesAreKeptWithinTheEventRange) {
  const struct {
    LONG stored;
    DWORD used;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {500, 500}, {1000, 1000}, {1001, 1000}, {2147483647, 1000}};
  for (const auto& c : cases) {
    CLimitAlarmDefinitionsAccessor row = LimitRow();
    // Only Hi is changed, which is the record read back below at index 2.
    row.m_Hi.m_Severity = c.stored;
    CComPtr<IKeldaLimitAlarmDefinition> definition;
    ASSERT_EQ(CreateLimitAlarmDefinition(row, definition), S_OK);
    DWORD severity = 0;
    EXPECT_EQ(definition->GetSeverity(2, &severity), S_OK);
    EXPECT_EQ(severity, c.used) << c.stored;
  }
}

// A definition of no kind, as the common classes alone make it.
class CKindlessDefinition : public COPCAlarmDefinition {
 public:
  // The map offers the base interface and none of a kind's own, which is enough here because the
  // test reaches this object through the base alone.
  BEGIN_COM_MAP(CKindlessDefinition)
  COM_INTERFACE_ENTRY(IKeldaAlarmDefinitionBase)
  END_COM_MAP()
};

TEST(AlarmDefinitionSetUpTest, EachKindMakesItsGroupAndKnowsItsConditionBeforeAnySetUp) {
  CComPtr<IKeldaAlarmDefinitionBase> digital, limit, kindless;
  ASSERT_EQ((CreateComObject<COPCDigitalAlarmDefinition>(&digital)), S_OK);
  ASSERT_EQ((CreateComObject<COPCLimitAlarmDefinition>(&limit)), S_OK);
  ASSERT_EQ((CreateComObject<CKindlessDefinition>(&kindless)), S_OK);
  LPWSTR name = nullptr;
  EXPECT_EQ(limit->GetConditionName(&name), S_OK);
  EXPECT_EQ(Take(name), L"LIMIT_EXCEEDED");
  EXPECT_EQ(digital->GetConditionName(&name), S_OK);
  EXPECT_EQ(Take(name), L"DIGITAL_EXCEPTION");
  // The list holds raw pointers, so it adds no references; the smart pointers declared above keep
  // both objects alive during the loop.
  for (IKeldaAlarmDefinitionBase* definition : {digital.p, limit.p}) {
    CComPtr<IKeldaAlarmGroupBase> group;
    EXPECT_EQ(definition->CreateAlarmGroup(&group), S_OK);
    EXPECT_TRUE(group);
  }
  CComPtr<IKeldaAlarmGroupBase> none;
  // Without a kind there is no group to make: the call fails and the out-pointer stays empty.
  EXPECT_EQ(kindless->CreateAlarmGroup(&none), E_FAIL);
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace quarnel::test
