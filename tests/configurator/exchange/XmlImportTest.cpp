// The XML import through the document's command: a round trip through the export, the passes that
// resolve references, the two options, failed saves, cancel, and files the import refuses.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <optional>

#include "configurator/exchange/ConfigurationExchange.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/CmdUI.h"
#include "tests/configurator/exchange/RoundTripFixture.h"

namespace quarnel::test {
namespace {

// The file dialog of the import: records the choices it was offered and answers with the test's.
class CXmlImportUI : public CFakeExchangeUI {
 public:
  BOOL ChooseXmlImportFile(const SExchangeFileRequest& request, std::string& path,
                           SXmlImportOptions& options) override {
    offered.push_back(options);
    if (choice) options = *choice;
    return ChooseFile(request, path);
  }
  std::vector<SXmlImportOptions> offered;
  std::optional<SXmlImportOptions> choice;
};

class XmlImportTest : public RoundTripFixture {
 protected:
  void SetUp() override {
    RoundTripFixture::SetUp();
    AddExchangeStrings();
    SetConfigurationExchange(&exchange_);
  }
  void TearDown() override { SetConfigurationExchange(nullptr); }

  bool Run(UINT command) {
    services_.boxes.clear();
    services_.progress = SProgressLog{};
    return document_.OnCmdMsg(command, CCmdTarget::Call::Execute, nullptr) != FALSE;
  }
  // The open database as a file; its text.
  std::string Export(const std::string& name = "out.xml") {
    ui_.answer = folder_.File(name);
    Run(CQuarnelConfiguratorDoc::kCommandXmlExport);
    return ReadBytes(ui_.answer);
  }
  // Imports the file with the choices; the texts of the boxes shown.
  std::string Import(const std::string& path, BOOL create = TRUE, BOOL update = TRUE) {
    ui_.answer = path;
    ui_.choice = SXmlImportOptions{create, update};
    Run(CQuarnelConfiguratorDoc::kCommandXmlImport);
    return services_.Shown();
  }
  std::string ImportText(const std::string& bytes, BOOL create = TRUE, BOOL update = TRUE) {
    const std::string path = folder_.File("in.xml");
    WriteBytes(path, bytes);
    return Import(path, create, update);
  }
  // The passes the last import ran: each begins with a line of no element.
  int Passes() const {
    int passes = 0;
    for (const std::string& line : services_.progress.lines) passes += line.ends_with("Element ''") ? 1 : 0;
    return passes;
  }
  void NewDatabase(const std::string& name) {
    database_.files.push_back(folder_.File(name));
    ASSERT_TRUE(document_.CreateNewDatabase()) << services_.Shown();
    document_.ResetDocument(FALSE);
    open_ = folder_.File(name);
  }
  // Rows of the database open now.
  std::string Sql(const std::string& sql) { return quarnel::test::Rows(open_.empty() ? path_ : open_, sql); }

  // COM1/Plc holding item i1 (Description "old", conversion Scale); a signal s1; a limit alarm la1
  // of severity 700. The export of it.
  std::string Plant() {
    scale_ = Add(RootRow("ConversionsRoot"), 40503, {{"Name", quarnel::test::Text("Scale")}});
    Add(RootRow("SimulationSignalsRoot"), 40504, {{"Name", quarnel::test::Text("s1")}});
    Add(RootRow("AlarmDefinitionsRoot"), 40501,
        {{"Name", quarnel::test::Text("la1")}, {"HiSeverity", CComVariant(static_cast<LONG>(700))}});
    CTagLevel* port =
        AddLevel(AddressSpace(), 200,
                 {{"Name", quarnel::test::Text("COM1")}, {"BaudRate", CComVariant(static_cast<LONG>(9600))}});
    device_ = AddLevel(port, 201, {{"Name", quarnel::test::Text("Plc")}});
    Add(device_, 203,
        {{"Name", quarnel::test::Text("i1")},
         {"Description", quarnel::test::Text("old")},
         {"Conversion", quarnel::test::Text("Scale")},
         {"VectorNumElements", CComVariant(static_cast<LONG>(5))}});
    return Export();
  }
  // The text with the first from replaced by to.
  static std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  }
  // The start tag of the first element that begins with head.
  static std::string StartTag(const std::string& text, const std::string& head) {
    const size_t at = text.find(head);
    EXPECT_NE(at, std::string::npos) << head;
    return at == std::string::npos ? std::string() : text.substr(at, text.find('>', at) + 1 - at);
  }
  std::string ScaleId() { return std::to_string(document_.GetItemID(scale_)); }
  // A file of ports alone, named by their texts and their name attributes.
  static std::string PortsFile(const std::vector<std::string>& names) {
    std::string file = "<?xml version=\"1.0\"?>\n<Configuration><info/><AddressSpaceRoot>Address Space";
    for (const std::string& name : names) file += "<Ports Ports_Name=\"" + name + "\">" + name + "</Ports>";
    return file + "</AddressSpaceRoot></Configuration>\n";
  }

