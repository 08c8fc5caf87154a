// The document's connection: what opens, and what the user is told when nothing does.

#include <gtest/gtest.h>

#include <filesystem>

#include "configurator/document/DocumentStrings.h"
#include "configurator/document/QuarnelConfiguratorDoc.h"
#include "platform/ui/core/framework.h"
#include "tests/support/ui/DatabaseFolder.h"
#include "tests/support/ui/MessageBoxRecorder.h"

namespace quarnel::test {
namespace {

class QuarnelConfiguratorDocTest : public ::testing::Test {
 protected:
  void SetUp() override { AddDocumentStrings(); }

  DatabaseFolder folder_;
  MessageBoxRecorder boxes_;
  CQuarnelConfiguratorDoc document_;
};

TEST_F(QuarnelConfiguratorDocTest, ADatabaseOrADataLinkToOneOpensWithASession) {
  const std::wstring database = folder_.Database("line1.mdb");
  const std::wstring paths[] = {database, folder_.DataLink("line1.UDL", database)};
  for (const std::wstring& path : paths) {
    ASSERT_TRUE(document_.OnOpenDocument(path.c_str()));
    EXPECT_TRUE(document_.IsConnected());
  }
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_TRUE(document_.OnNewDocument());
  EXPECT_FALSE(document_.IsConnected());
}

TEST_F(QuarnelConfiguratorDocTest, WhatCannotBeOpenedIsToldInOneBoxWithTheProvidersReason) {
  struct Case {
    std::string name;
    std::wstring path;
    std::wstring reason;  // the second line of the box
  };
  const std::wstring missing = folder_.Path("missing.mdb");
  const std::wstring text = folder_.File("notes.mdb", "not a database at all, only some text\n");
  const std::wstring database = folder_.Database("line1.mdb");
  const Case cases[] = {
      {"missing", missing, L"Could not find file '" + missing + L"'."},
      {"text", text, L"The file '" + text + L"' is not a database."},
      {"link to nothing", folder_.DataLink("gone.udl", missing), L"Could not find file '" + missing + L"'."},
      {"missing link", folder_.Path("missing.udl"), L"Could not find file '" + folder_.Path("missing.udl") + L"'."},
      {"broken link", folder_.File("broken.udl", "Provider=Microsoft.Jet.OLEDB.4.0\r\n"),
       L"The file '" + folder_.Path("broken.udl") + L"' is not a data link file."},
      {"other provider", folder_.DataLink("other.udl", database, "SQLOLEDB.1"), L"Invalid class string"},
  };
  for (const Case& c : cases) {
    const std::string before = ReadFileBytes(c.path);
    ASSERT_TRUE(document_.OnOpenDocument(database.c_str())) << c.name;
    const size_t boxes = boxes_.Boxes().size();

    EXPECT_FALSE(document_.OnOpenDocument(c.path.c_str())) << c.name;
    EXPECT_FALSE(document_.IsConnected()) << c.name;
    ASSERT_EQ(boxes_.Boxes().size(), boxes + 1) << c.name;
    const MessageBoxRecorder::Box& box = boxes_.Boxes().back();
    EXPECT_EQ(box.type, MB_OK | MB_ICONERROR);
    const std::wstring first = L"Can't connect to data source '" + c.path + L"'.\n";
    ASSERT_TRUE(box.text.starts_with(first)) << c.name;
    const std::wstring reason = box.text.substr(first.size());
    EXPECT_EQ(reason, c.reason) << c.name;
    EXPECT_EQ(ReadFileBytes(c.path), before) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace quarnel::test
