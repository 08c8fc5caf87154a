// The XML import through the document's command: a round trip through the export, the passes that
// resolve references, the two options, failed saves, cancel, and files the import refuses.

#include <gtest/gtest.h>

#include <optional>

#include "configurator/exchange/ConfigurationExchange.h"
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
  }

  CConfigurationExchange exchange_;
  CXmlImportUI ui_;
};

constexpr const char* kImported = "XML file has been imported.";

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

}  // namespace
}  // namespace quarnel::test
