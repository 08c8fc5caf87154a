// A plant from nothing to live values in the real program, as a person makes it: File > New, a
// simulated port, a device, a folder, a linear conversion and three data items entered in their
// forms, Make Active, the runtime registered, and F12 starting it as its own process on that
// database and showing the three items Good with changing values; and a database opened, then a
// new one made, in one run. Once with the mouse where a pointer can go (typing the names), once by
// the keyboard alone. The tests only send keys and clicks to the program's widgets and read what
// they show and what the database holds.

#include <signal.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "configurator/ui/forms/ConversionView.h"
#include "configurator/ui/forms/DataItemView.h"
#include "configurator/ui/views/MonitorRowModel.h"
#include "configurator/ui/views/MonitorView.h"
#include "configurator/ui/frame/OPCMainFrame.h"
#include "configurator/ui/views/OPCTreeView.h"
#include "configurator/ui/forms/PortView.h"
#include "configurator/ui/app/SplashWnd.h"
#include "configurator/ui/forms/TagView.h"
#include "platform/ui/DataExchange.h"
#include "tests/configurator/database/DatabaseTestSupport.h"
#include "tests/configurator/ui/app/ConfiguratorFixture.h"
#include "tests/runtime/activation/ServerProcesses.h"
#include "tests/support/BuildTree.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempRuntimeFolder.h"

namespace quarnel::test {
namespace {

const std::string kProgram = FromBuildFolder(QUARNEL_PROGRAM_PATH);

enum class EHands { kMouse, kKeyboard };

// A menu or control text without its mnemonic mark and its shortcut.
QString Plain(QString text) { return text.left(text.indexOf('\t')).remove('&'); }

// The letter after the mnemonic mark.
Qt::Key Mnemonic(const QString& text) {
  const qsizetype at = text.indexOf('&');
  return at < 0 || at + 1 >= text.size() ? Qt::Key_unknown : static_cast<Qt::Key>(text.at(at + 1).toUpper().unicode());
}

template <class Condition>
bool Until(Condition condition) {
  return Eventually([&] {
    QCoreApplication::processEvents();
    return condition();
  });
}

class PlantJourneyTest : public ConfiguratorTest, public ::testing::WithParamInterface<EHands> {
 protected:
  void TearDown() override {
    for (pid_t pid : ServerProcesses(runtime_.Path(), kProgram)) kill(pid, SIGKILL);
  }

  bool ByKeyboard() const { return GetParam() == EHands::kKeyboard; }
  COPCMainFrame& Frame() const { return *static_cast<COPCMainFrame*>(app_.GetMainWnd()); }
  QTreeView* Tree() const { return static_cast<COPCTreeView*>(Frame().GetTreeView())->GetTreeCtrl(); }
  QWidget* Form() const { return Frame().GetDialogView(); }
  template <class T = QWidget>
  T* Control(int id) const {
    return Form() != nullptr ? qobject_cast<T*>(FindControl(Form(), id)) : nullptr;
  }
  static QWidget* Focus() { return QApplication::focusWidget(); }

  // Lets what the user's action posted run, and gives the window back its activation as the
  // window system does once a popup or a dialog has closed.
  void Settle() {
    for (int round = 0; round < 3; ++round) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    if (QApplication::activePopupWidget() == nullptr && QApplication::activeModalWidget() == nullptr &&
        !Frame().isActiveWindow()) {
      Frame().activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    }
  }
  // A key goes where the window system sends it: to the open popup (a menu) first.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::activePopupWidget();
    if (target == nullptr) target = Focus() != nullptr ? Focus() : &Frame();
    QTest::keyClick(target, key, modifiers);
    Settle();
  }
  void ClickAt(QWidget* widget, QPoint at) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    Settle();
  }
  void Type(const QString& text) {
    QTest::keyClicks(Focus(), text);
    Settle();
  }

