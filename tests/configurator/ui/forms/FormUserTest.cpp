// A form in the real main window as its user works in it: Apply, by the button, its key or Enter,
// leaves the form scrolled where it was with the focus in the box last typed into; Cut, Copy and
// Paste of the menu bar, the toolbar and the form's context menu act on the text of the focused
// box, one line or many, and leave the object alone; a lookup box lists "<Not Assigned>" first; a
// new object's form opens at its top; a change not applied is still asked for when an object was
// saved meanwhile.

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>

#include "configurator/ui/app/resource.h"
#include "configurator/ui/forms/DataItemView.h"
#include "configurator/ui/forms/DeviceView.h"
#include "configurator/ui/forms/TemplateFolderRootView.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/core/CmdUI.h"
#include "tests/configurator/ui/frame/FrameUser.h"
#include "tests/support/Eventually.h"

namespace quarnel::test {
namespace {

class FormUserTest : public FrameUserTest {
 protected:
  CTagView* Form() const { return dynamic_cast<CTagView*>(Frame().GetDialogView()); }
  template <typename T>
  T* FormControl(int id) const {
    T* control = Form() != nullptr ? qobject_cast<T*>(FindControl(Form(), id)) : nullptr;
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
  }
  // Alt+A with the focus in focus, as a user applies the form by its key; false when nothing was
  // applied. The key presses the button as a click shown on it, which a timer ends.
  bool ApplyByKey(QWidget* focus) {
    auto* apply = qobject_cast<QAbstractButton*>(FindControl(Form(), CTagView::kApplyButton));
    QTest::keyClick(focus, Qt::Key_A, Qt::AltModifier);
    const bool applied = Eventually([apply] {
      QCoreApplication::processEvents();
      return !apply->isEnabled();
    });
    Settle();
    return applied;
  }
  std::string Stored(const std::string& query) const {
    return Rows(platform::text::ToUtf8(Document()->GetPathName()), query);
  }
};

TEST_F(FormUserTest, ApplyLeavesTheFormScrolledWhereItWasWithTheFocusInTheBoxTypedInto) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    Click({AddressSpace(), "Line", "Plc", "Tanks", "Level"});
    ASSERT_NE(dynamic_cast<CDataItemView*>(Form()), nullptr);
    auto* area = Form()->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    auto* manual = FormControl<QAbstractButton>(CDataItemView::kManual);
    auto* value = FormControl<QLineEdit>(CDataItemView::kManualValue);
    auto* apply = FormControl<QAbstractButton>(CTagView::kApplyButton);
    ASSERT_TRUE(manual != nullptr && value != nullptr && apply != nullptr);
    // The form scrolled down to the manual value, as the user scrolls it.
    area->ensureWidgetVisible(value);
    Settle();
    ASSERT_GT(bar->value(), 0) << "the form fits its pane: nothing to scroll";
    ASSERT_LT(bar->value(), bar->maximum()) << "the value is the form's last box: nothing below to jump from";
    QTest::mouseClick(manual, Qt::LeftButton, {}, QPoint(5, manual->height() / 2));
    Settle();
    ASSERT_TRUE(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    Settle();
    ASSERT_EQ(Stored("SELECT Manual FROM DataItems"), "-1;");

    const struct {
      const char* how;
      std::function<void()> apply;
    } cases[] = {
        {"the button", [&] { QTest::mouseClick(apply, Qt::LeftButton); }},
        {"Alt+A", [&] { EXPECT_TRUE(ApplyByKey(value)); }},
        {"Enter", [&] { QTest::keyClick(value, Qt::Key_Return); }},
    };
    int typed = 10;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.how);
      area->ensureWidgetVisible(value);
      Settle();
      QTest::mouseClick(value, Qt::LeftButton);
      value->selectAll();
      const std::string text = std::to_string(++typed);
      QTest::keyClicks(value, QString::fromStdString(text));
      Settle();
      const int scrolled = bar->value();
      ASSERT_TRUE(apply->isEnabled());
      c.apply();
      Settle();
      EXPECT_EQ(Stored("SELECT ManualValue FROM DataItems"), text + ";");
      EXPECT_EQ(bar->value(), scrolled) << "the form moved";
      EXPECT_EQ(QApplication::focusWidget(), value);
    }
  });
  EXPECT_EQ(code, 0);
}

