// The Find And Replace window on a document that declares searchable kinds: ticks, Find, Goto
// Next, Replace with its backup question, the count messages, size, Close and the kept settings.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <deque>

#include "configurator/ui/app/ConfigurationBackup.h"
#include "configurator/ui/dialogs/SearchReplaceDlg.h"
#include "configurator/ui/dialogs/YesToAllMsgBox.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "platform/ui/core/CmdUI.h"
#include "tests/support/ui/MessageBoxRecorder.h"

namespace quarnel::test {
namespace {

// The tests open the dialog on a document, set its controls by id and read back the widgets, the
// document or the database rows. The fixture declares two kinds, so the tree gets two top nodes in
// the same order as GetKinds(): folders at 0, data items at 1. A replace passes the backup
// question first, which a subclass answers from a queue, so the order of clicks and queued answers
// matters. A window takes over choices kept from an earlier one, so the tests set the scope
// themselves before they search.
const SearchKindColumn kItemColumns[] = {{"Name", 1}, {"Description", 2}, {"Sequence", 3}};
// The second number is the length of the column array and must match it. The first kind passes no
// array, and the data items pass three columns.
const SearchKindEntry kKinds[] = {{40502, 0, nullptr}, {203, 3, kItemColumns}};

// Keeps what the dialog asked for instead of exporting, so a test can tell whether a backup was
// started and for which kinds.
struct FakeBackup : IConfigurationBackup {
  void ExportAll(const std::vector<UINT>& objectTypes, UINT titleId, QWidget*) override {
    exports.push_back(objectTypes);
    title = titleId;
  }
  std::vector<std::vector<UINT>> exports;
  UINT title = 0;
};

// Answers the backup question from a script; counts the questions.
class ScriptedDlg : public CSearchReplaceDlg {
 public:
  using CSearchReplaceDlg::CSearchReplaceDlg;
  std::deque<int> answers;
  int asked = 0;

 protected:
  // Takes the answers from the front, one per question. With none left it says No, so a replace
  // goes on without a backup, and no modal box holds up the test.
  int AskBackup() override {
    ++asked;
    const int answer = answers.empty() ? IDNO : answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  }
};

class SearchReplaceDlgTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    // Must run before a test opens the dialog, which builds its tree from these kinds. The 2 is
    // the length of kKinds.
    document_.SetSearchKinds(kKinds, 2);
  }
  // The test owns the window. It works on the fixture's document and backup, which outlive a
  // window held in a local of the test.
  std::unique_ptr<ScriptedDlg> Open() { return std::make_unique<ScriptedDlg>(document_, &backup_, nullptr); }
  template <class T>
  static T* Control(QWidget& dialog, int id) {
    // Controls carry their id as object name; the result is null when no child has both that name
    // and the type asked for.
    return dialog.findChild<T*>(QString::number(id));
  }
  static void Click(QWidget& dialog, int id) {
    QPushButton* button = Control<QPushButton>(dialog, id);
    // A failed ASSERT leaves this helper alone and the calling test runs on.
    ASSERT_NE(button, nullptr) << id;
    // A real press and release, so a disabled button does nothing, as for a user.
    QTest::mouseClick(button, Qt::LeftButton);
  }
  static void Type(QWidget& dialog, int id, const char* text) {
    // Changes the edit line without adding to the drop-down list, so entries found there later
    // come from the dialog.
    Control<QComboBox>(dialog, id)->setEditText(text);
  }
  // Writes a row as path, bar, column names and a semicolon, for example "\\xLine\xPlc\xDI|Name;",
  // so one comparison covers both the contents and the order.
  static std::string ListRows(QWidget& dialog) {
    auto* list = Control<QTableWidget>(dialog, CSearchReplaceDlg::kResults);
    std::string text;
    for (int row = 0; row < list->rowCount(); ++row)
      text += list->item(row, 0)->text().toStdString() + "|" + list->item(row, 1)->text().toStdString() + ";";
    return text;
  }
  // A letter per node, capital when ticked: K for a kind, C for a column, and a space after each
  // kind. Data items with only Sequence unticked read "KCCc ". A partly checked node counts as
  // unticked.
  static std::string Ticks(QWidget& dialog) {
    auto* tree = Control<QTreeWidget>(dialog, CSearchReplaceDlg::kTree);
    std::string text;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* root = tree->topLevelItem(i);
      text += root->checkState(0) == Qt::Checked ? "K" : "k";
      for (int j = 0; j < root->childCount(); ++j) text += root->child(j)->checkState(0) == Qt::Checked ? "C" : "c";
      text += " ";
    }
    return text;
  }
  static int SelectedRow(QWidget& dialog) {
    auto selected = Control<QTableWidget>(dialog, CSearchReplaceDlg::kResults)->selectedItems();
    // -1 means no selection. A selected row may give several cells, and the first is enough to
    // know the row.
    return selected.isEmpty() ? -1 : selected.front()->row();
  }

  FakeBackup backup_;
  MessageBoxRecorder boxes_;
};

