// Every command of the main window as a user reaches it: the main menu's entries (the dynamic New,
// Sort by and Show/hide columns popups included), the toolbars' buttons, the frame's keys and the
// context menus of the tree, the list (a row and its empty foot) and the form, at each kind of
// current object and with no database. A command is either disabled or changes
// something the user sees or keeps: an enabled command that does nothing fails the walk.

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <cctype>
#include <filesystem>
#include <functional>
#include <set>

#include "configurator/database/DABLeaf.h"
#include "configurator/database/TablesDef.h"
#include "configurator/document/TagLevel.h"
#include "configurator/ui/frame/AcceleratorTable.h"
#include "configurator/ui/frame/OPCMainFrame.h"
#include "configurator/ui/views/OPCTreeModel.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/frame/RightSplitterWnd.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "configurator/ui/app/SplashWnd.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/core/CmdUI.h"
#include "tests/configurator/database/DatabaseTestSupport.h"
#include "tests/configurator/ui/frame/FrameUser.h"
#include "tests/support/ui/DialogRecorder.h"

namespace quarnel::test {
namespace {

// One way a user runs a command.
struct Command {
  UINT id;
  QString how;  // where it was found, for the failure's text
  std::function<bool()> enabled;
  std::function<void()> run;
  // The state the command chooses holds already (a radio choice made before): nothing to change.
  std::function<bool()> already = [] { return false; };
};

class CommandTableTest : public FrameUserTest {
 protected:
  // A window that opened modal outside the dialog and message box stand-ins is recorded and closed.
  void WatchModals() {
    watch_ = std::make_unique<QTimer>();
    QObject::connect(watch_.get(), &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      ++modals_;
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
      else
        modal->close();
    });
    watch_->start(20);
  }

