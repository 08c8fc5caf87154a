// The errors dialog over the provider's records, its remembered details state, and the three-way
// questions with their results.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

#include "configurator/ui/app/ConfiguratorStrings.h"
#include "configurator/ui/app/ConfiguratorUIServices.h"
#include "configurator/ui/dialogs/ErrorsDialog.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "configurator/ui/dialogs/YesNoNeverMsgBox.h"
#include "configurator/ui/dialogs/YesToAllMsgBox.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"
#include "tests/support/ui/DialogRecorder.h"

namespace quarnel::test {
namespace {

// Builds error records by hand and drives the dialogs through their child controls, whose object
// names are their numeric ids. The errors dialog is constructed and read directly, while the
// question boxes block in their own modal loop, so Answer queues the key or click before it starts
// them. The last test goes through CConfiguratorUIServices, with a DialogRecorder giving the
// answers and keeping what was shown. Record sets only the first GUID field, so the expected GUID
// texts differ in their first eight digits alone.
COleDBErrorInfo Record(const char* source, const char* description, unsigned char first) {
  COleDBErrorInfo record;
  record.source = source;
  record.description = description;
  record.guid.Data1 = first;
  return record;
}

// The remembered details state is global and outlives a test, so SetUp must reset it: the toggle
// test ends with it set, and a later dialog would open expanded.
class ErrorsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddConfiguratorStrings();
    GetSettingsOpt().DispDetailsErr = 0;
  }
  // Gives null when no child has the id or when the child is of another class, so T must fit the
  // control before the result is used.
  template <typename T>
  static T* Control(QWidget& dialog, int id) {
    return dialog.findChild<T*>(QString::number(id));
  }
};

TEST_F(ErrorsDialogTest, RecordsAreListedBySourceAndShownWhenSelected) {
  CErrorsDialog dialog("Can't insert Port 'Line'.",
                       {Record("SQLite", "UNIQUE constraint failed", 1), Record("Provider", "second", 2),
                        Record("Layer", "third", 3)});
  auto* sources = Control<QListWidget>(dialog, CErrorsDialog::kSourceId);
  ASSERT_EQ(sources->count(), 3);
  EXPECT_EQ(sources->item(0)->text(), "SQLite");
  EXPECT_EQ(sources->item(2)->text(), "Layer");
  // The first row is selected from the start, which is why the edits are already filled before the
  // test selects anything.
  EXPECT_EQ(sources->currentRow(), 0);
  auto* description = Control<QLineEdit>(dialog, CErrorsDialog::kDescriptionId);
  auto* guid = Control<QLineEdit>(dialog, CErrorsDialog::kGuidId);
  EXPECT_EQ(description->text(), "UNIQUE constraint failed");
  EXPECT_EQ(guid->text(), "{00000001-0000-0000-0000-000000000000}");
  // The selection signal runs synchronously, so the edits can be read on the next line without an
  // event loop.
  sources->setCurrentRow(1);
  EXPECT_EQ(description->text(), "second");
  EXPECT_EQ(guid->text(), "{00000002-0000-0000-0000-000000000000}");
}

TEST_F(ErrorsDialogTest, TheErrorIconStandsLeftOfTheMessage) {
  CErrorsDialog dialog("Can't open.", {});
  // Visibility and laid-out positions are meaningful only once the dialog is shown.
  dialog.show();
  auto* icon = dialog.findChild<QLabel*>(QString::number(CErrorsDialog::kIconId));
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->pixmap().isNull());
  EXPECT_TRUE(icon->isVisible());
  // QRect::right() is left + width - 1, so the strict comparison rules out overlap: an icon at 10
  // with width 32 ends at 41, and the message must start at 42 or later.
  EXPECT_LT(icon->geometry().right(), Control<QLabel>(dialog, CErrorsDialog::kMessageId)->geometry().left());
}

TEST_F(ErrorsDialogTest, WithoutRecordsItSaysSo) {
  CErrorsDialog dialog("Can't open.", {});
  auto* sources = Control<QListWidget>(dialog, CErrorsDialog::kSourceId);
  // An empty record list gives one placeholder row instead of an empty list, so the description
  // still has a text to show; only the GUID stays blank.
  ASSERT_EQ(sources->count(), 1);
  EXPECT_EQ(sources->item(0)->text(), "Unspecified error");
  EXPECT_EQ(Control<QLineEdit>(dialog, CErrorsDialog::kDescriptionId)->text(),
            "An error occurred. However, no specific error information was available.");
  EXPECT_TRUE(Control<QLineEdit>(dialog, CErrorsDialog::kGuidId)->text().isEmpty());
}

TEST_F(ErrorsDialogTest, DetailsToggleAndTheStateIsKeptForTheNextDialog) {
  {
    CErrorsDialog dialog("x", {Record("S", "d", 1)});
    dialog.show();
    auto* details = Control<QPushButton>(dialog, CErrorsDialog::kDetailsId);
    auto* sources = Control<QListWidget>(dialog, CErrorsDialog::kSourceId);
    // Taken while collapsed, as the measure for both the growth and the exact return to the old
    // height.
    const int collapsed = dialog.height();
    EXPECT_FALSE(sources->isVisible());
    EXPECT_EQ(details->text(), "&Details >>");
    QTest::mouseClick(details, Qt::LeftButton);
    EXPECT_TRUE(sources->isVisible());
    EXPECT_EQ(details->text(), "&Details <<");
    EXPECT_GT(dialog.height(), collapsed);
    // The setting changes with the click itself, while the dialog is still open.
    EXPECT_EQ(GetSettingsOpt().DispDetailsErr, TRUE);
    QTest::mouseClick(details, Qt::LeftButton);
    EXPECT_EQ(dialog.height(), collapsed);
    EXPECT_EQ(GetSettingsOpt().DispDetailsErr, FALSE);
    // This third click leaves the details open, so the next dialog has a state other than the
    // reset one to pick up.
    QTest::mouseClick(details, Qt::LeftButton);
  }
  CErrorsDialog next("x", {});
  next.show();
  EXPECT_TRUE(Control<QListWidget>(next, CErrorsDialog::kSourceId)->isVisible()) << "opens as the last was left";
}