TEST_F(SearchReplaceDlgTest, TheSelectButtonsAndTheTreeSetTheTicksOfKindsInScope) {
  auto dialog = Open();
  Control<QRadioButton>(*dialog, CSearchReplaceDlg::kAllItems)->setChecked(true);
  auto* tree = Control<QTreeWidget>(*dialog, CSearchReplaceDlg::kTree);
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  // Folders offer every listed column; data items the three named ones.
  const std::string all = Ticks(*dialog);
  Click(*dialog, CSearchReplaceDlg::kSelectNone);
  // The string holds no capital, so no kind and no column is left ticked.
  for (char c : Ticks(*dialog)) EXPECT_TRUE(c == 'k' || c == 'c' || c == ' ') << Ticks(*dialog);
  Click(*dialog, CSearchReplaceDlg::kSelectInvert);
  // Inverting an empty selection ticks everything, so this also shows that the window opened with
  // everything ticked.
  EXPECT_EQ(Ticks(*dialog), all);
  // Strings only: the items' Sequence (a number) is unticked, Name and Description stay.
  Click(*dialog, CSearchReplaceDlg::kStringsOnly);
  for (const CItemColumn& column : dialog->GetKinds()[1].columns)
    EXPECT_EQ(column.ticked, column.captionId != 3 ? TRUE : FALSE) << column.captionId;
  // The kind keeps its tick because two of its columns still have theirs.
  EXPECT_TRUE(dialog->GetKinds()[1].ticked);
  // A node unticked by hand collapses and its kind follows; ticked again it stays collapsed.
  QTreeWidgetItem* items = tree->topLevelItem(1);
  items->setExpanded(true);
  // The tree reports the change during this call, so the collapse and the kind's flag can be
  // checked right after it.
  items->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(items->isExpanded());
  EXPECT_FALSE(dialog->GetKinds()[1].ticked);
  items->setCheckState(0, Qt::Checked);
  EXPECT_FALSE(items->isExpanded());
  EXPECT_TRUE(dialog->GetKinds()[1].ticked);
  // The space bar on a selected column node toggles it.
  dialog->show();
  items->setExpanded(true);
  // The first child is the Name column, ticked until now, so the key has to untick it.
  tree->setCurrentItem(items->child(0));
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_Space);
  EXPECT_FALSE(dialog->GetKinds()[1].columns[0].ticked);
  // Unticking one column leaves its kind ticked.
  EXPECT_TRUE(dialog->GetKinds()[1].ticked);
}

