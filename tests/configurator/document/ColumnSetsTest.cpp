// The list columns per level table, their layout kept in the registry, and the order of rows.

#include <algorithm>

#include "configurator/document/ListSortSupport.h"
#include "platform/registry/registry.h"
#include "platform/ui/core/ProfileStore.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

// Column ids as the sets know them. In the registry an id is written with five digits, so 300
// appears as "Devices.00300.Width".
constexpr int kName = 300;
constexpr int kSimulate = 2001;
constexpr int kLocationType = 341;
constexpr int kTemplateIdSimple = 1109;

// The tests read and write the registry section directly, so that what a column set stores or
// accepts is checked independently of the class that stores it.
class ColumnSetsTest : public DocumentFixture {
 protected:
  CProfileStore Profile() const { return CProfileStore(HKEY_CURRENT_USER, L"Brevant", L"QuarnelConfigurator"); }

  // Built from the schema and loaded from the profile, as the document does on first use.
  std::unique_ptr<CListViewColDefinition> Load() {
    // Each call builds a new object, so whatever differs from the schema's defaults can only have
    // come from the registry. The second half of the round-trip test depends on that.
    auto columns = std::make_unique<CListViewColDefinition>();
    const CProfileStore profile = Profile();
    columns->Init(document_.GetDBAccess().GetSchema(), &profile);
    return columns;
  }

  // Every value of the section as "name=type:value", sorted.
  std::vector<std::string> Stored() {
    // An absent key and a key without values both give an empty list, so "nothing stored" does not
    // depend on whether the section was ever created.
    std::vector<std::string> values;
    HKEY key = Profile().OpenKey(CListViewColDefinition::kSection, CProfileStore::Access::Read);
    if (key == nullptr) return values;
    for (DWORD index = 0;; ++index) {
      char name[256];
      // RegEnumValueA overwrites both lengths with what it found, so they have to be set to the
      // full buffer sizes again on each pass. The data buffer holds four bytes, which suits the
      // DWORD values the column sets write.
      DWORD nameChars = sizeof name, type = 0, value = 0, size = sizeof value;
      if (RegEnumValueA(key, index, name, &nameChars, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) !=
          ERROR_SUCCESS)
        break;
      values.push_back(std::string(name) + "=" + std::to_string(type) + ":" + std::to_string(value));
    }
    RegCloseKey(key);
    // The registry promises no order of enumeration; sorting makes the list comparable with a
    // literal.
    std::sort(values.begin(), values.end());
    return values;
  }

  // Opens with Create access, because the section need not exist before the first save. A failed
  // ASSERT leaves only this helper, and the calling test runs on.
  void WriteSz(const char* name, const char* text) {
    HKEY key = Profile().OpenKey(CListViewColDefinition::kSection, CProfileStore::Access::Create);
    ASSERT_NE(key, nullptr);
    // The size of a REG_SZ value counts the terminating zero, hence the + 1.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text) + 1));
    RegCloseKey(key);
  }
  void WriteDword(const char* name, DWORD value) {
    HKEY key = Profile().OpenKey(CListViewColDefinition::kSection, CProfileStore::Access::Create);
    ASSERT_NE(key, nullptr);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }
};

