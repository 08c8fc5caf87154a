// The monitor pane of the main window against the built runtime program, nothing faked between
// them: a database made and filled through the document, a port whose line is a pseudo-terminal
// served by an independent Modbus slave, F12 activating the program registered in the test's
// registry, and the rows of a folder following what the program serves, down to the program's
// death and a new one started by F12; and items another configurator changed, Good again with
// their new values without F12, also when the pane's own command adds them again; after F5 the
// items come under their new handles only.

#include <signal.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "configurator/monitor/OPCServerConnect.h"
#include "configurator/ui/views/LeftView.h"
#include "configurator/ui/frame/MainFrame.h"
#include "configurator/ui/app/resource.h"
#include "tests/configurator/livevalues/ObservedConnection.h"
#include "tests/configurator/ui/views/MonitorViewFixture.h"
#include "tests/runtime/activation/ServerProcesses.h"
#include "tests/support/BuildTree.h"
#include "tests/support/Eventually.h"
#include "tests/support/PymodbusSlave.h"
#include "tests/support/RequiredTools.h"
#include "tests/support/TempRuntimeFolder.h"
#include "tests/support/ui/RegistryProbe.h"

namespace quarnel::test {
namespace {

const std::string kProgram = FromBuildFolder(QUARNEL_PROGRAM_PATH);

// What one item's updates looked like as the view took them from the connection.
struct SSeen {
  int updates = 0;
  FILETIME newest{};
};

// The connection the program makes, counting the additions of each client handle to the group.
class CAddCounting : public COPCServerConnect {
 public:
  CAddCounting(const SMonitorSettings& settings, std::map<DWORD, int>& added)
      : COPCServerConnect(settings), added_(added) {}
  BOOL AddItems(const std::vector<SMonitoredItem>& items) override {
    for (const SMonitoredItem& item : items) ++added_[item.clientHandle];
    return COPCServerConnect::AddItems(items);
  }

