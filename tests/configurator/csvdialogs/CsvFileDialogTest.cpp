// The CSV file dialog, driven as a user would inside its modal loop: which option controls each
// caller gets, the options read and stored back, and the checks that keep the dialog open.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "configurator/exchange/ExchangeStrings.h"
#include "configurator/exchange/OPCCsvFileDialog.h"
#include "platform/kernel/text.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/core/FileChooser.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"
#include "tests/support/Eventually.h"
#include "tests/support/ui/MessageBoxRecorder.h"
#include "tests/support/ui/ShownFilters.h"

namespace quarnel::test {
namespace {

enum class ECaller { kPerKindImport, kAllObjectsImport, kExport };

// Builds what each caller would ask for. The two imports differ in one flag each: error-file
// controls for the per-kind import, the missing-parents control for the all-objects import. The
// export sets neither and, with open false, takes the other filter string.
SExchangeFileRequest Request(ECaller caller) {
  SExchangeFileRequest request;
  request.open = caller != ECaller::kExport;
  request.filter = platform::text::ToUtf8(LoadResString(request.open ? 40314 : 40315));
  request.defaultExtension = "csv";
  request.csvOptions = true;
  request.errorFileControls = caller == ECaller::kPerKindImport;
  request.missingParentsControl = caller == ECaller::kAllObjectsImport;
  return request;
}

// The starting point the tests count from: a click on a control stored as TRUE switches it off,
// and DelimiterType 1 is the comma.
SCsvOptions StoredOptions() {
  SCsvOptions options;
  options.InsertNewItems = TRUE;
  options.InsertMissingParentItems = TRUE;
  options.DelimiterType = 1;
  return options;
}

template <typename Control = QWidget>
Control* Find(QWidget* dialog, int id) {
  // The cast gives null for a control of another class as well as for a missing one, so a wrong
  // Control type also fails here, with the id in the message.
  auto* control = qobject_cast<Control*>(FindControl(dialog, id));
  EXPECT_NE(control, nullptr) << id;
  return control;
}

// Runs the real dialog against options_, which stands for the program's stored options: the dialog
// reads them when it opens and writes them back when confirmed, so tests set them before Run and
// check them after it. Each test gets a new fixture, hence fresh options, folder and recorded
// boxes.
class CsvFileDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the first Run, because Request loads its filter from these strings.
    AddExchangeStrings();
    ASSERT_TRUE(folder_.isValid());
    chosen_ = Path("data.csv");
    std::ofstream(chosen_) << "x\n";
  }

  std::string Path(const std::string& name) const { return folder_.path().toStdString() + "/" + name; }

  // Shows the dialog for the caller, lets work act on it in its modal loop, then confirms the
  // chosen file unless work closed it, and cancels it when it stayed open.
  BOOL Run(ECaller caller, const std::function<void(COPCCsvFileDialog&)>& work, bool confirm = true) {
    stayedOpen_ = false;
    COPCCsvFileDialog dialog(caller != ECaller::kExport, options_);
    std::string path = chosen_;
    // DoFileDialog blocks until the dialog closes, so the work is queued beforehand and runs as
    // the first thing in the modal loop. Capturing by reference holds because dialog, path and the
    // arguments outlive that loop.
    QTimer::singleShot(0, [&] {
      EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
      work(dialog);
      // The dialog's checks may refuse this accept and leave it visible. With confirm false
      // nothing is accepted here, so work must do it itself or the dialog is cancelled.
      if (confirm && dialog.isVisible()) dialog.accept();
      // Noted before the reject below, which hides the dialog in either case. Without that reject
      // a refused dialog would keep its loop running and the test would hang.
      stayedOpen_ = dialog.isVisible();
      if (dialog.isVisible()) dialog.reject();
    });
    const BOOL result = dialog.DoFileDialog(Request(caller), path);
    if (result) {
      EXPECT_EQ(path, chosen_);
    }
    return result;
  }

  QTemporaryDir folder_;
  std::string chosen_;
  SCsvOptions options_ = StoredOptions();
  MessageBoxRecorder boxes_;
  bool stayedOpen_ = false;
};