  // Whatever a user could see or keep, as text.
  QString Snapshot() const {
    QStringList parts;
    parts << Frame().windowTitle();
    if (QTreeView* tree = Tree(); tree != nullptr && tree->model() != nullptr) {
      std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        const QAbstractItemModel& model = *tree->model();
        for (int row = 0; row < model.rowCount(parent); ++row) {
          const QModelIndex index = model.index(row, 0, parent);
          // The item's identity too: a refresh builds the tree anew.
          parts << QString(depth, ' ') + index.data().toString() + (tree->isExpanded(index) ? "+" : "") +
                       QString::number(quintptr(index.internalId()));
          walk(index, depth + 1);
        }
      };
      walk(QModelIndex(), 0);
      // By its path: objects of one kind in different places may share a name.
      QStringList current;
      for (QModelIndex at = tree->currentIndex(); at.isValid(); at = at.parent()) current.prepend(at.data().toString());
      parts << "current " + current.join('/');
    }
    if (CView* list = Frame().GetListView(); list != nullptr && list->isVisible()) {
      for (QAbstractItemView* view : list->findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || view->model() == nullptr) continue;
        parts << QString("list %1 %2").arg(view->metaObject()->className()).arg(view->model()->rowCount());
        for (int row = 0; row < view->model()->rowCount(); ++row)
          parts << view->model()->index(row, 0).data().toString();
        if (view->selectionModel() != nullptr) {
          QStringList rows;
          for (const QModelIndex& row : view->selectionModel()->selectedRows()) rows << QString::number(row.row());
          rows.sort();
          parts << "selected " + rows.join(',');
        }
        if (auto* details = qobject_cast<QTreeView*>(view)) {
          const QHeaderView& header = *details->header();
          parts << QString("sort %1 %2").arg(header.sortIndicatorSection()).arg(int(header.sortIndicatorOrder()));
          for (int column = 0; column < header.count(); ++column)
            parts << header.model()->headerData(column, Qt::Horizontal).toString() +
                         (header.isSectionHidden(column) ? "-" : "");
        }
        if (auto* icons = qobject_cast<QListView*>(view))
          parts << QString("mode %1 %2").arg(int(icons->viewMode())).arg(icons->iconSize().width());
      }
    }
    for (CView* pane : {Frame().GetListView(), Frame().GetDialogView(), Frame().GetMonitorView()})
      if (pane != nullptr && pane->isVisible()) parts << QString("pane ") + typeid(*pane).name();
    if (QWidget* focus = QApplication::focusWidget(); focus != nullptr) {
      parts << QString("focus ") + focus->metaObject()->className() + focus->objectName();
      if (auto* edit = qobject_cast<QLineEdit*>(focus)) parts << edit->text() + "|" + edit->selectedText();
    }
    // Panes may hold controls of one class: the pane that is active tells them apart.
    if (const CView* active = Frame().GetActiveView(); active != nullptr) parts << QString("active ") + typeid(*active).name();
    for (QToolBar* bar : Frame().findChildren<QToolBar*>()) parts << bar->objectName() + (bar->isVisible() ? "+" : "-");
    parts << QString("status %1").arg(Frame().statusBar()->isVisible());
    for (QAction* action : Frame().findChildren<QAction*>())
      if (action->isCheckable()) parts << QString("%1 %2").arg(action->data().toUInt()).arg(action->isChecked());
    const CSettingsOpt& settings = GetSettingsOpt();
    parts << QString("settings %1 %2 %3").arg(settings.ListView).arg(settings.DetailsView).arg(settings.ListViewStyle);
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible() && window != &Frame() && qobject_cast<QMenu*>(window) == nullptr)
        parts << QString("window ") + window->metaObject()->className() + window->windowTitle();
    parts << QString("asked %1 %2 %3 %4").arg(boxes_.Boxes().size()).arg(dialogs_.Dialogs().size()).arg(chooser_.asked).arg(modals_);
    if (const QMimeData* clip = QApplication::clipboard()->mimeData(); clip != nullptr)
      for (const QString& format : clip->formats())
        parts << format + QCryptographicHash::hash(clip->data(format), QCryptographicHash::Md5).toHex();
    parts << QString("modified %1").arg(Document()->IsModified());
    parts << DatabaseHash();
    return parts.join('\n');
  }

  QString DatabaseHash() const {
    if (Document()->GetPathName().empty()) return {};
    QFile file(QString::fromStdWString(Document()->GetPathName()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
  }

  // The entry at path (texts from the menu bar down), each menu on the way updated as its
  // opening does; null when it is not there. Looked up anew each time: the dynamic popups are
  // built again whenever the current object changes.
  QAction* MenuEntry(const QStringList& path) const {
    QList<QAction*> actions = Frame().menuBar()->actions();
    QAction* found = nullptr;
    for (const QString& text : path) {
      found = nullptr;
      for (QAction* action : actions)
        if (!action->isSeparator() && action->isVisible() && action->text() == text) found = action;
      if (found == nullptr) return nullptr;
      if (QMenu* menu = found->menu(); menu != nullptr) {
        Q_EMIT menu->aboutToShow();
        actions = menu->actions();
      }
    }
    return found;
  }

  // The commands of the main menu.
  std::vector<Command> MenuCommands() {
    std::vector<Command> commands;
    std::function<void(QMenu*, QStringList)> walk = [&](QMenu* menu, const QStringList& path) {
      Q_EMIT menu->aboutToShow();
      for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible()) continue;
        const QStringList at = path + QStringList{action->text()};
        if (action->menu() != nullptr) {
          walk(action->menu(), at);
          continue;
        }
        commands.push_back({action->data().toUInt(), at.join(" > "),
                            [this, at] {
                              QAction* entry = MenuEntry(at);
                              return entry != nullptr && entry->isEnabled();
                            },
                            // Chosen in its menu: the action's and the menu's own signals run it.
                            [this, at] { MenuEntry(at)->activate(QAction::Trigger); },
                            [this, at] {
                              QAction* entry = MenuEntry(at);
                              return at.contains("Sort by") && entry != nullptr && entry->isChecked();
                            }});
      }
    };
    for (QAction* top : Frame().menuBar()->actions())
      if (top->menu() != nullptr) walk(top->menu(), {top->text()});
    return commands;
  }

  // The entries of the context menu that open brings up, each clicked in a menu opened anew; prepare
  // runs before each opening (the menu has a loop of its own, which a key pressed after the menu
  // was asked for would run too early).
  std::vector<Command> ContextCommands(const QString& name, const std::function<void()>& prepare,
                                       const std::function<void()>& open) {
    std::vector<Command> commands;
    std::vector<std::pair<QStringList, bool>> entries;
    std::function<void(QMenu&, QStringList)> collect = [&](QMenu& menu, const QStringList& path) {
      for (QAction* action : menu.actions()) {
        if (action->isSeparator() || !action->isVisible()) continue;
        const QStringList at = path + QStringList{QString(action->text()).remove('&').section('\t', 0, 0)};
        if (action->menu() != nullptr)
          collect(*action->menu(), at);
        else
          entries.emplace_back(at, action->isEnabled());
      }
    };
    prepare();
    InContextMenu([&](QMenu& menu) { collect(menu, {}); }, open);
    for (const auto& [path, enabled] : entries) {
      const bool on = enabled;
      commands.push_back({0, name + " > " + path.join(" > "), [on] { return on; }, [this, path, prepare, open] {
                            // The right click itself may select: what the entry changes is seen from
                            // inside the open menu. An entry off by then is not chosen.
                            before_.clear();
                            prepare();
                            InContextMenu(
                                [&](QMenu& menu) {
                                  QMenu* at = &menu;
                                  for (qsizetype step = 0; at != nullptr && step + 1 < path.size(); ++step)
                                    at = Entry(*at, path[step]) != nullptr ? Entry(*at, path[step])->menu() : nullptr;
                                  QAction* entry = at != nullptr ? Entry(*at, path.back()) : nullptr;
                                  if (entry == nullptr || !entry->isEnabled()) return;
                                  before_ = Snapshot();
                                  ClickThrough(&menu, path);
                                },
                                open);
                          }});
    }
    return commands;
  }

  // A pane an earlier command took away, brought back by its key (F10 the list, F11 the form) where
  // the current object has it.
  void ShowPane(bool shown, UINT id, Qt::Key key) {
    if (shown) return;
    CCmdUI ui(id);
    ui.DoUpdate(&Frame(), TRUE);
    if (ui.m_bEnabled == FALSE) return;
    Tree()->setFocus();
    QTest::keyClick(Tree(), key);
    Settle();
  }
  void ShowList() {
    const CTagItem* current = Document()->GetCurrentItem();
    if (current != nullptr && current->IsLevel()) ShowPane(ListRows() != nullptr, ID_VIEW_DETAILS, Qt::Key_F10);
  }

  // Right clicks that bring up the panes' own menus: on the list's first row, on the list's empty
  // foot, on the form (a label passes the click on to it). Nothing where the pane or spot is not there.
  void RightClickListRow() {
    QAbstractItemView* rows = ListRows();
    if (rows == nullptr || rows->model()->rowCount() == 0) return;
    RightClick(rows->viewport(), rows->visualRect(rows->model()->index(0, 0)).center());
  }
  void RightClickListFoot() {
    QAbstractItemView* rows = ListRows();
    if (rows == nullptr) return;
    const QPoint foot(4, rows->viewport()->height() - 4);
    if (!rows->indexAt(foot).isValid()) RightClick(rows->viewport(), foot);
  }
  void ShowForm() { ShowPane(Frame().GetDialogView() != nullptr, ID_DIALOG_VIEW, Qt::Key_F11); }
  void RightClickForm() {
    CView* form = Frame().GetDialogView();
    if (form == nullptr || !form->isVisible()) return;
    for (QLabel* label : form->findChildren<QLabel*>())
      if (label->isVisible() && !label->text().isEmpty()) {
        RightClick(label, label->rect().center());
        return;
      }
  }

  std::vector<Command> ToolbarCommands() {
    std::vector<Command> commands;
    for (QToolBar* bar : Frame().findChildren<QToolBar*>())
      for (QAction* action : bar->actions()) {
        if (action->isSeparator()) continue;
        commands.push_back({action->data().toUInt(), bar->windowTitle() + " > " + action->iconText(),
                            [this, action] {
                              Frame().OnIdleUpdateCmdUI();
                              return action->isEnabled();
                            },
                            [action] { action->trigger(); }});
      }
    return commands;
  }

  // The frame's keys, pressed in the tree.
  std::vector<Command> KeyCommands() {
    std::vector<Command> commands;
    for (const SAccelerator& key : CAcceleratorTable::Load(CAcceleratorTable::kFrame)) {
      const UINT id = key.command;
      commands.push_back({id, QKeySequence(key.key).toString(),
                          [this, id] {
                            CCmdUI ui(id);
                            ui.DoUpdate(&Frame(), TRUE);
                            return ui.m_bEnabled != FALSE;
                          },
                          [this, key] {
                            Tree()->setFocus();
                            QTest::keyClick(Tree(), key.key.key(), key.key.keyboardModifiers());
                          }});
    }
    return commands;
  }

  // Every object of the tree below parent, by path, after expanding it all.
  void Paths(const QModelIndex& parent, QStringList path, std::vector<QStringList>& paths) const {
    // A folder holds folders without end: four levels reach the data items.
    if (path.size() > 4) return;
    Tree()->expand(parent);
    for (int row = 0; row < Tree()->model()->rowCount(parent); ++row) {
      const QModelIndex index = Tree()->model()->index(row, 0, parent);
      QStringList at = path;
      at << index.data().toString();
      paths.push_back(at);
      Paths(index, at, paths);
    }
  }

  std::string TableOf(const QModelIndex& index) const {
    const CTagItem* item = Document()->GetDBAccess().FindItem(index.data(COPCTreeModel::kHandleRole).toUInt());
    return item != nullptr && item->GetTable() != nullptr ? item->GetTable()->TableName : std::string();
  }

  // Opens a fresh copy of the fixture database through File > Open.
  void Reopen() {
    const std::wstring copy = folder_.Path("walk" + std::to_string(++copies_) + ".mdb");
    std::filesystem::copy_file(pristine_.empty() ? fixture_ : pristine_, copy);
    chooser_.next = copy;
    Frame().GetAction(ID_FILE_OPEN)->trigger();
    Settle();
  }

  // Walks every command at the object at path (none: no database); answers "how: id" of the ones
  // that were enabled and changed nothing. The commands that act on the database or the program
  // whatever the current object (the File, Tools and Help menus, the bars, the language) are
  // walked only when everything is asked for.
  QStringList Walk(const QStringList& path, bool everything) {
    QStringList idle;
    std::set<UINT> done;
    const auto restore = [&] {
      if (!path.isEmpty()) Click(path);
    };
    restore();
    std::vector<Command> commands = MenuCommands();
    for (Command& command : ToolbarCommands()) commands.push_back(std::move(command));
    for (Command& command : KeyCommands()) commands.push_back(std::move(command));
    if (!everything)
      for (const Command& command : MenuCommands())
        for (const char* global : {"&File", "&Tools", "&Help", "&View > Toolbars", "&View > &Status Bar",
                                   "&View > Select &Language"})
          if (command.how.startsWith(global)) done.insert(command.id);
    if (!path.isEmpty()) {
      const struct {
        QString name;
        std::function<void()> prepare, open;
      } menus[] = {
          {"tree", [] {}, [this, path] { RightClick(Tree()->viewport(), At(path)); }},
          {"list row", [this] { ShowList(); }, [this] { RightClickListRow(); }},
          {"list", [this] { ShowList(); }, [this] { RightClickListFoot(); }},
          {"form", [this] { ShowForm(); }, [this] { RightClickForm(); }},
      };
      for (const auto& menu : menus)
        for (Command& command : ContextCommands(menu.name, menu.prepare, menu.open)) commands.push_back(std::move(command));
    }
    for (const Command& command : commands) {
      // Exit ends the run; its own tests see it end the program.
      if (command.id == ID_APP_EXIT || (command.id != 0 && !done.insert(command.id).second)) continue;
      if (!command.enabled() || command.already()) continue;
      before_ = Snapshot();
      const QString database = DatabaseHash();
      // Every question is answered No: asking is the change, and the fixture stays.
      boxes_.Answer(IDNO);
      command.run();
      Settle();
      if (!before_.isEmpty() && Snapshot() == before_) idle << QString("%1: %2").arg(command.how).arg(command.id);
      // Back to the object as it was: a changed database is opened anew from the fixture.
      for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window != &Frame() && qobject_cast<QMenu*>(window) == nullptr) window->close();
      if (!path.isEmpty() && (Document()->IsModified() || DatabaseHash() != database || !Find(path).isValid()))
        Reopen();
      restore();
    }
    return idle;
  }

  // Walks each kind of object (one per table) whose top level is among the tree's top rows first to
  // last, expecting at least least kinds.
  void WalkKinds(int first, int last, int least);

  DialogRecorder dialogs_;
  // What the user saw just before the command ran; empty when it did not run after all.
  QString before_;
  std::unique_ptr<QTimer> watch_;
  int modals_ = 0;
  std::wstring fixture_;
  // The fixture as made: the recent-file entries open the fixture itself, and may change it.
  std::wstring pristine_;
  int copies_ = 0;
};