 private:
  std::map<DWORD, int>& added_;
};

// The frame's link to the document, as the program's services make it, with boxes recorded.
class CLiveServices : public CFakeDocumentServices {
 public:
  std::unique_ptr<IMonitorConnection> CreateMonitorConnection() override {
    SMonitorSettings settings;
    settings.updateRate = 100;
    // Updates the pane drains, counted per client handle: an item that left the group gets none
    // while the others go on.
    auto made = std::make_unique<CAddCounting>(settings, added);
    connection = made.get();
    return std::make_unique<CObservedConnection>(std::move(made),
                                                 [this](bool taken, const SMonitorUpdate& update) {
                                                   if (!taken) return;
                                                   SSeen& item = seen[update.clientHandle];
                                                   ++item.updates;
                                                   item.newest = update.timestamp;
                                                 });
  }
  void OnMonitorLost() override {
    if (frame != nullptr) frame->OnMonitorLost();
  }
  // A reload shows the new tree in the frame's views, and a new current level the views of the
  // right-hand side, as the program's services do.
  void InitialUpdateFrame(CDocument*, BOOL) override {
    if (frame != nullptr) frame->InitialUpdateFrame();
  }
  std::string GetRightPaneViewClass() override {
    return frame != nullptr ? frame->GetViewClassName(frame->GetListViewClass()) : std::string();
  }
  void PostShowRightPane(const std::string& upper, const std::string& lower) override {
    if (frame != nullptr) frame->PostShowRightPane(frame->FindViewClass(upper), frame->FindViewClass(lower));
  }
  int Told(const std::string& text) const {
    return static_cast<int>(std::count_if(boxes.begin(), boxes.end(), [&](const SBox& box) { return box.text == text; }));
  }
  std::map<DWORD, SSeen> seen;
  CMainFrame* frame = nullptr;
  // The last connection made, to ask the runtime what it serves as the pane would.
  COPCServerConnect* connection = nullptr;
  std::map<DWORD, int> added;
};

ULONGLONG Ticks(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

class MonitorPaneLiveTest : public MonitorViewFixture {
 protected:
  void SetUp() override {
    MonitorViewFixture::SetUp();
    if (HasFatalFailure()) return;
    QUARNEL_REQUIRE_TOOLS(PymodbusSlave::MissingPrerequisite());
    GetSettingsOpt().UpdateRate = 100;
    GetSettingsOpt().DBUpdateRate = 1000;
    // Each window starts with the tree as wide as its names, whatever the one before remembered.
    GetPositionOpt().SpltXSize = GetPositionOpt().SpltXSizeDefault;
    live_.hasFrame = true;
    ASSERT_EQ(RunProgram(kProgram, {"-RegServer"}), 0);
    ASSERT_EQ(slave_.Start("rtu"), "");
  }
  void TearDown() override {
    delete frame_;
    MonitorViewFixture::TearDown();
    for (pid_t pid : ServerProcesses(runtime_.Path(), kProgram)) kill(pid, SIGKILL);
  }

  void OpenFrame() {
    frame_ = new CMainFrame;
    live_.frame = frame_;
    auto* tree = new CLeftView;
    tree->SetDocument(&document_);
    frame_->OnCreateClient(tree);
    frame_->resize(1000, 700);
    frame_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_));
  }
  // F12 with the database made the runtime's when asked.
  void PressF12() {
    live_.answers = {IDYES};
    frame_->ExecuteCommand(ID_MONITOR_VIEW);
    QCoreApplication::sendPostedEvents();
    live_.answers.clear();
  }
  CMonitorView* Pane() const { return dynamic_cast<CMonitorView*>(frame_->GetMonitorView()); }
  // A click on the tree's node at path (names from the top), the way there expanded.
  void ClickInTree(const QStringList& path) {
    auto* tree = frame_->GetTreeView()->findChild<QTreeView*>();
    ASSERT_NE(tree, nullptr);
    QModelIndex at;
    for (const QString& name : path) {
      if (at.isValid()) tree->expand(at);
      const QModelIndexList found =
          tree->model()->match(tree->model()->index(0, 0, at), Qt::DisplayRole, name, 1, Qt::MatchExactly);
      ASSERT_FALSE(found.isEmpty()) << name.toStdString();
      at = found.front();
    }
    tree->scrollTo(at);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(at).center());
    QCoreApplication::sendPostedEvents();
  }
  // Waits, the window's events running, until the condition holds.
  template <class Condition>
  bool Until(Condition condition) {
    return Eventually([&] {
      QCoreApplication::processEvents();
      return condition();
    });
  }
  // A cell of the item's row in the pane as drawn; empty without a pane or a row.
  std::string Cell(CTagItem* item, int column) {
    CMonitorView* pane = Pane();
    if (pane == nullptr) return "";
    const CMonitorRowModel& model = pane->GetModel();
    for (int row = 0; row < model.GetRowCount(); ++row)
      if (model.GetHandle(row) == item->GetHandle()) return pane->GetCellText(row, column);
    return "";
  }
  // The row of the item in the pane as "[x] item ID".
  std::vector<std::string> PaneRows() const {
    std::vector<std::string> rows;
    const CMonitorRowModel& model = Pane()->GetModel();
    for (int row = 0; row < model.GetRowCount(); ++row)
      rows.push_back((model.IsChecked(row) ? "[x] " : "[ ] ") + model.GetText(row).toStdString());
    return rows;
  }
  // A live value: Good, and the row shows a newer update's value and time stamp than before.
  bool Advances(CTagItem* item) {
    const SSeen before = live_.seen[item->GetHandle()];
    const std::string shown = Cell(item, COPCMonitorView::kValueColumn);
    const std::string stamped = Cell(item, COPCMonitorView::kTimestampColumn);
    return Until([&] {
      const SSeen& now = live_.seen[item->GetHandle()];
      return now.updates > before.updates && Ticks(now.newest) > Ticks(before.newest) &&
             Cell(item, COPCMonitorView::kQualityColumn) == "Good" &&
             Cell(item, COPCMonitorView::kValueColumn) != shown &&
             Cell(item, COPCMonitorView::kTimestampColumn) != stamped;
    });
  }

