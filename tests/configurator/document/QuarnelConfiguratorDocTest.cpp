// The document's connection: what opens, and what the user is told when nothing does.

#include <gtest/gtest.h>

#include <filesystem>

#include "configurator/document/DocumentStrings.h"
#include "configurator/document/QuarnelConfiguratorDoc.h"
#include "platform/ui/core/framework.h"
#include "tests/configurator/document/DocumentTestSupport.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/ui/DatabaseFolder.h"

namespace quarnel::test {
namespace {

class QuarnelConfiguratorDocTest : public ::testing::Test {
 protected:
  void SetUp() override { AddDocumentStrings(); }

  TempRegistry registry_;
  DatabaseFolder folder_;
  CFakeUIServices databaseServices_;
  CFakeDocumentServices services_;
  CQuarnelConfiguratorDoc document_;
};

TEST_F(QuarnelConfiguratorDocTest, ADatabaseOrADataLinkToOneOpensWithASession) {
  const std::wstring database = folder_.Database("line1.mdb");
  const std::wstring paths[] = {database, folder_.DataLink("line1.UDL", database)};
  for (const std::wstring& path : paths) {
    ASSERT_TRUE(document_.OnOpenDocument(path.c_str()));
    EXPECT_TRUE(document_.IsConnected());
  }
  EXPECT_EQ(services_.Shown() + databaseServices_.BoxTexts(), "");
  EXPECT_TRUE(document_.OnNewDocument());
  EXPECT_FALSE(document_.IsConnected());
}

TEST_F(QuarnelConfiguratorDocTest, WhatCannotBeOpenedIsToldOnceAndLeavesTheDocumentUnconnected) {
  struct Case {
    std::string name;
    std::wstring path;
    std::string shown;  // a box, or the errors dialog's message and records
  };
  const std::wstring missing = folder_.Path("missing.mdb");
  const std::wstring text = folder_.File("notes.mdb", "not a database at all, only some text\n");
  const std::wstring database = folder_.Database("line1.mdb");
  const std::string missingText = platform::text::ToUtf8(missing);
  const Case cases[] = {
      {"missing", missing, "box: Can't connect to data source '" + missingText + "'.\nNo such file or directory"},
      {"text", text,
       "errors: Can't connect to data source '" + platform::text::ToUtf8(text) + "'.\r\n / The file '" +
           platform::text::ToUtf8(text) + "' is not a database."},
      {"link to nothing", folder_.DataLink("gone.udl", missing),
       "errors: Can't connect to data source '" + platform::text::ToUtf8(folder_.Path("gone.udl")) +
           "'.\r\n / Could not find file '" + missingText + "'."},
      {"missing link", folder_.Path("missing.udl"),
       "box: Can't connect to data source '" + platform::text::ToUtf8(folder_.Path("missing.udl")) +
           "'.\nNo such file or directory"},
      {"other provider", folder_.DataLink("other.udl", database, "SQLOLEDB.1"),
       "box: Can't find OLEDB provider specified in file '" + platform::text::ToUtf8(folder_.Path("other.udl")) +
           "'. Make sure that datalink file contain existing OLEDB provider name."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = ReadFileBytes(c.path);
    ASSERT_TRUE(document_.OnOpenDocument(database.c_str()));
    databaseServices_.boxes.clear();
    services_.errors.clear();

    EXPECT_FALSE(document_.OnOpenDocument(c.path.c_str()));
    EXPECT_FALSE(document_.IsConnected());
    EXPECT_EQ(document_.GetRoot(), nullptr);
    std::string shown;
    for (const auto& box : databaseServices_.boxes) shown += "box: " + box.text;
    for (const auto& dialog : services_.errors) {
      shown += "errors: " + dialog.message;
      for (const COleDBErrorInfo& record : dialog.records) shown += " / " + record.description;
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(ReadFileBytes(c.path), before);
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace quarnel::test
