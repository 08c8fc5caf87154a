// The XDR schema of the XML data files, built from the configurator's table definitions: its
// exact text with and without the database's column information, the order of its declarations,
// and a file of the configuration's shape validated against the schema read back from disk.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "configurator/database/ColumnDefaults.h"
#include "configurator/database/TablesDef.h"
#include "configurator/exchange/XdrValidator.h"
#include "configurator/exchange/XmlSchemaBuilder.h"
#include "platform/kernel/text.h"
#include "platform/oledb/DataSource.h"
#include "platform/oledb/Session.h"
#include "tests/platform/oledb/OleDbTestSupport.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/ui/DatabaseFolder.h"

namespace quarnel::test {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// The one declaration of the schema text that begins with head, up to its end.
std::string Declaration(const std::string& text, const std::string& head) {
  const size_t at = text.find(head);
  if (at == std::string::npos) return "";
  const bool elementType = head.rfind("<ElementType", 0) == 0;
  const size_t end = elementType ? text.find("</ElementType>", at) + 14 : text.find("/>", at) + 2;
  return text.substr(at, end - at);
}

class XmlSchemaBuilderTest : public ::testing::Test {
 protected:
  // Builds and saves the schema of tables; its text.
  std::string Build(CTablesDef& tables, const SXmlVersionInfo* version) {
    CXmlSchemaBuilder builder(tables, [](const std::string& text) { return EvaluateDefaultValue(text, nullptr); });
    CXdrSchema schema;
    std::string reason;
    EXPECT_EQ(builder.BuildXmlSchema(schema, version, kNow, reason), S_OK) << reason;
    std::string error;
    EXPECT_EQ(schema.Save(path_, error), S_OK) << error;
    return FileText(path_);
  }

  // A copy of the template with the SQL run on it, opened with its column information read.
  void OpenDatabase(CTablesDef& tables, const std::string& sql = "") {
    const std::string path = platform::text::ToUtf8(databases_.Database("plant.mdb"));
    if (!sql.empty()) RunDirect(path, sql);
    CComVariant values[2] = {CComVariant(platform::text::ToWide(path).c_str()),
                             CComVariant(static_cast<LONG>(DB_MODE_READWRITE | DB_MODE_SHARE_DENY_NONE))};
    DBPROP properties[2] = {{DBPROP_INIT_DATASOURCE, 0, 0, {}, values[0]}, {DBPROP_INIT_MODE, 0, 0, {}, values[1]}};
    DBPROPSET set{properties, 2, DBPROPSET_DBINIT};
    ASSERT_EQ(dataSource_.Open(platform::oledb::kJetProviderName, &set), S_OK);
    ASSERT_EQ(session_.Open(dataSource_), S_OK);
    std::vector<std::string> missingColumns, missingTables;
    ASSERT_TRUE(tables.CheckStructure(session_, missingColumns, missingTables));
  }

