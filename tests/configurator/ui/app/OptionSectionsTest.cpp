// The option sections on a temporary registry: defaults, what is stored and what is not.

#include <gtest/gtest.h>

#include <cstring>

#include "configurator/ui/app/ActiveDatabase.h"
#include "configurator/ui/app/CSVImportExportOpt.h"
#include "configurator/ui/app/HKLMCommonOpt.h"
#include "configurator/ui/app/MachineRegistry.h"
#include "configurator/ui/app/MultiplyDlgOpt.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/PositionOpt.h"
#include "configurator/ui/app/QuarnelConfiguratorOptions.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "platform/ui/WinApp.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/ui/RegistryProbe.h"

namespace quarnel::test {
namespace {

// Runs the option sections against a temporary registry: a test loads them, changes the shared
// section objects, saves, and then looks at the stored values directly through the registry
// probes. The sections are reached through global getters, so their values are not tied to the
// life of a fixture; tests that look at sections therefore load them before reading. Values live
// in two places, the user's tree and the machine's, and the same section name may occur in both.
// The last test leaves the sections aside and calls the machine registry functions that read and
// write single values.
const std::string kUser = "Software\\Brevant\\QuarnelConfigurator";
const std::string kMachineOptions = "Software\\Brevant\\QuarnelConfigurator\\Options";

// The entry's value as text ("-20", "Admin"), or "?" when the section has no such entry.
std::wstring ValueOf(CRegSection& section, const std::wstring& name) {
  // GetEntryTable hands out the table through its argument and returns the number of entries; the
  // pointer is of use only together with that count.
  CRegEntry* table = nullptr;
  const int count = section.GetEntryTable(table);
  for (int i = 0; i < count; ++i) {
    if (table[i].name != name) continue;
    switch (table[i].type) {
      // An entry holds its value as an untyped pointer, so its type tag has to choose the cast.
      case CRegEntry::String:
        return *static_cast<const std::wstring*>(table[i].value);
      case CRegEntry::Dword:
        return std::to_wstring(*static_cast<const DWORD*>(table[i].value));
      // What is neither text nor Dword is read as signed, so an XPos of -20 gives "-20" and not
      // "4294967276".
      default:
        return std::to_wstring(*static_cast<const LONG*>(table[i].value));
    }
  }
  // An empty text would not do here, since it is a valid value, for example the default of
  // CompactDatabase.
  return L"?";
}

// Gives each test an empty registry and an application object whose names make up the key path in
// kUser.
class OptionSectionsTest : public ::testing::Test {
 protected:
  // The company name has to be set before anything is loaded or saved: together with the
  // application's name it forms Software\Brevant\QuarnelConfigurator.
  void SetUp() override {
    app_.SetRegistryKey(L"Brevant");
    SetServerProfileName(L"Ardentis and Ardentis");
  }

  // GetQuarnelConfiguratorOptions is loaded by a call of its own beside the group; SaveAll mirrors
  // this, so both halves have to stay in step.
  static void LoadAll() {
    LoadOptionSections();
    GetQuarnelConfiguratorOptions().LoadFromProfile();
  }
  static void SaveAll() {
    SaveOptionSections();
    GetQuarnelConfiguratorOptions().SaveToProfile();
  }

