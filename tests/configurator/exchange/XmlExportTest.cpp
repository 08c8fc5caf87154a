// The XML file of the configuration and its schema, written through the document's commands.

#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "configurator/exchange/ConfigurationExchange.h"
#include "configurator/database/TablesDef.h"
#include "configurator/exchange/XdrValidator.h"
#include "configurator/exchange/XmlSchemaBuilder.h"
#include "platform/ui/core/CmdUI.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "tests/configurator/exchange/CsvTestSupport.h"
#include "tests/support/ui/MapResourceCatalog.h"

namespace quarnel::test {
namespace {

class XmlExportTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    AddExchangeStrings();
    SetConfigurationExchange(&exchange_);
    ui_.answer = folder_.File("out.xml");
  }
  void TearDown() override {
    SetConfigurationExchange(nullptr);
    AfxSetResourceCatalog(nullptr);
  }

  // Runs the command; whether the document took it.
  bool Run(UINT command) {
    services_.boxes.clear();
    return document_.OnCmdMsg(command, CCmdTarget::Call::Execute, nullptr) != FALSE;
  }
  bool Enabled(UINT command) {
    CCmdUI ui(command);
    document_.OnCmdMsg(command, CCmdTarget::Call::Update, &ui);
    return ui.m_bEnabled != FALSE;
  }
  std::string Export() {
    Run(CQuarnelConfiguratorDoc::kCommandXmlExport);
    return ReadBytes(ui_.answer);
  }
  // The text of the first element that begins with head, up to the end of its start tag and text.
  static std::string Element(const std::string& file, const std::string& head) {
    const size_t at = file.find(head);
    if (at == std::string::npos) return "<none: " + head + ">";
    return file.substr(at, file.find('<', file.find('>', at)) - at);
  }

  CConfigurationExchange exchange_;
  CFakeExchangeUI ui_;
};

// The names in a folder, sorted.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(XmlExportTest, CommandsAreEnabledAsTheDatabaseAllows) {
  using Doc = CQuarnelConfiguratorDoc;
  EXPECT_TRUE(Enabled(Doc::kCommandXmlExport));
  EXPECT_TRUE(Enabled(Doc::kCommandXmlExportSchema));
  EXPECT_TRUE(Enabled(Doc::kCommandXmlValidate));
  EXPECT_TRUE(Enabled(Doc::kCommandXmlImport));
  document_.OnNewDocument();
  ASSERT_FALSE(document_.IsConnected());
  EXPECT_FALSE(Enabled(Doc::kCommandXmlExport));
  EXPECT_TRUE(Enabled(Doc::kCommandXmlExportSchema));
  EXPECT_TRUE(Enabled(Doc::kCommandXmlValidate));
  EXPECT_FALSE(Enabled(Doc::kCommandXmlImport));
  // Not connected, the export asks nothing; the schema is still written from the table definitions.
  ui_.answer = folder_.File("schema.xml");
  EXPECT_TRUE(Run(Doc::kCommandXmlExport));
  EXPECT_TRUE(ui_.requests.empty());
  EXPECT_TRUE(Run(Doc::kCommandXmlExportSchema));
  EXPECT_NE(ReadBytes(ui_.answer).find("<ElementType name=\"DataItems_2\""), std::string::npos);
}

TEST_F(XmlExportTest, SchemaCommandWritesTheChosenFileAndSaysSo) {
  ui_.answer = folder_.File("schema");
  ASSERT_TRUE(Run(CQuarnelConfiguratorDoc::kCommandXmlExportSchema));
  ASSERT_EQ(ui_.requests.size(), 1u);
  const SExchangeFileRequest& request = ui_.requests[0];
  EXPECT_FALSE(request.open);
  EXPECT_TRUE(request.overwritePrompt);
  EXPECT_EQ(request.title, "Export XML Schema");
  EXPECT_EQ(request.filter, "XML Files (*.xml)\n*.XML\nAll Files (*.*)\n*.*\n\n");
  EXPECT_EQ(ui_.proposed, "PlantSchema.xml");
  // A name typed without an extension gets ".xml"; the defaults come from the open database.
  const std::string text = ReadBytes(ui_.answer + ".xml");
  EXPECT_EQ(text.substr(0, 50), "<?xml version=\"1.0\"?>\n<!--company=\"Brevant\"--><!--");
  EXPECT_NE(text.find("\"--><Schema name=\"ConfigurationSchema\" "), std::string::npos);
  EXPECT_NE(text.find("<AttributeType name=\"LimitAlarmDefinitions_HiSeverity\" dt:type=\"i4\" default=\"500\""),
            std::string::npos);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text, "XML schema has been exported.");
  EXPECT_EQ(services_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
  EXPECT_EQ(services_.waitCursor, 0);

  // Cancelled: nothing written, nothing said; a folder that is not there: 40063 and why.
  ui_.answer.clear();
  EXPECT_TRUE(Run(CQuarnelConfiguratorDoc::kCommandXmlExportSchema));
  EXPECT_TRUE(services_.boxes.empty());
  ui_.answer = folder_.File("missing/schema.xml");
  Run(CQuarnelConfiguratorDoc::kCommandXmlExportSchema);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text.rfind("Failed to export XML schema\n\n", 0), 0u) << services_.boxes[0].text;
  EXPECT_GT(services_.boxes[0].text.size(), 30u) << "the system's reason";
}