  static constexpr SYSTEMTIME kNow{2024, 2, 4, 29, 13, 5, 9, 0};
  TempRegistry registry_;
  TempFolder folder_;
  DatabaseFolder databases_;
  std::string path_ = folder_.File("plantSchema.xml");
  CDataSource dataSource_;
  CSession session_;
};

TEST_F(XmlSchemaBuilderTest, WithoutColumnInformationEveryTableIsDeclaredWithNamesAndTypes) {
  CTablesDef tables;
  const SXmlVersionInfo version{"Brevant", "QuarnelConfigurator", "1.0.0.1"};
  const std::string text = Build(tables, &version);

  EXPECT_EQ(text.substr(0, text.find("<AttributeType")),
            "<?xml version=\"1.0\"?>\n<!--company=\"Brevant\"--><!--product=\"QuarnelConfigurator\"-->"
            "<!--date=\"2024-02-29T13:05:09\"--><Schema name=\"ConfigurationSchema\" "
            "xmlns=\"urn:schemas-microsoft-com:xml-data\" xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">");
  EXPECT_EQ(text.substr(text.find("<AttributeType name=\"company\"/>")),
            "<AttributeType name=\"company\"/><AttributeType name=\"product\"/><AttributeType name=\"version\"/>"
            "<AttributeType name=\"date\"/><ElementType name=\"info\" model=\"open\"><attribute type=\"company\"/>"
            "<attribute type=\"product\"/><attribute type=\"version\"/><attribute type=\"date\"/></ElementType>"
            "</Schema>\n");
  EXPECT_EQ(text.find("default="), std::string::npos);
  EXPECT_EQ(text.find("required="), std::string::npos);
  EXPECT_EQ(text.find("maxOccurs"), std::string::npos);

  // Every table and clone, as a level (mixed) or an item table (textOnly), listed where it nests.
  for (CDataAccessBase* table : tables.Tables) {
    if (table->Kind == CDataAccessBase::kKindRoot) continue;
    SCOPED_TRACE(table->TableName);
    const std::string declaration = Declaration(text, "<ElementType name=\"" + table->TableName + "\"");
    EXPECT_NE(declaration.find(table->Kind == CDataAccessBase::kKindItem ? "content=\"textOnly\"" : "content=\"mixed\""),
              std::string::npos);
    const std::string parent = table->ParentTableName == "Root" ? "Configuration" : table->ParentTableName;
    EXPECT_NE(Declaration(text, "<ElementType name=\"" + parent + "\"")
                  .find("<element type=\"" + table->TableName + "\" minOccurs=\"0\"/>"),
              std::string::npos);
  }
  EXPECT_NE(Declaration(text, "<ElementType name=\"Folders\"").find("<element type=\"Folders_1\""), std::string::npos);
  EXPECT_EQ(Declaration(text, "<ElementType name=\"Folders_6\"").find("<element type=\"Folders"), std::string::npos);
  EXPECT_PRED2(StartsWith, Declaration(text, "<ElementType name=\"Folders_1\""),
            "<ElementType name=\"Folders_1\" content=\"mixed\"><attribute type=\"Folders_1_Name\"/>"
            "<attribute type=\"Folders_1_Simulate\"/>");

  // The id first where other tables refer to the table, idref for the references, nothing for
  // keys, parents, change numbers and unnamed bindings.
  EXPECT_PRED2(StartsWith, Declaration(text, "<ElementType name=\"Conversions\""),
            "<ElementType name=\"Conversions\" content=\"textOnly\"><attribute type=\"Conversions_ID\"/>"
            "<attribute type=\"Conversions_Name\"/>");
  EXPECT_EQ(Declaration(text, "<AttributeType name=\"Conversions_ID\""),
            "<AttributeType name=\"Conversions_ID\" dt:type=\"id\"/>");
  EXPECT_EQ(Declaration(text, "<AttributeType name=\"DataItems_Conversion\""),
            "<AttributeType name=\"DataItems_Conversion\" dt:type=\"idref\"/>");
  EXPECT_EQ(Declaration(text, "<AttributeType name=\"Ports_BaudRate\""),
            "<AttributeType name=\"Ports_BaudRate\" dt:type=\"i4\"/>");
  EXPECT_EQ(Declaration(text, "<AttributeType name=\"Ports_Simulate\""),
            "<AttributeType name=\"Ports_Simulate\" dt:type=\"boolean\"/>");
  EXPECT_EQ(Declaration(text, "<AttributeType name=\"Ports_Name\""),
            "<AttributeType name=\"Ports_Name\" dt:type=\"string\"/>");
  for (const char* absent : {"\"Ports_ID\"", "\"DataItems_ID\"", "VectorLowerBound", "ParentID\"", "_Sequence\""})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;

  // Without version texts there are no comments.
  EXPECT_EQ(Build(tables, nullptr).substr(0, 30), "<?xml version=\"1.0\"?>\n<Schema ");
}

// The declarations stand in the reverse of their writing order: every type before every
// declaration that refers to it, the first one being the last AttributeType written.
TEST_F(XmlSchemaBuilderTest, EveryTypeStandsBeforeItsFirstUse) {
  CTablesDef tables;
  const std::string text = Build(tables, nullptr);
  std::set<std::string> declared;
  const std::regex declaration("<(AttributeType|ElementType) name=\"([^\"]+)\"|<(attribute|element) type=\"([^\"]+)\"");
  std::string first;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator(); ++it) {
    if ((*it)[1].matched) {
      if (first.empty()) first = (*it)[2];
      declared.insert((*it)[2]);
    } else {
      EXPECT_TRUE(declared.count((*it)[4])) << (*it)[4] << " is used before its declaration";
    }
  }
  // The last table written is the deepest clone of the last level; its last column comes first.
  std::vector<CDataAccessBase*> order;
  tables.GetAccessTree()->CollectDefinitions(order);
  CDataAccessBase* last = order.back();
  ULONG count = 0;
  const DAColumnDesc* columns = last->GetColumns(&count);
  std::string lastColumn;
  for (ULONG i = 0; i < count; ++i) {
    if ((columns[i].Role == kRoleNone || columns[i].Role == kRoleLookup || columns[i].Role == kRoleLongValue) &&
        !columns[i].ColumnName.empty())
      lastColumn = columns[i].ColumnName;
  }
  EXPECT_EQ(first, last->TableName + "_" + lastColumn);
}

TEST_F(XmlSchemaBuilderTest, ColumnInformationGivesDefaultsAndNullability) {
  CTablesDef tables;
  // Defaults of every kind a column can have: a number, a quoted text, a false boolean, a function
  // of the current time on a date-less column, a text that is no number on a number column.
  OpenDatabase(tables,
               "UPDATE QuarnelColumnDefaults SET DefaultText = 'Date()+Time()' WHERE TableName = 'Ports' AND "
               "ColumnName = 'BaudRate';"
               "UPDATE QuarnelColumnDefaults SET DefaultText = 'abc' WHERE TableName = 'Ports' AND "
               "ColumnName = 'ByteSize';");
  const std::string text = Build(tables, nullptr);
  const std::map<std::string, std::string> expected = {
      {"LimitAlarmDefinitions_HiSeverity", "dt:type=\"i4\" default=\"500\""},
      {"Ports_FileName", "dt:type=\"string\" default=\"\\\\.\\COM1\""},
      {"Folders_Simulate", "dt:type=\"boolean\" default=\"0\""},
      {"Folders_3_Simulate", "dt:type=\"boolean\" default=\"0\""},
      {"Ports_BaudRate", "dt:type=\"i4\""},
      {"Ports_ByteSize", "dt:type=\"i4\""},
  };
  for (const auto& [name, attributes] : expected) {
    SCOPED_TRACE(name);
    const std::string declaration = Declaration(text, "<AttributeType name=\"" + name + "\"");
    EXPECT_EQ(declaration.substr(0, declaration.find(" required=")) + (declaration.find(" required=") == std::string::npos ? "" : "/>"),
              "<AttributeType name=\"" + name + "\" " + attributes + "/>");
  }
  // required="no" exactly for the columns that accept null.
  for (CDataAccessBase* table : tables.Tables) {
    ULONG count = 0;
    const DAColumnDesc* columns = table->GetColumns(&count);
    for (ULONG i = 0; i < count && table->Kind != CDataAccessBase::kKindRoot; ++i) {
      const DAColumnDesc& column = columns[i];
      if (column.ColumnName.empty() || column.Role == kRoleID || column.Role == kRoleParentID ||
          column.Role == kRoleRecursiveParentID || column.Role == kRoleSequence)
        continue;
      const std::string declaration =
          Declaration(text, "<AttributeType name=\"" + table->TableName + "_" + column.ColumnName + "\"");
      EXPECT_EQ(declaration.find(" required=\"no\"/>") != std::string::npos, column.Nullable != 0) << declaration;
    }
  }
  EXPECT_EQ(text.find("required=\"yes\""), std::string::npos);
}

// The schema read back from its file checks a file of the configuration's shape: nested folders
// as clones, an id and its reference, and what the open models let through.
TEST_F(XmlSchemaBuilderTest, TheSavedSchemaValidatesAFileOfTheConfigurationsShape) {
  CTablesDef tables;
  OpenDatabase(tables);
  Build(tables, nullptr);
  CXdrSchema schema;
  std::string reason;
  ASSERT_TRUE(schema.Load(path_, reason)) << reason;
  const std::string data = folder_.File("plant.xml");
  std::ofstream(data, std::ios::binary)
      << "<?xml version=\"1.0\"?>\n<Configuration>"
         "<info company=\"Brevant\" product=\"QuarnelConfigurator\" version=\"1.0\" date=\"2024-02-29T13:05:09\"/>"
         "<AddressSpaceRoot>Address Space"
         "<Ports Ports_Name=\"COM1\" Ports_BaudRate=\"9600\" Ports_Simulate=\"0\" Ports_ParentID=\"3\">COM1"
         "<Devices Devices_Name=\"Boiler\">Boiler<Folders Folders_Name=\"Hall\">Hall"
         "<Folders_1 Folders_1_Name=\"Line &lt;1&gt; &amp; 2\" Folders_1_Simulate=\"1\">Line &lt;1&gt; &amp; 2"
         "<DataItems_1 DataItems_1_Name=\"T1\" DataItems_1_Conversion=\"Conversions_3\">T1</DataItems_1>"
         "</Folders_1></Folders></Devices></Ports></AddressSpaceRoot>"
         "<ConversionsRoot>Conversions<Conversions Conversions_ID=\"Conversions_3\" Conversions_Name=\"Scale\" "
         "Conversions_LowEU=\"-1.5e2\">Scale</Conversions></ConversionsRoot>"
         "</Configuration>\n";
  CXdrValidator validator(schema, "Configuration");
  EXPECT_EQ(validator.Validate(data), kXmlFileValid) << validator.Reason();

  // The same file with its folder nested one level too shallow for its clone's name.
  std::string shallow = FileText(data);
  shallow.replace(shallow.find("<Folders Folders_Name=\"Hall\">Hall"), 33, "");
  shallow.replace(shallow.find("</Folders></Devices>"), 10, "");
  std::ofstream(data, std::ios::binary) << shallow;
  EXPECT_EQ(validator.Validate(data), kXmlFileValid) << "an unlisted child with its own type under an open model";
  shallow.replace(shallow.find("Folders_1_Simulate=\"1\""), 22, "Folders_1_Simulate=\"yes\"");
  std::ofstream(data, std::ios::binary) << shallow;
  EXPECT_EQ(validator.Validate(data), kXmlFileNotValid);
  EXPECT_EQ(validator.Reason(),
            "Line 2: the attribute \"Folders_1_Simulate\" of \"Folders_1\" holds \"yes\", which is not a valid boolean.");
}

}  // namespace
}  // namespace quarnel::test
