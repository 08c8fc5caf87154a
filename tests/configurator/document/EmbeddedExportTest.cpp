// The export for embedded targets as the document drives it: which tables go into the file and in
// what order, the progress it announces, and how a cancel, a file that fails and a dialog closed
// without a file end it.

#include <optional>

#include "configurator/database/UserException.h"
#include "configurator/document/ConfigurationExchange.h"
#include "platform/ui/core/CmdUI.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

// What the document asked of the file, and how the file answers.
struct SExportScript {
  std::vector<std::string> calls;
  std::optional<std::string> openError;  // set: the dialog answers FALSE with this error
  std::string failAt;                     // the table whose writing fails
  std::string cancelAt;                   // the table whose progress line reports Cancel
};

class CFakeExportFile : public IEmbeddedExportFile {
 public:
  explicit CFakeExportFile(SExportScript& script) : script_(script) {}
  BOOL OpenFile(const std::string& defaultName, std::string& error) override {
    script_.calls.push_back("open " + defaultName);
    if (!script_.openError) return TRUE;
    error = *script_.openError;
    return FALSE;
  }
  BOOL ExportTable(CDataAccessBase& table, const CSession&, CProgressDlg&, std::string& error) override {
    script_.calls.push_back(table.TableName);
    if (table.TableName == script_.cancelAt) throw CUserException();
    if (table.TableName != script_.failAt) return TRUE;
    error = "No space left on device";
    return FALSE;
  }
  void Discard() override { script_.calls.push_back("discard"); }

 private:
  SExportScript& script_;
};

class CEmbeddedExchange : public IConfigurationExchange {
 public:
  CEmbeddedExchange() { SetConfigurationExchange(this); }
  ~CEmbeddedExchange() { SetConfigurationExchange(nullptr); }
  BOOL ExportTable(COPCDocument&, int) override { return FALSE; }
  BOOL ImportTable(COPCDocument&, int) override { return FALSE; }
  BOOL ExportAll(COPCDocument&, const std::string&) override { return FALSE; }
  BOOL ImportAll(COPCDocument&, const std::string&) override { return FALSE; }
  std::unique_ptr<IEmbeddedExportFile> CreateEmbeddedExportFile() override {
    return std::make_unique<CFakeExportFile>(script);
  }
  SExportScript script;
};

class EmbeddedExportTest : public DocumentFixture {
 protected:
  void Export(SExportScript script) {
    exchange_.script = std::move(script);
    services_.boxes.clear();
    services_.progress = SProgressLog();
    document_.OnCmdMsg(COPCDocument::kCommandExportCE, CCmdTarget::Call::Execute, nullptr);
  }
  const std::vector<std::string>& Calls() const { return exchange_.script.calls; }

  CEmbeddedExchange exchange_;
};

TEST(EmbeddedExportNamesTest, TheDatabasePathGivesTheFileName) {
  for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
           {"/plant/Plant.mdb", "/plant/Plant.txt"},
           {"/plant/a.b.mdb", "/plant/a.b.txt"},
           {"/plant/Plant", "/plant/Plant"},
           {"/plant.d/Plant", "/plant.d/Plant"}})
    EXPECT_EQ(COPCDocument::MakeExportFileName(path), name) << path;
}

TEST_F(EmbeddedExportTest, EveryTableGoesOnceInSchemaOrderWithTheirRowsAsProgressTotal) {
  PortAndDevice();
  FolderAndSubfolder(RootRow("AddressSpaceRoot")->GetChildLevels().front()->GetChildLevels().front());
  Export({});
  ASSERT_GE(Calls().size(), 2u);
  // The database's path, so that the file dialog opens in the database's folder.
  const std::string path = platform::text::ToUtf8(document_.GetPathName());
  EXPECT_EQ(Calls().front(), "open " + path.substr(0, path.rfind('.')) + ".txt");
  const std::vector<std::string> tables(Calls().begin() + 1, Calls().end());
  long rows = 0;
  for (const std::string& table : tables) {
    EXPECT_EQ(std::count(tables.begin(), tables.end(), table), 1) << table;
    rows += std::stol(Rows("SELECT COUNT(*) FROM [" + table + "]"));
  }
  for (const char* table : {"AddressSpaceRoot", "Ports", "Devices", "Folders", "DataItems", "Conversions"})
    EXPECT_NE(std::find(tables.begin(), tables.end(), table), tables.end()) << table;
  // Folders before their items, as the schema lists them.
  EXPECT_LT(std::find(tables.begin(), tables.end(), "Folders"), std::find(tables.begin(), tables.end(), "DataItems"));
  ASSERT_EQ(services_.progress.starts.size(), 1u);
  EXPECT_EQ(services_.progress.starts[0].kind, COPCDocument::kProgressExport);
  EXPECT_EQ(services_.progress.starts[0].total, static_cast<DWORD>(rows));
  EXPECT_TRUE(services_.boxes.empty());
}

TEST_F(EmbeddedExportTest, ACancelDeletesTheFileAndAFailureIsToldBothEndingTheExport) {
  struct Case {
    const char* name;
    SExportScript script;
    const char* last;  // the last call
    const char* box;   // the message shown; null: none
  } cases[] = {
      {"dialog closed", {{}, std::string(), "", ""}, nullptr, nullptr},
      {"file cannot be opened", {{}, std::string("Permission denied"), "", ""}, nullptr,
       "Can't export data:\nPermission denied"},
      {"writing fails", {{}, std::nullopt, "Devices", ""}, "Devices", "Can't export data:\nNo space left on device"},
      {"cancelled", {{}, std::nullopt, "", "Devices"}, "discard", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Export(c.script);
    if (c.last == nullptr) {
      EXPECT_EQ(Calls().size(), 1u);  // only the dialog
    } else {
      EXPECT_EQ(Calls().back(), c.last);
    }
    ASSERT_EQ(services_.boxes.size(), c.box != nullptr ? 1u : 0u);
    if (c.box != nullptr) {
      EXPECT_EQ(services_.boxes[0].text, c.box);
      EXPECT_EQ(services_.boxes[0].type, UINT(MB_OK | MB_ICONERROR));
    }
  }

  // Without a database nothing is asked, and the command is disabled.
  document_.OnNewDocument();
  Export({});
  EXPECT_TRUE(Calls().empty());
  CCmdUI ui(COPCDocument::kCommandExportCE);
  document_.OnCmdMsg(COPCDocument::kCommandExportCE, CCmdTarget::Call::Update, &ui);
  EXPECT_FALSE(ui.m_bEnabled);
}

}  // namespace
}  // namespace quarnel::test