TEST_F(FormUserTest, CutCopyAndPasteActOnTheTextOfTheFocusedBoxNotOnTheObject) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    NewDatabase();
    Click({"Templates"});
    Choose({"Edit", "New", "Simple Template Folder"});
    Rename("T1");
    Click({"Templates", "T1"});
    ASSERT_NE(dynamic_cast<CTemplateFolderRootView*>(Form()), nullptr);
    auto* description = FormControl<QPlainTextEdit>(CTemplateFolderRootView::kDescription);
    auto* apply = FormControl<QAbstractButton>(CTagView::kApplyButton);
    ASSERT_TRUE(description != nullptr && apply != nullptr);
    QTest::mouseClick(description->viewport(), Qt::LeftButton);
    QTest::keyClicks(description, "Hot water");
    ASSERT_TRUE(ApplyByKey(description));
    ASSERT_EQ(Stored("SELECT Description FROM Template1FoldersRoot"), "Hot water;");
    const auto enabled = [&](UINT id) {
      CCmdUI ui(id);
      ui.DoUpdate(&Frame(), TRUE);
      return ui.m_bEnabled != FALSE;
    };

    // The line selected, Edit > Cut: the line goes, to the clipboard; the template stays.
    QTest::mouseClick(description->viewport(), Qt::LeftButton);
    QTest::keyClick(description, Qt::Key_Home);
    EXPECT_FALSE(enabled(ID_EDIT_CUT)) << "nothing selected";
    QTest::keyClick(description, Qt::Key_End, Qt::ShiftModifier);
    ASSERT_TRUE(enabled(ID_EDIT_CUT));
    Choose({"Edit", "Cut"});
    EXPECT_EQ(description->toPlainText(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "Hot water");
    EXPECT_EQ(QApplication::focusWidget(), description);
    EXPECT_TRUE(Find({"Templates", "T1"}).isValid());
    EXPECT_EQ(Stored("SELECT Name FROM Template1FoldersRoot"), "T1;");
    EXPECT_TRUE(apply->isEnabled()) << "the cut is the user's change";

    // Edit > Paste puts it back; the toolbar's Copy and the form's context menu's Paste work on
    // the same box.
    Choose({"Edit", "Paste"});
    EXPECT_EQ(description->toPlainText(), "Hot water");
    QTest::keyClick(description, Qt::Key_A, Qt::ControlModifier);
    QApplication::clipboard()->clear();
    QToolBar* bar = Frame().GetStandardToolBar();
    QWidget* copy = bar->widgetForAction(Frame().GetAction(ID_EDIT_COPY));
    ASSERT_NE(copy, nullptr);
    Frame().OnIdleUpdateCmdUI();
    ASSERT_TRUE(copy->isEnabled());
    QTest::mouseClick(copy, Qt::LeftButton);
    Settle();
    EXPECT_EQ(QApplication::clipboard()->text(), "Hot water");
    QTest::keyClick(description, Qt::Key_End);
    // The right click on the box's label: the form's menu, the focus staying in the box.
    QLabel* label = nullptr;
    for (QLabel* candidate : Form()->findChildren<QLabel*>())
      if (candidate->buddy() == description) label = candidate;
    ASSERT_NE(label, nullptr);
    ClickInContextMenu({"Paste"}, [&] { RightClick(label, label->rect().center()); });
    EXPECT_EQ(QApplication::focusWidget(), description);
    EXPECT_EQ(description->toPlainText(), "Hot waterHot water");
    QTest::mouseClick(apply, Qt::LeftButton);
    Settle();
    EXPECT_EQ(Stored("SELECT Description FROM Template1FoldersRoot"), "Hot waterHot water;");
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM Template1FoldersRoot"), "1;");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(FormUserTest, NotAssignedComesBeforeNamesBeginningWithADigitOrALetter) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    Click({"Device Parameters"});
    TreeKey(Qt::Key_P, Qt::ControlModifier);
    Rename("2Wire");
    Click({AddressSpace(), "Line", "Plc"});
    auto* parameters = FormControl<QComboBox>(CDeviceView::kParameters);
    ASSERT_NE(parameters, nullptr);
    QStringList entries;
    for (int i = 0; i < parameters->count(); ++i) entries << parameters->itemText(i);
    // The template's sets besides the new one.
    EXPECT_EQ(entries.join('|').toStdString(), "<Not Assigned>|2Wire|Ideal|Simple|SwapBits");
    EXPECT_EQ(parameters->currentText().toStdString(), "<Not Assigned>");
  });
  EXPECT_EQ(code, 0);
}

