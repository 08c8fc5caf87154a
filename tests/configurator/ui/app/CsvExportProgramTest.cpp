// The program's export commands: the per-kind CSV file through the CSV file dialog with the CSV
// options as they stand, the text file for embedded targets through the program's file dialog.

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "configurator/ui/app/CsvConfigurationBackup.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/FileChooser.h"
#include "platform/ui/core/framework.h"
#include "tests/configurator/ui/app/ConfiguratorFixture.h"
#include "tests/support/ui/ShownFilters.h"

namespace quarnel::test {
namespace {

using CsvExportProgramTest = ConfiguratorTest;

// Answers every file dialog with the next path and keeps what it was asked.
class RecordingChooser : public IFileChooser {
 public:
  RecordingChooser() : previous_(SetFileChooser(this)) {}
  ~RecordingChooser() override { SetFileChooser(previous_); }
  BOOL ChooseFileToOpen(const std::wstring&, const std::wstring&, std::wstring&) override { return FALSE; }
  BOOL ChooseFile(CFileDialogRequest& request) override {
    requests.push_back(request);
    if (next.empty()) return FALSE;
    request.path = next;
    return TRUE;
  }
  std::wstring next;
  std::vector<CFileDialogRequest> requests;

 private:
  IFileChooser* previous_;
};

std::string Bytes(const std::wstring& path) {
  std::ifstream in(platform::text::ToUtf8(path), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST_F(CsvExportProgramTest, ExportCommandsWriteTheChosenFiles) {
  const std::wstring database = folder_.Database("line1.mdb");
  const std::wstring csv = folder_.Path("alarms.csv");
  const std::wstring text = folder_.Path("line1.txt");
  RecordingChooser chooser;
  QStringList csvFilters;
  boxes_.Answer(IDOK);
  boxes_.Answer(IDNO);  // closing: not made the runtime's database
  RunWith({database}, [&] {
    CFrameWnd& frame = *app_.GetMainWnd();
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_NE(dialog->findChild<QWidget*>("24599"), nullptr);
      csvFilters = ShownFilters(*dialog);
      dialog->selectFile(QString::fromStdWString(csv));
      static_cast<QDialog*>(dialog)->accept();
    });
    frame.GetAction(32802)->trigger();
    chooser.next = text;
    frame.GetAction(40046)->trigger();
  });
  // The options' default delimiter is the comma.
  EXPECT_EQ(Bytes(csv).rfind("\"Item Location\",\"Name\",\"Enable\",\"Update rate (ms)\"", 0), 0u) << Bytes(csv);
  EXPECT_EQ(Bytes(text).rfind("#ADDRESSSPACEROOT\r\n", 0), 0u);
  EXPECT_EQ(csvFilters, QStringList({"Text files (*.csv)", "Text files (*.txt)"}));
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_TRUE(chooser.requests[0].save);
  EXPECT_TRUE(chooser.requests[0].confirmOverwrite);
  EXPECT_EQ(chooser.requests[0].filter, L"Text files (*.txt);;All files (*.*)");
  EXPECT_EQ(chooser.requests[0].defaultExtension, L"txt");
  EXPECT_EQ(chooser.requests[0].path, text) << "the database's own folder";
  ASSERT_FALSE(boxes_.Boxes().empty());
  EXPECT_NE(boxes_.Boxes()[0].text.find(L"item(s) have been exported into file '" + csv + L"'."), std::wstring::npos);
}

TEST_F(CsvExportProgramTest, TheFileHoldsEveryRowWhenTheCountIsShown) {
  const std::wstring database = folder_.Database("line1.mdb");
  const std::wstring csv = folder_.Path("signals.csv");
  std::string seen;
  int counted = -1;
  boxes_.OnShow([&](const MessageBoxRecorder::Box& box) {
    const size_t end = box.text.find(L" item(s) have been exported");
    if (end == std::wstring::npos) return;
    counted = std::stoi(box.text.substr(0, end));
    seen = Bytes(csv);
  });
  boxes_.Answer(IDOK);
  boxes_.Answer(IDNO);  // closing: not made the runtime's database
  RunWith({database}, [&] {
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      dialog->selectFile(QString::fromStdWString(csv));
      static_cast<QDialog*>(dialog)->accept();
    });
    app_.GetMainWnd()->GetAction(32796)->trigger();  // Export > Simulation Signals
  });
  ASSERT_GT(counted, 0) << "the template's signals are exported";
  // The heading and one record per exported row, all of them on the disk as the box comes up.
  size_t lines = 0;
  for (size_t at = seen.find("\r\n"); at != std::string::npos; at = seen.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, static_cast<size_t>(counted) + 1) << seen;
  EXPECT_EQ(seen, Bytes(csv));
}

// Confirms the CSV file dialog that is about to run with path; its title.
void ConfirmCsvDialog(const std::wstring& path, QString& title) {
  QTimer::singleShot(0, [&title, path] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    dialog->selectFile(QString::fromStdWString(path));
    static_cast<QDialog*>(dialog)->accept();
  });
}

TEST_F(CsvExportProgramTest, ExportAllAndTheReplaceBackupWriteAllObjectsFiles) {
  const std::wstring database = folder_.Database("line1.mdb");
  const std::wstring all = folder_.Path("all.csv");
  const std::wstring backup = folder_.Path("backup.csv");
  QString allTitle, backupTitle;
  boxes_.Answer(IDOK);
  boxes_.Answer(IDOK);
  boxes_.Answer(IDNO);  // closing: not made the runtime's database
  RunWith({database}, [&] {
    ConfirmCsvDialog(all, allTitle);
    app_.GetMainWnd()->GetAction(32812)->trigger();
    ConfirmCsvDialog(backup, backupTitle);
    // The Find-and-Replace window's strings are its own; any title id does here.
    CCsvConfigurationBackup().ExportAll({40502, 203}, 2006, nullptr);
  });
  EXPECT_EQ(allTitle, "Export all the configuration data");
  EXPECT_EQ(Bytes(all).rfind("#Conversions;\r\n\"LocationPath\",\"Name\",", 0), 0u) << Bytes(all).substr(0, 200);
  EXPECT_NE(Bytes(all).find("\r\n\r\n#Template2DataItems;\r\n"), std::string::npos);
  EXPECT_EQ(backupTitle, "Export all the configuration data");
  EXPECT_EQ(Bytes(backup).rfind("#Folders;\r\n", 0), 0u);
  EXPECT_NE(Bytes(backup).find("\r\n\r\n#DataItems;\r\n"), std::string::npos);
  EXPECT_EQ(Bytes(backup).find("#Ports;"), std::string::npos);
  ASSERT_GE(boxes_.Boxes().size(), 2u);
  EXPECT_NE(boxes_.Boxes()[1].text.find(L"item(s) have been exported into file '" + backup + L"'."), std::wstring::npos);
}

}  // namespace
}  // namespace quarnel::test
