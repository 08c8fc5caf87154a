// Hover selection in the real main window: the Options sheet switches it, and while it is on the
// row under the mouse is hot in the tree, in the list in each of its modes and in the monitor:
// drawn underlined, with a pointing hand over it, and in the list and the monitor selected once
// the mouse has rested on it. While it is off no row is hot.

#include <QCheckBox>
#include <QPushButton>
#include <QStyleOptionViewItem>

#include "configurator/ui/app/ConfiguratorUIServices.h"
#include "configurator/ui/views/HotItemDelegate.h"
#include "configurator/ui/views/MonitorView.h"
#include "tests/configurator/ui/frame/FrameUser.h"
#include "tests/configurator/ui/views/MonitorViewFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/ui/DialogRecorder.h"

namespace quarnel::test {
namespace {

// The program's own services but for the monitor's link, which goes to a fake server.
class CFakeMonitorServices : public CConfiguratorUIServices {
 public:
  std::unique_ptr<IMonitorConnection> CreateMonitorConnection() override {
    return std::make_unique<CFakeDAConnection>(server);
  }
  SFakeDAServer server;
};

class HoverSelectionTest : public FrameUserTest {
 protected:
  // Tools > Options..., "Enable hover selection" ticked or not, OK.
  void SetHoverOption(bool on) {
    dialogs_.Answer([on](CDialog& sheet) {
      auto* hover = sheet.findChild<QCheckBox*>("1061");
      if (hover->isChecked() != on) hover->click();
      sheet.findChild<QPushButton*>("1")->click();
      return IDOK;
    });
    Choose({"Tools", "Options..."});
  }

  // Whether the view draws the row of index underlined.
  static bool Underlined(const QAbstractItemView& view, const QModelIndex& index) {
    const auto* delegate = dynamic_cast<const CHotItemDelegate*>(view.itemDelegateForIndex(index));
    if (delegate == nullptr) {
      ADD_FAILURE() << "the view draws its rows otherwise";
      return false;
    }
    QStyleOptionViewItem option;
    option.font = view.font();
    delegate->initStyleOption(&option, index);
    return option.font.underline();
  }
  static bool HandOver(const QAbstractItemView& view) {
    return view.viewport()->testAttribute(Qt::WA_SetCursor) &&
           view.viewport()->cursor().shape() == Qt::PointingHandCursor;
  }
  // The row below parent whose text ends with name (the monitor shows item IDs).
  static QModelIndex Row(const QAbstractItemView& view, const QModelIndex& parent, const QString& name) {
    const QAbstractItemModel& model = *view.model();
    for (int row = 0; row < model.rowCount(parent); ++row)
      if (model.index(row, 0, parent).data().toString().endsWith(name)) return model.index(row, 0, parent);
    ADD_FAILURE() << "no row " << name.toStdString();
    return {};
  }
  static void RestOn(QAbstractItemView& view, const QModelIndex& index) {
    view.scrollTo(index);
    QTest::mouseMove(view.viewport(), view.visualRect(index).center());
    QCoreApplication::processEvents();
  }

  CFakeMonitorServices services_;
  DialogRecorder dialogs_;
};

TEST_F(HoverSelectionTest, TheRowUnderTheMouseIsHotOnlyWhileTheOptionIsOn) {
  boxes_.Answer(IDYES);  // made the runtime's database by the monitor's command
  boxes_.Answer(IDNO);   // not saved on the way out
  RunWith({}, [&] {
    StartWorking();
    ASSERT_NE(ShowTanks(), nullptr);
    QTest::keyClick(Tree(), Qt::Key_I, Qt::ControlModifier);
    Settle();
    Rename("Flow");
    // The folder again (the new item showed its own form), and its items in the monitor.
    Click({AddressSpace(), "Line", "Plc", "Tanks"});
    TreeKey(Qt::Key_F12);
    ASSERT_NE(Frame().GetMonitorView(), nullptr);
    QTreeView* monitor = dynamic_cast<CMonitorView&>(*Frame().GetMonitorView()).GetListControl();
    const QModelIndex tanks = Find({AddressSpace(), "Line", "Plc", "Tanks"});
    Tree()->expand(tanks);

    const struct {
      const char* pane;
      const char* mode;  // the list's, chosen from the View menu first
      bool selects;
    } panes[] = {
        {"tree", nullptr, false},         {"list", "Large Icons", true}, {"list", "Small Icons", true},
        {"list", "List", true},           {"list", "Details", true},     {"monitor", nullptr, true},
    };
    for (const bool on : {true, false}) {
      SetHoverOption(on);
      for (const auto& pane : panes) {
        SCOPED_TRACE(std::string(pane.pane) + (pane.mode ? std::string(", ") + pane.mode : "") + (on ? ", on" : ", off"));
        if (pane.mode != nullptr) Choose({"View", pane.mode});
        QAbstractItemView* view = std::string(pane.pane) == "tree"   ? Tree()
                                  : std::string(pane.pane) == "list" ? ListRows()
                                                                     : monitor;
        ASSERT_NE(view, nullptr);
        const QModelIndex parent = view == Tree() ? tanks : QModelIndex();
        const QModelIndex level = Row(*view, parent, "Level");
        const QModelIndex flow = Row(*view, parent, "Flow");
        RestOn(*view, level);
        EXPECT_EQ(Underlined(*view, level), on);
        EXPECT_FALSE(Underlined(*view, flow));
        EXPECT_EQ(HandOver(*view), on);
        RestOn(*view, flow);
        EXPECT_FALSE(Underlined(*view, level));
        EXPECT_EQ(Underlined(*view, flow), on);
        // Every cell of a row with columns.
        if (view->model()->columnCount(parent) > 1) {
          EXPECT_EQ(Underlined(*view, flow.siblingAtColumn(1)), on);
        }
        if (on && pane.selects) {
          EXPECT_TRUE(QTest::qWaitFor([&] { return view->selectionModel()->isRowSelected(flow.row(), parent); },
                                      kBackstopMs))
              << "not selected after the hover time";
          EXPECT_FALSE(view->selectionModel()->isRowSelected(level.row(), parent));
        }
      }
    }
  });
}

}  // namespace
}  // namespace quarnel::test