TEST_F(SearchReplaceDlgTest, FindListsDepthFirstAndGotoNextWrapsWhileReplaceWaitsForASelection) {
  // Returns the device xPlc, which holds the folder xF and the item xDI. In xF are the folder xS,
  // with the item xSI, and the item xFI.
  CTagLevel* device = SearchPlant();
  auto dialog = Open();
  Control<QRadioButton>(*dialog, CSearchReplaceDlg::kAllItems)->setChecked(true);
  // An empty text finds nothing and shows no count.
  Click(*dialog, CSearchReplaceDlg::kFind);
  EXPECT_EQ(Control<QLabel>(*dialog, CSearchReplaceDlg::kFoundCount)->text().toStdString(), "");
  Type(*dialog, CSearchReplaceDlg::kFindText, "x");
  Click(*dialog, CSearchReplaceDlg::kFind);
  // The count is of items, not of matching columns: xSI matches in Name and in Description but
  // counts once.
  EXPECT_EQ(Control<QLabel>(*dialog, CSearchReplaceDlg::kFoundCount)->text().toStdString(), "5 item(s) found.");
  // Within a level, subfolders come with their contents before the level's own items, so xS and
  // xSI stand before xFI, and xDI comes last. xLine and xPlc contain the text too but are of
  // neither declared kind, so they are not listed.
  EXPECT_EQ(ListRows(*dialog),
            "\\\\xLine\\xPlc\\xF|Name;\\\\xLine\\xPlc\\xF\\xS|Name;"
            "\\\\xLine\\xPlc\\xF\\xS\\xSI|Name, Description;\\\\xLine\\xPlc\\xF\\xFI|Name;"
            "\\\\xLine\\xPlc\\xDI|Name;");
  auto* replace = Control<QPushButton>(*dialog, CSearchReplaceDlg::kReplace);
  // A finished Find selects no row, and Replace needs one.
  EXPECT_FALSE(replace->isEnabled());
  // Goto Next: the first row when none is selected, then on, and the first again after the last.
  std::vector<int> rows;
  for (int i = 0; i < 6; ++i) {
    Click(*dialog, CSearchReplaceDlg::kGotoNext);
    rows.push_back(SelectedRow(*dialog));
  }
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 4, 0}));
  EXPECT_TRUE(replace->isEnabled());
  // Goto Next moves the document's selection along with the row; the sixth click has come back to
  // the first result.
  EXPECT_EQ(document_.GetCurrentItem()->GetHandle(), dialog->GetResults()[0].handle);
  // A new Find disables Replace until a row is selected again.
  Click(*dialog, CSearchReplaceDlg::kFind);
  EXPECT_FALSE(replace->isEnabled());
  // Current selection on the folder searches below it only.
  document_.SelectHandle(device->GetChildLevels().front()->GetHandle(), nullptr);
  Control<QRadioButton>(*dialog, CSearchReplaceDlg::kCurrentSelection)->setChecked(true);
  Click(*dialog, CSearchReplaceDlg::kFind);
  // The folder selected is xF. Below it are xS, xSI and xFI; xF itself is not counted although its
  // name matches.
  EXPECT_EQ(Control<QLabel>(*dialog, CSearchReplaceDlg::kFoundCount)->text().toStdString(), "3 item(s) found.");
}

TEST_F(SearchReplaceDlgTest, WithoutDeclaredKindsTheTreeIsEmptyAndFindCountsNothing) {
  // Replaces the kinds set by SetUp, and has to come before Open.
  document_.SetSearchKinds(nullptr, 0);
  // The plant has five objects that would match, so the zero below comes from the missing kinds
  // and not from an empty document.
  SearchPlant();
  auto dialog = Open();
  EXPECT_EQ(Control<QTreeWidget>(*dialog, CSearchReplaceDlg::kTree)->topLevelItemCount(), 0);
  Type(*dialog, CSearchReplaceDlg::kFindText, "x");
  Control<QRadioButton>(*dialog, CSearchReplaceDlg::kAllItems)->setChecked(true);
  Click(*dialog, CSearchReplaceDlg::kFind);
  // A search that was run reports zero, unlike one with an empty text, which leaves the label
  // blank.
  EXPECT_EQ(Control<QLabel>(*dialog, CSearchReplaceDlg::kFoundCount)->text().toStdString(), "0 item(s) found.");
  EXPECT_EQ(ListRows(*dialog), "");
}

