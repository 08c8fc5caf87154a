// The report at the end of a CSV import, driven as a user would inside its modal loops: the
// numbers and settings of the summary, the records each number lists, the error description of a
// record, and the details saved into a file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>
#include <functional>

#include "configurator/exchange/CSVInfo.h"
#include "configurator/exchange/CsvImportInfoDetailsDlg.h"
#include "configurator/exchange/CsvImportInfoDlg.h"
#include "configurator/exchange/ExchangeStrings.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"
#include "tests/configurator/exchange/CsvTestSupport.h"
#include "tests/support/ui/MessageBoxRecorder.h"

namespace quarnel::test {
namespace {

// Drives the summary and details dialogs on hand-made result lists and checks what their controls
// show and what the save button writes. Each test builds a CCSVInfoList with Add or Mixed, queues
// a callback through OnNextModal and then opens a dialog, which blocks until that callback has run
// and closed it. The callback must therefore be queued before the dialog opens. Controls are
// reached by their numeric ids through Find. The fixture's ui_ holds the options and the answer to
// the file request, and boxes_ collects the messages.
template <typename Control = QWidget>
Control* Find(QWidget* dialog, int id) {
  // The cast gives null both for a missing id and for a control of another class. The failure is
  // recorded with the id but the test goes on, so a caller that can't be sure checks the result
  // before using it.
  auto* control = qobject_cast<Control*>(FindControl(dialog, id));
  EXPECT_NE(control, nullptr) << id;
  return control;
}

// Lets work act on the next modal dialog inside its loop, then closes it.
void OnNextModal(std::function<void(QWidget&)> work) {
  // A zero timer fires only once an event loop runs, here that of the dialog opened next. The
  // callback is moved into the timer because this function returns before it runs; whatever it
  // captures by reference must live until the dialog has closed.
  QTimer::singleShot(0, [work = std::move(work)] {
    QWidget* dialog = QApplication::activeModalWidget();
    // Leaves only this callback, not the test.
    ASSERT_NE(dialog, nullptr);
    work(*dialog);
    // The callback may have closed the dialog itself, so only a visible one is accepted. Without
    // this the modal loop would not end and the test would hang.
    if (auto* modal = qobject_cast<QDialog*>(dialog); modal != nullptr && modal->isVisible()) modal->accept();
  });
}

// The rows of the details list, "line|location|name|action|error|picture" each.
std::vector<std::string> Rows(QWidget& details) {
  auto* list = Find<QTreeWidget>(&details, 1193);
  std::vector<std::string> rows;
  // A missing list gives no rows instead of a crash; Find has already recorded the failure.
  for (int i = 0; list != nullptr && i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = list->topLevelItem(i);
    QStringList cells;
    for (int column = 0; column < 5; ++column) cells << row->text(column);
    cells << (row->icon(0).isNull() ? "-" : "pic");
    rows.push_back(cells.join('|').toStdString());
  }
  return rows;
}

CCSVInfo& Add(CCSVInfoList& list, int line, const std::string& name, int action, int reason,
              const std::string& error = "") {
  // All records start with the same location, so rows differ only in the other columns unless a
  // test changes it afterwards.
  CCSVInfo& record = *list.Add(line, name, "\\\\Address Space\\Line");
  record.action = action;
  record.reason = reason;
  record.errorText = error;
  return record;
}

// One record of each kind, a record without an action and lines out of order, as the all-objects
// import leaves them.
CCSVInfoList Mixed() {
  CCSVInfoList list;
  Add(list, 4, "ins", CCSVInfo::kInserted, 0);
  Add(list, 1, "upd", CCSVInfo::kUpdated, 0);
  // Counted under none of the numbers, yet listed under each of them.
  Add(list, 2, "", 0, 0);
  Add(list, 7, "err", CCSVInfo::kRejected, CCSVInfo::kErrorOccurred, "Can't convert value from field 'Conversion'.");
  Add(list, 3, "dup", CCSVInfo::kRejected, CCSVInfo::kAlreadyExists);
  Add(list, 5, "none", CCSVInfo::kRejected, CCSVInfo::kDoesNotExist);
  Add(list, 6, "lost", CCSVInfo::kRejected, CCSVInfo::kInvalidLocation);
  // Gives the bare text "Rejected", with nothing after it.
  Add(list, 8, "plain", CCSVInfo::kRejected, CCSVInfo::kNoReason);
  return list;
}

class CsvImportReportTest : public testing::Test {
 protected:
  // A failed assertion here keeps the test body from running. The strings are added before any
  // dialog is built, since titles and headings are compared as text.
  void SetUp() override {
    AddExchangeStrings();
    ASSERT_TRUE(folder_.isValid());
    ui_.options.InsertNewItems = TRUE;
  }