  CConfigurationExchange exchange_;
  CXmlImportUI ui_;
  std::string open_;
  CTagItem* scale_ = nullptr;
  CTagLevel* device_ = nullptr;
};

constexpr const char* kImported = "XML file has been imported.";
constexpr const char* kLeftOut =
    "1 element(s) were left out, for a reference to an identifier that no element of the file has:";

TEST_F(XmlImportTest, ExportImportsIntoANewDatabaseWhole) {
  Build();
  const std::map<std::string, std::string> original = Snapshot();
  ASSERT_GT(original.size(), 20u);
  const std::string file = Export();
  ui_.answer = folder_.File("schema.xml");
  ASSERT_TRUE(Run(CQuarnelConfiguratorDoc::kCommandXmlExportSchema));
  ui_.answer = folder_.File("out.xml");
  Run(CQuarnelConfiguratorDoc::kCommandXmlValidate);
  EXPECT_EQ(services_.Shown(), "The specified XML file passed validation.");

  // Into the same database: every element finds its item, nothing is made.
  const std::string before = Everything();
  EXPECT_EQ(Import(folder_.File("out.xml")), kImported);
  EXPECT_EQ(Snapshot(), original);

  NewDatabase("new.mdb");
  EXPECT_EQ(Import(folder_.File("out.xml")), kImported);
  EXPECT_EQ(Snapshot(), original);
  // The references to conversions, signals and alarms stand after the items: a second pass.
  EXPECT_EQ(Passes(), 2);
  ASSERT_FALSE(services_.progress.starts.empty());
  EXPECT_EQ(services_.progress.starts[0].kind, COPCDocument::kProgressImportPass);
  EXPECT_EQ(services_.progress.starts[0].captionId, 50034u);

  // Again: nothing added, nothing changed; the items wait for their references as new ones did.
  EXPECT_EQ(Import(folder_.File("out.xml")), kImported);
  EXPECT_EQ(Snapshot(), original);
  EXPECT_EQ(Passes(), 2);
}

// An element a pass has settled is not written again by the passes after it: each object of a new
// database takes one change number, though the items' references send the import round twice.
TEST_F(XmlImportTest, ElementsSettledInAPassAreWrittenOnce) {
  const std::string file = Plant();
  NewDatabase("new.mdb");
  const auto counters = [&] {
    return Sql("SELECT ID FROM IDSequences WHERE SeqName IN ('$Ports', '$Devices', '$DataItemsRoot') ORDER BY SeqName");
  };
  const std::string before = counters();
  ASSERT_EQ(before, "1;1;1;");
  EXPECT_EQ(ImportText(file), kImported);
  EXPECT_EQ(Passes(), 2);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM Ports UNION ALL SELECT COUNT(*) FROM Devices UNION ALL "
                "SELECT COUNT(*) FROM DataItemsRoot"),
            "1;1;1;");
  // The new port, device and item: one change number each.
  EXPECT_EQ(counters(), "2;2;2;");
}

// A reference resolves only to an identifier met in the file on an element of the column's
// table: a new item whose reference does not is never made, through all ten passes.
TEST_F(XmlImportTest, NewItemsWaitForReferencesOfTheirOwnTable) {
  const std::string file = Plant();
  const std::string signal = Sql("SELECT ID FROM SimulationSignals WHERE Name = 's1'");
  const std::string reference = "DataItemsRoot_Conversion=\"Conversions_" + ScaleId() + "\"";
  const std::string cases[] = {
      Replaced(file, reference,
               "DataItemsRoot_Conversion=\"SimulationSignals_" + signal.substr(0, signal.size() - 1) + "\""),
      Replaced(file, reference, "DataItemsRoot_Conversion=\"Conversions_999\""),
  };
  ASSERT_NE(file.find("SimulationSignals_ID=\"SimulationSignals_" + signal.substr(0, signal.size() - 1) + "\""),
            std::string::npos)
      << file;
  const std::string lacks[] = {
      "DataItemsRoot_Conversion=\"SimulationSignals_" + signal.substr(0, signal.size() - 1) + "\"",
      "DataItemsRoot_Conversion=\"Conversions_999\"",
  };
  int n = 0;
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(n);
    NewDatabase("new" + std::to_string(n) + ".mdb");
    EXPECT_EQ(ImportText(bytes), std::string(kImported) + "\n\n" + kLeftOut + "\nDataItemsRoot 'i1': " + lacks[n++]);
    EXPECT_EQ(services_.boxes.back().type, UINT{MB_OK | MB_ICONWARNING});
    EXPECT_EQ(Passes(), 10);
    EXPECT_EQ(Sql("SELECT Name FROM Devices"), "Plc;");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM DataItemsRoot"), "0;");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Conversions WHERE Name = 'Scale'"), "1;");
  }
}

