// Objects found again by location path and child tables by accessor class, loading levels on the way.

#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

class LookupsTest : public DocumentFixture {};

TEST_F(LookupsTest, LocationPathsResolveToTheirObjectsAfterAReload) {
  CTagLevel* subfolder = FolderAndSubfolder(PortAndDevice(), L"Pumps", L"Inlet");
  ASSERT_NE(subfolder, nullptr);
  ASSERT_NE(Add(subfolder, 203, {{"Name", CComVariant(L"Flow")}}), nullptr);
  ASSERT_NE(Add(RootRow("ConversionsRoot"), 40503, {{"Name", CComVariant(L"Tank.Level")}}), nullptr);
  const std::string itemTable = subfolder->GetChildItems().front()->GetTable()->TableName;
  const std::string subfolderTable = subfolder->GetTable()->TableName;

  // A fresh tree: every level on a path is read from the database as the lookup needs it.
  document_.DeleteContents();
  struct Case {
    std::string path;
    std::string table;
    std::string found;  // the location path of what is found; empty for nothing
  };
  const Case cases[] = {
      {"\\\\Address Space\\Line\\Plc", "Devices", "\\\\Address Space\\Line\\Plc"},
      {"\\\\address space\\LINE\\plc", "Devices", "\\\\Address Space\\Line\\Plc"},
      {"\\\\Address Space\\Line\\Plc\\Pumps\\Inlet\\Flow", itemTable,
       "\\\\Address Space\\Line\\Plc\\Pumps\\Inlet\\Flow"},
      {"\\\\Address Space\\Line\\Plc\\Pumps\\Inlet", subfolderTable, "\\\\Address Space\\Line\\Plc\\Pumps\\Inlet"},
      {"\\\\Conversions\\Tank.Level", "Conversions", "\\\\Conversions\\Tank.Level"},
      {"\\\\Address Space\\Line", "Devices", ""},              // a name too few
      {"\\\\Address Space\\Line\\Plc\\Extra", "Devices", ""},  // a name too many
      {"\\\\Address Space\\Line\\Other", "Devices", ""},
      {"\\\\Address Space\\Line\\Plc", "NoSuchTable", ""},
      {"Address Space\\Line\\Plc", "Devices", ""},  // no prefix
      {"\\\\", "NoSuchTable", "\\\\"},              // no names, no tables: the root
  };
  for (const Case& c : cases) {
    CTagItem* found = document_.FindItemByLocationPath(c.path, c.table);
    EXPECT_EQ(found != nullptr ? document_.GetItemLocationPath(found) : "", c.found) << c.path << " " << c.table;
  }
  // A level asked for by the name of an item is none.
  CTagLevel* plc = document_.FindChildLevel(
      static_cast<CTagLevel*>(document_.FindItemByLocationPath("\\\\Address Space\\Line", "Ports")), "Plc", "Devices");
  ASSERT_NE(plc, nullptr);
  CTagLevel* inlet =
      document_.FindChildLevel(document_.FindChildLevel(plc, "Pumps", "Folders"), "Inlet", subfolderTable);
  ASSERT_NE(inlet, nullptr);
  EXPECT_EQ(document_.FindChildLevel(inlet, "Flow", itemTable), nullptr);
  EXPECT_NE(document_.FindChildByName(inlet, "Flow", itemTable), nullptr);
}

TEST_F(LookupsTest, ChildrenNotYetInTheNameIndexAreFoundByTheirEditedName) {
  CTagLevel* folder = FolderAndSubfolder(PortAndDevice(), L"Pumps", L"Inlet");
  ASSERT_NE(folder, nullptr);
  // Unsaved items are in no name index: only the comparison of every sibling finds them.
  for (const char* name : {"Flow", "Fl\xC3\xBCssig", "Flow2", "Rate%"}) {
    CTagItem* item = document_.InsertNewItem(folder, 203);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(document_.SetItemName(item, name));
  }
  const std::string table = folder->GetChildItems().front()->GetTable()->TableName;
  struct Case {
    const char* name;
    const char* found;  // the found item's edited name; empty for none
  };
  const Case cases[] = {
      {"FLOW", "Flow"},         {"flow2", "Flow2"},  {"Flo", ""}, {"Flow22", ""},
      {"FL\xC3\xBCSSIG", "Fl\xC3\xBCssig"},  // only ASCII letters fold
      {"Fl\xC3\x9CSSIG", ""},  {"rate%", "Rate%"}, {"Fl\xFF", ""},  // not UTF-8
  };
  for (const Case& c : cases) {
    CTagItem* found = document_.FindChildByName(folder, c.name, table);
    EXPECT_EQ(found != nullptr ? found->GetNameText(true) : "", c.found) << c.name;
  }
}

TEST_F(LookupsTest, ChildTablesByAccessorClassAndObjectType) {
  CDataAccessBase* ports = document_.GetDBAccess().GetSchema().FindTable("Ports");
  ASSERT_NE(ports, nullptr);
  CDataAccessBase* devices = document_.FindChildTableByAccessor(*ports, "CDevicesAccessor");
  ASSERT_NE(devices, nullptr);
  EXPECT_EQ(devices->TableName, "Devices");
  EXPECT_EQ(document_.FindChildTable(*ports, 201), devices);
  // The class name is compared with its case.
  EXPECT_EQ(document_.FindChildTableByAccessor(*ports, "cdevicesaccessor"), nullptr);
  EXPECT_EQ(document_.FindChildTableByAccessor(*ports, "CDataItemsAccessor"), nullptr);
  EXPECT_STREQ(devices->GetTableNameOrNull(), "Devices");
}

}  // namespace
}  // namespace quarnel::test
