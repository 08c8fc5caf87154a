#pragma once
// What a user does to the real main window: clicks in the tree, right clicks that open context
// menus, clicks through the menu bar and the popups, keys. Each step lets the events it posted
// run, as the event loop would, and gives the window its activation back as the window system
// does once a popup has closed.

#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <tuple>
#include <vector>

#include "configurator/ui/app/SplashWnd.h"
#include "configurator/ui/forms/TagView.h"
#include "configurator/ui/frame/OPCMainFrame.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/core/FileChooser.h"
#include "tests/configurator/database/DatabaseTestSupport.h"
#include "tests/configurator/ui/app/ConfiguratorFixture.h"
#include "tests/support/Eventually.h"

namespace quarnel::test {

// The name of a test of a box's answer.
inline std::string AnswerName(const ::testing::TestParamInfo<int>& info) {
  return info.param == IDYES ? "Yes" : info.param == IDNO ? "No" : "Cancel";
}

// Answers each file dialog with the next path given, nothing chosen once there is none; counts
// them and keeps what each was asked.
class NextPathChooser : public IFileChooser {
 public:
  NextPathChooser() : previous_(SetFileChooser(this)) {}
  ~NextPathChooser() override { SetFileChooser(previous_); }
  BOOL ChooseFileToOpen(const std::wstring&, const std::wstring&, std::wstring& path) override {
    CFileDialogRequest request;
    const BOOL chosen = ChooseFile(request);
    path = request.path;
    return chosen;
  }
  BOOL ChooseFile(CFileDialogRequest& request) override {
    ++asked;
    requests.push_back(request);
    if (next.empty()) return FALSE;
    request.path = next;
    next.clear();
    return TRUE;
  }
  std::wstring next;
  int asked = 0;
  std::vector<CFileDialogRequest> requests;