// A single list shows rows of two tables, so one column id maps to a field index per table, and -1
// says that the table has no such column.
TEST_F(ColumnSetsTest, ADevicesListMergesFoldersAndDataItemsNameFirstAscending) {
  const auto columns = Load();
  const auto* set = columns->GetColumnSet("Devices");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->nameColumn, kName);
  EXPECT_EQ(set->sortColumn, kName);
  EXPECT_TRUE(set->ascending);
  ASSERT_FALSE(set->order.empty());
  EXPECT_EQ(set->order.front(), kName);
  // Folders table 3, data items table 4: shared columns have a field in both, own columns only in one.
  EXPECT_GE(set->GetFieldIndex(kName, 3), 0);
  EXPECT_GE(set->GetFieldIndex(kName, 4), 0);
  EXPECT_GE(set->GetFieldIndex(kTemplateIdSimple, 3), 0);
  EXPECT_EQ(set->GetFieldIndex(kTemplateIdSimple, 4), -1);
  EXPECT_EQ(set->GetFieldIndex(kLocationType, 3), -1);
  EXPECT_GE(set->GetFieldIndex(kLocationType, 4), 0);
  EXPECT_EQ(set->GetShownColumns(), (std::vector<int>{kName, kSimulate, kTemplateIdSimple, 1111, kLocationType, 342,
                                                       346, 458, 456, 457}));
  // Orders count from 0: 342 is the sixth entry of the list above, so its order is 5.
  EXPECT_EQ(set->columns.at(342).order, 5);
  // The format is a list view's LVCFMT value, and 1 is LVCFMT_RIGHT.
  EXPECT_EQ(columns->GetColumnFormat("Devices", 342), 1) << "a numeric column is right-aligned";
  EXPECT_EQ(columns->GetColumnWidth("Devices", kName), 150);
  // An unknown column and an unknown table both answer -1, which cannot be taken for a real width.
  EXPECT_EQ(columns->GetColumnWidth("Devices", 99), -1);
  EXPECT_EQ(columns->GetColumnWidth("NoSuchTable", kName), -1);
  // The recursive copies of the folder table share its set.
  EXPECT_EQ(columns->GetColumnSet("Folders_2"), columns->GetColumnSet("Folders"));
  // The lower-case "folders" still matches, so the comparison ignores case as well as the suffix
  // of the recursive copy.
  EXPECT_FALSE(columns->IsOtherColumnSet("Folders_2", "folders"));
  EXPECT_TRUE(columns->IsOtherColumnSet("Folders", "Devices"));
}

TEST_F(ColumnSetsTest, OnlyWhatDiffersFromTheSchemaIsStoredAndReadBack) {
  {
    // The block ends this object's life before the next one loads, so the two share nothing but
    // the registry.
    const auto columns = Load();
    columns->SaveSettings(Profile());
    EXPECT_TRUE(Stored().empty()) << "nothing changed";
    ASSERT_TRUE(columns->SetColumnWidth("Devices", kName, 211));
    columns->SaveSettings(Profile());
    // One changed width gives exactly one value. The 4 is REG_DWORD, and the default of 150 would
    // not have been written.
    EXPECT_EQ(Stored(), std::vector<std::string>{"Devices.00300.Width=4:211"});
    ASSERT_TRUE(columns->SetColumnVisibility("Devices", kSimulate, FALSE));
    // The flag here means ascending, the opposite of the descending flag that the sort support
    // takes in RowOrderTest::Sorted.
    ASSERT_TRUE(columns->SetSortOrder("Devices", FALSE, kLocationType));
    columns->SaveSettings(Profile());
  }
  {
    const auto columns = Load();
    EXPECT_EQ(columns->GetColumnWidth("Devices", kName), 211);
    // The outputs start with values other than the expected ones, so a getter that succeeds
    // without filling them fails the checks below.
    BOOL visible = TRUE, ascending = TRUE;
    int sortColumn = 0;
    EXPECT_TRUE(columns->GetColumnVisibility("Devices", kSimulate, visible));
    EXPECT_FALSE(visible);
    EXPECT_TRUE(columns->GetSortOrder("Devices", ascending, sortColumn));
    EXPECT_FALSE(ascending);
    EXPECT_EQ(sortColumn, kLocationType);
    EXPECT_EQ(columns->GetColumnWidth("Folders_2", kName), 150) << "another set keeps its own";
    // Back to the schema's values: the values go again.
    columns->SetColumnWidth("Devices", kName, 150);
    columns->SetColumnVisibility("Devices", kSimulate, TRUE);
    columns->SetSortOrder("Devices", TRUE, kName);
    // Leaving out default values is not enough here: the width, visibility and sort values saved
    // earlier must also be deleted, or the next load would bring the old layout back.
    columns->SaveSettings(Profile());
    EXPECT_TRUE(Stored().empty());
  }
}