  // The configuration of the tests: a port on the slave's line, a device and a folder "Tank".
  CTagLevel* Tank() {
    CTagLevel* port = AddLevel(AddressSpace(), 200,
                               {{"Name", CComVariant(L"Field")},
                                {"FileName", CComVariant(platform::text::ToWide(slave_.MasterPath()).c_str())},
                                {"TransmissionMode", CComVariant(L"RTU")},
                                {"BaudRate", CComVariant(L"19200")},
                                {"StopBits", CComVariant(L"1")}});
    CTagLevel* device = port != nullptr ? AddLevel(port, 201, {{"Name", CComVariant(L"Slave")},
                                                               {"Address", CComVariant(LONG{PymodbusSlave::kSlaveAddress})},
                                                               {"ReadTimeout", CComVariant(L"1000")}})
                                        : nullptr;
    return device != nullptr ? AddLevel(device, 40502, {{"Name", CComVariant(L"Tank")}}) : nullptr;
  }
  // A monitored item at holding register 3, wire address 2: the slave holds 0x1002 there.
  static Texts Register() {
    return Texts{{"Name", CComVariant(L"Register")},
                 {"LocationType", CComVariant(L"Holding Register (word, r/w)")},
                 {"StartingAddress", CComVariant(L"3")},
                 {"ModbusType", CComVariant(L"INT")},
                 {"UseConversion", CComVariant(L"No")},
                 {"Monitor", CComVariant(L"Yes")}};
  }
  static Texts Simulated(const wchar_t* name, const wchar_t* signal, const wchar_t* monitor) {
    return Texts{{"Name", CComVariant(name)},          {"ModbusType", CComVariant(L"REAL")},
                 {"UseConversion", CComVariant(L"No")}, {"Simulate", CComVariant(L"Yes")},
                 {"SimulationSignal", CComVariant(signal)}, {"Monitor", CComVariant(monitor)}};
  }

