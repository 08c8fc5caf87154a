// Objects found again by location path or by row, and child tables by accessor class, loading levels on the way.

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

TEST_F(LookupsTest, RowsFindTheirObjectsAfterAReloadARenameAndAMoveByAnotherProgram) {
  CTagLevel* device = PortAndDevice();
  CTagLevel* subfolder = FolderAndSubfolder(device, L"Pumps", L"Inlet");
  ASSERT_NE(subfolder, nullptr);
  CTagItem* flow = Add(subfolder, 203, {{"Name", CComVariant(L"Flow")}});
  ASSERT_NE(flow, nullptr);
  const SRowKey flowRow = document_.GetRowKey(flow);
  const SRowKey subfolderRow = document_.GetRowKey(subfolder);
  // A subfolder's clone table names its row by the folder table.
  EXPECT_EQ(subfolderRow.table, "Folders");
  EXPECT_EQ(flowRow.table, "DataItems");
  EXPECT_EQ(document_.FindItemByRow(flowRow), flow);
  EXPECT_FALSE(document_.GetRowKey(document_.GetRoot()).IsValid());
  EXPECT_FALSE(document_.GetRowKey(nullptr).IsValid());

  const std::string id = std::to_string(flowRow.id);
  const std::string folderID = std::to_string(subfolderRow.id);
  struct Step {
    std::string sql;   // what another program does before the tree is read again
    std::string path;  // where the row's object is then; empty for nowhere
  };
  const Step steps[] = {
      {"", "\\\\Address Space\\Line\\Plc\\Pumps\\Inlet\\Flow"},
      {"UPDATE DataItems SET Name = 'Rate' WHERE ID = " + id,
       "\\\\Address Space\\Line\\Plc\\Pumps\\Inlet\\Rate"},
      {"UPDATE Folders SET Name = 'Outlet' WHERE ID = " + folderID,
       "\\\\Address Space\\Line\\Plc\\Pumps\\Outlet\\Rate"},
      // The subfolder becomes a folder of the device: another table of the tree holds it.
      {"UPDATE Folders SET RecursiveParentID = NULL WHERE ID = " + folderID,
       "\\\\Address Space\\Line\\Plc\\Outlet\\Rate"},
      {"DELETE FROM DataItems WHERE ID = " + id, ""},
  };
  for (const Step& step : steps) {
    if (!step.sql.empty()) Sql(step.sql);
    document_.DeleteContents();
    CTagItem* found = document_.FindItemByRow(flowRow);
    EXPECT_EQ(found != nullptr ? document_.GetItemLocationPath(found) : "", step.path) << step.sql;
    if (found != nullptr) {
      EXPECT_EQ(document_.GetRowKey(found), flowRow);
    }
  }
  EXPECT_EQ(document_.FindItemByRow({"DataItems", 999999}), nullptr);
  EXPECT_EQ(document_.FindItemByRow({"NoSuchTable", 1}), nullptr);
  EXPECT_EQ(document_.FindItemByRow({}), nullptr);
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