  // Declared before app_, so it is built first and destroyed last: the temporary registry is in
  // place for the whole life of the application object.
  TempRegistry registry_;
  CWinApp app_{L"QuarnelConfigurator"};
};

// Compares each section's entry table with a full list of names and defaults, then checks that
// neither loading nor saving those defaults stores a value.
TEST_F(OptionSectionsTest, AnEmptyStoreGivesEveryDefaultAndGainsNoKey) {
  struct Case {
    // A reference to the shared section, so ValueOf reads the live values and not a copy.
    CRegSection& section;
    std::vector<std::pair<std::wstring, std::wstring>> values;
  };
  LoadAll();
  const Case cases[] = {
      {GetPositionOpt(),
       {{L"XPos", L"50"}, {L"YPos", L"50"}, {L"XSize", L"640"}, {L"YSize", L"480"}, {L"Maximized", L"0"},
        {L"Minimized", L"0"}, {L"SpltXSize", L"140"}, {L"SpltYSize", L"0"}, {L"RghtSpltYSize", L"0"},
        {L"NameWidth", L"140"}, {L"ItemIDWidth", L"245"}, {L"ValueWidth", L"140"}, {L"QualityWidth", L"70"},
        {L"TimestampWidth", L"140"}, {L"SubQualityWidth", L"105"}, {L"LimitBFWidth", L"105"}}},
      {GetSettingsOpt(),
       {{L"ListViewStyle", L"1"}, {L"ListView", L"1"}, {L"DetailsView", L"1"}, {L"DispDetailsErr", L"0"},
        {L"SaveRegSettings", L"1"}, {L"EnableHoverSelection", L"0"}, {L"HoverTime", L"500"},
        {L"AutoApplyChanges", L"0"}, {L"UpdateRate", L"500"}, {L"DBUpdateRate", L"10000"},
        {L"ItemHashTableSize", L"5003"}, {L"LevelHashTableSize", L"2111"}, {L"ColumnHashTableSize", L"97"},
        {L"CompactingMode", L"0"}, {L"CompactDatabase", L""}, {L"CompactDatabaseUserName", L"Admin"},
        {L"CompactDatabaseUseBlankPwd", L"1"}, {L"CompactOriginalDB", L"1"}}},
      {GetMultiplyDlgOpt(), {{L"FirstNumber", L"1"}, {L"NumberOfDecPlaces", L"3"}, {L"NumberOfItems", L"1"}}},
      {GetCSVImportExportOpt(),
       {{L"InsertNewItems", L"1"}, {L"InsertMissingParentItems", L"1"}, {L"UpdateExistingItems", L"0"},
        {L"DisplayErrors", L"0"}, {L"InsertInvalidRecords", L"0"}, {L"ErrorFileName", L""},
        {L"DelimiterType", L"1"}, {L"Delimiter", L""}, {L"ExcelCompatibleLineBreaks", L"0"}}},
      {GetHKLMCommonOpt(), {{L"ForceUseMDBTemplateFile", L"0"}}},
      {GetQuarnelConfiguratorOptions(), {{L"MultiplyDlg_AddrInc", L"1"}}},
  };
  for (const Case& c : cases) {
    CRegEntry* table = nullptr;
    // The count catches an entry that was added to a section but not listed here; ValueOf catches
    // a listed one that is gone or renamed, as it then gives "?".
    EXPECT_EQ(static_cast<size_t>(c.section.GetEntryTable(table)), c.values.size()) << c.section.GetSectionName();
    for (const auto& [name, value] : c.values) EXPECT_EQ(ValueOf(c.section, name), value) << name;
  }
  // UILocale is not among the section's table entries, so the loop above does not cover it and the
  // member is read directly.
  EXPECT_EQ(GetSettingsOpt().UILocale, 1033u);
  EXPECT_EQ(GetActiveDatabase().FileName, L"");
  EXPECT_EQ(GetStartupDatabasePath(), L"");
  // Checked before SaveAll, because this is about loading alone: reading an absent key must not
  // create it.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Brevant"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Brevant"));

  SaveAll();
  // Values are counted here, not keys: a stored default would fail the test, an empty key left by
  // saving would not.
  EXPECT_EQ(CountValues(HKEY_CURRENT_USER, "Software"), 0u);
  EXPECT_EQ(CountValues(HKEY_LOCAL_MACHINE, "Software"), 0u);
}

// Changes six values of different types in four sections, checks where and how each is stored,
// then loads them back.
TEST_F(OptionSectionsTest, ChangedValuesAreStoredByTypeInTheirOwnSectionAndReadBack) {
  LoadAll();
  GetPositionOpt().XPos = -20;
  GetPositionOpt().Maximized = TRUE;
  GetSettingsOpt().HoverTime = 0xFFFFFFFF;
  GetSettingsOpt().CompactDatabase = L"/data/Anlage Süd.mdb";
  GetHKLMCommonOpt().ForceUseMDBTemplateFile = TRUE;
  GetQuarnelConfiguratorOptions().MultiplyDlg_AddrInc = 4;
  SaveAll();

  // The registry number has no sign: -20 is stored as 2^32 - 20, which is 0xFFFFFFEC, and must
  // come back as -20 below.
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kUser + "\\AppSizeAndPosition", "XPos"), 0xFFFFFFECu);
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kUser + "\\AppSizeAndPosition", "Maximized"), 1u);
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kUser + "\\Settings", "HoverTime"), 0xFFFFFFFFu);
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kUser + "\\Settings", "CompactDatabase"), "/data/Anlage Süd.mdb");
  // The two sections named "Options" stay apart.
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kMachineOptions, "ForceUseMDBTemplateFile"), 1u);
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kUser + "\\Options", "MultiplyDlg_AddrInc"), 4u);
  EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, kMachineOptions, "MultiplyDlg_AddrInc"));
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kUser + "\\Options", "ForceUseMDBTemplateFile"));
  // Five of the six changed values belong to the user: XPos, Maximized, HoverTime, CompactDatabase
  // and MultiplyDlg_AddrInc. More would mean that unchanged defaults were written too.
  EXPECT_EQ(CountValues(HKEY_CURRENT_USER, "Software"), 5u);

  // Wipes the values in memory, so that the checks below can pass only if LoadAll brings them back
  // from the registry.
  GetPositionOpt().SetDefaults();
  GetSettingsOpt().SetDefaults();
  GetHKLMCommonOpt().SetDefaults();
  GetQuarnelConfiguratorOptions().SetDefaults();
  LoadAll();
  EXPECT_EQ(GetPositionOpt().XPos, -20);
  EXPECT_EQ(GetPositionOpt().Maximized, TRUE);
  EXPECT_EQ(GetSettingsOpt().HoverTime, 0xFFFFFFFFu);
  EXPECT_EQ(GetSettingsOpt().CompactDatabase, L"/data/Anlage Süd.mdb");
  EXPECT_EQ(GetHKLMCommonOpt().ForceUseMDBTemplateFile, TRUE);
  EXPECT_EQ(GetQuarnelConfiguratorOptions().MultiplyDlg_AddrInc, 4);
}