  // The folder's items in the pane of a runtime started by F12 that looks for changes every 200 ms.
  void MonitorReloading(CTagLevel* folder) {
    WriteDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis", "ConfigurationUpdateRate", 200);
    ASSERT_TRUE(document_.SetCurrentLevel(folder->GetHandle(), nullptr, TRUE));
    ASSERT_NO_FATAL_FAILURE(OpenFrame());
    PressF12();
    ASSERT_NE(Pane(), nullptr) << live_.Shown();
  }
  // Two simulated items in Tank, both monitored, in the pane of a runtime that looks for changes;
  // the wave's values come.
  void MonitorWaveAndNoise(CTagItem*& wave, CTagItem*& noise) {
    CTagLevel* folder = Tank();
    ASSERT_NE(folder, nullptr);
    wave = Add(folder, 203, Simulated(L"Wave", L"Sine(T)", L"Yes"));
    noise = Add(folder, 203, Simulated(L"Noise", L"Random", L"Yes"));
    ASSERT_TRUE(wave && noise);
    ASSERT_NO_FATAL_FAILURE(MonitorReloading(folder));
    ASSERT_TRUE(Advances(wave));
  }
  // The child of that name as the document shows it; none when there is none.
  template <class Child>
  static Child Named(COPCDocument& document, const std::vector<Child>& children, const std::string& name) {
    for (Child child : children) {
      std::string shown;
      document.GetItemName(child, shown, FALSE);
      if (shown == name) return child;
    }
    return nullptr;
  }
  // A second configurator on the same database sets columns of the item of that name in the folder
  // Tank and saves it, then inserts an item of the given columns when there are any. The program
  // holds one document: once the second has gone, none is current, so the test's own document
  // must save nothing after it (Enable Monitoring on a checked row stores nothing).
  void EditInAnother(const char* item, const Texts& changes, const Texts& inserted = {}) {
    CQuarnelConfiguratorDoc other;
    ASSERT_TRUE(other.OnOpenDocument(platform::text::ToWide(path_).c_str()));
    CTagLevel* at = other.GetRoot();
    for (const char* name : {"Address Space", "Field", "Slave", "Tank"}) {
      ASSERT_TRUE(other.LoadSubItems(at));
      at = Named(other, at->GetChildLevels(), name);
      ASSERT_NE(at, nullptr) << name;
    }
    ASSERT_TRUE(other.LoadSubItems(at));
    CTagItem* theirs = Named(other, at->GetChildItems(), item);
    ASSERT_NE(theirs, nullptr) << item;
    ASSERT_TRUE(other.BeginItemEdit(theirs, nullptr));
    for (const auto& [column, value] : changes)
      ASSERT_TRUE(other.SetItemValueByName(theirs, column, value, FALSE)) << column;
    ASSERT_TRUE(other.SaveItemEdit(theirs, nullptr, TRUE));
    if (inserted.empty()) return;
    CTagItem* added = other.InsertNewItem(at, 203);
    ASSERT_NE(added, nullptr);
    for (const auto& [column, value] : inserted)
      ASSERT_TRUE(other.SetItemValueByName(added, column, value, FALSE)) << column;
    ASSERT_TRUE(other.SaveItemEdit(added, nullptr, TRUE));
  }
  // The user clicks the item's row and chooses Enable Monitoring from the row's menu; the row's index.
  void EnableFromRowMenu(CTagItem* item, int& row) {
    QTreeView* list = Pane()->GetListControl();
    const CMonitorRowModel& model = Pane()->GetModel();
    row = 0;
    while (row < model.GetRowCount() && model.GetHandle(row) != item->GetHandle()) ++row;
    ASSERT_LT(row, model.GetRowCount());
    const QPoint at = list->visualRect(model.index(row, 1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(ChooseFromRowMenu(list, at, COPCMonitorView::kCommandEnableMonitoring), "24625");
  }
  // Waits until the item's row shows the value, Good; the row's cells as the message otherwise.
  ::testing::AssertionResult ComesBackGood(CTagItem* item, const std::string& value) {
    if (Until([&] {
          return Cell(item, COPCMonitorView::kValueColumn) == value &&
                 Cell(item, COPCMonitorView::kQualityColumn) == "Good" &&
                 Cell(item, COPCMonitorView::kSubqualityColumn) == "Non-specific";
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Cell(item, COPCMonitorView::kValueColumn) << " / "
                                         << Cell(item, COPCMonitorView::kQualityColumn) << " / "
                                         << Cell(item, COPCMonitorView::kSubqualityColumn);
  }

  CLiveServices live_;
  TempRuntimeFolder runtime_;
  PymodbusSlave slave_;
  CMainFrame* frame_ = nullptr;
};

TEST_F(MonitorPaneLiveTest, TheFolderFollowsTheRuntimeUntilItIsKilledAndF12StartsAnother) {
  // The configuration, entered through the document as the forms enter it.
  CTagLevel* folder = Tank();
  ASSERT_NE(folder, nullptr);
  CTagItem* wave = Add(folder, 203, Simulated(L"Wave", L"Sine(T)", L"Yes"));
  CTagItem* noise = Add(folder, 203, Simulated(L"Noise", L"Random", L"Yes"));
  CTagItem* quiet = Add(folder, 203, Simulated(L"Quiet", L"Sine(T)", L"No"));
  CTagItem* reg = Add(folder, 203, Register());
  ASSERT_TRUE(wave && noise && quiet && reg);
  ASSERT_TRUE(document_.SetCurrentLevel(folder->GetHandle(), nullptr, TRUE));
  ASSERT_NO_FATAL_FAILURE(OpenFrame());

  PressF12();
  ASSERT_NE(Pane(), nullptr) << live_.Shown();
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "Software\\Brevant\\Ardentis and Ardentis\\Configuration", "FileName"),
            path_);
  // Sorted by item ID, checked as stored.
  EXPECT_EQ(PaneRows(), (std::vector<std::string>{"[x] Field.Slave.Tank.Noise", "[ ] Field.Slave.Tank.Quiet",
                                                  "[x] Field.Slave.Tank.Register", "[x] Field.Slave.Tank.Wave"}));
  EXPECT_EQ(Stored("Quiet"), "0;");
  EXPECT_EQ(Stored("Wave"), "1;");
  EXPECT_TRUE(Advances(wave));
  EXPECT_TRUE(Advances(noise));
  EXPECT_TRUE(Cell(wave, COPCMonitorView::kValueColumn).ends_with(" (VT_R4)")) << Cell(wave, COPCMonitorView::kValueColumn);
  EXPECT_EQ(Cell(quiet, COPCMonitorView::kValueColumn), "NA");
  EXPECT_EQ(live_.seen.count(quiet->GetHandle()), 0u);

  // The slave's own logic sets the register; then it stops answering.
  EXPECT_TRUE(Until([&] { return Cell(reg, COPCMonitorView::kValueColumn) == "4098 (VT_I2)"; }))
      << Cell(reg, COPCMonitorView::kValueColumn);
  ASSERT_TRUE(slave_.SetHoldingRegister(2, 1234));
  EXPECT_TRUE(Until([&] {
    return Cell(reg, COPCMonitorView::kValueColumn) == "1234 (VT_I2)" &&
           Cell(reg, COPCMonitorView::kQualityColumn) == "Good";
  })) << Cell(reg, COPCMonitorView::kValueColumn);
  slave_.StopSlave();
  EXPECT_TRUE(Until([&] { return Cell(reg, COPCMonitorView::kQualityColumn) == "Bad"; }));
  EXPECT_TRUE(Until([&] { return Cell(reg, COPCMonitorView::kSubqualityColumn) == "Comm Failure"; }))
      << Cell(reg, COPCMonitorView::kSubqualityColumn);
  EXPECT_EQ(Cell(reg, COPCMonitorView::kValueColumn), "???");

  // Unchecked by the user: stored, and no more updates reach the pane while the others go on.
  QTreeView* list = Pane()->GetListControl();
  list->setFocus();
  list->setCurrentIndex(Pane()->GetModel().index(0, 0));
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(PaneRows().front(), "[ ] Field.Slave.Tank.Noise");
  EXPECT_EQ(Stored("Noise"), "0;");
  // Updates already under way when it left may still come: two of the wave's pass them.
  ASSERT_TRUE(Advances(wave));
  ASSERT_TRUE(Advances(wave));
  const int noiseUpdates = live_.seen[noise->GetHandle()].updates;
  for (int round = 0; round < 3; ++round) ASSERT_TRUE(Advances(wave));
  EXPECT_EQ(live_.seen[noise->GetHandle()].updates, noiseUpdates);
  EXPECT_EQ(Cell(noise, COPCMonitorView::kValueColumn), "NA");

  // The program dies: said once, the pane closes, and the window goes on.
  const std::vector<pid_t> servers = ServerProcesses(runtime_.Path(), kProgram);
  ASSERT_EQ(servers.size(), 1u);
  QPointer<CView> pane = frame_->GetMonitorView();
  ASSERT_EQ(kill(servers.front(), SIGKILL), 0);
  EXPECT_TRUE(Until([&] { return pane.isNull(); }));
  EXPECT_EQ(frame_->GetMonitorView(), nullptr);
  EXPECT_EQ(live_.Told("Can't connect to OPC server."), 1);
  EXPECT_FALSE(document_.IsMonitorConnected());

  // F12 starts a new program; the values come back, the unchecked item stays out.
  ASSERT_EQ(slave_.StartSlave(), "");
  PressF12();
  ASSERT_NE(Pane(), nullptr) << live_.Shown();
  const std::vector<pid_t> restarted = ServerProcesses(runtime_.Path(), kProgram);
  ASSERT_EQ(restarted.size(), 1u);
  EXPECT_NE(restarted.front(), servers.front());
  EXPECT_TRUE(Advances(wave));
  EXPECT_TRUE(Until([&] { return Cell(reg, COPCMonitorView::kQualityColumn) == "Good"; }));
  EXPECT_EQ(Cell(noise, COPCMonitorView::kValueColumn), "NA");
  EXPECT_EQ(live_.Told("Can't connect to OPC server."), 1);
}

}  // namespace
}  // namespace quarnel::test

namespace quarnel::test {
namespace {

TEST_F(MonitorPaneLiveTest, EnableMonitoringAddsAnItemAnotherConfiguratorChangedAgain) {
  CTagItem* wave = nullptr;
  CTagItem* noise = nullptr;
  ASSERT_NO_FATAL_FAILURE(MonitorWaveAndNoise(wave, noise));

  // A second configurator on the same database gives the item a manual value and adds another item.
  ASSERT_NO_FATAL_FAILURE(EditInAnother("Wave", {{"Manual", CComVariant(L"Yes")}, {"ManualValue", CComVariant(L"42")}},
                                        Simulated(L"Marker", L"Random", L"No")));
  // The runtime has taken the change once it serves the new item.
  ASSERT_NE(live_.connection, nullptr);
  std::string markerID;
  ASSERT_TRUE(Until([&] { return live_.connection->ResolveItemID({"Field", "Slave", "Tank", "Marker"}, markerID) != FALSE; }));
  // The monitored row shows the manual value, Good, with nothing done in this configurator.
  EXPECT_TRUE(ComesBackGood(wave, "42 (VT_R4)"));

  // The user selects the row and chooses Enable Monitoring from its menu: checked already, it is
  // added to the group again, as a new item of the server's.
  const int before = live_.added[wave->GetHandle()];
  int row = -1;
  ASSERT_NO_FATAL_FAILURE(EnableFromRowMenu(wave, row));
  EXPECT_EQ(live_.added[wave->GetHandle()], before + 1);
  const CMonitorRowModel& model = Pane()->GetModel();
  EXPECT_EQ(live_.added[noise->GetHandle()], 1) << "only the selected row";
  EXPECT_TRUE(model.IsChecked(row));
  EXPECT_EQ(frame_->GetMonitorView(), static_cast<CView*>(Pane())) << "the pane stayed open";
  EXPECT_TRUE(Advances(noise));
  // Added again, the item still reads the manual value, Good.
  EXPECT_TRUE(ComesBackGood(wave, "42 (VT_R4)"));
}

TEST_F(MonitorPaneLiveTest, AnItemAnotherConfiguratorEditsComesBackGoodWithItsNewValue) {
  CTagLevel* folder = Tank();
  ASSERT_NE(folder, nullptr);
  CTagItem* reg = Add(folder, 203, Register());
  CTagItem* wave = Add(folder, 203, Simulated(L"Wave", L"Sine(T)", L"Yes"));
  ASSERT_TRUE(reg && wave);
  ASSERT_NO_FATAL_FAILURE(MonitorReloading(folder));
  ASSERT_TRUE(ComesBackGood(reg, "4098 (VT_I2)"));
  ASSERT_TRUE(Advances(wave));

  struct SEdit {
    const char* item;
    Texts changes;
    const char* shown;
  };
  const SEdit edits[] = {
      {"Register", {{"Manual", CComVariant(L"Yes")}, {"ManualValue", CComVariant(L"42")}}, "42 (VT_I2)"},
      {"Register", {{"ManualValue", CComVariant(L"43")}}, "43 (VT_I2)"},
      {"Register", {{"Manual", CComVariant(L"No")}}, "4098 (VT_I2)"},
      {"Register", {{"StartingAddress", CComVariant(L"4")}}, "4099 (VT_I2)"},
      {"Wave", {{"Manual", CComVariant(L"Yes")}, {"ManualValue", CComVariant(L"42")}}, "42 (VT_R4)"},
      {"Wave",
       {{"Manual", CComVariant(L"No")},
        {"Simulate", CComVariant(L"No")},
        {"LocationType", CComVariant(L"Holding Register (word, r/w)")},
        {"StartingAddress", CComVariant(L"3")},
        {"ModbusType", CComVariant(L"INT")}},
       "4098 (VT_I2)"},
  };
  for (const SEdit& edit : edits) {
    SCOPED_TRACE(edit.shown);
    ASSERT_NO_FATAL_FAILURE(EditInAnother(edit.item, edit.changes));
    CTagItem* item = std::string(edit.item) == "Register" ? reg : wave;
    EXPECT_TRUE(ComesBackGood(item, edit.shown));
    // Enable Monitoring from the row's menu adds it to the group again: still Good.
    const int before = live_.added[item->GetHandle()];
    int row = -1;
    ASSERT_NO_FATAL_FAILURE(EnableFromRowMenu(item, row));
    EXPECT_EQ(live_.added[item->GetHandle()], before + 1);
    EXPECT_TRUE(ComesBackGood(item, edit.shown));
  }
  // Simulated from now on: the device's constant value gives way to the signal's, Good.
  ASSERT_NO_FATAL_FAILURE(EditInAnother("Register", {{"Simulate", CComVariant(L"Yes")},
                                                     {"SimulationSignal", CComVariant(L"Random")},
                                                     {"ModbusType", CComVariant(L"REAL")}}));
  EXPECT_TRUE(Until([&] { return Cell(reg, COPCMonitorView::kValueColumn).ends_with(" (VT_R4)"); }))
      << Cell(reg, COPCMonitorView::kValueColumn);
  EXPECT_TRUE(Advances(reg));
}

// F5 deletes every object and reads them again: the runtime then sends the checked items under
// their new handles only, and nothing more under the old ones.
TEST_F(MonitorPaneLiveTest, AfterF5TheRuntimeSendsTheCheckedItemsUnderTheirNewHandlesOnly) {
  CTagItem* wave = nullptr;
  CTagItem* noise = nullptr;
  ASSERT_NO_FATAL_FAILURE(MonitorWaveAndNoise(wave, noise));
  ASSERT_TRUE(Advances(noise));
  const DWORD before[] = {wave->GetHandle(), noise->GetHandle()};

  QTest::keyClick(frame_->GetTreeView()->findChild<QTreeView*>(), Qt::Key_F5);
  QCoreApplication::sendPostedEvents();
  ASSERT_NO_FATAL_FAILURE(ClickInTree({"Address Space", "Field", "Slave", "Tank"}));
  ASSERT_EQ(PaneRows(), (std::vector<std::string>{"[x] Field.Slave.Tank.Noise", "[x] Field.Slave.Tank.Wave"}));
  // The objects read again, in the rows' order.
  noise = document_.GetDBAccess().FindItem(Pane()->GetModel().GetHandle(0));
  wave = document_.GetDBAccess().FindItem(Pane()->GetModel().GetHandle(1));
  ASSERT_TRUE(wave && noise);
  ASSERT_NE(wave->GetHandle(), before[0]);
  EXPECT_EQ(live_.added[wave->GetHandle()], 1);
  EXPECT_EQ(live_.added[noise->GetHandle()], 1);
  // Updates already under way when the old items left may still come: two of the wave's pass them.
  ASSERT_TRUE(Advances(wave));
  ASSERT_TRUE(Advances(wave));
  const int old = live_.seen[before[0]].updates + live_.seen[before[1]].updates;
  for (int round = 0; round < 3; ++round) ASSERT_TRUE(Advances(wave));
  EXPECT_TRUE(Advances(noise));
  EXPECT_EQ(live_.seen[before[0]].updates + live_.seen[before[1]].updates, old);
}

}  // namespace
}  // namespace quarnel::test