TEST_F(SearchReplaceDlgTest, EachReplaceAsksForABackupUntilNeverCancelStopsAndYesExportsFirst) {
  SearchPlant();
  auto dialog = Open();
  Control<QRadioButton>(*dialog, CSearchReplaceDlg::kAllItems)->setChecked(true);
  Type(*dialog, CSearchReplaceDlg::kFindText, "xF");
  Type(*dialog, CSearchReplaceDlg::kReplaceText, "yF");
  // A dump taken before the replace, so one comparison shows that Cancel changed nothing.
  const std::string before = Everything();
  dialog->answers = {IDCANCEL};
  Click(*dialog, CSearchReplaceDlg::kReplaceAll);
  EXPECT_EQ(Everything(), before);
  // A cancelled replace ends without a count message, not with a count of 0.
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_TRUE(backup_.exports.empty());
  dialog->answers = {IDYES};
  Click(*dialog, CSearchReplaceDlg::kReplaceAll);
  ASSERT_EQ(backup_.exports.size(), 1u);
  // Both kinds are still ticked and are exported in the order of their declaration.
  EXPECT_EQ(backup_.exports[0], (std::vector<UINT>{40502, 203}));
  EXPECT_EQ(backup_.title, 50101u);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  // The text is matched inside names: the folder xF becomes yF and the item xFI becomes yFI, which
  // makes two.
  EXPECT_EQ(boxes_.Boxes()[0].text, L"2 values replaced in all items.");
  EXPECT_EQ(DocumentFixture::Rows("SELECT Name FROM Folders ORDER BY ID"), "yF;xS;");
  EXPECT_EQ(DocumentFixture::Rows("SELECT Name FROM DataItems ORDER BY ID"), "xSI;yFI;");
  // Never: this replace and no later one asks; the found item alone is replaced.
  dialog->answers = {4};
  Type(*dialog, CSearchReplaceDlg::kFindText, "xS");
  Type(*dialog, CSearchReplaceDlg::kReplaceText, "zS");
  // Finds xS and xSI; Goto Next then selects the first, so the single Replace below changes xS
  // alone.
  Click(*dialog, CSearchReplaceDlg::kFind);
  Click(*dialog, CSearchReplaceDlg::kGotoNext);
  Click(*dialog, CSearchReplaceDlg::kReplace);
  Click(*dialog, CSearchReplaceDlg::kReplaceAll);
  // Cancel, Yes and Never were the three questions; the Replace All that follows Never asks no
  // fourth.
  EXPECT_EQ(dialog->asked, 3);
  EXPECT_EQ(backup_.exports.size(), 1u);
  EXPECT_EQ(DocumentFixture::Rows("SELECT Name FROM Folders ORDER BY ID"), "yF;zS;");
  EXPECT_EQ(DocumentFixture::Rows("SELECT Name FROM DataItems ORDER BY ID"), "zSI;yFI;");
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  // The single Replace had already changed xS and showed no message, so xSI was the one value left
  // for Replace All.
  EXPECT_EQ(boxes_.Boxes()[1].text, L"1 values replaced in all items.");
  // An empty replacement does nothing after the question.
  Type(*dialog, CSearchReplaceDlg::kReplaceText, "");
  Click(*dialog, CSearchReplaceDlg::kReplaceAll);
  // No further box appears, not even one that reports 0 values.
  EXPECT_EQ(boxes_.Boxes().size(), 2u);
}