TEST_F(ErrorsDialogTest, ExpandingAtTheBottomOfTheScreenMovesItUp) {
  CErrorsDialog dialog("x", {Record("S", "d", 1)});
  dialog.show();
  const QRect desktop = dialog.screen()->geometry();
  // Puts the frame's bottom three pixels above the screen's: with a bottom of 599 and a frame
  // height of 200 the top is 397 and the bottom 596. Expanding then cannot fit without moving up.
  dialog.move(40, desktop.bottom() - dialog.frameGeometry().height() - 2);
  QTest::mouseClick(Control<QPushButton>(dialog, CErrorsDialog::kDetailsId), Qt::LeftButton);
  EXPECT_LE(dialog.frameGeometry().bottom(), desktop.bottom());
  EXPECT_GE(dialog.frameGeometry().top(), desktop.top());
  // Only the vertical position may change.
  EXPECT_EQ(dialog.frameGeometry().left(), 40);
}

// Runs the box and presses a button (by control id) or Esc (id 0) once it is up.
int Answer(const std::function<int()>& run, int button) {
  // Must be queued before run() is called, because run() returns only after the box has been
  // answered.
  QTimer::singleShot(0, [button] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr) return;
    if (button == 0)
      QTest::keyClick(box, Qt::Key_Escape);
    else
      QTest::mouseClick(box->findChild<QPushButton*>(QString::number(button)), Qt::LeftButton);
  });
  return run();
}

TEST_F(ErrorsDialogTest, EachButtonAnswersItsIdAndEscAnswersTwo) {
  const std::function<int()> yesToAll = [] { return ShowYesToAllMessageBox(0, 0); };
  const std::function<int()> yesNoNever = [] { return ShowYesNoNeverMessageBox(0, 0); };
  // Esc gives 2 in both boxes, the same value as the second box's own button 2.
  const struct {
    const char* box;
    const std::function<int()>& run;
    int button;
    int expected;
  } cases[] = {
      {"yes to all", yesToAll, 6, 6},    {"yes to all", yesToAll, 4, 4},   {"yes to all", yesToAll, 7, 7},
      {"yes to all", yesToAll, 0, 2},    {"never", yesNoNever, 6, 6},      {"never", yesNoNever, 7, 7},
      {"never", yesNoNever, 4, 4},       {"never", yesNoNever, 2, 2},      {"never", yesNoNever, 0, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(Answer(c.run, c.button), c.expected) << c.box << " " << c.button;
  CYesNoNeverMsgBox box("Find And Replace Backup Configuration", "Replace cannot be undone.");
  EXPECT_EQ(box.windowTitle(), "Find And Replace Backup Configuration");
  // Reads the text as a property, so the check does not depend on the control's class.
  EXPECT_EQ(box.findChild<QWidget*>("1008")->property("text").toString(), "Replace cannot be undone.");
}

TEST_F(ErrorsDialogTest, TheDocumentsServicesRunTheseDialogsAndAnswerWhatTheyAnswer) {
  static constexpr CStringTable::Entry kStrings[] = {
      {50052, L"Confirm CSV import proceeding"},
      {50311, L"An error occured. Do you want to proceed with import?"},
  };
  CStringTable::Instance().Add(kStrings);
  CConfiguratorUIServices services;
  DialogRecorder dialogs;
  // Each answer is set before the call that runs its dialog.
  dialogs.Answer(IDOK);
  services.ShowErrorsDialog("Can't insert Port 'Line'.",
                            {Record("SQLite", "UNIQUE constraint failed", 1), Record("Provider", "second", 2)});
  // The box's own button gives the answer.
  dialogs.Answer([](CDialog& box) {
    // Clicking the real button and returning the box's result tests the button's wiring, which a
    // fixed answer of 4 would bypass.
    box.findChild<QPushButton*>("4")->click();
    return box.result();
  });
  EXPECT_EQ(services.AskYesToAll(50052, 50311), 4);
  dialogs.Answer(IDCANCEL);
  EXPECT_EQ(services.AskYesNoNever(50052, 50311), IDCANCEL);

  const auto& shown = dialogs.Dialogs();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].templateId, CErrorsDialog::kTemplateId);
  EXPECT_EQ(shown[0].texts.at(CErrorsDialog::kMessageId), L"Can't insert Port 'Line'.");
  // The recorder gives a list's rows as one text, joined by line breaks.
  EXPECT_EQ(shown[0].texts.at(CErrorsDialog::kSourceId), L"SQLite\nProvider");
  EXPECT_EQ(shown[1].templateId, CYesToAllMsgBox::kTemplateId);
  EXPECT_EQ(shown[2].templateId, CYesNoNeverMsgBox::kTemplateId);
  // Starts at 1 because the first recorded dialog is the errors dialog, which has another title
  // and message. Both question boxes are read with the same message id.
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].title, L"Confirm CSV import proceeding");
    EXPECT_EQ(shown[i].texts.at(CYesToAllMsgBox::kMessageId), L"An error occured. Do you want to proceed with import?");
  }
}

}  // namespace
}  // namespace quarnel::test