TEST_F(ColumnSetsTest, AStoredLayoutIsCheckedBeforeItIsUsed) {
  WriteSz("Devices.00300.Width", "400");
  WriteDword("Devices.02001.Width", 0);
  // Read as a signed int this is -2147483648, so it falls under the same rule as the zero width
  // above and gives the default of 150.
  WriteDword("Devices.00341.Width", 0x80000000u);
  WriteDword("Devices.SortBy", 12345);
  // Orders that are no permutation: two columns at 7, one at a huge position.
  WriteDword("Devices.00300.Order", 7);
  WriteDword("Devices.02001.Order", 7);
  // As a signed number this is -16. Counting along the default list, 1109, 1111, 341 and 346 keep
  // 2, 3, 4 and 6, and 458 already stands at 7. Sorting gives 342 (-16), those four, then 300,
  // 2001 and 458, all at 7 and in their default sequence, then 456 and 457.
  WriteDword("Devices.00342.Order", 0xFFFFFFF0u);
  const auto columns = Load();
  EXPECT_EQ(columns->GetColumnWidth("Devices", kName), 150) << "a text value is ignored";
  EXPECT_EQ(columns->GetColumnWidth("Devices", kSimulate), 60) << "a width below 1 takes the default";
  EXPECT_EQ(columns->GetColumnWidth("Devices", kLocationType), 150);
  BOOL ascending = FALSE;
  int sortColumn = 0;
  columns->GetSortOrder("Devices", ascending, sortColumn);
  EXPECT_EQ(sortColumn, kName) << "an unknown sort column falls back to the name";
  // Relative order kept: the huge one (negative as stored) first, the two at 7 in the order met.
  EXPECT_EQ(columns->GetColumnSet("Devices")->GetShownColumns(),
            (std::vector<int>{342, kTemplateIdSimple, 1111, kLocationType, 346, kName, kSimulate, 458, 456, 457}));
}

// Sorts real rows of a document through the list's own comparison callback, with no list control
// involved.
class RowOrderTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    device_ = PortAndDevice();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use device_
    // without checking it.
    ASSERT_NE(device_, nullptr);
    // Data items and folders made out of name order.
    for (const wchar_t* name : {L"Beta", L"Alpha", L"Gamma"}) items_.push_back(Add(device_, 203, {{"Name", CComVariant(name)}}));
    for (const wchar_t* name : {L"Zulu", L"Kilo"}) folders_.push_back(Add(device_, 40502, {{"Name", CComVariant(name)}}));
  }
  // The callback gets only two handles and the document, so the column and direction have to be
  // set on the document's sort support before sorting. The handles are taken by value, which
  // leaves the caller's list in its own order for the next call.
  std::vector<std::string> Sorted(BOOL descending, int column, std::vector<DWORD> handles) {
    document_.GetListSortSupport().SetSortOrder(descending, column);
    // The callback answers negative, zero or positive; "< 0" turns that into the strict ordering
    // std::stable_sort needs. Rows that compare as 0 stay in input order, so a missing tie-break
    // shows up as Beta, Alpha, Gamma.
    std::stable_sort(handles.begin(), handles.end(),
                     [&](DWORD a, DWORD b) { return CompareItemsCallback(a, b, &document_) < 0; });
    std::vector<std::string> names;
    for (DWORD handle : handles) {
      // A handle without an object gives null and is listed as "?", which lets a test see where
      // such a row was placed.
      CTagItem* item = document_.GetDBAccess().FindItem(handle);
      names.push_back(item != nullptr ? Text(item, "Name") : "?");
    }
    return names;
  }
  // Items go before folders, so that folders at the front of a sorted list cannot be a leftover of
  // the input order.
  std::vector<DWORD> All() {
    std::vector<DWORD> handles;
    for (CTagItem* item : items_) handles.push_back(item->GetHandle());
    for (CTagItem* folder : folders_) handles.push_back(folder->GetHandle());
    return handles;
  }
  CTagLevel* device_ = nullptr;
  std::vector<CTagItem*> items_;
  std::vector<CTagItem*> folders_;
};

TEST_F(RowOrderTest, FoldersComeFirstAndDescendingReversesEverything) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Sorted(FALSE, kName, All()), (V{"Kilo", "Zulu", "Alpha", "Beta", "Gamma"}));
  // Descending is the exact mirror of the ascending result. The folders therefore move to the end
  // instead of staying on top.
  EXPECT_EQ(Sorted(TRUE, kName, All()), (V{"Gamma", "Beta", "Alpha", "Zulu", "Kilo"}));
  // A handle no longer in the map goes first ascending, last descending.
  std::vector<DWORD> handles = All();
  // The value only has to be a handle that no object of this document has.
  handles.push_back(0xFFFFFF0);
  EXPECT_EQ(Sorted(FALSE, kName, handles).front(), "?");
  EXPECT_EQ(Sorted(TRUE, kName, handles).back(), "?");
}

