// The schema objects against the template script: every definition's bindings at the script's
// column positions with matching types and room for the longest text, the defaults the structure
// check reads, the bookkeeping rows of the tables that take part in it, the data-access tree with
// its clones and lookups, and the structure check's answers.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "configurator/database/IConfigurationTree.h"
#include "configurator/database/QuarnelConfiguratorDBUpgManager.h"
#include "configurator/database/TablesDef.h"
#include "tests/configurator/database/DatabaseTestSupport.h"

namespace quarnel::test {
namespace {

struct SScriptColumn {
  std::string name;
  std::string type;
  int maxLength = 0;  // of a text column
};

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("Schema.mdb");
    CopyTemplateFile(path_);
  }

  // The columns of a table in the built template, in stored order.
  std::vector<SScriptColumn> ScriptColumns(const std::string& table) {
    std::vector<SScriptColumn> columns;
    const std::string info = Rows(path_, "SELECT name, type FROM pragma_table_info('" + table + "')");
    const std::string create = Rows(path_, "SELECT sql FROM sqlite_schema WHERE name = '" + table + "'");
    std::regex row("([^|;]+)\\|([^|;]*);");
    for (auto it = std::sregex_iterator(info.begin(), info.end(), row); it != std::sregex_iterator(); ++it) {
      SScriptColumn column{(*it)[1], (*it)[2]};
      std::smatch length;
      if (std::regex_search(create, length, std::regex("length\\(\\[" + column.name + "\\]\\) <= (\\d+)")))
        column.maxLength = std::stoi(length[1]);
      columns.push_back(column);
    }
    return columns;
  }

  void OpenSession() {
    ASSERT_EQ(OpenSessionOn(path_), S_OK);
  }
  HRESULT OpenSessionOn(const std::string& path) { return OpenTestSession(path, dataSource_, session_); }

  TempRegistry registry_;
  TempFolder folder_;
  std::string path_;
  CDataSource dataSource_;
  CSession session_;
};

bool SameName(const std::string& left, const std::string& right) { return strcasecmp(left.c_str(), right.c_str()) == 0; }

TEST_F(SchemaTest, EveryDefinitionBindsTheScriptsColumnsAtTheirPositions) {
  CTablesDef schema;
  ASSERT_EQ(schema.RegisteredTables().size(), 25u);
  for (CDataAccessBase* table : schema.RegisteredTables()) {
    if (table->Kind == CDataAccessBase::kKindRoot) continue;
    SCOPED_TRACE(table->TableName);
    const std::vector<SScriptColumn> script = ScriptColumns(table->TableName);
    ULONG count = 0;
    const DAColumnDesc* columns = table->GetColumns(&count);
    ASSERT_NE(columns, nullptr);
    // The group roots leave their Sequence column unbound; every other table binds all of them.
    EXPECT_EQ(count + (table->RootFlag == 1 ? 1u : 0u), script.size());
    for (ULONG i = 0; i < count; ++i) {
      const DAColumnDesc& column = columns[i];
      ASSERT_EQ(column.iOrdinal, i + 1);
      const SScriptColumn& stored = script[i];
      if (!column.ColumnName.empty()) {
        EXPECT_TRUE(SameName(column.ColumnName, stored.name)) << column.ColumnName;
      }
      switch (column.wType) {
        case DBTYPE_I4:
        case DBTYPE_I2:
        case DBTYPE_BOOL:
          EXPECT_EQ(stored.type, "INTEGER") << stored.name;
          break;
        case DBTYPE_R8:
          EXPECT_EQ(stored.type, "REAL") << stored.name;
          break;
        case DBTYPE_STR:
          EXPECT_EQ(stored.type, "TEXT") << stored.name;
          // Every character of the longest text may take four bytes.
          EXPECT_GE(column.cbMaxLen, static_cast<DBLENGTH>(4 * stored.maxLength + 1)) << stored.name;
          break;
        default:
          ADD_FAILURE() << stored.name << " bound as " << column.wType;
      }
      EXPECT_TRUE(column.dwPart & DBPART_STATUS) << stored.name;
    }
  }
}

