// The program's per-kind CSV import ends with its results dialog: the numbers of the import and
// its records. The record that ended it is reported in a box of its own, counted with its result,
// and the dialog says that the import stopped there.

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>

#include "configurator/ui/app/CSVImportExportOpt.h"
#include "configurator/ui/app/OptionSections.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/core/framework.h"
#include "tests/configurator/ui/app/ConfiguratorFixture.h"

namespace quarnel::test {
namespace {

using CsvImportProgramTest = ConfiguratorTest;

// Runs work on the modal dialog named name once it is the active one; the import in between
// pumps events of its own, so the dialog is waited for, not assumed.
void WhenModal(const QString& name, std::function<void(QDialog&)> work) {
  auto* timer = new QTimer;
  timer->setInterval(1);
  QObject::connect(timer, &QTimer::timeout, [timer, name, work = std::move(work)] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog->objectName() != name) return;
    timer->stop();
    timer->deleteLater();
    work(*dialog);
    if (dialog->isVisible()) dialog->accept();
  });
  timer->start();
}

TEST_F(CsvImportProgramTest, ImportShowsItsResultsAndWhereTheRecordThatEndedItStoppedIt) {
  const std::wstring database = folder_.Database("line1.mdb");
  const std::string csv = platform::text::ToUtf8(folder_.Path("ports.csv"));
  std::ofstream(csv, std::ios::binary) << "\"Item Location\",\"Name\"\r\n"
                                          "\"\\\\Address Space\",P1\r\n"
                                          "\"\\\\Address Space\",p1\r\n"
                                          "\"\\\\Address Space\",\"P2\r\n";
  std::vector<std::string> counts;
  std::vector<std::string> rows;
  std::string notes;
  boxes_.Answer(IDOK);  // the record that ended the import
  boxes_.Answer(IDNO);  // closing: not made the runtime's database
  RunWith({database}, [&] {
    CCSVImportExportOpt& options = GetCSVImportExportOpt();
    options.InsertNewItems = TRUE;
    options.UpdateExistingItems = FALSE;
    options.DisplayErrors = TRUE;
    options.InsertInvalidRecords = FALSE;
    options.DelimiterType = 1;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      dialog->selectFile(QString::fromStdString(csv));
      static_cast<QDialog*>(dialog)->accept();
    });
    WhenModal("24606", [&](QDialog& summary) {
      for (int id : {1185, 1186, 1187, 1188, 1189, 1190})
        counts.push_back(static_cast<QLineEdit*>(FindControl(&summary, id))->text().toStdString());
      if (auto* shown = qobject_cast<QLabel*>(FindControl(&summary, 1225))) notes = shown->text().toStdString();
      WhenModal("24607", [&](QDialog& details) {
        auto* list = static_cast<QTreeWidget*>(FindControl(&details, 1193));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
          QStringList cells;
          for (int column = 0; column < 5; ++column) cells << list->topLevelItem(i)->text(column);
          rows.push_back(cells.join('|').toStdString());
        }
      });
      static_cast<QPushButton*>(FindControl(&summary, 1191))->click();
    });
    app_.GetMainWnd()->GetAction(32806)->trigger();
  });
  const std::string invalid = "File '" + csv + "' has invalid structure. ";
  EXPECT_EQ(counts, (std::vector<std::string>{csv, "3", "1", "0", "2", "1"}));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "1|\\\\Address Space|P1|Inserted|",
                      "2|\\\\Address Space|p1|Rejected - Item already exists|",
                      "3|||Rejected - Error Occurred|" + invalid,
                  }));
  EXPECT_EQ(notes, "The import stopped at line 3.");
  // The unclosed last record, then the question when the program closes.
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(boxes_.Boxes()[0].text, L"Can't import record from line 3. " + platform::text::ToWide(invalid));
}

}  // namespace
}  // namespace quarnel::test