  // Runs step on the next modal window that comes up while the program waits in it.
  static void WhenModal(std::function<void(QWidget*)> step) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, step] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible()) return;
      poll->deleteLater();
      poll->stop();
      step(modal);
    });
    poll->start(10);
  }

  // Answers the next file dialog as its user: once the dialog has the keyboard, the path typed
  // and Enter pressed. Keys sent before that reach a name edit without the focus, which leaves
  // the folders of the typed path selected in the dialog's list; Enter then opens the first of
  // them, or finds Save disabled in a dialog that starts in the root folder.
  void AnswerFileDialog(const std::wstring& path) {
    WhenModal([this, path](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      auto* name = dialog != nullptr ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
      if (name == nullptr) {
        ADD_FAILURE() << "not the file dialog: " << modal->windowTitle().toStdString();
        modal->close();
        return;
      }
      if (!QTest::qWaitForWindowActive(dialog) || !Until([&] { return Focus() == name; })) {
        ADD_FAILURE() << "the file dialog does not take the keyboard";
        dialog->close();
        return;
      }
      Type(QString::fromStdWString(path));
      Key(Qt::Key_Return);
      if (dialog->isVisible()) {
        ADD_FAILURE() << "the dialog in " << dialog->directory().absolutePath().toStdString()
                      << " did not take " << platform::text::ToUtf8(path);
        dialog->close();
      }
    });
  }

  // File > entry (or Ctrl+key), the file dialog answered with path; the window then shows the
  // database's name.
  void FileCommand(Qt::Key key, const QString& entry, const std::wstring& path) {
    AnswerFileDialog(path);
    if (ByKeyboard())
      Key(key, Qt::ControlModifier);
    else
      Menu({"File", entry});
    const std::wstring title = std::filesystem::path(path).filename().wstring() + L" - QuarnelConfigurator";
    ASSERT_TRUE(Until([&] { return Title() == title; })) << platform::text::ToUtf8(Title());
  }

  // A command of the main menu, by its entries' texts: clicked through the menu bar and its
  // popups, or opened with Alt and the mnemonics.
  void Menu(const QStringList& path) {
    QMenuBar* bar = Frame().menuBar();
    QAction* top = nullptr;
    for (QAction* action : bar->actions())
      if (Plain(action->text()) == path.front()) top = action;
    ASSERT_NE(top, nullptr) << path.front().toStdString();
    if (ByKeyboard())
      Key(Mnemonic(top->text()), Qt::AltModifier);
    else
      ClickAt(bar, bar->actionGeometry(top).center());
    QMenu* menu = top->menu();
    for (qsizetype step = 1; step < path.size(); ++step) {
      ASSERT_TRUE(Until([&] { return menu->isVisible(); })) << path[step - 1].toStdString() << " did not open";
      QAction* entry = nullptr;
      for (QAction* action : menu->actions())
        if (entry == nullptr && action->isVisible() && Plain(action->text()) == path[step]) entry = action;
      ASSERT_NE(entry, nullptr) << path[step].toStdString() << " is not in " << path[step - 1].toStdString();
      ASSERT_TRUE(entry->isEnabled()) << path[step].toStdString() << " is disabled";
      // The click may rebuild the menus: the popup it opens is taken first.
      QMenu* next = entry->menu();
      if (ByKeyboard())
        Key(Mnemonic(entry->text()));
      else
        ClickAt(menu, menu->actionGeometry(entry).center());
      if (next != nullptr) menu = next;
    }
  }

  // Selects the tree's object at the end of the path of names: clicks on the expanders and the
  // name, or the arrow keys and typing its first letters.
  void SelectInTree(const QStringList& path) {
    QTreeView* tree = Tree();
    if (ByKeyboard()) {
      for (int turn = 0; turn < 8 && Focus() != tree; ++turn) Key(Qt::Key_F6);
      ASSERT_EQ(Focus(), tree) << "F6 never reached the tree; the focus is on "
                               << (Focus() != nullptr ? Focus()->metaObject()->className() : "nothing");
      Key(Qt::Key_Home);
    }
    QModelIndex parent;
    for (const QString& name : path) {
      QModelIndex found;
      ASSERT_TRUE(Until([&] {
        const QAbstractItemModel* model = tree->model();
        for (int row = 0; row < model->rowCount(parent) && !found.isValid(); ++row)
          if (model->index(row, 0, parent).data().toString() == name) found = model->index(row, 0, parent);
        return found.isValid();
      })) << name.toStdString() << " is not in the tree";
      if (ByKeyboard()) {
        // Into the opened level (Right), then down its rows to the name.
        if (parent.isValid()) Key(Qt::Key_Right);
        for (int turn = 0; turn < 40 && tree->currentIndex() != found; ++turn) Key(Qt::Key_Down);
      } else {
        tree->scrollTo(found);
        ClickAt(tree->viewport(), tree->visualRect(found).center());
      }
      ASSERT_EQ(tree->currentIndex(), found) << name.toStdString();
      if (&name != &path.back() && !tree->isExpanded(found)) {
        if (ByKeyboard()) {
          Key(Qt::Key_Right);
        } else {
          const QRect row = tree->visualRect(found);
          ClickAt(tree->viewport(), QPoint(row.left() - tree->indentation() / 2, row.center().y()));
        }
        ASSERT_TRUE(Until([&] { return tree->isExpanded(found); })) << name.toStdString();
      }
      parent = found;
    }
  }

  // An insert command under the selected object (its accelerator, or Edit > New > entry), then the
  // name typed into the rename edit that opens.
  void Insert(Qt::Key accelerator, const QString& entry, const QString& name) {
    if (ByKeyboard())
      Key(accelerator, Qt::ControlModifier);
    else
      Menu({"Edit", "New", entry});
    ASSERT_TRUE(Until([] { return qobject_cast<QLineEdit*>(Focus()) != nullptr; })) << "no rename edit for " << name.toStdString();
    auto* edit = qobject_cast<QLineEdit*>(Focus());
    EXPECT_TRUE(edit->hasSelectedText()) << "the new name is selected to be typed over";
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    Type(name);
    Key(Qt::Key_Return);
  }

  // A check box or radio button of the form: clicked, or reached by its mnemonic (Alt+letter) and
  // the Space bar; then the form's Apply.
  void Click(int id) {
    auto* button = Control<QAbstractButton>(id);
    ASSERT_NE(button, nullptr) << id;
    const bool checked = button->isChecked();
    if (ByKeyboard()) {
      FocusControl(button);
      Key(Qt::Key_Space);
    } else {
      // On the box or the circle: a check box takes clicks on its mark and its text only.
      const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
      const int mark = button->style()->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth,
                                                    nullptr, button);
      ClickAt(button, QPoint(mark / 2 + 1, button->height() / 2));
    }
    if (button->autoExclusive()) {
      EXPECT_TRUE(button->isChecked()) << id;
    } else {
      EXPECT_NE(button->isChecked(), checked) << id;
    }
  }
  // A check box ticked, as a user who looks at it first.
  void Tick(int id) {
    auto* box = Control<QAbstractButton>(id);
    ASSERT_NE(box, nullptr) << id;
    if (!box->isChecked()) Click(id);
  }
  // Reaches a control by the keyboard: Tab through the form until it has the focus.
  void FocusControl(QWidget* control) {
    if (Focus() == nullptr || !Form()->isAncestorOf(Focus())) {
      for (int turn = 0; turn < 8 && (Focus() == nullptr || !Form()->isAncestorOf(Focus())); ++turn) Key(Qt::Key_F6);
    }
    for (int turn = 0; turn < 80 && Focus() != control; ++turn) {
      // Radio buttons of one group are one Tab stop; the arrows move inside it, towards the
      // button as the user sees it (a group may be laid out in columns).
      auto* radio = qobject_cast<QRadioButton*>(Focus());
      auto* target = qobject_cast<QRadioButton*>(control);
      if (radio != nullptr && target != nullptr && radio->parentWidget() == target->parentWidget()) {
        const QPoint from = radio->geometry().center();
        const QPoint to = target->geometry().center();
        if (to.x() > radio->geometry().right())
          Key(Qt::Key_Right);
        else if (to.x() < radio->geometry().left())
          Key(Qt::Key_Left);
        else
          Key(to.y() > from.y() ? Qt::Key_Down : Qt::Key_Up);
      } else {
        Key(Qt::Key_Tab);
      }
    }
    ASSERT_EQ(Focus(), control) << "Tab never reached control " << control->objectName().toStdString();
  }
  void Write(int id, const QString& text) {
    auto* edit = Control<QLineEdit>(id);
    ASSERT_NE(edit, nullptr) << id;
    if (ByKeyboard())
      FocusControl(edit);
    else
      ClickAt(edit, edit->rect().center());
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    Type(text);
  }
  // An entry of a drop-down list: the list opened and the entry clicked, or typed.
  void Choose(int id, const QString& text) {
    auto* combo = Control<QComboBox>(id);
    ASSERT_NE(combo, nullptr) << id;
    ASSERT_TRUE(combo->isEnabled()) << id;
    const int wanted = combo->findText(text);
    ASSERT_GE(wanted, 0) << text.toStdString() << " is not offered";
    if (ByKeyboard()) {
      // Stepped to with the arrow keys: typing the name relies on the keys coming within the
      // list's search interval, which a slow machine does not keep.
      FocusControl(combo);
      QTest::keyClick(combo, Qt::Key_Home);
      for (int step = 0; step < wanted; ++step) QTest::keyClick(combo, Qt::Key_Down);
    } else {
      ClickAt(combo, combo->rect().center());
      QAbstractItemView* list = combo->view();
      ASSERT_TRUE(Until([&] { return list->isVisible(); }));
      const QModelIndex entry = list->model()->index(wanted, combo->modelColumn(), combo->rootModelIndex());
      list->scrollTo(entry);
      // The open list ignores a release that comes at once after the click that opened it, as a
      // double click's: the user clicks again.
      ASSERT_TRUE(Until([&] {
        if (list->isVisible()) ClickAt(list->viewport(), list->visualRect(entry).center());
        return !list->isVisible();
      }));
    }
    EXPECT_EQ(combo->currentText(), text);
  }
  void Apply() {
    auto* apply = Control<QPushButton>(CTagView::kApplyButton);
    ASSERT_NE(apply, nullptr);
    ASSERT_TRUE(apply->isEnabled()) << "nothing to apply";
    if (ByKeyboard())
      Key(Qt::Key_A, Qt::AltModifier);
    else
      ClickAt(apply, apply->rect().center());
    EXPECT_TRUE(Until([&] { return !apply->isEnabled(); })) << "the change was not applied";
  }

  // The splash screen sent away, and the main window active.
  void StartWorking() {
    if (CSplashWnd* splash = CSplashWnd::Instance()) QTest::keyClick(splash, Qt::Key_Escape);
    ASSERT_TRUE(Until([] { return CSplashWnd::Instance() == nullptr; }));
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
  }

  // The built runtime registered for the user, as scripts/run.sh registers it; F12 starts it.
  void RegisterRuntime() {
    const std::string registration =
        "'" + FromBuildFolder(QUARNEL_REGISTER_USER_SCRIPT) + "' '" + kProgram + "' >/dev/null";
    ASSERT_EQ(std::system(registration.c_str()), 0);
  }

  // The monitor pane's cell of the row with the item ID.
  std::string Cell(const QString& itemID, int column) {
    auto* pane = dynamic_cast<CMonitorView*>(Frame().GetMonitorView());
    if (pane == nullptr) return "";
    const CMonitorRowModel& model = pane->GetModel();
    for (int row = 0; row < model.GetRowCount(); ++row)
      if (model.GetText(row) == itemID) return pane->GetCellText(row, column);
    return "";
  }

  TempRuntimeFolder runtime_;
};