TEST_F(RowOrderTest, EqualSortValuesAreOrderedByTheOtherColumnsNameFirst) {
  // Every data item has the same location type: the name decides; the tree's order (0, 0) too.
  using V = std::vector<std::string>;
  std::vector<DWORD> items;
  for (CTagItem* item : items_) items.push_back(item->GetHandle());
  // The input order is Beta, Alpha, Gamma and all three tie on the column, so only a further
  // comparison by name can give this result.
  EXPECT_EQ(Sorted(FALSE, kLocationType, items), (V{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(Sorted(FALSE, 0, items), (V{"Alpha", "Beta", "Gamma"}));
  // An item being edited is placed by its edit buffer.
  ASSERT_TRUE(document_.BeginItemEdit(items_[1], nullptr));
  // items_[1] was made as Alpha. The edit is still open, yet the item moves from the first place
  // to the last and is listed under its new name.
  ASSERT_TRUE(document_.SetItemValueByName(items_[1], "Name", CComVariant(L"Omega"), FALSE));
  EXPECT_EQ(Sorted(FALSE, kName, items), (V{"Beta", "Gamma", "Omega"}));
}

CComVariant Bool(bool value) {
  CComVariant v;
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1 and VARIANT_FALSE is 0, so comparing them as numbers puts true before
  // false, as the table below expects.
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
// Starts from a double and converts the variant in place. The result of the conversion is not
// checked, so the number has to fit the type.
CComVariant Typed(VARTYPE type, double number) {
  CComVariant v(number);
  VariantChangeType(&v, &v, 0, type);
  return v;
}
// A default CComVariant is VT_EMPTY, which is a different type from VT_NULL, so NULL has to be set
// by hand.
CComVariant Null() {
  CComVariant v;
  v.vt = VT_NULL;
  return v;
}

// The results are compared exactly with -1, 0 and 1, not just by sign. Variants of different types
// are ordered by type number: I4 is 3 and BSTR is 8, so 5 goes before "1".
TEST(CompareVariantsTest, Table) {
  struct Case {
    const char* what;
    CComVariant a, b;
    int expected;
  };
  // CY counts in ten-thousandths, so these are 1 and 99. They differ clearly, and the table still
  // expects 0 for them.
  CComVariant cyA, cyB;
  cyA.vt = cyB.vt = VT_CY;
  cyA.cyVal.int64 = 10000;
  cyB.cyVal.int64 = 990000;
  // In the UI4 row, 4000000000 read as a signed number would be negative and sort first, so the
  // row fails if the sign creeps in. In the byte-order row, "B" (0x42) precedes "a" (0x61), where
  // a dictionary order would put it after.
  const Case cases[] = {
      {"empty both", CComVariant(), CComVariant(), 0},
      {"empty first", CComVariant(), CComVariant(1), -1},
      {"empty second", CComVariant(L"a"), CComVariant(), 1},
      {"NULL before text", Null(), CComVariant(L"a"), -1},
      {"NULL against NULL", Null(), Null(), 0},
      {"types by number: I4 before BSTR", CComVariant(5), CComVariant(L"1"), -1},
      {"I4 signed", CComVariant(-3), CComVariant(2), -1},
      {"I2", Typed(VT_I2, 7), Typed(VT_I2, 7), 0},
      {"R8", CComVariant(2.5), CComVariant(-1.0), 1},
      {"R4", Typed(VT_R4, 1.5), Typed(VT_R4, 2.5), -1},
      {"UI4 unsigned", Typed(VT_UI4, 4000000000.0), Typed(VT_UI4, 1), 1},
      {"DATE", Typed(VT_DATE, 40000), Typed(VT_DATE, 40001), -1},
      {"BSTR case-sensitive by bytes", CComVariant(L"B"), CComVariant(L"a"), -1},
      {"BSTR equal", CComVariant(L"Tank"), CComVariant(L"Tank"), 0},
      {"BOOL true before false", Bool(true), Bool(false), -1},
      {"BOOL false after true", Bool(false), Bool(true), 1},
      {"CY always equal", cyA, cyB, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CListSortSupport::CompareVariants(c.a, c.b), c.expected) << c.what;
}

}  // namespace
}  // namespace quarnel::test