TEST_F(CsvFileDialogTest, EachCallerGetsItsControls) {
  struct Case {
    ECaller caller;
    const char* panel;
    std::vector<int> shown;
    // Hidden controls still have to exist, since Find fails on a missing one. Both imports share
    // panel 24598 and differ in what it hides, while the export has a panel of its own.
    std::vector<int> hidden;
  };
  const std::vector<Case> cases = {
      {ECaller::kPerKindImport, "24598", {1184, 1173, 1170, 1181, 1180, 1182, 1183, 1171, 1179, 1172, 1206}, {1205}},
      {ECaller::kAllObjectsImport, "24598", {1184, 1205, 1173, 1170, 1181, 1180, 1182, 1183, 1206}, {1171, 1179, 1172}},
      {ECaller::kExport, "24599", {1181, 1180, 1182, 1183, 1206}, {}},
  };
  for (const Case& c : cases) {
    Run(c.caller, [&](COPCCsvFileDialog& dialog) {
      // A failed ASSERT leaves just this lambda; Run then still cancels the dialog and the next
      // case follows.
      ASSERT_NE(dialog.findChild<QWidget*>(c.panel), nullptr);
      for (int id : c.shown) EXPECT_TRUE(Find(&dialog, id)->isVisibleTo(&dialog)) << c.panel << " " << id;
      for (int id : c.hidden) EXPECT_FALSE(Find(&dialog, id)->isVisibleTo(&dialog)) << c.panel << " " << id;
      if (c.caller == ECaller::kExport) {
        // Asks FindControl directly, because Find would report the expected null as a failure.
        EXPECT_EQ(FindControl(&dialog, 1184), nullptr);
        EXPECT_EQ(ShownFilters(dialog), QStringList({"Text files (*.csv)", "Text files (*.txt)"}));
      } else {
        EXPECT_EQ(ShownFilters(dialog), QStringList({"Text files (*.csv)", "Text files (*.txt)", "All files (*.*)"}));
      }
      // The option controls are widgets inside Qt's own dialog; a native one would have no place
      // for them.
      EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    }, false);
  }
}

// "All files (*.*)" lists every file, one without an extension too, as in the system's dialogs.
TEST_F(CsvFileDialogTest, CsvFilterListsFilesWhateverTheCaseOfTheirExtensionAndAllFilesEveryFile) {
  std::ofstream(Path("DATA.CSV")) << "x\n";
  std::ofstream(Path("notes.dat")) << "x\n";
  std::ofstream(Path("notes")) << "x\n";
  Run(ECaller::kPerKindImport, [&](COPCCsvFileDialog& dialog) {
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const auto listed = [&] {
      QStringList names;
      const QModelIndex folder = model->index(folder_.path());
      for (int row = 0; row < model->rowCount(folder); ++row) names << model->index(row, 0, folder).data().toString();
      // Sorting makes the comparison independent of the model's row order. Capitals sort before
      // small letters, so "DATA.CSV" precedes "data.csv".
      names.sort();
      return names;
    };
    // The file system model fills in from a thread of its own, through this thread's events.
    EXPECT_TRUE(Eventually([&] {
      QCoreApplication::processEvents();
      return listed().contains("DATA.CSV") && listed().contains("data.csv");
    })) << listed().join(',').toStdString();
    // The wait above ends once both CSV names are there; this exact comparison also shows that
    // "notes" and "notes.dat" are filtered out.
    EXPECT_EQ(listed(), QStringList({"DATA.CSV", "data.csv"}));
    // Index 2 is the import's third filter, "All files (*.*)". The model lists anew after the
    // change, so the full list is waited for as well.
    dialog.selectNameFilter(dialog.nameFilters().at(2));
    EXPECT_TRUE(Eventually([&] {
      QCoreApplication::processEvents();
      return listed() == QStringList({"DATA.CSV", "data.csv", "notes", "notes.dat"});
    })) << listed().join(',').toStdString();
  }, false);
}