TEST_F(SchemaTest, TheStructureCheckReadsTheScriptsDefaults) {
  OpenSession();
  CTablesDef schema;
  std::vector<std::string> missingColumns, missingTables;
  ASSERT_TRUE(schema.CheckStructure(session_, missingColumns, missingTables));
  std::map<std::pair<std::string, std::string>, std::string> defaults;
  const std::string rows = Rows(path_, "SELECT TableName, ColumnName, DefaultText FROM QuarnelColumnDefaults");
  std::regex row("([^|;]+)\\|([^|;]+)\\|([^;]*);");
  for (auto it = std::sregex_iterator(rows.begin(), rows.end(), row); it != std::sregex_iterator(); ++it)
    defaults[{(*it)[1], (*it)[2]}] = (*it)[3];
  for (CDataAccessBase* table : schema.Tables) {
    ULONG count = 0;
    const DAColumnDesc* columns = table->GetColumns(&count);
    for (ULONG i = 0; i < count && table->Kind != CDataAccessBase::kKindRoot; ++i) {
      if (columns[i].ColumnName.empty()) continue;
      SCOPED_TRACE(table->TableName + "." + columns[i].ColumnName);
      EXPECT_TRUE(columns[i].ExistsInDb);
      std::string expected;
      for (const auto& [key, text] : defaults) {
        if (key.first == table->GetBaseTableName() && SameName(key.second, columns[i].ColumnName)) expected = text;
      }
      EXPECT_EQ(columns[i].HasDefault != 0, !expected.empty());
      EXPECT_EQ(columns[i].DefaultText, expected);
    }
  }
  EXPECT_EQ(schema.FindTable("Ports")->FindColumn("FileName")->DefaultText, "\"\\\\.\\COM1\"");
  EXPECT_EQ(schema.FindTable("LimitAlarmDefinitions")->FindColumn("HiSeverity")->DefaultText, "500");
}

TEST_F(SchemaTest, TheTablesWithChangeNumbersHaveTheirBookkeepingRows) {
  CTablesDef schema;
  std::set<std::string> withSequence;
  for (CDataAccessBase* table : schema.Tables) {
    if (table->GetSequenceColumn() != nullptr) withSequence.insert(table->GetBaseTableName());
  }
  EXPECT_EQ(withSequence.size(), 18u);
  for (const std::string& table : withSequence) {
    SCOPED_TRACE(table);
    for (const std::string& name : {table, "$" + table, "$Del$" + table})
      EXPECT_EQ(Rows(path_, "SELECT count(*) FROM IDSequences WHERE SeqName = '" + name + "'"), "1;") << name;
    EXPECT_EQ(Rows(path_, "SELECT count(*) FROM TableIDs WHERE TableName = '" + table + "'"), "1;");
  }
  EXPECT_EQ(Rows(path_, "SELECT count(*) FROM TableIDs WHERE TableName <> 'DeletedObjects'"), "18;");
  // The structure version is kept under the product's one database identity.
  EXPECT_EQ(Rows(path_, "SELECT DatabaseID, MajorVerNumber, MinorVerNumber FROM DBVersions WHERE InfoOnly = 0"),
            DatabaseIdentityText() + "|2|2;");
}