TEST_F(SearchReplaceDlgTest, TheBackupQuestionIsTheYesNoNeverBoxAndItsCancelChangesNothing) {
  SearchPlant();
  // The plain class and not the scripted one, so the real question box comes up.
  CSearchReplaceDlg dialog(document_, &backup_, nullptr);
  Control<QRadioButton>(dialog, CSearchReplaceDlg::kAllItems)->setChecked(true);
  Type(dialog, CSearchReplaceDlg::kFindText, "xF");
  Type(dialog, CSearchReplaceDlg::kReplaceText, "yF");
  const std::string before = Everything();
  std::string caption;
  std::string text;
  // Queued before the click, because the click does not return while the modal box is open. The
  // box's own event loop runs this function.
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle().toStdString();
    text = box->findChild<QLabel*>(QString::number(CYesToAllMsgBox::kMessageId))->text().toStdString();
    // Without this click the box would stay open and the test would hang. The caption is compared
    // with its mnemonic sign.
    for (QPushButton* button : box->findChildren<QPushButton*>())
      if (button->text() == "&Cancel") button->click();
  });
  Click(dialog, CSearchReplaceDlg::kReplaceAll);
  // Both strings are filled by now, since the click returned only after the box had closed.
  EXPECT_EQ(caption, "Find And Replace Backup Configuration");
  EXPECT_EQ(text, "Replace cannot be undone. Do you want to backup your configuration into CSV file?");
  EXPECT_EQ(Everything(), before);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(SearchReplaceDlgTest, TheWindowKeepsItsMinimumSizeCloseOnlyHidesAndItsChoicesComeBack) {
  {
    auto dialog = Open();
    dialog->show();
    // Below the minimum in both directions, so the window must stop at no less than 520 by 301.
    dialog->resize(300, 200);
    EXPECT_GE(dialog->width(), 520);
    EXPECT_GE(dialog->height(), 301);
    Click(*dialog, CSearchReplaceDlg::kClose);
    EXPECT_FALSE(dialog->isVisible());
    // Close has only hidden the window, so its controls still take changes.
    Control<QRadioButton>(*dialog, CSearchReplaceDlg::kAllItems)->setChecked(true);
    Control<QCheckBox>(*dialog, CSearchReplaceDlg::kMatchCase)->setChecked(true);
    Type(*dialog, CSearchReplaceDlg::kFindText, "one");
    Click(*dialog, CSearchReplaceDlg::kFind);
    Type(*dialog, CSearchReplaceDlg::kFindText, "two");
    Click(*dialog, CSearchReplaceDlg::kFind);
    // Changed after Close and after the last Find, yet the next window shows it, so the choices
    // cannot have been kept at either of those moments.
    Control<QTreeWidget>(*dialog, CSearchReplaceDlg::kTree)->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  }
  // The first window is gone by now; this one has to get its state from what was kept.
  auto dialog = Open();
  EXPECT_TRUE(Control<QRadioButton>(*dialog, CSearchReplaceDlg::kAllItems)->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(*dialog, CSearchReplaceDlg::kMatchCase)->isChecked());
  // Was not touched above, so it shows that the tick for Match case did not come back in the wrong
  // box.
  EXPECT_FALSE(Control<QCheckBox>(*dialog, CSearchReplaceDlg::kWholeWords)->isChecked());
  auto* find = Control<QComboBox>(*dialog, CSearchReplaceDlg::kFindText);
  ASSERT_EQ(find->count(), 2);
  // The latest text is on top and in the edit line; the earlier one follows it.
  EXPECT_EQ(find->currentText().toStdString(), "two");
  EXPECT_EQ(find->itemText(1).toStdString(), "one");
  EXPECT_FALSE(dialog->GetKinds()[0].ticked);
  EXPECT_TRUE(dialog->GetKinds()[1].ticked);
}

TEST_F(SearchReplaceDlgTest, CurrentSelectionOnAnItemWorksOnThatItemAloneAndSaysSo) {
  CTagLevel* device = SearchPlant();
  CTagItem* item = device->GetChildItems().front();
  document_.SelectHandle(item->GetHandle(), nullptr);
  // Fatal, because the rest of the test has meaning only with the item selected.
  ASSERT_EQ(document_.GetCurrentItem(), item);
  auto dialog = Open();
  Control<QRadioButton>(*dialog, CSearchReplaceDlg::kCurrentSelection)->setChecked(true);
  Type(*dialog, CSearchReplaceDlg::kFindText, "x");
  Click(*dialog, CSearchReplaceDlg::kFind);
  // For a folder the search covers what lies below it; for an item it covers the item itself. The
  // rest of the plant matches "x" too but is not listed.
  EXPECT_EQ(ListRows(*dialog), "\\\\xLine\\xPlc\\xDI|Name;");
  Type(*dialog, CSearchReplaceDlg::kReplaceText, "q");
  Click(*dialog, CSearchReplaceDlg::kReplaceAll);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, L"1 values replaced in current selection.");
  // Items directly under a device are in DataItemsRoot, those in folders in DataItems.
  EXPECT_EQ(DocumentFixture::Rows("SELECT Name FROM DataItemsRoot"), "qDI;");
  // The folders keep their x, so Replace All did not go beyond the selected item.
  EXPECT_EQ(DocumentFixture::Rows("SELECT Name FROM Folders ORDER BY ID"), "xF;xS;");
}