TEST_F(CsvFileDialogTest, EnablingFollowsTheChoices) {
  Run(ECaller::kPerKindImport, [&](COPCCsvFileDialog& dialog) {
    // Stored: comma, invalid records not written, new items created.
    EXPECT_FALSE(Find(&dialog, 1183)->isEnabled());
    EXPECT_FALSE(Find(&dialog, 1179)->isEnabled());
    EXPECT_FALSE(Find(&dialog, 1172)->isEnabled());
    // This caller does not show 1205, yet its enabling still follows 1184, as the click on 1184
    // below shows.
    EXPECT_TRUE(Find(&dialog, 1205)->isEnabled());
    Find<QRadioButton>(&dialog, 1182)->click();
    Find<QAbstractButton>(&dialog, 1171)->click();
    Find<QAbstractButton>(&dialog, 1184)->click();
    EXPECT_TRUE(Find(&dialog, 1183)->isEnabled());
    EXPECT_TRUE(Find(&dialog, 1179)->isEnabled());
    EXPECT_TRUE(Find(&dialog, 1172)->isEnabled());
    EXPECT_FALSE(Find(&dialog, 1205)->isEnabled());
    // Choosing another delimiter must disable the edit again, not just leave it enabled after its
    // first use.
    Find<QRadioButton>(&dialog, 1181)->click();
    EXPECT_FALSE(Find(&dialog, 1183)->isEnabled());
  }, false);
}

// Answers the error file's browse dialog and keeps what it was asked.
class BrowseChooser : public IFileChooser {
 public:
  // Installs itself for as long as it lives and puts the previous chooser back at the end, so
  // later tests do not reach a destroyed object.
  BrowseChooser() : previous_(SetFileChooser(this)) {}
  ~BrowseChooser() override { SetFileChooser(previous_); }
  BOOL ChooseFileToOpen(const std::wstring&, const std::wstring&, std::wstring&) override { return FALSE; }
  BOOL ChooseFile(CFileDialogRequest& request) override {
    // Copied before the answer is filled in, so asked.path keeps the path the browse dialog was to
    // start from. A later request overwrites it.
    asked = request;
    // An empty answer plays the user's cancel.
    if (answer.empty()) return FALSE;
    request.path = answer;
    return TRUE;
  }
  CFileDialogRequest asked;
  std::wstring answer;

 private:
  IFileChooser* previous_;
};

TEST_F(CsvFileDialogTest, BrowseChoosesTheErrorFile) {
  // Needed for the browse button to be enabled; click() does nothing on a disabled button.
  options_.InsertInvalidRecords = TRUE;
  options_.ErrorFileName = Path("old.csv");
  BrowseChooser chooser;
  Run(ECaller::kPerKindImport, [&](COPCCsvFileDialog& dialog) {
    Find<QAbstractButton>(&dialog, 1172)->click();  // cancelled: the text stays
    EXPECT_EQ(Find<QLineEdit>(&dialog, 1179)->text().toStdString(), Path("old.csv"));
    chooser.answer = platform::text::ToWide(Path("new.csv"));
    Find<QAbstractButton>(&dialog, 1172)->click();
  });
  EXPECT_TRUE(chooser.asked.save);
  EXPECT_TRUE(chooser.asked.confirmOverwrite);
  EXPECT_EQ(chooser.asked.filter, L"Text files (*.csv);;Text files (*.txt);;All files (*.*)");
  EXPECT_EQ(chooser.asked.defaultExtension, L"csv");
  // This is the second request: the cancelled first one left the edit at "old.csv", so the second
  // starts there too, although it was answered with "new.csv".
  EXPECT_EQ(platform::text::ToUtf8(chooser.asked.path), Path("old.csv"));
  EXPECT_EQ(options_.ErrorFileName, Path("new.csv"));
  EXPECT_FALSE(std::filesystem::exists(Path("new.csv")));
}