TEST_F(SchemaTest, TheTreeUnfoldsTheFolderTablesDepthFirst) {
  CTablesDef schema;
  std::vector<std::string> expected = {"Root", "AddressSpaceRoot", "Ports", "Devices"};
  auto chain = [&](const std::string& folders, const std::string& items) {
    expected.push_back(folders);
    for (int k = 1; k <= 6; ++k) expected.push_back(folders + "_" + std::to_string(k));
    for (int k = 6; k >= 1; --k) expected.push_back(items + "_" + std::to_string(k));
    expected.push_back(items);
  };
  chain("Folders", "DataItems");
  for (const char* name : {"DataItemsRoot", "ConversionsRoot", "Conversions", "DeviceParametersRoot",
                           "DeviceParameters", "SimulationSignalsRoot", "SimulationSignals", "AlarmDefinitionsRoot",
                           "LimitAlarmDefinitions", "DigitalAlarmDefinitions", "TemplatesRoot", "Template1FoldersRoot"})
    expected.push_back(name);
  chain("Template1Folders", "Template1DataItems");
  expected.push_back("Template1DataItemsRoot");
  expected.push_back("Template2FoldersRoot");
  chain("Template2Folders", "Template2DataItems");
  expected.push_back("Template2DataItemsRoot");
  std::vector<std::string> actual;
  for (CDataAccessBase* table : schema.Tables) actual.push_back(table->TableName);
  EXPECT_EQ(actual, expected);

  CDataAccessBase* clone = schema.FindTable("Folders_3");
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetBaseTableName(), "Folders");
  EXPECT_EQ(clone->ParentTableName, "Folders_2");
  EXPECT_EQ(schema.FindTable("folders"), nullptr);
  EXPECT_EQ(schema.FindTable("Template1Folders_2")->GetDeletedSequenceName(), "$Del$Template1Folders");
  EXPECT_EQ(schema.FindTable("DataItems_5")->GetPathRecursionDepth(), 6);

  // A table and its clones share one up-to-date flag.
  schema.FindTable("Folders")->SetUpToDate(true);
  EXPECT_TRUE(clone->IsUpToDate());
  schema.FindTable("Folders_6")->SetUpToDate(false);
  EXPECT_FALSE(schema.FindTable("Folders")->IsUpToDate());

  std::vector<CDataAccessBase*> parents;
  schema.GetParentChain(parents, "DataItems_2");
  std::vector<std::string> names;
  for (CDataAccessBase* table : parents) names.push_back(table->TableName);
  EXPECT_EQ(names, (std::vector<std::string>{"Root", "AddressSpaceRoot", "Ports", "Devices", "Folders", "Folders_1",
                                             "Folders_2", "DataItems_2"}));
  parents.clear();
  schema.GetParentChain(parents, "NoSuchTable");
  EXPECT_TRUE(parents.empty());

  // The first definition of the object type in tree order answers.
  EXPECT_EQ(schema.FindColumnByObjectType("ModbusType", 203), schema.FindTable("DataItems_6")->FindColumn("ModbusType"));
  EXPECT_EQ(schema.FindColumnByObjectType("ModbusType", 4711), nullptr);
}

TEST_F(SchemaTest, LookupsAriseInTableOrderWithTheirChains) {
  CTablesDef schema;
  std::vector<std::string> referenced;
  for (const auto& lookup : schema.Lookups) referenced.push_back(lookup->ReferencedTable);
  EXPECT_EQ(referenced, (std::vector<std::string>{"DeviceParameters", "Template1FoldersRoot", "Template2FoldersRoot",
                                                  "SimulationSignals", "Conversions", "DigitalAlarmDefinitions",
                                                  "LimitAlarmDefinitions"}));
  CLookupDef* conversions = schema.FindLookupDef("conversions");
  ASSERT_NE(conversions, nullptr);
  std::vector<std::string> chain;
  for (CDataAccessBase* table : conversions->Chain) chain.push_back(table->TableName);
  EXPECT_EQ(chain, (std::vector<std::string>{"Root", "ConversionsRoot", "Conversions"}));
  // Every data-item table refers to conversions at descriptor 14 (position 13).
  for (size_t i = 0; i < conversions->Referencing.size(); ++i) EXPECT_EQ(conversions->ColumnPositions[i], 13);
}