// A configuration as the document makes it: folders three deep below the device, items in each,
// texts with markup, edge blanks, control characters and non-ASCII, references set and none.
class XmlConfigurationTest : public XmlExportTest {
 protected:
  void SetUp() override {
    XmlExportTest::SetUp();
    CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", quarnel::test::Text("Line")}, {"TransmissionMode", quarnel::test::Text("RTU")}});
    ASSERT_NE(port, nullptr);
    device_ = AddLevel(port, 201, {{"Name", quarnel::test::Text("Plc")}});
    CTagLevel* device = device_;
    ASSERT_NE(device, nullptr);
    CTagLevel* conversions = RootRow("ConversionsRoot");
    conversion_ = Add(conversions, 40503, {{"Name", quarnel::test::Text(" <c&d> ")}, {"LowEU", CComVariant(1.0 / 3)},
                                           {"HighEU", CComVariant(0.1)}}, TRUE);
    ASSERT_NE(conversion_, nullptr);
    // The device's item first, so that its folders have the higher IDs yet come before it.
    Add(device, 203, {{"Name", quarnel::test::Text("direct")},
                      {"Description", quarnel::test::Text("  a<b & c\tt\r\nl \xC2\xB0" "C  ")},
                      {"Conversion", CComVariant(document_.GetItemID(conversion_))}}, TRUE);
    CTagLevel* f1 = AddLevel(device, 40502, {{"Name", quarnel::test::Text("F1")}, {"Simulate", CComVariant(true)}});
    CTagLevel* g = AddLevel(f1, 40502, {{"Name", quarnel::test::Text("G")}});
    CTagLevel* h = AddLevel(g, 40502, {{"Name", quarnel::test::Text("H")}});
    ASSERT_NE(h, nullptr);
    Add(g, 203, {{"Name", quarnel::test::Text("inG")}, {"Description", quarnel::test::Text("")}, {"Conversion", CComVariant()}}, TRUE);
    Add(h, 203, {{"Name", quarnel::test::Text("inH")}});
  }
  CTagLevel* device_ = nullptr;
  CTagItem* conversion_ = nullptr;
};