  // Only composes the name; neither the file nor a folder in between is created.
  std::string Path(const std::string& name) const { return folder_.path().toStdString() + "/" + name; }

  // Shows the summary of results and lets work act on it.
  void ShowSummary(const CCSVInfoList* results, const std::function<void(QWidget&)>& work,
                   const std::string* errorFile = nullptr) {
    // Every call builds a new dialog, so cases share no widget state. ShowResults returns after
    // the callback has finished, so variables the callback filled can be read right after the
    // call.
    CCsvImportInfoDlg dialog;
    OnNextModal(work);
    dialog.ShowResults(results, "/data/in.csv", errorFile);
  }
  // Shows the details of results for filter and lets work act on them.
  void ShowDetails(const CCSVInfoList& results, int filter, const std::function<void(QWidget&)>& work) {
    // Opens the details directly, without a summary behind them; filter is one of the dialog's own
    // constants, such as kRead or kErrors.
    CCsvImportInfoDetailsDlg dialog;
    OnNextModal(work);
    dialog.ShowRecords(&results, filter, "/data/in.csv", "");
  }

  QTemporaryDir folder_;
  CFakeExchangeUI ui_;  // the options the summary shows and the file the details are saved into
  // Boxes add up over the cases of one test, so a loop has to compare with the number taken before
  // its step.
  MessageBoxRecorder boxes_;
};

TEST_F(CsvImportReportTest, SummaryCountsTheRecordsAndDisablesTheEmptyKinds) {
  const CCSVInfoList mixed = Mixed();
  CCSVInfoList onlyInserted;
  Add(onlyInserted, 1, "a", CCSVInfo::kInserted, 0);
  const CCSVInfoList empty;
  // A list of its own, so that the notes don't show up in the case "one of each".
  CCSVInfoList noted = Mixed();
  noted.AddNote("The import stopped at line 7.");
  noted.AddNote("These headings name no column of Data Item; their columns were not imported: \"X\"");
  struct Case {
    const char* what;
    const CCSVInfoList* results;
    std::vector<int> counts;  // read, inserted, updated, rejected, errors
    QString notes;            // shown below the numbers; none hidden
  };
  // Mixed holds eight records but 7 are expected as read: 1 inserted + 1 updated + 5 rejected,
  // leaving out the one without an action. The error is one of the five rejected and is counted
  // again on its own. Two notes are joined by a line break in the order they were added.
  const Case cases[] = {
      {"no list", nullptr, {0, 0, 0, 0, 0}, ""},
      {"no records", &empty, {0, 0, 0, 0, 0}, ""},
      {"one of each", &mixed, {7, 1, 1, 5, 1}, ""},
      {"only inserted", &onlyInserted, {1, 1, 0, 0, 0}, ""},
      {"with notes", &noted, {7, 1, 1, 5, 1},
       "The import stopped at line 7.\nThese headings name no column of Data Item; their columns were not imported: "
       "\"X\""},
  };
  // These three arrays run parallel to counts: index i is one number with its button and label. A
  // 0 in labelIds means that the first number has no label to check.
  const int countIds[] = {1186, 1187, 1188, 1189, 1190};
  const int buttonIds[] = {1191, 1192, 1194, 1195, 1197};
  const int labelIds[] = {0, 1199, 1200, 1201, 1202};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowSummary(c.results, [&](QWidget& dialog) {
      EXPECT_EQ(dialog.objectName(), "24606");
      EXPECT_EQ(dialog.windowTitle(), "File Import results");
      EXPECT_EQ(Find<QLineEdit>(&dialog, 1185)->text(), "/data/in.csv");
      for (int i = 0; i < 5; ++i) {
        auto* count = Find<QLineEdit>(&dialog, countIds[i]);
        EXPECT_EQ(count->text().toInt(), c.counts[i]) << countIds[i];
        EXPECT_TRUE(count->isReadOnly());
        // Alignment is a set of flags; testing the one bit leaves the vertical alignment open.
        EXPECT_TRUE(count->alignment() & Qt::AlignRight);
        // The records read can be listed even when there are none.
        const bool enabled = i == 0 || c.counts[i] != 0;
        EXPECT_EQ(Find(&dialog, buttonIds[i])->isEnabled(), enabled) << buttonIds[i];
        if (labelIds[i] != 0) {
          EXPECT_EQ(Find(&dialog, labelIds[i])->isEnabled(), enabled) << labelIds[i];
        }
      }
      auto* notes = Find<QLabel>(&dialog, 1225);
      ASSERT_NE(notes, nullptr);
      EXPECT_EQ(notes->text(), c.notes);
      // A widget counts as visible only while its dialog is shown, so this check works only inside
      // the modal loop.
      EXPECT_EQ(notes->isVisible(), !c.notes.isEmpty());
      // The pictures' light grey is the colour of buttons.
      const QColor face = dialog.palette().color(QPalette::Button);
      for (int picture : {1203, 1204, 1220, 1221, 1222, 1223, 1224}) {
        const QImage image = Find<QLabel>(&dialog, picture)->pixmap().toImage();
        ASSERT_FALSE(image.isNull()) << picture;
        EXPECT_EQ(image.pixelColor(0, 0), face) << picture;
      }
    });
  }
}

TEST_F(CsvImportReportTest, SettingsShowTheOptionsAndCannotBeChanged) {
  // The two options are kept opposite in both rounds, so boxes wired to each other's option would
  // be noticed.
  for (BOOL insert : {FALSE, TRUE}) {
    ui_.options.InsertNewItems = insert;
    ui_.options.UpdateExistingItems = !insert;
    ShowSummary(nullptr, [&](QWidget& dialog) {
      auto* create = Find<QCheckBox>(&dialog, 1184);
      auto* update = Find<QCheckBox>(&dialog, 1173);
      EXPECT_EQ(create->isChecked(), insert != FALSE);
      EXPECT_EQ(update->isChecked(), insert == FALSE);
      // A click on an ordinary check box would toggle it, so the states are compared again
      // afterwards.
      QTest::mouseClick(create, Qt::LeftButton);
      QTest::mouseClick(update, Qt::LeftButton);
      EXPECT_EQ(create->isChecked(), insert != FALSE);
      EXPECT_EQ(update->isChecked(), insert == FALSE);
    });
  }
}

TEST_F(CsvImportReportTest, EachNumberListsItsRecordsByLine) {
  const CCSVInfoList results = Mixed();
  const std::string none = "2|\\\\Address Space\\Line||||-";
  const std::string upd = "1|\\\\Address Space\\Line|upd|Updated||pic";
  const std::string dup = "3|\\\\Address Space\\Line|dup|Rejected - Item already exists||pic";
  const std::string ins = "4|\\\\Address Space\\Line|ins|Inserted||pic";
  // The two spaces after the dash are part of the expected text.
  const std::string gone = "5|\\\\Address Space\\Line|none|Rejected -  Item doesn't exist||pic";
  const std::string lost = "6|\\\\Address Space\\Line|lost|Rejected - Invalid location path||pic";
  const std::string err =
      "7|\\\\Address Space\\Line|err|Rejected - Error Occurred|Can't convert value from field 'Conversion'.|pic";
  const std::string plain = "8|\\\\Address Space\\Line|plain|Rejected||pic";
  struct Case {
    int button;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {1191, {upd, none, dup, ins, gone, lost, err, plain}},
      {1192, {none, ins}},
      {1194, {upd, none}},
      {1195, {none, dup, gone, lost, err, plain}},
      {1197, {none, err}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // Starts empty for each button, so one that opens nothing fails the comparison instead of
    // passing on the rows of the case before.
    std::vector<std::string> shown;
    ShowSummary(&results, [&](QWidget& summary) {
      // Queued before the click, because the click returns only once the details have closed. The
      // inner callback runs in the details' loop, then the outer one ends and the summary is
      // closed.
      OnNextModal([&](QWidget& details) {
        EXPECT_EQ(details.objectName(), "24607");
        EXPECT_EQ(details.windowTitle(), "File Import results - detail view");
        shown = Rows(details);
      });
      QTest::mouseClick(Find<QPushButton>(&summary, c.button), Qt::LeftButton);
    });
    EXPECT_EQ(shown, c.rows);
  }
}

TEST_F(CsvImportReportTest, DetailsListTheHeadingsAndShowTheSelectedRecordsError) {
  CCSVInfoList results;
  Add(results, 2, "b", CCSVInfo::kRejected, CCSVInfo::kErrorOccurred, "first line\r\nsecond line\r\n");
  Add(results, 1, "a", CCSVInfo::kRejected, CCSVInfo::kErrorOccurred, "only line");
  ShowDetails(results, CCsvImportInfoDetailsDlg::kErrors, [&](QWidget& dialog) {
    auto* list = Find<QTreeWidget>(&dialog, 1193);
    auto* edit = Find<QPlainTextEdit>(&dialog, 1196);
    QStringList headings;
    for (int column = 0; column < list->columnCount(); ++column) headings << list->headerItem()->text(column);
    EXPECT_EQ(headings, QStringList({"Line #", "Item Location", "Item Name", "Action ", "Error Description"}));
    EXPECT_FALSE(list->header()->sectionsClickable());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(edit->isReadOnly());
    // The first row is selected: line 1.
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
    EXPECT_EQ(edit->toPlainText(), "only line");
    // On one line in the list, on its own lines in the edit.
    EXPECT_EQ(list->topLevelItem(1)->text(4), "first line second line ");
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(edit->toPlainText(), "first line\nsecond line\n");
    // Two line ends make three blocks, the last one empty.
    EXPECT_EQ(edit->document()->blockCount(), 3);
  });
}

TEST_F(CsvImportReportTest, ManyRecordsAreAllListedAndColumnsStayBounded) {
  CCSVInfoList results;
  // Added from 5000 down to 1, so the list has to put them in order.
  for (int line = 5000; line >= 1; --line) Add(results, line, "item" + std::to_string(line), CCSVInfo::kInserted, 0);
  results[0].location = std::string(2000, 'L');
  ShowDetails(results, CCsvImportInfoDetailsDlg::kRead, [&](QWidget& dialog) {
    auto* list = Find<QTreeWidget>(&dialog, 1193);
    ASSERT_EQ(list->topLevelItemCount(), 5000);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "1");
    EXPECT_EQ(list->topLevelItem(4999)->text(0), "5000");
    // 2000 letters need far more than 500 pixels, so the column stops at 516. Column 0 holds four
    // digits at most, so its heading sets the width, measured in the list's own font to suit any
    // machine.
    EXPECT_EQ(list->header()->sectionSize(1), 500 + 16);
    const int lineWidth = list->fontMetrics().horizontalAdvance("Line #");
    EXPECT_EQ(list->header()->sectionSize(0), lineWidth + 16 + 10);
  });
}

TEST_F(CsvImportReportTest, SaveWritesTheRowsAsListed) {
  CCSVInfoList results;
  Add(results, 12, "say \"hi\"", CCSVInfo::kRejected, CCSVInfo::kErrorOccurred, "two\r\nlines");
  Add(results, 3, "x", CCSVInfo::kRejected, CCSVInfo::kAlreadyExists);
  Add(results, 9, "y", CCSVInfo::kInserted, 0);
  Add(results, 1, "", 0, 0);
  ui_.answer = Path("results.csv");
  // Longer leftovers would show up in the comparison if the file were not emptied first.
  std::ofstream(ui_.answer) << "old contents that must go\n";
  ShowDetails(results, CCsvImportInfoDetailsDlg::kRejected, [&](QWidget& dialog) {
    QTest::mouseClick(Find<QPushButton>(&dialog, 1198), Qt::LeftButton);
  });
  EXPECT_EQ(ReadBytes(ui_.answer),
            "\"Line #\",\"Item Location\",\"Item Name\",\"Action \",\"Error Description\"\r\n"
            "1,\"\\\\Address Space\\Line\",\"\",\"\",\"\"\r\n"
            "3,\"\\\\Address Space\\Line\",\"x\",\"Rejected - Item already exists\",\"\"\r\n"
            "12,\"\\\\Address Space\\Line\",\"say \"\"hi\"\"\",\"Rejected - Error Occurred\",\"two lines\"\r\n");
  ASSERT_EQ(ui_.requests.size(), 1u);
  EXPECT_FALSE(ui_.requests[0].open);
  EXPECT_TRUE(ui_.requests[0].overwritePrompt);
  EXPECT_EQ(ui_.requests[0].filter, "Text files (*.csv)\n*.csv\nText files (*.txt)\n*.txt\n\n");
  EXPECT_EQ(ui_.requests[0].defaultExtension, "csv");
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(CsvImportReportTest, SaveThatFailsSaysWhyAndCancelWritesNothing) {
  CCSVInfoList results;
  Add(results, 1, "a", CCSVInfo::kInserted, 0);
  struct Case {
    const char* what;
    std::string path;
    bool message;
  };
  // An empty path stands for a cancelled request. A missing folder fails on opening, whereas
  // /dev/full opens and fails only when data is written, so both stages are covered.
  const Case cases[] = {
      {"cancelled", "", false},
      {"folder missing", Path("missing/results.csv"), true},
      {"device full", "/dev/full", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.answer = c.path;
    const size_t before = boxes_.Boxes().size();
    bool stayedOpen = false;
    ShowDetails(results, CCsvImportInfoDetailsDlg::kRead, [&](QWidget& dialog) {
      QTest::mouseClick(Find<QPushButton>(&dialog, 1198), Qt::LeftButton);
      // Read before OnNextModal closes the dialog, so it tells whether the save itself left it
      // open.
      stayedOpen = dialog.isVisible();
    });
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(boxes_.Boxes().size(), before + (c.message ? 1 : 0));
    if (!c.message) continue;
    const MessageBoxRecorder::Box& box = boxes_.Boxes().back();
    EXPECT_EQ(box.text.rfind(L"Can't export data:\n", 0), 0u);
    // Something must follow the fixed prefix; its wording is left open.
    EXPECT_GT(box.text.size(), std::wstring(L"Can't export data:\n").size());
    EXPECT_EQ(box.type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("missing"))));
}

}  // namespace
}  // namespace quarnel::test