TEST_P(PlantJourneyTest, FromAnEmptyDatabaseToLiveValues) {
  const std::wstring plant = folder_.Path("plant.mdb");
  const std::string plantPath = platform::text::ToUtf8(plant);
  const int code = RunWith({}, [&] {
    ASSERT_NO_FATAL_FAILURE(StartWorking());

    // File > New: the file dialog asks where.
    ASSERT_NO_FATAL_FAILURE(FileCommand(Qt::Key_N, "New", plant));
    // The window manager gives the window back its activation when the dialog has gone.
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));

    // A simulated port.
    SelectInTree({"Address Space"});
    Insert(Qt::Key_T, "Port", "Line1");
    // The forms below the list are off on a first start: the user turns them on.
    if (Form() == nullptr) {
      if (ByKeyboard())
        Key(Qt::Key_F11);
      else
        Menu({"View", "Dialog view"});
    }
    ASSERT_NE(dynamic_cast<CPortView*>(Form()), nullptr) << "the new port's form";
    Tick(CPortView::kSimulate);
    Apply();
    // A device and a folder below it.
    Insert(Qt::Key_D, "Device", "Boiler");
    Insert(Qt::Key_F, "Folder", "Tank");
    EXPECT_EQ(Rows(plantPath, "SELECT Name, Simulate FROM Ports"), "Line1|-1;");
    EXPECT_EQ(Rows(plantPath, "SELECT Name FROM Devices"), "Boiler;");
    EXPECT_EQ(Rows(plantPath, "SELECT Name FROM Folders"), "Tank;");

    // A conversion, made on the way: a new one is already the linear scale the plant needs, stored
    // with its name, so there is nothing left to apply.
    SelectInTree({"Conversions"});
    Insert(Qt::Key_E, "Conversion", "Percent");
    ASSERT_NE(dynamic_cast<CConversionView*>(Form()), nullptr) << "the new conversion's form";
    EXPECT_FALSE(Control<QPushButton>(CTagView::kApplyButton)->isEnabled());
    EXPECT_EQ(Rows(plantPath, "SELECT Name, Type, LowIR, HighIR, LowEU, HighEU, Clamping FROM Conversions "
                              "WHERE Name = 'Percent'"),
              "Percent|1|0.0|10000.0|0.0|100.0|1;");

    // Three data items in the folder: a sine, a converted one, an INT (the location of each is a
    // holding register, the default, shown checked).
    SelectInTree({"Address Space", "Line1", "Boiler", "Tank"});
    Insert(Qt::Key_I, "Data Item", "Level");
    ASSERT_NE(dynamic_cast<CDataItemView*>(Form()), nullptr) << "the new data item's form";
    Click(CDataItemView::kReal);
    Choose(CDataItemView::kSignal, "100*Sine(T/10)");
    Apply();
    SelectInTree({"Address Space", "Line1", "Boiler", "Tank"});
    Insert(Qt::Key_I, "Data Item", "Flow");
    Click(CDataItemView::kReal);
    // The REAL before it takes registers 1 and 2.
    Write(CDataItemView::kAddress, "3");
    Choose(CDataItemView::kSignal, "Random");
    Tick(CDataItemView::kUseConversion);
    Choose(CDataItemView::kConversion, "Percent");
    Apply();
    SelectInTree({"Address Space", "Line1", "Boiler", "Tank"});
    Insert(Qt::Key_I, "Data Item", "Pressure");
    Click(CDataItemView::kHoldingRegister);
    Click(CDataItemView::kInt);
    Write(CDataItemView::kAddress, "5");
    Choose(CDataItemView::kSignal, "Ramp(T)");
    Apply();
    EXPECT_EQ(Rows(plantPath, "SELECT d.Name, d.ModbusType, d.LocationType, d.StartingAddress, s.Name, c.Name "
                              "FROM DataItems d JOIN SimulationSignals s ON s.ID = d.SimulationSignal "
                              "JOIN Conversions c ON c.ID = d.Conversion ORDER BY d.Name"),
              "Flow|10|4|3|Random|Percent;Level|10|4|1|100*Sine(T/10)|None (to/from float);"
              "Pressure|3|4|5|Ramp(T)|None (to/from float);");
    // Make Active, the runtime registered, and F12 on the folder, which starts the runtime.
    boxes_.Answer(IDYES);  // "make it the runtime's database?"
    Menu({"File", "Make Active..."});
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kRuntimeConfiguration, "FileName"), plantPath);
    ASSERT_NO_FATAL_FAILURE(RegisterRuntime());
    EXPECT_TRUE(ServerProcesses(runtime_.Path(), kProgram).empty());
    SelectInTree({"Address Space", "Line1", "Boiler", "Tank"});
    if (ByKeyboard())
      Key(Qt::Key_F12);
    else
      Menu({"View", "Monitor view"});
    ASSERT_TRUE(Until([&] { return Frame().GetMonitorView() != nullptr; }));
    EXPECT_EQ(ServerProcesses(runtime_.Path(), kProgram).size(), 1u);
    // New items are not monitored: each row's box is ticked in the pane.
    auto* pane = dynamic_cast<CMonitorView*>(Frame().GetMonitorView());
    ASSERT_NE(pane, nullptr);
    QTreeView* rows = pane->GetListControl();
    ASSERT_TRUE(Until([&] { return pane->GetModel().GetRowCount() == 3; }));
    if (ByKeyboard()) {
      for (int turn = 0; turn < 8 && Focus() != rows; ++turn) Key(Qt::Key_F6);
      ASSERT_EQ(Focus(), rows) << "F6 never reached the monitor pane";
      Key(Qt::Key_Home);
    }
    for (int row = 0; row < 3; ++row) {
      if (ByKeyboard()) {
        Key(Qt::Key_Space);
        Key(Qt::Key_Down);
      } else {
        QStyleOptionViewItem option;
        option.initFrom(rows);
        option.rect = rows->visualRect(pane->GetModel().index(row, 0));
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect mark = rows->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, rows);
        ClickAt(rows->viewport(), mark.center());
      }
      EXPECT_TRUE(pane->GetModel().IsChecked(row)) << row;
    }
    for (const char* item : {"Line1.Boiler.Tank.Level", "Line1.Boiler.Tank.Flow", "Line1.Boiler.Tank.Pressure"}) {
      const QString id = QString::fromUtf8(item);
      std::string first;
      EXPECT_TRUE(Until([&] {
        if (Cell(id, COPCMonitorView::kQualityColumn) != "Good") return false;
        const std::string value = Cell(id, COPCMonitorView::kValueColumn);
        if (first.empty()) first = value;
        return value != first;
      })) << item << ": " << Cell(id, COPCMonitorView::kValueColumn) << " "
          << Cell(id, COPCMonitorView::kQualityColumn);
    }
  });
  EXPECT_EQ(code, 0);
}