// Under each level one object of each kind it can hold, named after its type, as deep as
// port, device, folder and data item go.
void Populate(COPCDocument& document, CTagLevel* level, int depth) {
  const CDABBranch* branch = dynamic_cast<const CDABBranch*>(FindTableLeaf(level->GetTable()->TableName));
  if (branch == nullptr || depth > 4) return;
  for (const auto& child : branch->Children()) {
    CDataAccessBase* table = child->Definition();
    if (table == nullptr || table->RootFlag != 0) continue;
    CTagItem* item = document.InsertNewItem(level, table->ObjectTypeId);
    if (item == nullptr) continue;
    const std::wstring name = L"K" + std::to_wstring(table->ObjectTypeId);
    if (!document.SetItemValueByName(item, "Name", CComVariant(name.c_str()), FALSE) ||
        !document.SaveItemEdit(item, nullptr, FALSE)) {
      document.CancelItemEdit(item, nullptr);
      continue;
    }
    if (auto* made = dynamic_cast<CTagLevel*>(item)) Populate(document, made, depth + 1);
  }
}

void CommandTableTest::WalkKinds(int first, int last, int least) {
  fixture_ = folder_.Database("fixture.mdb");
  const int code = RunWith({fixture_}, [&] {
    if (CSplashWnd* splash = CSplashWnd::Instance()) splash->HideSplashScreen();
    WatchModals();
    // The fixture is made once, then every walk starts from a copy of it.
    CTagLevel* root = Document()->GetRoot();
    ASSERT_NE(root, nullptr);
    for (CTagLevel* top : root->GetChildLevels()) Populate(*Document(), top, 0);
    Reopen();
    pristine_ = folder_.Path("pristine.mdb");
    std::filesystem::copy_file(fixture_, pristine_);
    std::vector<QStringList> paths;
    Paths(QModelIndex(), {}, paths);
    std::set<std::string> tables;
    int kinds = 0;
    for (const QStringList& path : paths) {
      if (const int top = Find({path.front()}).row(); top < first || top > last) continue;
      // A folder in a folder is a folder: its recursive table offers nothing of its own.
      const std::string table = TableOf(Find(path));
      const size_t clone = table.rfind('_');
      if (table.empty() || (clone != std::string::npos && std::isdigit(static_cast<unsigned char>(table.back()))) ||
          !tables.insert(table).second)
        continue;
      ++kinds;
      SCOPED_TRACE(path.join('/').toStdString() + " (" + table + ")");
      const QStringList idle = Walk(path, kinds == 1);
      EXPECT_TRUE(idle.isEmpty()) << "enabled and nothing changed:\n" << idle.join('\n').toStdString();
    }
    EXPECT_GE(kinds, least);
  });
  EXPECT_EQ(code, 0);
}

