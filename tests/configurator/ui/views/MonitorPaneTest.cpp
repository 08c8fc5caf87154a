// The monitor pane in the main window: F12 makes the database the runtime's and connects before
// the view is made; closing deletes the view and disconnects; a lost connection closes the pane
// once the event that noticed it is done, without disconnecting again; a drag from the tree over
// its rows highlights the row under it and drops nothing.

#include <QPointer>

#include "configurator/ui/views/LeftView.h"
#include "configurator/ui/frame/MainFrame.h"
#include "configurator/ui/frame/MonitorSplitterWnd.h"
#include "configurator/ui/app/resource.h"
#include "tests/configurator/ui/views/DragEvents.h"
#include "tests/configurator/ui/views/MonitorViewFixture.h"

namespace quarnel::test {
namespace {

class MonitorPaneTest : public MonitorViewFixture {
 protected:
  void SetUp() override {
    MonitorViewFixture::SetUp();
    folder_ = Folder({{L"A", 1}, {L"B", 0}});
    ASSERT_TRUE(document_.SetCurrentLevel(folder_->GetHandle(), nullptr, TRUE));
    frame_ = new CMainFrame;
    tree_ = new CLeftView;
    tree_->SetDocument(&document_);
    frame_->OnCreateClient(tree_);
    frame_->resize(900, 700);
    frame_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_));
  }
  void TearDown() override {
    delete frame_;
    MonitorViewFixture::TearDown();
  }
  // F12 and what it posts.
  void PressF12() {
    frame_->ExecuteCommand(ID_MONITOR_VIEW);
    QCoreApplication::sendPostedEvents();
  }
  CMonitorView* Monitor() const { return dynamic_cast<CMonitorView*>(frame_->GetMonitorView()); }

  CTagLevel* folder_ = nullptr;
  CMainFrame* frame_ = nullptr;
  CLeftView* tree_ = nullptr;
};

TEST_F(MonitorPaneTest, F12ConnectsThenShowsTheViewAndClosingDisconnects) {
  // Refused to become the runtime's database: nothing connected, no pane.
  monitor_.answers.push_back(IDNO);
  PressF12();
  EXPECT_EQ(frame_->GetMonitorView(), nullptr);
  EXPECT_TRUE(server_.calls.empty());
  // The server refuses: the document says so, no pane.
  server_.connects = FALSE;
  PressF12();
  EXPECT_EQ(frame_->GetMonitorView(), nullptr);
  EXPECT_EQ(server_.calls, (std::vector<std::string>{"connect"}));
  EXPECT_EQ(monitor_.boxes.back().text, "Can't connect to OPC server.");

  server_.connects = TRUE;
  server_.calls.clear();
  PressF12();
  ASSERT_NE(Monitor(), nullptr);
  EXPECT_EQ(frame_->GetMonitorSplitter()->GetRowCount(), 2);
  // Connected first, then the view showed the current level and added its checked item.
  EXPECT_EQ(server_.calls, (std::vector<std::string>{"connect", "add Line.Plc.F.A"}));
  EXPECT_EQ(Monitor()->GetModel().GetRowCount(), 2);

  QPointer<CView> view = frame_->GetMonitorView();
  server_.calls.clear();
  PressF12();
  EXPECT_TRUE(view.isNull());
  EXPECT_EQ(frame_->GetMonitorSplitter()->GetRowCount(), 1);
  // The group goes with the connection.
  EXPECT_EQ(server_.calls, (std::vector<std::string>{"disconnect"}));
  EXPECT_FALSE(document_.IsMonitorConnected());
}

TEST_F(MonitorPaneTest, ALostConnectionClosesThePaneAfterTheDrainThatNoticedIt) {
  PressF12();
  ASSERT_NE(Monitor(), nullptr);
  QPointer<CView> view = frame_->GetMonitorView();
  // The document drops the connection while the view drains and tells the frame.
  int told = 0;
  server_.onTake = [&] {
    if (told++ == 0) frame_->OnMonitorLost();
  };
  server_.calls.clear();
  Monitor()->DrainUpdates();
  // Still there while the drain runs and returns.
  ASSERT_FALSE(view.isNull());
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(view.isNull());
  EXPECT_EQ(frame_->GetMonitorSplitter()->GetRowCount(), 1);
  EXPECT_TRUE(Calls("disconnect").empty());

  // The window goes on: F12 connects again and shows the pane.
  server_.onTake = nullptr;
  server_.calls.clear();
  PressF12();
  ASSERT_NE(Monitor(), nullptr);
  EXPECT_EQ(server_.calls.front(), "connect");
}

TEST_F(MonitorPaneTest, ATreeObjectDraggedOverTheRowsHighlightsTheRowUnderItAndIsNotDropped) {
  PressF12();
  ASSERT_NE(Monitor(), nullptr);
  CMonitorRowModel& rows = Monitor()->GetModel();
  ASSERT_EQ(rows.GetRowCount(), 2);
  QTreeView* list = Monitor()->GetListControl();
  // The highlighted rows, each with the number of its cells drawn on the highlight.
  const auto hilited = [&] {
    std::string shown;
    for (int row = 0; row < rows.GetRowCount(); ++row) {
      int cells = 0;
      for (int column = 0; column < rows.columnCount(); ++column)
        cells += rows.data(rows.index(row, column), Qt::BackgroundRole).isValid() ? 1 : 0;
      if (cells > 0) shown += rows.GetText(row).toStdString() + ":" + std::to_string(cells) + ";";
    }
    return shown;
  };
  const auto over = [&](int row) { return list->visualRect(rows.index(row, 2)).center(); };
  const std::string before = Rows("SELECT ParentID || ':' || Name FROM DataItems ORDER BY ID");

  // The folder, selected in the tree, taken from there with the mouse and carried over the two rows.
  tree_->OnInitialUpdate();
  ASSERT_TRUE(tree_->SelectByHandle(folder_->GetHandle()));
  ASSERT_EQ(rows.GetRowCount(), 2);
  QTreeView* tree = tree_->GetTreeCtrl();
  const QModelIndex folder = tree_->IndexOf(folder_->GetHandle());
  ASSERT_TRUE(folder.isValid());
  tree->scrollTo(folder);
  std::vector<std::string> seen;
  bool moveTaken = true;
  bool dropTaken = true;
  tree_->SetDragRunner([&](std::unique_ptr<QMimeData> data, const QPixmap&) {
    QWidget* viewport = list->viewport();
    QDragEnterEvent enter(over(0), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    seen.push_back(hilited());
    QDragMoveEvent move(over(1), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    moveTaken = move.isAccepted();
    seen.push_back(hilited());
    QDropEvent drop(over(1), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    dropTaken = drop.isAccepted();
    seen.push_back(hilited());
    return CDragDropScrollSupport::kEffectNone;
  });
  PressAndDrag(tree->viewport(), tree->visualRect(folder).center(), Qt::LeftButton, [] {});
  EXPECT_EQ(seen, (std::vector<std::string>{"Line.Plc.F.A:6;", "Line.Plc.F.B:6;", ""}));
  EXPECT_FALSE(moveTaken);
  EXPECT_FALSE(dropTaken);
  EXPECT_EQ(Rows("SELECT ParentID || ':' || Name FROM DataItems ORDER BY ID"), before);
  EXPECT_EQ(rows.GetRowCount(), 2);
}

}  // namespace
}  // namespace quarnel::test
