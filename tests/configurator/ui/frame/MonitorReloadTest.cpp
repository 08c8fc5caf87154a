// The monitor pane across the reloads of the views, as a user meets them, against a DA server in
// the test process standing in for the runtime: after F5, Ctrl+F5, a paste whose commit fails and
// a save of an object another configurator deleted, the runtime's group holds the item of each
// checked row once, and the rows show its values; an object that is gone has left the group.

#include "configurator/ui/views/MonitorRowModel.h"
#include "configurator/ui/views/MonitorView.h"
#include "opc/QuarnelClasses.h"
#include "tests/configurator/document/OtherConfigurator.h"
#include "tests/configurator/monitor/FakeDAServer.h"
#include "tests/configurator/ui/frame/FrameUser.h"
#include "tests/support/ui/DialogRecorder.h"

namespace quarnel::test {
namespace {

using Strings = std::vector<std::string>;

class MonitorReloadTest : public FrameUserTest {
 protected:
  void SetUp() override {
    server_.branches = {L"Line", L"Line/Plc", L"Line/Plc/Tanks"};
    server_.leaves = {{L"Line/Plc/Tanks/Level", L"Line.Plc.Tanks.Level"},
                      {L"Line/Plc/Tanks/Flow", L"Line.Plc.Tanks.Flow"}};
    boxes_.Answer(IDYES);  // F12: made the runtime's database
  }

  CMonitorView* Pane() const { return dynamic_cast<CMonitorView*>(Frame().GetMonitorView()); }
  // The pane's rows as "[x] item ID" when checked.
  Strings PaneRows() const {
    Strings rows;
    const CMonitorRowModel& model = Pane()->GetModel();
    for (int row = 0; row < model.GetRowCount(); ++row)
      rows.push_back((model.IsChecked(row) ? "[x] " : "[ ] ") + model.GetText(row).toStdString());
    return rows;
  }
  int PaneRow(const std::string& itemID) const {
    const CMonitorRowModel& model = Pane()->GetModel();
    for (int row = 0; row < model.GetRowCount(); ++row)
      if (model.GetText(row).toStdString() == itemID) return row;
    return -1;
  }
  // The item IDs in the runtime's group, sorted.
  Strings Group() {
    Strings itemIDs;
    for (const std::wstring& itemID : server_.GroupItemIDs()) itemIDs.push_back(platform::text::ToUtf8(itemID));
    return itemIDs;
  }
  // A press of the space bar on the row's check box.
  void Toggle(const std::string& itemID) {
    QTreeView* list = Pane()->GetListControl();
    const int row = PaneRow(itemID);
    ASSERT_GE(row, 0) << itemID;
    list->setFocus();
    list->setCurrentIndex(Pane()->GetModel().index(row, 0));
    QTest::keyClick(list, Qt::Key_Space);
    Settle();
  }
  // The runtime sends a new value of the group's item; whether the item's row comes to show it.
  ::testing::AssertionResult ShowsItsValue(const std::string& itemID) {
    const OPCHANDLE client = server_.ClientHandleOf(platform::text::ToWide(itemID));
    if (client == 0) return ::testing::AssertionFailure() << itemID << " is not in the group";
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = ++sent_;
    OPCHANDLE handle = client;
    WORD quality = 0xC0;
    FILETIME time{static_cast<DWORD>(sent_), 30000000};
    HRESULT error = S_OK;
    CComPtr<IOPCDataCallback> sink;
    {
      std::lock_guard<std::mutex> guard(server_.lock);
      sink = server_.sink;
    }
    if (!sink) return ::testing::AssertionFailure() << "no callback";
    sink->OnDataChange(0, 41, S_OK, S_OK, 1, &handle, &value, &quality, &time, &error);
    const std::string shown = std::to_string(sent_) + " (VT_I4)";
    std::string cell;
    if (QTest::qWaitFor(
            [&] {
              const int row = PaneRow(itemID);
              cell = row >= 0 ? Pane()->GetCellText(row, COPCMonitorView::kValueColumn) : "no row";
              return cell == shown;
            },
            kBackstopMs))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << itemID << " shows " << cell << ", not " << shown;
  }
  // The plant with a second item Flow beside Level in Tanks, the pane open on Tanks and both rows
  // checked by the user: both in the group.
  void MonitorTanks() {
    MakePlant();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    Click({space, "Line", "Plc", "Tanks"});
    QTest::keyClick(Tree(), Qt::Key_I, Qt::ControlModifier);
    Settle();
    Rename("Flow");
    Click({space, "Line", "Plc", "Tanks"});
    TreeKey(Qt::Key_F12);
    ASSERT_NE(Pane(), nullptr);
    ASSERT_EQ(PaneRows(), (Strings{"[ ] Line.Plc.Tanks.Flow", "[ ] Line.Plc.Tanks.Level"}));
    Toggle("Line.Plc.Tanks.Flow");
    Toggle("Line.Plc.Tanks.Level");
    ASSERT_EQ(Group(), (Strings{"Line.Plc.Tanks.Flow", "Line.Plc.Tanks.Level"}));
  }
  // The pane closed before the program ends: the server objects go while the test's state lives.
  void ClosePane() {
    TreeKey(Qt::Key_F12);
    EXPECT_EQ(Pane(), nullptr);
  }