TEST_F(XmlConfigurationTest, ExportWritesTheTreeWithStoredValues) {
  const std::string file = Export();
  ASSERT_EQ(services_.boxes.size(), 1u) << services_.Shown();
  EXPECT_EQ(services_.boxes[0].text, "Configuration data has been exported.");
  EXPECT_EQ(services_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
  EXPECT_EQ(ui_.proposed, "Plant.xml");
  EXPECT_EQ(ui_.requests.at(0).title, "Export XML File");
  EXPECT_EQ(file.substr(0, 61), "<?xml version=\"1.0\"?>\n<Configuration><info company=\"Brevant\" ");
  EXPECT_NE(file.find("\"/><AddressSpaceRoot "), std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 17), "</Configuration>\n");

  const std::string id = std::to_string(document_.GetItemID(conversion_));
  EXPECT_EQ(Element(file, "<Conversions Conversions_ID=\"Conversions_" + id),
            "<Conversions Conversions_ID=\"Conversions_" + id +
                "\" Conversions_Name=\" &lt;c&amp;d&gt; \" Conversions_Type=\"1\" Conversions_LowEU=\"0.3333333333333333\""
                " Conversions_HighEU=\"0.1\" Conversions_LowIR=\"0\" Conversions_HighIR=\"10000\" Conversions_Clamping=\"1\""
                " Conversions_LowClamp=\"0\" Conversions_HighClamp=\"100\"> &lt;c&amp;d&gt; ");
  // No ID for tables nobody refers to; the enumeration as its number; booleans 1 and 0.
  const std::string port = Element(file, "<Ports ");
  EXPECT_EQ(port.rfind("<Ports Ports_Name=\"Line\" ", 0), 0u) << port;
  EXPECT_NE(port.find(" Ports_TransmissionMode=\"1\""), std::string::npos) << port;
  EXPECT_EQ(Element(file, "<Devices ").rfind("<Devices Devices_Name=\"Plc\" ", 0), 0u);
  EXPECT_NE(Element(file, "<Folders ").find(" Folders_Simulate=\"1\""), std::string::npos);
  EXPECT_NE(Element(file, "<Folders_1 ").find(" Folders_1_Simulate=\"0\""), std::string::npos);

  // Nesting: folders by depth as clones, their items likewise, child levels before items.
  const size_t folders = file.find("<Folders ");
  const size_t g = file.find("<Folders_1 Folders_1_Name=\"G\"");
  const size_t h = file.find("<Folders_2 Folders_2_Name=\"H\"");
  const size_t inH = file.find("<DataItems_2 DataItems_2_Name=\"inH\"");
  const size_t inG = file.find("<DataItems_1 DataItems_1_Name=\"inG\"");
  const size_t direct = file.find("<DataItemsRoot DataItemsRoot_Name=\"direct\"");
  ASSERT_NE(direct, std::string::npos) << file.substr(file.find("<DataItems"));
  EXPECT_TRUE(folders < g && g < h && h < inH && inH < inG && inG < direct) << file;
  for (const char* absent : {"Ports_ID", "Devices_ID", "DataItems_ID", "ParentID", "_Sequence", "VectorLowerBound"})
    EXPECT_EQ(file.find(absent), std::string::npos) << absent;

  // Markup escaped, tab, CR and LF as references, blanks and non-ASCII kept; a reference set and
  // one that is none; an empty text written empty.
  const std::string item = Element(file, "<DataItemsRoot DataItemsRoot_Name=\"direct\"");
  EXPECT_NE(item.find(" DataItemsRoot_Description=\"  a&lt;b &amp; c&#9;t&#13;&#10;l \xC2\xB0" "C  \""), std::string::npos)
      << item;
  EXPECT_NE(item.find(" DataItemsRoot_Conversion=\"Conversions_" + id + "\""), std::string::npos) << item;
  const std::string empty = Element(file, "<DataItems_1 DataItems_1_Name=\"inG\"");
  EXPECT_EQ(empty.find("DataItems_1_Conversion="), std::string::npos) << empty;
  EXPECT_NE(empty.find(" DataItems_1_Description=\"\""), std::string::npos) << empty;

  // The schema the schema command writes takes the export.
  ui_.answer = folder_.File("PlantSchema.xml");
  ASSERT_TRUE(Run(CQuarnelConfiguratorDoc::kCommandXmlExportSchema));
  CXdrSchema schema;
  std::string reason;
  ASSERT_TRUE(schema.Load(ui_.answer, reason)) << reason;
  CXdrValidator validator(schema, "Configuration");
  EXPECT_EQ(validator.Validate(folder_.File("out.xml")), kXmlFileValid) << validator.Reason();
}

