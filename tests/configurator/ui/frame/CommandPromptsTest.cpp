// What a person reads while pointing at a command: the prompt in the status bar for a menu entry,
// a context menu's entry and a toolbar button (also a disabled one), and the button's tooltip;
// every command of the menus, the toolbars and the context menus has both, and no tooltip is a
// raw menu text with its key.

#include <QHelpEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include "configurator/ui/app/resource.h"
#include "configurator/ui/views/OPCListView.h"
#include "tests/configurator/ui/frame/FrameUser.h"
#include "tests/configurator/ui/views/DragEvents.h"

namespace quarnel::test {
namespace {

class CommandPromptsTest : public FrameUserTest {
 protected:
  QString Prompt() const { return Frame().statusBar()->currentMessage(); }

  // The mouse comes to rest over at in widget.
  static void Hover(QWidget* widget, QPoint at) {
    QTest::mouseMove(widget, at);
    QCoreApplication::processEvents();
  }

  // The tooltip widget shows when the mouse rests on it.
  static QString ToolTipOf(QWidget* widget) {
    const QPoint at = widget->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
  }

  QToolButton* Button(UINT bar, UINT command) const {
    auto* toolBar = Frame().findChild<QToolBar*>(QString::number(bar));
    if (toolBar == nullptr) return nullptr;
    for (QAction* action : toolBar->actions())
      if (!action->isSeparator() && action->data().toUInt() == command)
        return qobject_cast<QToolButton*>(toolBar->widgetForAction(action));
    return nullptr;
  }

  // The prompt shown while the mouse rests on the entry with text in the open menu.
  static QString PromptOfEntry(QMenu& menu, const QString& text, const std::function<QString()>& prompt) {
    QAction* action = Entry(menu, text);
    if (action == nullptr) return QStringLiteral("no entry ") + text;
    Hover(&menu, menu.actionGeometry(action).center());
    return prompt();
  }

  // Runs look in the menu bar's open popup top (then closed).
  void InMenu(const QString& top, const std::function<void(QMenu&)>& look) {
    QMenuBar* bar = Frame().menuBar();
    for (QAction* action : bar->actions())
      if (QString(action->text()).remove('&') == top) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(action).center());
        QMenu* menu = action->menu();
        ASSERT_NE(menu, nullptr);
        QTRY_VERIFY(menu->isVisible());
        look(*menu);
        menu->close();
        Settle();
        return;
      }
    ADD_FAILURE() << "no menu " << top.toStdString();
  }

  // Each command of menu and its popups has a prompt, and a tooltip that is no menu text.
  static void ExpectMessageTexts(const QMenu& menu, const std::string& where) {
    for (QAction* action : menu.actions()) {
      if (action->menu() != nullptr) {
        ExpectMessageTexts(*action->menu(), where + " > " + action->menu()->title().toStdString());
      } else if (!action->isSeparator() && action->isVisible()) {
        ExpectMessageTexts(*action, where);
      }
    }
  }
  static void ExpectMessageTexts(const QAction& action, const std::string& where) {
    const std::string name = where + " > " + action.text().toStdString();
    EXPECT_FALSE(action.statusTip().isEmpty()) << name;
    EXPECT_FALSE(action.toolTip().isEmpty()) << name;
    EXPECT_FALSE(action.toolTip().contains('\t') || action.toolTip().contains('&'))
        << name << ": " << action.toolTip().toStdString();
  }
};