// At the first start's window size, the data item form scrolled down and right as the user left
// it: a new data item's form opens at its top, the name row whole in sight with the focus in it.
TEST_F(FormUserTest, ANewObjectsFormOpensAtItsTopWithTheNameRowInSight) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    ASSERT_EQ(Frame().size(), QSize(640, 480));
    MakePlant();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    Click({space, "Line", "Plc", "Tanks", "Level"});
    auto* area = Form()->findChild<QScrollArea*>();
    auto* value = FormControl<QLineEdit>(CDataItemView::kManualValue);
    ASSERT_TRUE(area != nullptr && value != nullptr);
    area->ensureWidgetVisible(value);
    QTest::mouseClick(value, Qt::LeftButton);
    Settle();
    ASSERT_GT(area->verticalScrollBar()->value(), 0) << "the form fits its pane: nothing to scroll";

    Click({space, "Line", "Plc", "Tanks"});
    TreeKey(Qt::Key_I, Qt::ControlModifier);
    ASSERT_NE(dynamic_cast<CDataItemView*>(Form()), nullptr);
    ASSERT_EQ(Form()->findChild<QScrollArea*>(), area) << "not the form of before";
    auto* name = FormControl<QLineEdit>(CTagView::kNameControl);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), name);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    EXPECT_EQ(area->horizontalScrollBar()->value(), 0);
    const QRect shown = area->viewport()->rect();
    for (QWidget* part : {FindControl(Form(), CTagView::kIconControl), static_cast<QWidget*>(name)}) {
      ASSERT_NE(part, nullptr);
      const QRect at(part->mapTo(area->viewport(), QPoint(0, 0)), part->size());
      EXPECT_TRUE(at.top() >= shown.top() && at.bottom() <= shown.bottom() && at.left() >= shown.left())
          << part->objectName().toStdString() << " at " << at.left() << "," << at.top() << ".." << at.bottom();
    }
    Rename("Flow");
    EXPECT_EQ(Stored("SELECT Name FROM DataItems ORDER BY Name"), "Flow;Level;");
  });
  EXPECT_EQ(code, 0);
}

// A change of the form not applied is still asked for when leaving the form after an object was
// saved from the tree's context menu: another one (the question of the right click, which would
// have moved the selection, answered Cancel), or the form's own when its reload was refused.
TEST_F(FormUserTest, AChangeNotAppliedIsStillAskedForAfterAnObjectWasSavedElsewhere) {
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    NewFolder({space, "Line", "Plc"}, "Spare");
    ClickInContextMenu({"Copy"}, [&] { RightClick(Tree()->viewport(), At({space, "Line", "Plc", "Tanks", "Level"})); });
    QString device = "Plc";
    QString folder = "Tanks";
    const std::wstring kept = ChangeQuestion(L"Folder");
    const std::wstring reload = L"Edited Item has been changed outside of dialog view. Do you want to reload new data?";
    const struct {
      const char* how;
      std::function<void()> save;
      const char* query;
      const char* stored;
      std::vector<std::pair<std::wstring, int>> asked;  // while saving, with the answers
    } cases[] = {
        {"another object renamed",
         [&] {
           RenameInTree({space, "Line", device}, "Plc2");
           device = "Plc2";
         },
         "SELECT Name FROM Devices", "Plc2;", {{kept, IDCANCEL}}},
        {"another object pasted",
         [&] {
           ClickInContextMenu({"Paste"}, [&] { RightClick(Tree()->viewport(), At({space, "Line", device, "Spare"})); });
         },
         "SELECT COUNT(*) FROM DataItems", "2;", {{kept, IDCANCEL}}},
        {"the form's own object renamed, its reload refused",
         [&] {
           RenameInTree({space, "Line", device, folder}, "Pond");
           folder = "Pond";
         },
         "SELECT Name FROM Folders WHERE Name <> 'Spare'", "Pond;", {{reload, IDNO}}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.how);
      Click({space, "Line", device, folder});
      auto* name = FormControl<QLineEdit>(CTagView::kNameControl);
      ASSERT_NE(name, nullptr);
      QTest::mouseClick(name, Qt::LeftButton);
      QTest::keyClick(name, Qt::Key_End);
      QTest::keyClicks(name, "x");
      const QString typed = name->text();
      Settle();
      size_t before = boxes_.Boxes().size();
      std::vector<std::wstring> expected;
      for (const auto& [text, answer] : c.asked) {
        expected.push_back(text);
        boxes_.Answer(answer);
      }
      c.save();
      ASSERT_EQ(Stored(c.query), c.stored);
      std::vector<std::wstring> asked;
      for (size_t i = before; i < boxes_.Boxes().size(); ++i) asked.push_back(boxes_.Boxes()[i].text);
      ASSERT_EQ(asked, expected);
      EXPECT_EQ(name->text(), typed);

      // Leaving the form asks; Yes stores the change.
      before = boxes_.Boxes().size();
      boxes_.Answer(IDYES);
      Click({space, "Line"});
      ASSERT_EQ(boxes_.Boxes().size(), before + 1) << "the change was dropped unasked";
      EXPECT_EQ(boxes_.Boxes().back().text, kept);
      folder = typed;
      EXPECT_EQ(Stored("SELECT Name FROM Folders WHERE Name <> 'Spare'"), folder.toStdString() + ";");
    }
    boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