TEST_F(SearchReplaceDlgTest, ACancelInTheProgressEndsReplaceAndReplaceAllAsFindAndLeavesTheItem) {
  CTagLevel* device = SearchPlant();
  CTagItem* item = device->GetChildItems().front();
  document_.SelectHandle(item->GetHandle(), nullptr);
  auto dialog = Open();
  Control<QRadioButton>(*dialog, CSearchReplaceDlg::kCurrentSelection)->setChecked(true);
  Type(*dialog, CSearchReplaceDlg::kFindText, "x");
  Type(*dialog, CSearchReplaceDlg::kReplaceText, "q");
  Click(*dialog, CSearchReplaceDlg::kFind);
  Click(*dialog, CSearchReplaceDlg::kGotoNext);
  ASSERT_EQ(SelectedRow(*dialog), 0);
  // Each operation's first progress line reports the Cancel pressed meanwhile.
  services_.progress = {};
  services_.progress.cancelAtLine = 1;
  // No answer is queued, so the backup question gets No and the replace goes on to its progress.
  Click(*dialog, CSearchReplaceDlg::kReplace);
  // One line means that the operation stopped at the Cancel and did not go on to a second step.
  EXPECT_EQ(services_.progress.lines.size(), 1u);
  EXPECT_TRUE(boxes_.Boxes().empty());
  services_.progress = {};
  services_.progress.cancelAtLine = 1;
  Click(*dialog, CSearchReplaceDlg::kReplaceAll);
  EXPECT_EQ(services_.progress.lines.size(), 1u);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  // Replace All still reports its count after a Cancel, here 0, while the single Replace above
  // stayed silent.
  EXPECT_EQ(boxes_.Boxes()[0].text, L"0 values replaced in current selection.");
  EXPECT_EQ(DocumentFixture::Rows("SELECT Name FROM DataItemsRoot"), "xDI;");
  // The item must not be left in an edited state by a replace that was broken off.
  EXPECT_EQ(document_.GetCurrentItem()->GetState(), CTagItem::kStored);
}

// The document's services making the real window, counting what they made.
struct WindowServices : CFakeDocumentServices {
  // The caller gets the ownership; made only points at the window for the checks and is valid
  // until the document destroys it.
  std::unique_ptr<IFindReplaceWindow> CreateFindReplaceWindow(COPCDocument& document) override {
    auto window = std::make_unique<CSearchReplaceDlg>(document, nullptr, nullptr);
    made = window.get();
    ++count;
    return window;
  }
  CSearchReplaceDlg* made = nullptr;
  int count = 0;
};

TEST_F(SearchReplaceDlgTest, TheCommandMakesOneWindowShowsItAndALostConnectionHidesIt) {
  CTagLevel* device = SearchPlant();
  WindowServices services;
  // Sends the command the way a menu does: Update fills the CCmdUI, Execute needs none.
  const auto command = [this](CCmdTarget::Call call, CCmdUI* ui) {
    document_.OnCmdMsg(COPCDocument::kCommandFindReplace, call, ui);
  };
  CCmdUI update(COPCDocument::kCommandFindReplace);
  command(CCmdTarget::Call::Update, &update);
  EXPECT_TRUE(update.m_bEnabled);
  command(CCmdTarget::Call::Execute, nullptr);
  ASSERT_NE(services.made, nullptr);
  EXPECT_TRUE(services.made->isVisible());
  Click(*services.made, CSearchReplaceDlg::kClose);
  // The window was closed by its button, which hides it, so this call shows the same one again and
  // the count stays at 1.
  command(CCmdTarget::Call::Execute, nullptr);
  EXPECT_EQ(services.count, 1);
  EXPECT_TRUE(services.made->isVisible());
  // With "Current selection" the tree follows the document's level: below a folder only items.
  Control<QRadioButton>(*services.made, CSearchReplaceDlg::kCurrentSelection)->setChecked(true);
  auto* tree = Control<QTreeWidget>(*services.made, CSearchReplaceDlg::kTree);
  document_.SelectHandle(device->GetChildLevels().front()->GetHandle(), nullptr);
  const int belowFolder = tree->topLevelItemCount();
  document_.SelectHandle(AddressSpace()->GetHandle(), nullptr);
  EXPECT_EQ(belowFolder, 2);
  EXPECT_EQ(tree->topLevelItemCount(), 2);
  document_.GetDBAccess().Close();
  CCmdUI closed(COPCDocument::kCommandFindReplace);
  // With the database closed, the update turns the command off and the window is hidden.
  command(CCmdTarget::Call::Update, &closed);
  EXPECT_FALSE(closed.m_bEnabled);
  // Hidden but not destroyed: the pointer is still used here, so DestroyFindDialog has to come
  // later.
  EXPECT_FALSE(services.made->isVisible());
  document_.DestroyFindDialog();
  // Puts the fixture's services back before the local ones go out of scope.
  SetDocumentUIServices(&services_);
}

}  // namespace
}  // namespace quarnel::test