// "info" and the schema's comments carry the version texts of the module that supplies the
// resources: the program's own, an active catalog's version entries (a text XML cannot carry left
// out), or nothing when the catalog has none; the date is the clock's.
TEST_F(XmlConfigurationTest, VersionTextsOfTheResourceModuleGoIntoInfoAndTheSchema) {
  exchange_.Xml().SetClock([] { return SYSTEMTIME{2024, 2, 4, 29, 13, 5, 9, 0}; });
  const std::string date = "date=\"2024-02-29T13:05:09\"";
  struct SCase {
    const char* name;
    std::map<std::string, std::wstring> catalog;  // none: the program's own resources
    std::string info;
    std::string comments;
  };
  const SCase cases[] = {
      {"the program", {},
       "<info company=\"Brevant\" product=\"QuarnelConfigurator\" version=\"1.0.0.0\" " + date + "/>",
       "<!--company=\"Brevant\"--><!--product=\"QuarnelConfigurator\"--><!--" + date + "-->"},
      {"a catalog",
       {{"VERSION/CompanyName", L"Brevant & S\u00F6hne"},
        {"VERSION/ProductName", L"Quarnel--Konfigurator"},
        {"VERSION/FileVersion", L"2.1"}},
       "<info company=\"Brevant &amp; S\xC3\xB6hne\" product=\"Quarnel--Konfigurator\" version=\"2.1\" " + date + "/>",
       "<!--company=\"Brevant & S\xC3\xB6hne\"--><!--" + date + "-->"},
      {"a control character", {{"VERSION/CompanyName", L"a\x01" L"b"}, {"VERSION/ResourceVersion", L"1"}},
       "<info product=\"\" version=\"\" " + date + "/>", "<!--product=\"\"--><!--" + date + "-->"},
      {"no version entries", {{"STRINGTABLE/128", L"QuarnelKonfigurator"}}, "<info/>", ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    AfxSetResourceCatalog(c.catalog.empty() ? nullptr : std::make_shared<MapResourceCatalog>(c.catalog));
    ui_.answer = folder_.File("out.xml");
    EXPECT_EQ(Element(Export(), "<info"), c.info);
    ui_.answer = folder_.File("PlantSchema.xml");
    ASSERT_TRUE(Run(CQuarnelConfiguratorDoc::kCommandXmlExportSchema));
    const std::string schema = ReadBytes(ui_.answer);
    const size_t declaration = schema.find("?>\n") + 3;
    EXPECT_EQ(schema.substr(declaration, schema.find("<Schema ") - declaration), c.comments);
    AfxSetResourceCatalog(nullptr);
  }
}

// A value the file cannot carry fails the export naming the object and column; the older file
// stays as it was and no temporary file is left.
TEST_F(XmlConfigurationTest, ValuesTheFileCannotCarryKeepTheOlderFile) {
  struct SCase {
    bool conversion;
    const char* column;
    CComVariant value;
    const char* reason;
  };
  const SCase cases[] = {
      {false, "Description", quarnel::test::Text("a\x01" "b"),
       "The column \"Description\" of '\\\\Address Space\\Line\\Plc\\bad' holds a character XML 1.0 cannot carry."},
      {false, "Description", quarnel::test::Text("\x1F"),
       "The column \"Description\" of '\\\\Address Space\\Line\\Plc\\bad' holds a character XML 1.0 cannot carry."},
      {true, "Name", quarnel::test::Text("x\x02"),
       "The name of '\\\\Conversions\\x\x02' holds a character XML 1.0 cannot carry."},
      {true, "HighEU", CComVariant(-INFINITY),
       "The column \"HighEU\" of '\\\\Conversions\\bad' holds a value no data type takes."},
  };
  WriteBytes(ui_.answer, "older");
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.column);
    CTagItem* bad = test.conversion ? Add(RootRow("ConversionsRoot"), 40503, {{"Name", quarnel::test::Text("bad")}, {test.column, test.value}}, TRUE)
                                   : Add(device_, 203, {{"Name", quarnel::test::Text("bad")}, {test.column, test.value}}, TRUE);
    ASSERT_NE(bad, nullptr);
    Run(CQuarnelConfiguratorDoc::kCommandXmlExport);
    ASSERT_EQ(services_.boxes.size(), 1u);
    EXPECT_EQ(services_.boxes[0].text, std::string("Failed to export XML file.\n\n") + test.reason);
    EXPECT_EQ(ReadBytes(ui_.answer), "older");
    EXPECT_EQ(FilesIn(folder_.File("")), (std::vector<std::string>{"Plant.mdb", "out.xml"}));
    ASSERT_TRUE(document_.DeleteItem(bad, nullptr, TRUE));
  }
}

TEST_F(XmlConfigurationTest, FileNamesCancelAndFailures) {
  // A name without "." gets ".xml"; one with an extension keeps it.
  ui_.answer = folder_.File("backup");
  EXPECT_TRUE(Run(CQuarnelConfiguratorDoc::kCommandXmlExport));
  EXPECT_FALSE(ReadBytes(folder_.File("backup.xml")).empty());
  ui_.answer = folder_.File("backup.txt");
  EXPECT_TRUE(Run(CQuarnelConfiguratorDoc::kCommandXmlExport));
  EXPECT_FALSE(ReadBytes(folder_.File("backup.txt")).empty());
  // The dialog cancelled: nothing said, nothing written.
  ui_.answer.clear();
  Run(CQuarnelConfiguratorDoc::kCommandXmlExport);
  EXPECT_TRUE(services_.boxes.empty());
  // A folder that is not there: 40062 and the system's reason.
  ui_.answer = folder_.File("missing/out.xml");
  Run(CQuarnelConfiguratorDoc::kCommandXmlExport);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text.rfind("Failed to export XML file.\n\n", 0), 0u) << services_.boxes[0].text;
  EXPECT_GT(services_.boxes[0].text.size(), 30u);
}