// What a reference that resolves to nothing in the file keeps out is named in the final message: an
// existing item it keeps from its update, or updates but for it when new items are off; how many,
// the first few with the reference they lack.
TEST_F(XmlImportTest, WhatAReferenceThatNeverResolvesKeptOutIsNamed) {
  std::string file = Plant();
  const std::string scale = ScaleId();
  const std::string item = StartTag(file, "<DataItemsRoot ");
  const std::string lacking = Replaced(item, "\"Conversions_" + scale + "\"", "\"Conversions_999\"");
  file = Replaced(file, item, Replaced(lacking, "\"old\"", "\"new\""));
  const std::string lacks = "\nDataItemsRoot 'i1': DataItemsRoot_Conversion=\"Conversions_999\"";
  struct SCase {
    BOOL create;
    const char* description;
    std::string message;
  };
  const SCase cases[] = {
      {TRUE, "old", std::string(kImported) + "\n\n" + kLeftOut + lacks},
      {FALSE, "new",
       std::string(kImported) +
           "\n\n1 element(s) were updated but for a reference to an identifier that no element of the file has:" +
           lacks},
  };
  const std::string database = FileBytes(path_);
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.create);
    document_.OnNewDocument();
    WriteBytes(path_, database);
    ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str()));
    EXPECT_EQ(ImportText(file, test.create, TRUE), test.message);
    EXPECT_EQ(Sql("SELECT Name, Description, Conversion FROM DataItemsRoot"),
              std::string("i1|") + test.description + "|" + scale + ";");
  }
  // Seven new items lacking their conversion: five are named.
  std::string seven = file;
  const std::string changed = StartTag(file, "<DataItemsRoot ");
  for (int i = 2; i <= 7; ++i) {
    const std::string name = "i" + std::to_string(i);
    seven = Replaced(seven, changed + "i1</DataItemsRoot>",
                     changed + "i1</DataItemsRoot>" + Replaced(changed, "\"i1\"", "\"" + name + "\"") + name +
                         "</DataItemsRoot>");
  }
  NewDatabase("new.mdb");
  const std::string shown = ImportText(seven);
  EXPECT_EQ(shown.substr(0, shown.find(':')), std::string(kImported) + "\n\n7 element(s) were left out, for a "
                                                                      "reference to an identifier that no element "
                                                                      "of the file has");
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 2 + 5 + 1) << shown;
  EXPECT_TRUE(shown.ends_with("\n...")) << shown;
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM DataItemsRoot"), "0;");
}

// Existing items, matched by their text in any case: the update option changes them (below the
// root tables), the create option makes what is missing; identifiers of items left unchanged are
// still recorded and their children still imported.
TEST_F(XmlImportTest, EachOptionAloneAndBoth) {
  std::string file = Plant();
  file = Replaced(file, ">COM1<", ">com1<");
  file = Replaced(file, "Ports_BaudRate=\"9600\"", "Ports_BaudRate=\"19200\"");
  const std::string item = StartTag(file, "<DataItemsRoot ");
  file = Replaced(file, item + "i1</DataItemsRoot>",
                  Replaced(item, "\"old\"", "\"new\"") + "i1</DataItemsRoot>" + Replaced(item, "\"i1\"", "\"i2\"") +
                      "i2</DataItemsRoot>");
  const std::string scale = ScaleId();
  struct SCase {
    BOOL create, update;
    const char* baudRate;
    const char* items;
  };
  const SCase cases[] = {
      {TRUE, FALSE, "9600;", "i1|old|"},
      {FALSE, TRUE, "19200;", "i1|new|"},
      {TRUE, TRUE, "19200;", "i1|new|"},
  };
  SXmlImportOptions previous;
  const std::string database = FileBytes(path_);
  for (const SCase& test : cases) {
    SCOPED_TRACE(std::to_string(test.create) + std::to_string(test.update));
    document_.OnNewDocument();
    WriteBytes(path_, database);
    ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str()));
    ui_.offered.clear();
    EXPECT_EQ(ImportText(file, test.create, test.update), kImported);
    std::string items = std::string(test.items) + scale + ";";
    if (test.create) items += "i2|old|" + scale + ";";
    EXPECT_EQ(Sql("SELECT BaudRate FROM Ports WHERE Name = 'COM1'"), test.baudRate);
    EXPECT_EQ(Sql("SELECT Name, Description, Conversion FROM DataItemsRoot ORDER BY Name"), items);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Ports"), "1;");
    // The dialog starts with the choices of the last import of this document.
    ASSERT_EQ(ui_.offered.size(), 1u);
    EXPECT_EQ(ui_.offered[0].createNewItems, previous.createNewItems);
    EXPECT_EQ(ui_.offered[0].updateExistingItems, previous.updateExistingItems);
    previous = SXmlImportOptions{test.create, test.update};
  }
}