// A database opened and then a new one made in one run, each through its file dialog (the second
// starts in the folder of the first, gone by then): each holds what was made while it was open.
TEST_P(PlantJourneyTest, EachDatabaseOfOneRunHoldsItsOwnEdits) {
  std::filesystem::create_directory(folder_.Path("old"));
  std::filesystem::create_directory(folder_.Path("new"));
  const std::wstring opened = folder_.Database("old/opened.mdb");
  const std::wstring made = folder_.Path("new/made.mdb");
  const int code = RunWith({}, [&] {
    ASSERT_NO_FATAL_FAILURE(StartWorking());
    ASSERT_NO_FATAL_FAILURE(FileCommand(Qt::Key_O, "Open...", opened));
    SelectInTree({"Address Space"});
    Insert(Qt::Key_T, "Port", "Old");
    ASSERT_EQ(Rows(platform::text::ToUtf8(opened), "SELECT Name FROM Ports"), "Old;");

    std::filesystem::remove_all(folder_.Path("old"));
    ASSERT_NO_FATAL_FAILURE(FileCommand(Qt::Key_N, "New", made));
    SelectInTree({"Address Space"});
    Insert(Qt::Key_T, "Port", "New");
    EXPECT_EQ(Rows(platform::text::ToUtf8(made), "SELECT Name FROM Ports"), "New;");
    boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  });
  EXPECT_EQ(code, 0);
}

const auto kHandsName = [](const auto& info) { return info.param == EHands::kMouse ? "Mouse" : "Keyboard"; };
// One suite (one ctest entry, with its own time limit) each.
INSTANTIATE_TEST_SUITE_P(ByMouse, PlantJourneyTest, ::testing::Values(EHands::kMouse), kHandsName);
INSTANTIATE_TEST_SUITE_P(ByKeyboard, PlantJourneyTest, ::testing::Values(EHands::kKeyboard), kHandsName);

}  // namespace
}  // namespace quarnel::test