using AddressSpaceCommandTableTest = CommandTableTest;
using ConfigurationCommandTableTest = CommandTableTest;
using AlarmsAndTemplatesCommandTableTest = CommandTableTest;

// Three suites, so that each stays well inside the time a suite is given: the address space (its
// levels and items), the conversions, device parameters and signals, the alarms and templates.
TEST_F(AddressSpaceCommandTableTest, EveryEnabledCommandChangesSomethingAtEachKindOfObject) { WalkKinds(0, 0, 6); }

TEST_F(ConfigurationCommandTableTest, EveryEnabledCommandChangesSomethingAtEachKindOfObject) { WalkKinds(1, 3, 6); }

TEST_F(AlarmsAndTemplatesCommandTableTest, EveryEnabledCommandChangesSomethingAtEachKindOfObject) { WalkKinds(4, 99, 12); }

TEST_F(CommandTableTest, WithoutADatabaseEveryEnabledCommandChangesSomething) {
  const int code = RunWith({}, [&] {
    if (CSplashWnd* splash = CSplashWnd::Instance()) splash->HideSplashScreen();
    WatchModals();
    ASSERT_FALSE(Document()->IsConnected());
    const QStringList idle = Walk({}, true);
    EXPECT_TRUE(idle.isEmpty()) << "enabled and nothing changed:\n" << idle.join('\n').toStdString();
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