// A document tree whose items load their children (given up front) when asked.
class CTreeItem : public IConfigurationItem {
 public:
  explicit CTreeItem(CDataAccessBase* table) : table_(table) {}
  CDataAccessBase* GetTableDefinition() const override { return table_; }
  size_t GetChildCount() const override { return loaded ? children.size() : 0; }
  IConfigurationItem* GetChild(size_t index) const override { return children[index].get(); }
  CTreeItem* Add(CDataAccessBase* table) {
    children.push_back(std::make_unique<CTreeItem>(table));
    return children.back().get();
  }
  std::vector<std::unique_ptr<CTreeItem>> children;
  bool loaded = false;

 private:
  CDataAccessBase* table_;
};

class CTree : public IConfigurationTree {
 public:
  IConfigurationItem* GetRootItem() override { return root; }
  bool LoadSubItems(IConfigurationItem* item) override {
    auto* tree = static_cast<CTreeItem*>(item);
    if (!tree->loaded) loads.push_back(tree->GetTableDefinition()->TableName);
    tree->loaded = true;
    return true;
  }
  CTreeItem* root = nullptr;
  std::vector<std::string> loads;
};

TEST_F(SchemaTest, LookupsFindAndLoadTheRowsTheyReferTo) {
  CTablesDef schema;
  CTreeItem root(schema.FindTable("Root"));
  root.loaded = true;
  CTreeItem* conversions = root.Add(schema.FindTable("ConversionsRoot"));
  conversions->Add(schema.FindTable("Conversions"));
  CTreeItem* templates = root.Add(schema.FindTable("TemplatesRoot"));
  CTreeItem* simple = templates->Add(schema.FindTable("Template1FoldersRoot"));
  simple->Add(schema.FindTable("Template1Folders"));
  CTree tree;
  tree.root = &root;

  EXPECT_EQ(schema.FindLookupDef("Conversions")->FindContainerItem(&root, tree), conversions);
  EXPECT_EQ(schema.FindLookupDef("Template1FoldersRoot")->FindContainerItem(&root, tree), templates);
  EXPECT_EQ(schema.FindLookupDef("DeviceParameters")->FindContainerItem(&root, tree), nullptr);  // not in the tree

  tree.loads.clear();
  schema.UpdateDependentItems(tree);
  // The referenced rows below their group roots, and what lies below each of them.
  EXPECT_EQ(tree.loads,
            (std::vector<std::string>{"TemplatesRoot", "Template1FoldersRoot", "ConversionsRoot", "Conversions"}));
  EXPECT_TRUE(simple->loaded);

  CTree empty;
  schema.UpdateDependentItems(empty);
  EXPECT_TRUE(empty.loads.empty());
}

TEST_F(SchemaTest, DescriptorsFollowTheFieldMaps) {
  CTablesDef schema;
  CDataAccessBase* limits = schema.FindTable("LimitAlarmDefinitions");
  int position = -1;
  for (const char* name : {"deadband", "Deadband", "DeadBand"}) {
    ASSERT_NE(limits->FindColumn(name, &position), nullptr) << name;
    EXPECT_EQ(position, 7);
  }
  EXPECT_EQ(limits->GetColumns()[7].ListOrder, 4);

  // The data items' unnamed binding is selected as NULL and has no list column.
  CDataAccessBase* items = schema.FindTable("DataItems");
  EXPECT_TRUE(items->GetColumns()[8].ColumnName.empty());
  for (unsigned entry : items->GetListColumnIndex()) EXPECT_NE(entry, 9u);

  CDataAccessBase* parameterized = schema.FindTable("Template2DataItems");
  EXPECT_EQ(parameterized->GetColumns()[27].ColumnName, "StartingAddressOffset");
  EXPECT_EQ(parameterized->FindColumn("StartingAddress"), nullptr);
  CDataAccessBase* simple = schema.FindTable("Template1DataItems");
  for (ULONG i = 0; i < items->GetColumnCount(); ++i) {
    EXPECT_EQ(simple->GetColumns()[i].ColumnName, items->GetColumns()[i].ColumnName);
    EXPECT_EQ(simple->GetColumns()[i].ListOrder, items->GetColumns()[i].ListOrder);
    EXPECT_EQ(simple->GetColumns()[i].HeaderStringId, items->GetColumns()[i].HeaderStringId);
  }

  CDataAccessBase* root = schema.FindTable("Root");
  int sequence = 0;
  EXPECT_EQ(root->GetSequenceColumn(&sequence), nullptr);
  EXPECT_EQ(sequence, -1);
  EXPECT_TRUE(root->IsUpToDate());
}