TEST_F(CsvFileDialogTest, RefusedChoicesKeepTheDialogOpenAndTheOptionsAsStored) {
  const SCsvOptions stored = options_;
  // No option chosen.
  EXPECT_FALSE(Run(ECaller::kPerKindImport, [&](COPCCsvFileDialog& dialog) {
    // 1184 starts checked from InsertNewItems, so a single click clears it.
    Find<QAbstractButton>(&dialog, 1184)->click();
  }));
  EXPECT_TRUE(stayedOpen_);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, LoadResString(50050));
  EXPECT_EQ(boxes_.Boxes()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));

  // "Other" without a delimiter; the edit takes one character.
  QWidget* focused = nullptr;
  EXPECT_FALSE(Run(ECaller::kExport, [&](COPCCsvFileDialog& dialog) {
    Find<QRadioButton>(&dialog, 1182)->click();
    // Refused while the edit is empty, which gives the second box of this test. Accepting here
    // rather than leaving it to Run lets the focus be read while the dialog is still open.
    dialog.accept();
    focused = dialog.focusWidget();
    EXPECT_EQ(focused, FindControl(&dialog, 1183));
    // A character beyond ASCII is no one-byte delimiter: the edit does not take it.
    QTest::keyClicks(Find(&dialog, 1183), QString::fromUtf8("\u00a7|;"));
    EXPECT_EQ(Find<QLineEdit>(&dialog, 1183)->text(), "|");
    // Emptied so that Run's own accept is refused as well. That is the third box: one from the
    // import, two from the export.
    Find<QLineEdit>(&dialog, 1183)->clear();
  }));
  EXPECT_TRUE(stayedOpen_);
  ASSERT_EQ(boxes_.Boxes().size(), 3u);
  EXPECT_EQ(boxes_.Boxes()[1].text, LoadResString(50051));

  EXPECT_EQ(options_.InsertNewItems, stored.InsertNewItems);
  EXPECT_EQ(options_.DelimiterType, stored.DelimiterType);
  EXPECT_EQ(options_.Delimiter, stored.Delimiter);
}

TEST_F(CsvFileDialogTest, ErrorFileMustBeUsableAndNotTheFileImported) {
  struct Case {
    const char* what;
    ECaller caller;
    std::string errorFile;
    bool accepted;
    std::string textPart;
  };
  const std::string fresh = Path("errors.csv");
  const std::vector<Case> cases = {
      {"a file that can be made", ECaller::kPerKindImport, fresh, true, ""},
      {"an existing file", ECaller::kPerKindImport, chosen_ + ".old", true, ""},
      {"a folder that does not exist", ECaller::kPerKindImport, Path("none/errors.csv"), false,
       "No such file or directory"},
      {"the file imported", ECaller::kPerKindImport, chosen_, false, "the file being imported"},
      // Why the file cannot be opened, not that making it anew found it there.
      {"a folder", ECaller::kPerKindImport, folder_.path().toStdString(), false, "Is a directory"},
      {"hidden controls still checked", ECaller::kAllObjectsImport, Path("none/errors.csv"), false,
       "No such file or directory"},
  };
  std::ofstream(chosen_ + ".old") << "kept\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An accepted case writes the options back, so each case starts again from the stored ones.
    options_ = StoredOptions();
    options_.InsertInvalidRecords = TRUE;
    options_.ErrorFileName = c.errorFile;
    // The recorder keeps the boxes of earlier cases, so each case counts from here.
    const size_t boxesBefore = boxes_.Boxes().size();
    bool focusInEdit = false;
    EXPECT_EQ(Run(c.caller, [&](COPCCsvFileDialog& dialog) {
      // Accepted here with confirm false, so the check runs once and a refusal shows exactly one
      // box. The focus has to be read before Run rejects the dialog.
      dialog.accept();
      focusInEdit = dialog.focusWidget() == FindControl(&dialog, 1179);
    }, false), c.accepted ? TRUE : FALSE);
    if (c.accepted) {
      EXPECT_EQ(boxes_.Boxes().size(), boxesBefore);
      EXPECT_EQ(options_.ErrorFileName, c.errorFile);
    } else {
      ASSERT_EQ(boxes_.Boxes().size(), boxesBefore + 1);
      const std::wstring& text = boxes_.Boxes().back().text;
      // rfind from position 0 can match only at the start, so this asks whether the message begins
      // with the resource text; the reason may follow anywhere after it.
      EXPECT_EQ(text.rfind(LoadResString(50318), 0), 0u);
      EXPECT_NE(text.find(platform::text::ToWide(c.textPart)), std::wstring::npos) << platform::text::ToUtf8(text);
      // The all-objects import hides the error-file edit, so focus is expected there for the
      // per-kind import alone.
      if (c.caller == ECaller::kPerKindImport) {
        EXPECT_TRUE(focusInEdit);
      }
    }
  }
  // The check leaves no file behind, and neither checked file lost a byte.
  EXPECT_FALSE(std::filesystem::exists(fresh));
  // "x\n" is 2 bytes and "kept\n" is 5, so a check that emptied a file on opening it would show up
  // here.
  EXPECT_EQ(std::filesystem::file_size(chosen_), 2u);
  EXPECT_EQ(std::filesystem::file_size(chosen_ + ".old"), 5u);
}

