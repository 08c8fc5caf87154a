// The active database under the runtime's key: what is read, and when it is written back.

#include <gtest/gtest.h>

#include "configurator/ui/app/ActiveDatabase.h"
#include "configurator/ui/app/OptionSections.h"
#include "platform/ui/WinApp.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/ui/RegistryProbe.h"

namespace quarnel::test {
namespace {

const std::string kConfiguration = "Software\\Brevant\\Ardentis and Ardentis\\Configuration";

class ActiveDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.SetRegistryKey(L"Brevant");
    SetServerProfileName(L"Ardentis and Ardentis");
  }

  static std::optional<std::string> StoredFileName() {
    return ReadText(HKEY_LOCAL_MACHINE, kConfiguration, "FileName");
  }

  TempRegistry registry_;
  CWinApp app_{L"QuarnelConfigurator"};
};

TEST_F(ActiveDatabaseTest, BothValuesAreReadAndTheDataLinkIsPreferredAtStartUp) {
  struct Case {
    const char* fileName;  // null: no value
    const char* dataLink;
    std::wstring startup;
  };
  const Case cases[] = {
      {nullptr, nullptr, L""},
      {"/plant/line1.mdb", nullptr, L"/plant/line1.mdb"},
      {"/plant/line1.mdb", "", L"/plant/line1.mdb"},
      {"/plant/line1.mdb", "/plant/line2.udl", L"/plant/line2.udl"},
      {"", "/plant/line2.udl", L"/plant/line2.udl"},
  };
  for (const Case& c : cases) {
    const TempRegistry registry;
    if (c.fileName != nullptr) WriteText(HKEY_LOCAL_MACHINE, kConfiguration, "FileName", c.fileName);
    if (c.dataLink != nullptr) WriteText(HKEY_LOCAL_MACHINE, kConfiguration, "DataLinkFile", c.dataLink);
    LoadOptionSections();
    EXPECT_EQ(GetStartupDatabasePath(), c.startup) << (c.fileName ? c.fileName : "-");
    EXPECT_EQ(app_.GetProfileName(), L"QuarnelConfigurator");
  }
}

TEST_F(ActiveDatabaseTest, AValueUnchangedSinceStartUpIsNeverWrittenBack) {
  WriteText(HKEY_LOCAL_MACHINE, kConfiguration, "FileName", "/plant/old.mdb");
  WriteText(HKEY_LOCAL_MACHINE, kConfiguration, "DataLinkFile", "/plant/link.udl");
  LoadOptionSections();
  // Another configurator makes its database active meanwhile.
  WriteText(HKEY_LOCAL_MACHINE, kConfiguration, "FileName", "/plant/new.mdb");
  GetActiveDatabase().DataLinkFile = L"/elsewhere.udl";
  SaveOptionSections();
  EXPECT_EQ(StoredFileName(), "/plant/new.mdb");
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kConfiguration, "DataLinkFile"), "/plant/link.udl");
}

TEST_F(ActiveDatabaseTest, AChangeIsWrittenOnceAndAnEmptyPathStaysAnEmptyString) {
  WriteText(HKEY_LOCAL_MACHINE, kConfiguration, "FileName", "/plant/old.mdb");
  LoadOptionSections();
  CActiveDatabase& active = GetActiveDatabase();

  active.FileName = L"/plant/mine.mdb";
  ASSERT_TRUE(WriteActiveDatabasePath(active));
  EXPECT_EQ(StoredFileName(), "/plant/mine.mdb");
  EXPECT_EQ(app_.GetProfileName(), L"QuarnelConfigurator");
  // Written already: the exit leaves what others wrote since.
  WriteText(HKEY_LOCAL_MACHINE, kConfiguration, "FileName", "/plant/theirs.mdb");
  SaveOptionSections();
  EXPECT_EQ(StoredFileName(), "/plant/theirs.mdb");

  // Changed and not written yet: the exit writes it, an empty path as an empty string.
  active.FileName.clear();
  SaveOptionSections();
  const auto stored = ReadValue(HKEY_LOCAL_MACHINE, kConfiguration, "FileName");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, REG_SZ);
  EXPECT_EQ(StoredFileName(), "");
  EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, kConfiguration, "DataLinkFile"));
}

TEST_F(ActiveDatabaseTest, WithoutTheServersProfileNameNothingIsReadOrWritten) {
  WriteText(HKEY_LOCAL_MACHINE, kConfiguration, "FileName", "/plant/line1.mdb");
  SetServerProfileName(nullptr);
  CActiveDatabase active;
  active.FileName = L"stale";
  ReadActiveDatabasePath(active);
  EXPECT_EQ(active.FileName, L"");
  active.FileName = L"/plant/other.mdb";
  EXPECT_FALSE(WriteActiveDatabasePath(active));
  EXPECT_EQ(StoredFileName(), "/plant/line1.mdb");
}

}  // namespace
}  // namespace quarnel::test