// Only what an element's type declares is read, and nothing the file leaves out is taken from
// the schema: a reference left out is none on a new item, other columns take their column
// defaults on insert and keep their values on update.
TEST_F(XmlImportTest, UndeclaredAttributesAndLeftOutColumns) {
  std::string file = Plant();
  file = Replaced(file, "<Ports ", "<Ports Ports_ParentID=\"999\" Ports_Sequence=\"12345\" Ports_ID=\"77\" ");
  file = Replaced(file, "DataItemsRoot_Conversion=\"Conversions_" + ScaleId() + "\"", "");
  file = Replaced(file, " DataItemsRoot_VectorNumElements=\"", " x=\"");
  file = Replaced(file, " LimitAlarmDefinitions_HiSeverity=\"700\"", "");
  // Elements of no table here are skipped with their subtrees, also by a case of their own.
  file = Replaced(file, "<AddressSpaceRoot", "<Unknown>x<Ports>p9</Ports></Unknown><AddressSpaceRoot");
  file = Replaced(file, "</Ports>", "<devices Devices_Name=\"d9\">d9</devices></Ports>");
  const std::string before = Sql("SELECT HiSeverity FROM LimitAlarmDefinitions WHERE Name = 'la1'");
  ASSERT_EQ(before, "700;");
  EXPECT_EQ(ImportText(file), kImported);
  EXPECT_EQ(Sql("SELECT HiSeverity FROM LimitAlarmDefinitions WHERE Name = 'la1'"), "700;");
  EXPECT_EQ(Sql("SELECT Conversion, VectorNumElements FROM DataItemsRoot"), ScaleId() + "|5;");

  NewDatabase("new.mdb");
  EXPECT_EQ(ImportText(file), kImported);
  EXPECT_EQ(Sql("SELECT Name FROM Ports"), "COM1;");
  EXPECT_EQ(Sql("SELECT Name FROM Devices"), "Plc;");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM Ports WHERE ID = 77 OR ParentID = 999 OR Sequence = 12345"), "0;");
  EXPECT_EQ(Sql("SELECT Name, Conversion, VectorNumElements FROM DataItemsRoot"), "i1|NULL|20;");
  EXPECT_EQ(Sql("SELECT HiSeverity FROM LimitAlarmDefinitions WHERE Name = 'la1'"), "500;");
}

// A failed save asks whether to go on: Yes asks again at the next, Yes to All stops asking (and
// showing errors) for this import only, No ends the import without its message.
TEST_F(XmlImportTest, FailedSavesAskWhetherToGoOn) {
  // Names that are no item-ID names fail their saves.
  const std::string file = PortsFile({"1a", "2b", "3c", "ok"});
  struct SCase {
    std::deque<int> answers;
    size_t questions;
    bool finished;
  };
  const SCase cases[] = {{{IDYES, IDYES, IDYES}, 3, true}, {{4}, 1, true}, {{IDYES, IDNO}, 2, false}};
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.questions);
    services_.yesToAll.clear();
    services_.yesToAllAnswers = test.answers;
    services_.errors.clear();
    const std::string shown = ImportText(file);
    EXPECT_EQ(services_.yesToAll, std::vector<std::string>(test.questions, "40053|50311"));
    EXPECT_EQ(shown.find(kImported) != std::string::npos, test.finished) << shown;
    // Each failure is shown until Yes to All.
    EXPECT_EQ(services_.boxes.size() + services_.errors.size(), test.questions + (test.finished ? 1 : 0)) << shown;
    EXPECT_EQ(Sql("SELECT Name FROM Ports"), test.finished ? "ok;" : "");
    if (test.finished) {
      ASSERT_TRUE(document_.DeleteItem(document_.FindChildByName(AddressSpace(), "ok", "Ports"), nullptr, TRUE));
    }
  }
}