// Seeds four values, puts three of them back to their defaults and saves; the fourth belongs to no
// option entry and must survive.
TEST_F(OptionSectionsTest, AValueBackAtItsDefaultIsDeletedAndTheFrameworksOwnValueStays) {
  WriteDword(HKEY_CURRENT_USER, kUser + "\\AppSizeAndPosition", "XPos", 7);
  WriteText(HKEY_CURRENT_USER, kUser + "\\Settings", "CompactDatabaseUserName", "Operator");
  WriteText(HKEY_CURRENT_USER, kUser + "\\Settings", "CompactDatabase", "/old.mdb");
  WriteDword(HKEY_CURRENT_USER, kUser + "\\Settings", "PreviewPages", 3);
  LoadAll();
  // Shows that the stored 7 was really loaded, so that setting 50 is a change back to the default.
  EXPECT_EQ(GetPositionOpt().XPos, 7);
  GetPositionOpt().XPos = 50;
  GetSettingsOpt().CompactDatabaseUserName = L"Admin";
  GetSettingsOpt().CompactDatabase.clear();
  SaveAll();

  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kUser + "\\Settings", "PreviewPages"), 3u);
  // Of the four seeded values only PreviewPages is left; the three that equal their defaults again
  // are deleted rather than written.
  EXPECT_EQ(CountValues(HKEY_CURRENT_USER, "Software"), 1u);
}

TEST_F(OptionSectionsTest, AValueOfAnotherTypeReadsAsTheDefault) {
  WriteText(HKEY_CURRENT_USER, kUser + "\\AppSizeAndPosition", "XPos", "100");
  // Four bytes, as long as a number, yet refused for its type: the user's sections go by the type,
  // unlike the machine numbers in the next test.
  WriteValue(HKEY_CURRENT_USER, kUser + "\\AppSizeAndPosition", "YPos", REG_BINARY, std::string("\x07\0\0\0", 4));
  WriteDword(HKEY_CURRENT_USER, kUser + "\\Settings", "CompactDatabaseUserName", 5);
  WriteText(HKEY_LOCAL_MACHINE, kMachineOptions, "ForceUseMDBTemplateFile", "1");
  LoadAll();
  EXPECT_EQ(GetPositionOpt().XPos, 50);
  EXPECT_EQ(GetPositionOpt().YPos, 50);
  EXPECT_EQ(GetSettingsOpt().CompactDatabaseUserName, L"Admin");
  EXPECT_EQ(GetHKLMCommonOpt().ForceUseMDBTemplateFile, FALSE);
}

// Reads stored values of several types and lengths with 77 as the default, so a result of 77 means
// that the value was not accepted.
TEST_F(OptionSectionsTest, AMachineNumberIsAnyValueOfFourBytes) {
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
    UINT expected;
  };
  // The bytes 39 30 00 00 are 0x3039 with the lowest byte first, which is 12345. The text "1234"
  // has four characters but five bytes with its end mark, so it gives the default.
  const Case cases[] = {
      {"Dword", REG_DWORD, std::string("\x39\x30\0\0", 4), 12345},
      {"Text", REG_SZ, std::string("1234", 5), 77},
      {"Short text", REG_SZ, std::string("12\0", 3), 77},
      {"Binary", REG_BINARY, std::string("\x39\x30\0\0", 4), 12345},
      {"Short binary", REG_BINARY, std::string("\x39\x30", 2), 77},
  };
  for (const Case& c : cases) WriteValue(HKEY_LOCAL_MACHINE, kMachineOptions, c.name, c.type, c.data);
  for (const Case& c : cases) {
    // Widens the name character by character, which is right only because the names are plain
    // ASCII.
    const std::wstring name(c.name, c.name + std::strlen(c.name));
    EXPECT_EQ(GetMachineAppInt(L"Options", name.c_str(), 77), c.expected) << c.name;
  }
  EXPECT_EQ(GetMachineAppString(L"Options", L"Dword", L"none"), L"none") << "a number is no text";
  EXPECT_EQ(GetMachineAppInt(L"Options", L"Missing", 77), 77u);
  EXPECT_EQ(GetMachineAppInt(L"Nowhere", L"Dword", 77), 77u);

  EXPECT_TRUE(WriteMachineAppInt(L"OEM Information", L"Default Locale ID", 1031));
  // The default passed here differs from the number written, so 1031 can only come from the
  // registry.
  EXPECT_EQ(GetMachineAppInt(L"OEM Information", L"Default Locale ID", 1033), 1031u);
  // A null entry name removes the whole section with its values, which is why the key itself is
  // gone afterwards.
  EXPECT_TRUE(WriteMachineAppString(L"OEM Information", nullptr, nullptr));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Brevant\\QuarnelConfigurator\\OEM Information"));
}

}  // namespace
}  // namespace quarnel::test