TEST_F(SchemaTest, ResourceReferencesExpand) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%RESOURCE_ID%=  301  ", "File Name"},
      {"%RESOURCE_ID%=40508", "Address Space"},
      {"%RESOURCE_ID%=0", "%RESOURCE_ID%=0"},
      {"%RESOURCE_ID%=65000", "Error - string not found"},
      {"plain text", "plain text"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(CDataAccessBase::ExpandResourceText(text), expected) << text;
}

TEST_F(SchemaTest, OuterParenthesesOfDefaultsGo) {
  RunDirect(path_, "UPDATE QuarnelColumnDefaults SET DefaultText = '((7))' WHERE TableName = 'Ports' AND "
                   "ColumnName = 'BaudRate'; UPDATE QuarnelColumnDefaults SET DefaultText = '(1)+(2)' WHERE "
                   "TableName = 'Ports' AND ColumnName = 'ByteSize';");
  OpenSession();
  CTablesDef schema;
  std::vector<std::string> missing;
  ASSERT_TRUE(schema.FindTable("Ports")->CheckTableStructure(session_, missing));
  EXPECT_EQ(schema.FindTable("Ports")->FindColumn("BaudRate")->DefaultText, "7");
  EXPECT_EQ(schema.FindTable("Ports")->FindColumn("ByteSize")->DefaultText, "1)+(2");
}

TEST_F(SchemaTest, TheStructureCheckReportsTheFirstFailingTable) {
  struct SCase {
    const char* damage;
    std::vector<std::string> tables;
    std::vector<std::string> columns;
  };
  const std::vector<SCase> cases = {
      {"DROP TABLE Ports; ALTER TABLE SimulationSignals DROP COLUMN Ratio;", {"Ports"}, {}},
      {"ALTER TABLE SimulationSignals DROP COLUMN Ratio;", {"SimulationSignals"}, {"Ratio"}},
      {"ALTER TABLE Folders DROP COLUMN StartingAddressBase;", {"Folders"}, {"StartingAddressBase"}},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.damage);
    const std::string path = folder_.File("Damaged.mdb");
    CopyTemplateFile(path);
    RunDirect(path, test.damage);
    session_.Close();
    ASSERT_EQ(OpenSessionOn(path), S_OK);
    CTablesDef schema;
    std::vector<std::string> columns, tables;
    EXPECT_FALSE(schema.CheckStructure(session_, columns, tables));
    EXPECT_EQ(tables, test.tables);
    EXPECT_EQ(columns, test.columns);
    EXPECT_EQ(schema.FindTable("Ports")->IsTableMissing(), test.tables == std::vector<std::string>{"Ports"});
    session_.Close();
    dataSource_.Close();
  }
}

TEST_F(SchemaTest, ARebuiltSchemaHoldsExactlyItsOwnNames) {
  auto first = std::make_unique<CTablesDef>();
  EXPECT_EQ(TableLeafCount(), 61u);
  auto second = std::make_unique<CTablesDef>();
  first.reset();
  EXPECT_EQ(TableLeafCount(), 61u);
  EXPECT_EQ(second->FindTable("Folders_3"), second->Tables[7]);
  second.reset();
  EXPECT_EQ(TableLeafCount(), 0u);
}

}  // namespace
}  // namespace quarnel::test
