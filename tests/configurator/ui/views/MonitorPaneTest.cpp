// The monitor pane in the main window: F12 makes the database the runtime's and connects before
// the view is made; closing deletes the view and disconnects; a lost connection closes the pane
// once the event that noticed it is done, without disconnecting again.

#include <QPointer>

#include "configurator/ui/views/LeftView.h"
#include "configurator/ui/frame/MainFrame.h"
#include "configurator/ui/frame/MonitorSplitterWnd.h"
#include "configurator/ui/app/resource.h"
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
    auto* tree = new CLeftView;
    tree->SetDocument(&document_);
    frame_->OnCreateClient(tree);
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

}  // namespace
}  // namespace quarnel::test