// Cancel stops the import without its message; what was saved stays.
TEST_F(XmlImportTest, CancelKeepsWhatWasSaved) {
  // Lines: the pass, info, the address space, p1, p2.
  services_.progress.cancelAtLine = 5;
  ui_.answer = folder_.File("in.xml");
  WriteBytes(ui_.answer, PortsFile({"p1", "p2", "p3"}));
  ui_.choice = SXmlImportOptions{TRUE, TRUE};
  document_.OnCmdMsg(CQuarnelConfiguratorDoc::kCommandXmlImport, CCmdTarget::Call::Execute, nullptr);
  EXPECT_EQ(services_.Shown(), "");
  EXPECT_EQ(Sql("SELECT Name FROM Ports ORDER BY Name"), "p1;");
  ASSERT_EQ(services_.progress.lines.size(), 5u);
  EXPECT_EQ(services_.progress.lines[0], "Pass #1\nElement ''");
  EXPECT_EQ(services_.progress.lines[4], "Pass #1\nElement 'Ports'");
  EXPECT_EQ(services_.progress.closes, 1);
}

// Another program reads the database past the wait while the import commits: the import is said
// undone, not imported, and nothing of it is stored.
TEST_F(XmlImportTest, AnImportWhoseCommitFailsIsSaidUndone) {
  std::string shown;
  {
    CHeldReader reader(path_);
    shown = ImportText(PortsFile({"p1", "p2"}));
  }
  EXPECT_EQ(shown.rfind("The changes could not be stored in the configuration database", 0), 0u) << shown;
  EXPECT_EQ(shown.find(kImported), std::string::npos) << shown;
  EXPECT_EQ(Sql("SELECT count(*) FROM Ports"), "0;");
}

TEST_F(XmlImportTest, ReadOnlyDatabaseIsRefusedBeforeTheDialog) {
  Plant();
  document_.OnNewDocument();
  chmod(path_.c_str(), 0444);
  database_.answers = {IDYES};  // open it for reading only
  ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str())) << database_.BoxTexts();
  ASSERT_TRUE(document_.IsReadOnly());
  ui_.requests.clear();
  EXPECT_EQ(Import(folder_.File("out.xml")), "Configuration database is connected in READ ONLY mode.");
  EXPECT_EQ(services_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONSTOP));
  EXPECT_TRUE(ui_.requests.empty());
}

// Files the check refuses, or that do not load, import nothing: the reason after a blank line.
TEST_F(XmlImportTest, RefusedFilesImportNothing) {
  // Were it imported, the file would make a port p9.
  const std::string file = Replaced(Replaced(Plant(), ">COM1<", ">p9<"), "Ports_Name=\"COM1\"", "Ports_Name=\"p9\"");
  struct SCase {
    std::string bytes;
    const char* message;
    const char* reason;
  };
  const SCase cases[] = {
      {Replaced(file, "Ports_BaudRate=\"9600\"", "Ports_BaudRate=\"12a\""), "The specified XML file is not valid.",
       "\"Ports_BaudRate\" of \"Ports\" holds \"12a\", which is not a valid i4"},
      {Replaced(file, "Devices_Simulate=\"0\"", "Devices_Simulate=\"false\""), "The specified XML file is not valid.",
       "\"Devices_Simulate\""},
      {"<?xml version=\"1.0\"?>\n<Ports Ports_Name=\"p9\">p9</Ports>\n", "The specified XML file is not valid.",
       "the document element is \"Ports\", not \"Configuration\""},
      {Replaced(file, "<Configuration>", "<!DOCTYPE Configuration [<!ENTITY e \"p9\">]>\n<Configuration>"),
       "Failed to load the specified XML file.", "A document type declaration is not allowed."},
      {file.substr(0, file.find("</Ports>")), "Failed to load the specified XML file.", "Line "},
  };
  const std::string before = Everything();
  for (const SCase& test : cases) {
    const std::string shown = ImportText(test.bytes);
    EXPECT_EQ(shown.rfind(std::string(test.message) + "\n\n", 0), 0u) << shown;
    EXPECT_NE(shown.find(test.reason), std::string::npos) << shown;
    EXPECT_EQ(Everything(), before);
  }
}

}  // namespace
}  // namespace quarnel::test