TEST_F(XmlConfigurationTest, CancelKeepsAWellFormedPartAndSaysNothing) {
  services_.progress.cancelAtLine = 3;
  const std::string file = Export();
  EXPECT_TRUE(services_.boxes.empty()) << services_.Shown();
  ASSERT_FALSE(services_.progress.starts.empty());
  EXPECT_EQ(services_.progress.starts[0].kind, COPCDocument::kProgressExportItems);
  EXPECT_EQ(services_.progress.starts[0].captionId, 50033u);
  EXPECT_EQ(services_.progress.lines.size(), 3u);
  EXPECT_NE(services_.progress.lines[1].find("Item '\\\\Address Space\\Line'"), std::string::npos)
      << services_.progress.lines[1];
  EXPECT_NE(file.find(">Line</Ports></AddressSpaceRoot></Configuration>"), std::string::npos) << file;
  EXPECT_EQ(file.substr(file.size() - 17), "</Configuration>\n");
  // The part read back in full: well-formed and within the schema.
  CXdrSchema schema;
  std::string reason;
  CTablesDef tables;
  CXmlSchemaBuilder builder(tables, [](const std::string&) { return CComVariant(); });
  ASSERT_EQ(builder.BuildXmlSchema(schema, nullptr, SYSTEMTIME{}, reason), S_OK) << reason;
  CXdrValidator validator(schema, "Configuration");
  EXPECT_EQ(validator.Validate(ui_.answer), kXmlFileValid) << validator.Reason();
}

// The validate command checks a file against the schema of the table definitions: the export
// passes, a small edit of it or a hostile file is refused with the reason after a blank line.
TEST_F(XmlConfigurationTest, ValidateCommandChecksAFileAgainstTheSchema) {
  const std::string exported = Export();
  const std::string path = folder_.File("edited.xml");
  const auto validate = [&](const std::string& bytes) {
    WriteBytes(path, bytes);
    ui_.answer = path;
    ui_.requests.clear();
    Run(CQuarnelConfiguratorDoc::kCommandXmlValidate);
    EXPECT_EQ(ui_.requests.size(), 1u);
    return services_.boxes.size() == 1 ? services_.boxes[0].text : services_.Shown();
  };
  EXPECT_EQ(validate(exported), "The specified XML file passed validation.");
  EXPECT_EQ(services_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
  const SExchangeFileRequest& request = ui_.requests[0];
  EXPECT_TRUE(request.open);
  EXPECT_EQ(request.title, "Validate XML File");
  EXPECT_EQ(request.filter, "XML Files (*.xml)\n*.XML\nAll Files (*.*)\n*.*\n\n");
  EXPECT_EQ(ui_.proposed, "");

  const auto replaced = [&exported](const std::string& from, const std::string& to) {
    std::string bytes = exported;
    const size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? bytes : bytes.replace(at, from.size(), to);
  };
  struct SCase {
    std::string bytes;
    const char* message;
    const char* reason;
  };
  const SCase cases[] = {
      {replaced("Ports_BaudRate=\"9600\"", "Ports_BaudRate=\"12a\""), "The specified XML file is not valid.",
       "the attribute \"Ports_BaudRate\" of \"Ports\" holds \"12a\", which is not a valid i4."},
      {replaced("Folders_Simulate=\"1\"", "Folders_Simulate=\"true\""), "The specified XML file is not valid.",
       "\"Folders_Simulate\""},
      {replaced("<Configuration>", "<Ports>"), "The specified XML file is not valid.", "Line 2"},
      {replaced("<?xml version=\"1.0\"?>\n", "<?xml version=\"1.0\"?>\n<!DOCTYPE Configuration SYSTEM \"x.dtd\">\n"),
       "Failed to load the specified XML file.", "Line 2: A document type declaration is not allowed."},
      {exported.substr(0, exported.size() / 2), "Failed to load the specified XML file.", "Line 2"},
  };
  for (const SCase& test : cases) {
    const std::string text = validate(test.bytes);
    EXPECT_EQ(text.rfind(std::string(test.message) + "\n\n", 0), 0u) << text;
    EXPECT_NE(text.find(test.reason), std::string::npos) << text;
  }
  // Cancelled: nothing is said.
  ui_.answer.clear();
  Run(CQuarnelConfiguratorDoc::kCommandXmlValidate);
  EXPECT_TRUE(services_.boxes.empty());
}

}  // namespace
}  // namespace quarnel::test