TEST_F(CommandPromptsTest, EveryCommandShowsItsPromptAndTooltipWhereThePointerRests) {
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    const QString space = AddressSpace();

    // A menu entry: its prompt as the document's command says it.
    InMenu("File", [&](QMenu& file) {
      EXPECT_EQ(PromptOfEntry(file, "Make Active...", [&] { return Prompt(); }).toStdString(),
                "Make current database active for using by OPC server");
    });
    Click({space, "Line"});
    InMenu("View", [&](QMenu& view) {
      EXPECT_EQ(PromptOfEntry(view, "Subtree Refresh", [&] { return Prompt(); }).toStdString(),
                "Reload data from database for selected level subtree.");
    });

    // A button of the standard bar: its prompt and its name, without the menu's key.
    QToolButton* refresh = Button(AFX_IDW_TOOLBAR, ID_GLOBAL_REFRESH);
    ASSERT_NE(refresh, nullptr);
    Hover(refresh, refresh->rect().center());
    EXPECT_EQ(Prompt().toStdString(), "Reload data from connected database.");
    EXPECT_EQ(ToolTipOf(refresh).toStdString(), "Global Refresh");
    QToolButton* open = Button(AFX_IDW_TOOLBAR, ID_FILE_OPEN);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(ToolTipOf(open).toStdString(), "Open");

    // A data item holds no objects: the New buttons are disabled, and still say what they make;
    // the New menu says there is nothing to insert.
    Click({space, "Line", "Plc", "Tanks", "Level"});
    Choose({"View", "Toolbars", "Data Manipulation Buttons"});
    Frame().OnIdleUpdateCmdUI();
    QToolButton* newPort = Button(ID_VIEW_DATA_MANIPULATION, ID_NEW_PORT);
    ASSERT_NE(newPort, nullptr);
    EXPECT_FALSE(newPort->isEnabled());
    Hover(newPort, newPort->rect().center());
    EXPECT_EQ(Prompt().toStdString(), "Insert New 'Port'.");
    EXPECT_EQ(ToolTipOf(newPort).toStdString(), "New 'Port'");
    QToolButton* newItem = Button(ID_VIEW_DATA_MANIPULATION, ID_NEW_DATA_ITEM);
    ASSERT_NE(newItem, nullptr);
    EXPECT_EQ(ToolTipOf(newItem).toStdString(), "New 'Data Item'");
    InMenu("Edit", [&](QMenu& edit) {
      QAction* insert = Entry(edit, "New");
      ASSERT_TRUE(insert != nullptr && insert->menu() != nullptr);
      QAction* nothing = Entry(*insert->menu(), "(nothing)");
      ASSERT_NE(nothing, nullptr);
      EXPECT_EQ(nothing->statusTip().toStdString(), "Nothing to insert.");
      EXPECT_EQ(nothing->toolTip().toStdString(), "Nothing");
    });

    // A context menu's entry.
    EXPECT_TRUE(InContextMenu(
        [&](QMenu& menu) {
          EXPECT_EQ(PromptOfEntry(menu, "Rename", [&] { return Prompt(); }).toStdString(), "Rename the object");
          ExpectMessageTexts(menu, "tree's context menu");
        },
        [&] { RightClick(Tree()->viewport(), At({space, "Line", "Plc", "Tanks", "Level"})); }));
    Click({space, "Line", "Plc", "Tanks"});
    QAbstractItemView* rows = ListRows();
    ASSERT_NE(rows, nullptr);
    EXPECT_TRUE(InContextMenu([&](QMenu& menu) { ExpectMessageTexts(menu, "list's context menu"); }, [&] {
      RightClick(rows->viewport(), rows->visualRect(rows->model()->index(0, 0)).center());
    }));

    // Every command of the menu bar and the toolbars.
    Frame().OnIdleUpdateCmdUI();
    for (QAction* top : Frame().menuBar()->actions())
      if (top->menu() != nullptr) ExpectMessageTexts(*top->menu(), top->text().toStdString());
    for (QToolBar* bar : Frame().findChildren<QToolBar*>())
      for (QAction* action : bar->actions())
        if (!action->isSeparator()) ExpectMessageTexts(*action, bar->windowTitle().toStdString());
    boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  });
  EXPECT_EQ(code, 0);
}

// The menu a drop made with the right mouse button asks with: each entry says what it does. The
// row dragged from the list comes over the device in the tree, where the window system would
// deliver the drop; the menu is left without a choice, so nothing moves.
TEST_F(CommandPromptsTest, TheMenuOfARightButtonDropSaysWhatEachEntryDoes) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    QAbstractItemView* rows = ShowTanks();
    auto* list = dynamic_cast<COPCListView*>(Frame().GetListView());
    ASSERT_TRUE(list != nullptr && rows != nullptr);
    list->SetDragRunner([&](std::unique_ptr<QMimeData> data, const QPixmap&) {
      return SendDrop(Tree()->viewport(), At({AddressSpace(), "Line", "Plc"}), *data, Qt::NoModifier);
    });
    const QPoint level = rows->visualRect(rows->model()->index(0, 0)).center();
    std::vector<std::string> prompts;
    EXPECT_TRUE(InContextMenu(
        [&](QMenu& menu) {
          for (const char* entry : {"Move Here", "Copy Here", "Cancel"})
            prompts.push_back(PromptOfEntry(menu, entry, [&] { return Prompt(); }).toStdString());
        },
        [&] { PressAndDrag(rows->viewport(), level, Qt::RightButton, [] {}); }))
        << "no drop menu";
    EXPECT_EQ(prompts, (std::vector<std::string>{"Move the dragged objects here", "Copy the dragged objects here",
                                                  "Drop nothing: the dragged objects stay where they are"}));
    EXPECT_EQ(Names("DataItems"), "Level;");
    EXPECT_EQ(ListRows()->model()->rowCount(), 1);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