TEST_F(CsvFileDialogTest, ConfirmingStoresAllNineOptionsCancellingNone) {
  // A name without InsertInvalidRecords is kept but not checked or used, so it shows whether a
  // hidden control's value survives the round trip.
  options_.ErrorFileName = Path("kept.csv");
  options_.InsertInvalidRecords = FALSE;
  // The all-objects import hides the error-file controls; their options go back as they were.
  EXPECT_TRUE(Run(ECaller::kAllObjectsImport, [&](COPCCsvFileDialog& dialog) {
    Find<QAbstractButton>(&dialog, 1173)->click();
    Find<QAbstractButton>(&dialog, 1170)->click();
    Find<QAbstractButton>(&dialog, 1205)->click();
    // The edit 1183 takes keys only once "other" is chosen, so this click comes before the typing.
    Find<QRadioButton>(&dialog, 1182)->click();
    QTest::keyClicks(Find(&dialog, 1183), "|");
    Find<QAbstractButton>(&dialog, 1206)->click();
  }));
  // 1184 was not clicked, so this stays TRUE, while the clicked options have flipped:
  // InsertMissingParentItems from TRUE to FALSE, DelimiterType from 1 to 2.
  EXPECT_EQ(options_.InsertNewItems, TRUE);
  EXPECT_EQ(options_.InsertMissingParentItems, FALSE);
  EXPECT_EQ(options_.UpdateExistingItems, TRUE);
  EXPECT_EQ(options_.DisplayErrors, TRUE);
  EXPECT_EQ(options_.InsertInvalidRecords, FALSE);
  EXPECT_EQ(options_.ErrorFileName, Path("kept.csv"));
  EXPECT_EQ(options_.DelimiterType, 2);
  EXPECT_EQ(options_.Delimiter, "|");
  EXPECT_EQ(options_.ExcelCompatibleLineBreaks, TRUE);

  // The export's dialog shows them as stored; a cancel changes none.
  const SCsvOptions confirmed = options_;
  EXPECT_FALSE(Run(ECaller::kExport, [&](COPCCsvFileDialog& dialog) {
    EXPECT_TRUE(Find<QRadioButton>(&dialog, 1182)->isChecked());
    EXPECT_EQ(Find<QLineEdit>(&dialog, 1183)->text(), "|");
    EXPECT_TRUE(Find<QCheckBox>(&dialog, 1206)->isChecked());
    // Changes two controls before the cancel, so that a dialog storing its choices too early would
    // be caught below.
    Find<QRadioButton>(&dialog, 1181)->click();
    Find<QAbstractButton>(&dialog, 1206)->click();
    // Closes the dialog inside work, so Run finds it hidden and skips its accept, although confirm
    // is true.
    dialog.reject();
  }));
  EXPECT_EQ(options_.DelimiterType, confirmed.DelimiterType);
  EXPECT_EQ(options_.ExcelCompatibleLineBreaks, confirmed.ExcelCompatibleLineBreaks);
}

}  // namespace
}  // namespace quarnel::test
