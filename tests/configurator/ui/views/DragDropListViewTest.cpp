// The list panes' shared base on a real list: Select All and Invert Selection with their
// updates, the focused selected row, and a drag over and onto its rows (highlight, drop menu of a
// right-button drag, the derived view's drop).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QStandardItemModel>

#include "configurator/ui/app/ClipboardMimeData.h"
#include "configurator/ui/views/DragDropListView.h"
#include "platform/ui/core/CmdUI.h"

namespace quarnel::test {
namespace {

// Drives CDragDropListView through a small derived view over a five-row QListView and records what
// reaches it. Commands go in through OnCmdMsg and their enabled state is read back through CCmdUI;
// drags are Qt events sent to the list's viewport. The base turns those events into a highlighted
// row and, for an accepted drop, a call of OnDrop, which the derived view notes in drops. The
// constructor hands the list to the base with SetListCtrl before a test sends anything.
class CTestListView : public CDragDropListView {
 public:
  CTestListView() {
    for (const char* name : {"a", "b", "c", "d", "e"}) model.appendRow(new QStandardItem(name));
    list.setModel(&model);
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The model is set first, so the list already has its selection model when the base receives
    // it.
    SetListCtrl(&list);
  }
  int OnDragOver(const QMimeData& data, Qt::KeyboardModifiers keys, QPoint point) override {
    // The base finds and highlights the row; its own answer is dropped. Row 0 counts as a hit and
    // -1 as none, hence the >= 0 below.
    CDragDropListView::OnDragOver(data, keys, point);
    return GetDropHilitedItem() >= 0 ? kEffectMove : kEffectNone;
  }
  BOOL OnDrop(const QMimeData&, int effect, QPoint point) override {
    // The row is worked out from the point once more, not taken from the highlight; a point below
    // the rows would be noted as -1.
    drops.push_back({list.indexAt(point).row(), effect});
    return TRUE;
  }
  std::vector<std::string> Selected() const {
    std::vector<std::string> rows;
    for (int row = 0; row < model.rowCount(); ++row)
      if (list.selectionModel()->isRowSelected(row, {})) rows.push_back(model.item(row)->text().toStdString());
    return rows;
  }
  BOOL Enabled(UINT id) {
    CCmdUI ui(id);
    ui.DoUpdate(this, TRUE);
    return ui.m_bEnabled;
  }

  QStandardItemModel model;
  QListView list;
  std::vector<std::pair<int, int>> drops;
};

TEST(DragDropListViewTest, SelectAllInvertAndTheFocusedSelectedRow) {
  CTestListView view;
  EXPECT_TRUE(view.Enabled(CDragDropListView::kCommandSelectAll));
  // The rows alone are enough for Select All, while Invert Selection also needs a selected row.
  EXPECT_FALSE(view.Enabled(CDragDropListView::kCommandInvertSelection));
  EXPECT_EQ(view.GetFocusedSelectedItem(), -1);

  QItemSelectionModel& selection = *view.list.selectionModel();
  selection.select(view.model.index(1, 0), QItemSelectionModel::Select);
  selection.select(view.model.index(3, 0), QItemSelectionModel::Select);
  // NoUpdate moves the focus without touching the selection: rows 1 and 3 stay selected while the
  // focus stands on row 2.
  selection.setCurrentIndex(view.model.index(2, 0), QItemSelectionModel::NoUpdate);
  EXPECT_EQ(view.GetFocusedSelectedItem(), 1) << "no selected row has the focus: the first";
  selection.setCurrentIndex(view.model.index(3, 0), QItemSelectionModel::NoUpdate);
  EXPECT_EQ(view.GetFocusedSelectedItem(), 3);

  EXPECT_TRUE(view.Enabled(CDragDropListView::kCommandInvertSelection));
  ASSERT_TRUE(view.OnCmdMsg(CDragDropListView::kCommandInvertSelection, CCmdTarget::Call::Execute, nullptr));
  EXPECT_EQ(view.Selected(), (std::vector<std::string>{"a", "c", "e"}));
  ASSERT_TRUE(view.OnCmdMsg(CDragDropListView::kCommandSelectAll, CCmdTarget::Call::Execute, nullptr));
  EXPECT_EQ(view.Selected(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_TRUE(view.Enabled(CDragDropListView::kCommandSelectAll)) << "enabled while the list has rows, all selected too";

  view.model.clear();
  EXPECT_FALSE(view.Enabled(CDragDropListView::kCommandSelectAll));
}

TEST(DragDropListViewTest, ADragHighlightsTheRowUnderItAndARightDropAsksFirst) {
  CTestListView view;
  view.resize(200, 300);
  view.list.resize(200, 300);
  view.show();
  std::string choice;
  // The tracker holds choice by reference, so each case sets its answer before its drop.
  view.SetMenuTracker([&choice](QMenu& menu, QPoint) -> QAction* {
    for (QAction* action : menu.actions())
      if (action->text().toStdString() == choice) return action;
    return nullptr;
  });
  QWidget* viewport = view.list.viewport();
  const QPoint onC = view.list.visualRect(view.model.index(2, 0)).center();
  const struct {
    bool right;
    const char* choice;
    int effect;
  } cases[] = {{false, "", CDragDropScrollSupport::kEffectMove},
               {true, "&Copy Here", CDragDropScrollSupport::kEffectCopy},
               {true, "Cancel", CDragDropScrollSupport::kEffectNone}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    view.drops.clear();
    choice = c.choice;
    QMimeData data;
    // The format's presence marks a right-button drag, its content is empty. The events name the
    // left button in each case, so this mark alone makes the menu appear.
    if (c.right) data.setData(CClipboardMimeData::MimeType("RightClickDragDrop"), {});
    QDragEnterEvent enter(onC, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_EQ(view.GetDropHilitedItem(), 2);
    QDropEvent drop(onC, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // A move is proposed each time; the second case shows the menu's Copy Here overruling it.
    drop.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_EQ(view.GetDropHilitedItem(), -1);
    // A cancelled menu leaves the drop unaccepted, and OnDrop is not called.
    EXPECT_EQ(drop.isAccepted(), c.effect != CDragDropScrollSupport::kEffectNone);
    if (c.effect == CDragDropScrollSupport::kEffectNone)
      EXPECT_TRUE(view.drops.empty());
    else
      EXPECT_EQ(view.drops, (std::vector<std::pair<int, int>>{{2, c.effect}}));
  }
}

}  // namespace
}  // namespace quarnel::test
