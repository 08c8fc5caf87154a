// The string table and its inserts.

#include <gtest/gtest.h>

#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

TEST(StringTableTest, InsertsFillTheirNumbersAndLeaveEverythingElse) {
  struct Case {
    const wchar_t* format;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"Can't connect to data source '%1'.", L"Can't connect to data source 'a.mdb'."},
      {L"%2 before %1, %1 again", L"two before a.mdb, a.mdb again"},
      {L"%3 has no insert, %4 neither", L"%3 has no insert, %4 neither"},
      {L"100% and %", L"100% and %"},
      {L"%%1", L"%a.mdb"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatString(c.format, {L"a.mdb", L"two"}), c.expected) << c.format;
}

TEST(StringTableTest, TextsByIdWithTheFrameworksOwnFromTheStart) {
  CStringTable& table = CStringTable::Instance();
  std::wstring text = L"stale";
  EXPECT_FALSE(table.Load(0xBEEF, text));
  EXPECT_EQ(text, L"");
  EXPECT_EQ(LoadResString(AFX_IDS_UNTITLED), L"Untitled");

  static constexpr CStringTable::Entry kTexts[] = {{0xBEEF, L"Hello %1"}, {AFX_IDS_UNTITLED, L"Nameless"}};
  table.Add(kTexts);
  EXPECT_EQ(FormatResString(0xBEEF, {L"there"}), L"Hello there");
  EXPECT_EQ(LoadResString(AFX_IDS_UNTITLED), L"Nameless");
  table.Set(AFX_IDS_UNTITLED, L"Untitled");
}

}  // namespace