 private:
  IFileChooser* previous_;
};

// What a user's drag of the splitter's handle index to pos does.
inline void Drag(QSplitter* splitter, int index, int pos) {
  QSplitterHandle* handle = splitter->handle(index);
  const bool vertical = splitter->orientation() == Qt::Vertical;
  const QPointF start(1, 1);
  const QPointF end = vertical ? QPointF(1, pos - handle->y() + 1) : QPointF(pos - handle->x() + 1, 1);
  QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(handle, &press);
  QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(handle, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, end, handle->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(handle, &release);
}

class FrameUserTest : public ConfiguratorTest {
 protected:
  COPCMainFrame& Frame() const { return *static_cast<COPCMainFrame*>(app_.GetMainWnd()); }
  QTreeView* Tree() const { return Frame().GetTreeView()->findChild<QTreeView*>(); }

  void Settle() {
    for (int round = 0; round < 3; ++round) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    // Waited for as the application sees it: the frame counts as active already while a popup of
    // its own holds the activation, and the focus comes back only with the activation itself.
    Frame().activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == &Frame(); }, kBackstopMs));
  }

  // Runs the event loop as the program's own runs (waiting for events, so that its idle work
  // runs) until condition holds; whether it did.
  static bool UntilIdleWorkShows(const std::function<bool()>& condition) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (condition()) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(kBackstopMs, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
  }

  // The entry of menu with text (without its mnemonic and key); null when there is none.
  static QAction* Entry(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
      if (action->isVisible() && QString(action->text()).remove('&').section('\t', 0, 0) == text) return action;
    return nullptr;
  }

  // Clicks through the open popup: each text names the entry to click in the menu the one before opened.
  static void ClickThrough(QMenu* menu, const QStringList& texts) {
    for (const QString& text : texts) {
      ASSERT_NE(menu, nullptr) << text.toStdString();
      QTRY_VERIFY(menu->isVisible());
      QAction* action = Entry(*menu, text);
      QStringList offered;
      for (const QAction* entry : menu->actions()) offered << entry->text();
      ASSERT_NE(action, nullptr) << text.toStdString() << " not in " << offered.join('|').toStdString();
      ASSERT_TRUE(action->isEnabled()) << text.toStdString();
      // The click may rebuild the menus: the popup it opens is taken first.
      QMenu* next = action->menu();
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
      menu = next;
    }
  }

  // Clicks the menu bar's top entry, then the entries below it.
  void Choose(const QStringList& path) {
    QMenuBar* bar = Frame().menuBar();
    QAction* top = nullptr;
    for (QAction* action : bar->actions())
      if (QString(action->text()).remove('&') == path.front()) top = action;
    ASSERT_NE(top, nullptr) << path.front().toStdString();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
    ClickThrough(top->menu(), path.mid(1));
    Settle();
  }

  // A right click as the window system gives it: the menu is asked for as the button goes down.
  static void RightClick(QWidget* widget, QPoint at) {
    QTest::mousePress(widget, Qt::RightButton, {}, at);
    QContextMenuEvent context(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QCoreApplication::sendEvent(widget, &context);
    QTest::mouseRelease(widget, Qt::RightButton, {}, at);
  }

  // The Menu key as the window system gives it: the widget with the focus is asked for its
  // context menu by the keyboard, at its cursor.
  static void MenuKey() {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "no widget has the focus";
    const QPoint at = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent context(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
    QCoreApplication::sendEvent(focus, &context);
  }

  // Runs inside the context menu that open brings up (it has a loop of its own); the menu is
  // closed afterwards unless a click closed it. False when no menu came up.
  bool InContextMenu(const std::function<void(QMenu&)>& step, const std::function<void()>& open) {
    bool reached = false;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      reached = menu != nullptr;
      if (menu != nullptr) step(*menu);
      while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    open();
    Settle();
    return reached;
  }

  void ClickInContextMenu(const QStringList& texts, const std::function<void()>& open) {
    EXPECT_TRUE(InContextMenu([&](QMenu& menu) { ClickThrough(&menu, texts); }, open)) << "no context menu";
  }

  // The tree index at path (names from the top), the way there expanded as clicks on the arrows do.
  QModelIndex Find(const QStringList& path) const {
    QModelIndex parent;
    for (const QString& name : path) {
      if (parent.isValid()) Tree()->expand(parent);
      QModelIndex found;
      for (int row = 0; row < Tree()->model()->rowCount(parent) && !found.isValid(); ++row)
        if (Tree()->model()->index(row, 0, parent).data().toString() == name)
          found = Tree()->model()->index(row, 0, parent);
      if (!found.isValid()) return {};
      parent = found;
    }
    return parent;
  }

  // A key pressed in the tree.
  void TreeKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Tree(), static_cast<Qt::Key>(key), modifiers);
    Settle();
  }

  QPoint At(const QStringList& path) {
    const QModelIndex index = Find(path);
    EXPECT_TRUE(index.isValid()) << path.join('/').toStdString();
    Tree()->scrollTo(index);
    return Tree()->visualRect(index).center();
  }

  void Click(const QStringList& path) {
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, At(path));
    Settle();
  }

  // The rows of the list pane (not its header); null while it is not shown.
  QAbstractItemView* ListRows() const {
    CView* list = Frame().GetListView();
    if (list == nullptr || !list->isVisible()) return nullptr;
    for (QAbstractItemView* view : list->findChildren<QAbstractItemView*>())
      if (view->isVisible() && qobject_cast<QHeaderView*>(view) == nullptr) return view;
    return nullptr;
  }

  // The name the new object shows, ready to be typed over; types name and Enter.
  QString Rename(const QString& name) {
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (edit == nullptr) {
      ADD_FAILURE() << "no name to type";
      return {};
    }
    const QString shown = edit->selectedText();
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Return);
    Settle();
    return shown;
  }

  // The name box of the form below the list; null when no form is shown.
  QLineEdit* NameControl() const {
    return qobject_cast<QLineEdit*>(FindControl(Frame().GetDialogView(), CTagView::kNameControl));
  }

  // Text typed over the form's name, all of it selected first.
  void TypeName(const QString& text) {
    QLineEdit* name = NameControl();
    ASSERT_NE(name, nullptr) << "no form";
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, text);
    Settle();
  }

  // The object at path renamed through the tree's context menu: name typed, then Return.
  void RenameInTree(const QStringList& path, const QString& name) {
    ClickInContextMenu({"Rename"}, [&] { RightClick(Tree()->viewport(), At(path)); });
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(edit, nullptr) << "no name to type";
    edit->selectAll();
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Return);
    Settle();
  }

  // A new folder below the level at path, made by its key in the tree and named.
  void NewFolder(const QStringList& path, const QString& name) {
    Click(path);
    TreeKey(Qt::Key_F, Qt::ControlModifier);
    Rename(name);
  }

  // The question about a change of an object of the kind not applied on its form.
  static std::wstring ChangeQuestion(const std::wstring& kind) {
    return L"The data (" + kind + L") has been changed.\n\nDo you want to save the changes?";
  }

  // A click on the object at path with answer ready for a box; the box's text, empty when none came.
  std::wstring ClickAnswering(const QStringList& path, int answer) {
    const size_t before = boxes_.Boxes().size();
    boxes_.Answer(answer);
    Click(path);
    return boxes_.Boxes().size() > before ? boxes_.Boxes().back().text : std::wstring();
  }

  // The names of the table's rows in the open database, each followed by ";".
  std::string Names(const std::string& table) const {
    return Rows(platform::text::ToUtf8(Document()->GetPathName()), "SELECT Name FROM " + table + " ORDER BY Name");
  }

  // The program as a person meets it: the splash gone, the main window active.
  void StartWorking() {
    if (CSplashWnd* splash = CSplashWnd::Instance()) splash->HideSplashScreen();
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
  }

  // A new database plant.mdb made by File > New.
  void NewDatabase() {
    chooser_.next = folder_.Path("plant.mdb");
    Choose({"File", "New"});
    ASSERT_TRUE(Document()->IsConnected());
  }

  // The tree's first row.
  QString AddressSpace() const { return Tree()->model()->index(0, 0).data().toString(); }

  // A new database with one port, device, folder and data item, made through the menus and keys:
  // Line/Plc/Tanks/Level in the address space.
  void MakePlant() {
    NewDatabase();
    const QString space = AddressSpace();
    Click({space});
    Choose({"Edit", "New", "Port"});
    Rename("Line");
    for (const auto& [path, key, name] : {std::tuple{QStringList{"Line"}, Qt::Key_D, "Plc"},
                                          std::tuple{QStringList{"Line", "Plc"}, Qt::Key_F, "Tanks"},
                                          std::tuple{QStringList{"Line", "Plc", "Tanks"}, Qt::Key_I, "Level"}}) {
      Click(QStringList{space} + path);
      QTest::keyClick(Tree(), key, Qt::ControlModifier);
      Settle();
      Rename(name);
    }
    ASSERT_EQ(Names("DataItems"), "Level;");
  }

  // The plant of MakePlant with its folder Tanks chosen in the tree: the list's rows, which show
  // the data item Level; null when there are none.
  QAbstractItemView* ShowTanks() {
    MakePlant();
    if (::testing::Test::HasFatalFailure()) return nullptr;
    Click({AddressSpace(), "Line", "Plc", "Tanks"});
    return ListRows();
  }

  NextPathChooser chooser_;
};

}  // namespace quarnel::test