  SFakeDAState server_;
  CFakeDARegistration registration_{server_, CLSCTX_LOCAL_SERVER, CLSID_QuarnelServer};
  LONG sent_ = 0;
};

TEST_F(MonitorReloadTest, AfterEveryReloadTheGroupHoldsEachCheckedRowsItemOnce) {
  const int code = RunWith({}, [&] {
    StartWorking();
    ASSERT_NO_FATAL_FAILURE(MonitorTanks());
    const QString space = AddressSpace();
    const std::string path = platform::text::ToUtf8(Document()->GetPathName());
    Click({space, "Line", "Plc", "Tanks", "Level"});
    Choose({"Edit", "Copy"});
    Click({space, "Line", "Plc", "Tanks"});

    struct SReload {
      const char* name;
      std::function<void()> run;
      size_t boxes;  // what it says
    };
    const SReload reloads[] = {
        {"F5", [&] { TreeKey(Qt::Key_F5); }, 0},
        {"Ctrl+F5 on Tanks", [&] { TreeKey(Qt::Key_F5, Qt::ControlModifier); }, 0},
        {"a paste into Tanks whose commit fails",
         [&] {
           const CHeldReader reader(path);
           Choose({"Edit", "Paste"});
         },
         1},
    };
    for (const SReload& reload : reloads) {
      SCOPED_TRACE(reload.name);
      const size_t boxes = boxes_.Boxes().size();
      reload.run();
      EXPECT_EQ(boxes_.Boxes().size(), boxes + reload.boxes);
      // Back on Tanks where the reload left another level.
      Click({space, "Line", "Plc", "Tanks"});
      EXPECT_EQ(PaneRows(), (Strings{"[x] Line.Plc.Tanks.Flow", "[x] Line.Plc.Tanks.Level"}));
      ASSERT_EQ(Group(), (Strings{"Line.Plc.Tanks.Flow", "Line.Plc.Tanks.Level"}));
      ASSERT_TRUE(ShowsItsValue("Line.Plc.Tanks.Flow"));
      ASSERT_TRUE(ShowsItsValue("Line.Plc.Tanks.Level"));
    }
    ClosePane();
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MonitorReloadTest, AMonitoredItemAnotherConfiguratorDeletedLeavesTheGroupAtTheReload) {
  const int code = RunWith({}, [&] {
    StartWorking();
    ASSERT_NO_FATAL_FAILURE(MonitorTanks());
    const QString space = AddressSpace();
    ASSERT_NO_FATAL_FAILURE(DeleteInOtherConfigurator(platform::text::ToUtf8(Document()->GetPathName()),
                                                      "\\\\" + space.toStdString() + "\\Line\\Plc\\Tanks\\Level",
                                                      "DataItems"));
    // Unchecking its row stores the flag with the object, which is no longer in the database.
    {
      const DialogRecorder dialogs;
      Toggle("Line.Plc.Tanks.Level");
      EXPECT_EQ(dialogs.Dialogs().size(), 1u);
    }
    EXPECT_TRUE(UntilIdleWorkShows([&] { return !Find({space, "Line", "Plc", "Tanks", "Level"}).isValid(); }));
    // The reload puts the user back on Tanks: the deleted object's item has left the group, and the
    // other is in it once.
    EXPECT_EQ(Group(), Strings{"Line.Plc.Tanks.Flow"});
    Click({space, "Line", "Plc", "Tanks"});
    EXPECT_EQ(PaneRows(), Strings{"[x] Line.Plc.Tanks.Flow"});
    ASSERT_EQ(Group(), Strings{"Line.Plc.Tanks.Flow"});
    EXPECT_TRUE(ShowsItsValue("Line.Plc.Tanks.Flow"));
    ClosePane();
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
