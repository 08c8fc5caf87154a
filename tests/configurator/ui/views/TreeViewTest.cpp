// The configuration tree on real widgets over a document on a template database: filling as it
// expands, following the document's hints, renaming, deleting, the clipboard, and drags between
// its items (the drop side driven by the drag events a window system sends). Rows are read back
// through a second connection.

#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include "configurator/document/CutNotifier.h"
#include "configurator/ui/app/ClipboardMimeData.h"
#include "configurator/ui/app/ConfiguratorStrings.h"
#include "configurator/ui/views/LeftView.h"
#include "configurator/ui/views/OPCTreeModel.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/PositionOpt.h"
#include "platform/ui/ImageList.h"
#include "tests/configurator/ui/views/DragEvents.h"
#include "tests/configurator/ui/views/IconProbe.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

// Drives a real CLeftView over a document and checks what the tree shows against both the
// document's objects and the stored rows. A typical test writes objects through the document,
// calls Restart to begin with an unread tree, walks down by names, and then acts through commands,
// hints or mouse and drag events. Restart replaces both the view and the document's contents, so
// object pointers and indexes taken before it are stale, and anything set on the view has to be
// set again. The drag tests put a runner in place of the window system's drag loop and a clock
// variable in place of real time, so drops and delays run without waiting for a user.
class TreeViewTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    AddConfiguratorStrings();
  }
  // The view on the document as it is now.
  void Show() {
    // The size is fixed before the view is shown, because tests take mouse positions from
    // visualRect and rely on whether the rows fit this height.
    view_ = std::make_unique<CLeftView>();
    view_->SetDocument(&document_);
    view_->resize(300, 400);
    view_->show();
    view_->OnInitialUpdate();
  }
  // The tree as a fresh start sees the database: nothing below the top levels read.
  void Restart() {
    // The view goes before the contents, so no old view is attached while they are deleted.
    view_.reset();
    document_.DeleteContents();
    Show();
  }
  QTreeView* Tree() const { return view_->GetTreeCtrl(); }
  // The way from an object to its row, by handle; Object goes the other way. Looking a row up
  // again through At avoids keeping a plain QModelIndex across changes of the model.
  QModelIndex At(CTagItem* object) const { return view_->IndexOf(object->GetHandle()); }
  // The object's tree index, its ancestors expanded to reach it (and itself unless only found).
  QModelIndex Expand(const std::vector<std::string>& path, bool expandLast = true) {
    // An invalid index stands for the root, so the first name is looked for among the top rows and
    // each later one below the row just found.
    QModelIndex parent;
    for (size_t step = 0; step < path.size(); ++step) {
      QModelIndex found;
      // The rows of a lower level are there because the step before expanded their parent. The
      // loop does not stop at a match, so of two rows with the same name the last one is taken.
      for (int row = 0; row < view_->GetModel()->rowCount(parent); ++row) {
        const QModelIndex child = view_->GetModel()->index(row, 0, parent);
        if (child.data().toString().toStdString() == path[step]) found = child;
      }
      // ADD_FAILURE marks the test as failed but does not end it, so the caller goes on with an
      // invalid index.
      if (!found.isValid()) {
        ADD_FAILURE() << "no " << path[step];
        return {};
      }
      // With three names and expandLast false, steps 0 and 1 are expanded and step 2 is only
      // found, which leaves its level unread.
      if (expandLast || step + 1 < path.size()) Tree()->expand(found);
      parent = found;
    }
    return parent;
  }
  QModelIndex Find(const std::vector<std::string>& path) { return Expand(path, false); }
  // Lists the rows the model holds now and reads nothing itself: a level that was not expanded yet
  // gives an empty list although it may have children in the database.
  std::vector<std::string> Children(const QModelIndex& parent) const {
    std::vector<std::string> names;
    for (int row = 0; row < view_->GetModel()->rowCount(parent); ++row)
      names.push_back(view_->GetModel()->index(row, 0, parent).data().toString().toStdString());
    return names;
  }
  // The root's caption is asked of the document, so the paths in the tests do not depend on its
  // wording.
  std::string AddressSpaceName() {
    std::string name;
    document_.GetItemName(AddressSpace(), name, FALSE);
    return name;
  }
  // Uses the handle the model stores with the row. The object belongs to the document, so the
  // pointer is good until the object is deleted or Restart runs.
  CTagItem* Object(const QModelIndex& index) {
    return document_.GetDBAccess().FindItem(index.data(COPCTreeModel::kHandleRole).toUInt());
  }
  // Commands act on the current object, so a test selects a row before it sends one; the
  // document's current item is expected to follow the tree's.
  void Select(const QModelIndex& index) { Tree()->setCurrentIndex(index); }
  BOOL Command(UINT id) { return view_->OnCmdMsg(id, CCmdTarget::Call::Execute, nullptr); }

  // As a member of the derived class it is destroyed before the fixture's document, to which it
  // holds a pointer.
  std::unique_ptr<CLeftView> view_;
};

TEST_F(TreeViewTest, LevelsAreReadWhenExpandedAndShownInTheDocumentsOrder) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  // Both pairs are added in reverse order, b before a and z before y, so the expected a, b, y, z
  // cannot come from the order of insertion.
  for (const wchar_t* name : {L"b", L"a"}) AddLevel(device, 40502, {{"Name", CComVariant(name)}});
  for (const wchar_t* name : {L"z", L"y"}) Add(device, 203, {{"Name", CComVariant(name)}});
  Restart();

  const QModelIndex space = Expand({AddressSpaceName()});
  const QModelIndex port = view_->GetModel()->index(0, 0, space);
  ASSERT_EQ(port.data().toString(), "Line");
  CTagLevel* line = document_.GetDBAccess().FindLevel(port.data(COPCTreeModel::kHandleRole).toUInt());
  ASSERT_NE(line, nullptr);
  // A level that was not read claims children while it has no rows. Without that claim it would
  // have no expand button and could not be opened to be read.
  EXPECT_TRUE(view_->GetModel()->hasChildren(port));
  EXPECT_EQ(view_->GetModel()->rowCount(port), 0);
  EXPECT_FALSE(line->IsLoaded());

  const QModelIndex plc = Expand({AddressSpaceName(), "Line", "Plc"});
  // Folders before data items, each by name as the list sorts.
  EXPECT_EQ(Children(plc), (std::vector<std::string>{"a", "b", "y", "z"}));
  const QModelIndex folder = view_->GetModel()->index(0, 0, plc);
  EXPECT_TRUE(view_->GetModel()->hasChildren(folder)) << "a level not read yet has a button";
  Tree()->expand(folder);
  EXPECT_FALSE(view_->GetModel()->hasChildren(folder)) << "a read level without children has none";

  // A reload empties the level and makes it expandable again; the next expansion reads it anew.
  auto* plcObject = dynamic_cast<CTagLevel*>(Object(plc));
  ASSERT_NE(plcObject, nullptr);
  // The new item is followed by a reload hint sent by hand, which must throw away even the rows
  // that were already shown.
  Add(plcObject, 203, {{"Name", CComVariant(L"m")}});
  document_.UpdateAllViews(nullptr, COPCDocument::kHintSubtreeReloaded, plcObject);
  EXPECT_EQ(view_->GetModel()->rowCount(plc), 0);
  EXPECT_TRUE(view_->GetModel()->hasChildren(plc));
  EXPECT_FALSE(view_->IsFilled(plcObject->GetHandle()));
  // QTreeView ignores expand on an index that is already expanded, so the row is collapsed first
  // to make the expansion a real one that reads the level.
  Tree()->collapse(plc);
  Tree()->expand(plc);
  EXPECT_EQ(Children(plc), (std::vector<std::string>{"a", "b", "m", "y", "z"}));
}

TEST_F(TreeViewTest, HintsKeepTheTreeInStepWithTheDocument) {
  CTagLevel* device = PortAndDevice();
  // The device's parent is the port and the port's parent is the address space, so Other becomes a
  // sibling of Line.
  AddLevel(device->GetParent()->GetParent(), 200, {{"Name", CComVariant(L"Other")}});
  Restart();
  const QModelIndex plc = Expand({AddressSpaceName(), "Line", "Plc"});
  // The pointer from before the restart is stale, so the device is taken again from its row.
  device = static_cast<CTagLevel*>(Object(plc));

  // An insertion below a shown level goes in its place; a rename moves it.
  CTagItem* item = Add(device, 203, {{"Name", CComVariant(L"m")}});
  Add(device, 203, {{"Name", CComVariant(L"b")}});
  EXPECT_EQ(Children(plc), (std::vector<std::string>{"b", "m"}));
  ASSERT_TRUE(Edit(item, {{"Name", CComVariant(L"a")}}));
  EXPECT_EQ(Children(plc), (std::vector<std::string>{"a", "b"}));

  // Below a level never expanded, the insertion brings all its siblings along.
  const QModelIndex otherIndex = Find({AddressSpaceName(), "Other"});
  // Other was found without being expanded, so it has no rows when the insertion arrives.
  auto* other = dynamic_cast<CTagLevel*>(Object(otherIndex));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(view_->GetModel()->rowCount(otherIndex), 0);
  Add(other, 201, {{"Name", CComVariant(L"D2")}});
  EXPECT_EQ(Children(At(other)), (std::vector<std::string>{"D2"}));

  // During a transaction sorts wait for its end.
  document_.UpdateAllViews(nullptr, COPCDocument::kHintTransactionBegin);
  // While the transaction is open the new row stays at the end. After it, A0 comes before a, which
  // shows that the order respects case: ignoring case, a would come before A0.
  Add(device, 203, {{"Name", CComVariant(L"A0")}});
  EXPECT_EQ(Children(plc), (std::vector<std::string>{"a", "b", "A0"}));
  document_.UpdateAllViews(nullptr, COPCDocument::kHintTransactionEnd);
  EXPECT_EQ(Children(plc), (std::vector<std::string>{"A0", "a", "b"}));

  // Edited objects are bold; a new one also ghosted; the cut mark ghosts.
  ASSERT_TRUE(document_.BeginItemEdit(item, nullptr));
  // The hint is sent by hand after the edit begins and again after it is cancelled; the cut mark
  // below is expected to reach the row without one.
  document_.UpdateAllViews(nullptr, COPCDocument::kHintEditStateChanged, item);
  EXPECT_TRUE(At(item).data(Qt::FontRole).value<QFont>().bold());
  ASSERT_TRUE(document_.CancelItemEdit(item, nullptr));
  document_.UpdateAllViews(nullptr, COPCDocument::kHintEditStateChanged, item);
  EXPECT_FALSE(At(item).data(Qt::FontRole).value<QFont>().bold());
  document_.SetItemCutMark(item, TRUE);
  EXPECT_TRUE(At(item).data(Qt::ForegroundRole).isValid());
  document_.SetItemCutMark(item, FALSE);
  EXPECT_FALSE(At(item).data(Qt::ForegroundRole).isValid());

  ASSERT_TRUE(document_.DeleteItem(item, nullptr, TRUE));
  EXPECT_EQ(Children(plc), (std::vector<std::string>{"A0", "b"}));

  document_.UpdateAllViews(nullptr, COPCDocument::kHintTreeCleared);
  EXPECT_EQ(view_->GetModel()->rowCount(), 0);
}

TEST_F(TreeViewTest, EachKindOfObjectShowsItsPictureGhostedWhileNew) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  AddLevel(device, 40502, {{"Name", CComVariant(L"F")}});
  // The three items share class 203 and differ in ModbusType, which selects the picture: 10 gives
  // image 3, 1 gives image 16 and 16 gives image 15 in the table below.
  CTagItem* level = Add(device, 203, {{"Name", CComVariant(L"level")}, {"ModbusType", CComVariant(LONG{10})}}, TRUE);
  Add(device, 203, {{"Name", CComVariant(L"on")}, {"ModbusType", CComVariant(LONG{1})}}, TRUE);
  Add(device, 203, {{"Name", CComVariant(L"text")}, {"ModbusType", CComVariant(LONG{16})}}, TRUE);
  // The name is read before the restart, as text, so it stays usable after the objects are made
  // anew.
  std::string conversions;
  document_.GetItemName(RootRow("ConversionsRoot"), conversions, FALSE);
  Restart();
  ASSERT_NE(view_->GetImageList(), nullptr);
  const CImageList& pictures = *view_->GetImageList();
  EXPECT_EQ(Tree()->iconSize(), QSize(16, 16));

  // The last two numbers are the image in the normal state and the image in the selected state;
  // they differ just for the folder, with 2 closed and 14 open.
  const struct {
    std::vector<std::string> path;
    int image, selected;
  } cases[] = {
      {{AddressSpaceName()}, 4, 4},
      {{conversions}, 5, 5},
      {{AddressSpaceName(), "Line"}, 0, 0},
      {{AddressSpaceName(), "Line", "Plc"}, 1, 1},
      {{AddressSpaceName(), "Line", "Plc", "F"}, 2, 14},  // a selected folder is open
      {{AddressSpaceName(), "Line", "Plc", "level"}, 3, 3},
      {{AddressSpaceName(), "Line", "Plc", "on"}, 16, 16},
      {{AddressSpaceName(), "Line", "Plc", "text"}, 15, 15},
  };
  for (const auto& c : cases) {
    const QModelIndex row = Find(c.path);
    SCOPED_TRACE(c.path.back());
    const QVariant icon = row.data(Qt::DecorationRole);
    EXPECT_TRUE(ShowsImage(icon, pictures, c.image));
    EXPECT_TRUE(ShowsImage(icon, pictures, c.selected, QIcon::Selected));
  }

  // A changed data format changes the picture (the restart made the objects anew).
  level = Object(Find({AddressSpaceName(), "Line", "Plc", "level"}));
  device = static_cast<CTagLevel*>(Object(Find({AddressSpaceName(), "Line", "Plc"})));
  // The item starts with type 10 and image 3, so image 16 after the edit proves that the row's
  // icon was renewed and not kept from the first display.
  ASSERT_TRUE(Edit(level, {{"ModbusType", CComVariant(LONG{1})}}, TRUE));
  EXPECT_TRUE(ShowsImage(Find({AddressSpaceName(), "Line", "Plc", "level"}).data(Qt::DecorationRole), pictures, 16));

  // A new object is ghosted until it is stored.
  CTagItem* fresh = New(device, 203, {{"Name", CComVariant(L"new")}, {"ModbusType", CComVariant(LONG{16})}}, TRUE);
  ASSERT_NE(fresh, nullptr);
  const QModelIndex row = At(fresh);
  ASSERT_TRUE(row.isValid());
  const QImage ghost = IconPixels(row.data(Qt::DecorationRole), pictures);
  // Without this check a missing icon would also differ from image 15 and pass as a ghost.
  EXPECT_FALSE(ghost.isNull());
  EXPECT_NE(ghost, Pixels(pictures.GetImage(15)));
  ASSERT_TRUE(document_.SaveItemEdit(fresh, nullptr, TRUE));
  EXPECT_TRUE(ShowsImage(At(fresh).data(Qt::DecorationRole), pictures, 15));
}

TEST_F(TreeViewTest, ARowWhoseNameIsCutOffShowsItWholeAsItsTooltip) {
  const std::string name = "Port_with_a_rather_long_name";
  AddLevel(AddressSpace(), 200, {{"Name", CComVariant(platform::text::ToWide(name).c_str())}});
  AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"P")}});
  Restart();
  // Narrow enough to cut the long name off, while P still fits.
  view_->resize(120, 300);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  const QModelIndex longRow = Expand({AddressSpaceName(), name}, false);
  const QModelIndex shortRow = Expand({AddressSpaceName(), "P"}, false);
  // This excludes just the name itself as the tip; the helper may report any other text for a row
  // without one.
  EXPECT_NE(TipAt(*Tree(), shortRow), "P") << "a name shown whole has no tip";
  EXPECT_EQ(TipAt(*Tree(), longRow), name);
}

TEST_F(TreeViewTest, RenameStartsOnlyWhenAskedAndTheDocumentKeepsTheName) {
  CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")}});
  ASSERT_NE(port, nullptr);
  Restart();
  // A persistent index, because the row is used through renames, which may move it, and a plain
  // index is not kept up to date by the model.
  const QPersistentModelIndex line = Expand({AddressSpaceName(), "Line"});
  Select(line);
  // Checks that selecting a row in the tree also sets the document's current item, which the
  // rename command works on.
  ASSERT_EQ(document_.GetCurrentItem(), Object(line));

  // Clicking the selected item does not edit it.
  const QPoint center = Tree()->visualRect(line).center();
  QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, center);
  QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, center);
  // A double click ends with the button's release; QTest would otherwise hold it down for later tests.
  QTest::mouseRelease(Tree()->viewport(), Qt::LeftButton, {}, center);
  // An open editor would be returned by indexWidget, so null means that neither the click nor the
  // double click started editing.
  EXPECT_EQ(Tree()->indexWidget(line), nullptr);

  const struct {
    const char* typed;
    Qt::Key end;
    const char* stored;
  } cases[] = {{"Feed", Qt::Key_Return, "Feed;"}, {"Other", Qt::Key_Escape, "Feed;"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Command(COPCTreeView::kCommandRename));
    auto* editor = qobject_cast<QLineEdit*>(Tree()->indexWidget(line));
    ASSERT_NE(editor, nullptr) << c.typed;
    // Selecting the old text makes the typed keys replace it and not add to it.
    editor->selectAll();
    QTest::keyClicks(editor, c.typed);
    QTest::keyClick(editor, c.end);
    // The delegate commits through a queued call.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Rows("SELECT Name FROM Ports"), c.stored) << c.typed;
    // Committed or cancelled, the rename must not leave the object in an open edit.
    EXPECT_EQ(Object(line)->GetState(), CTagItem::kStored) << c.typed;
    EXPECT_EQ(line.data().toString() + ";", QString(c.stored)) << c.typed;
  }
}

TEST_F(TreeViewTest, DeletingTheCurrentObjectSelectsItsNeighbour) {
  for (const wchar_t* name : {L"P1", L"P2", L"P3"}) AddLevel(AddressSpace(), 200, {{"Name", CComVariant(name)}});
  Restart();
  // The rounds build on each other. Deleting P2 selects the next row, P3; deleting P3, by then the
  // last, falls back to the row before it, which is P1 because P2 is already gone.
  const struct {
    const char* deleted;
    const char* selected;
    const char* left;
  } cases[] = {{"P2", "P3", "P1;P3;"}, {"P3", "P1", "P1;"}};
  for (const auto& c : cases) {
    Select(Expand({AddressSpaceName(), c.deleted}));
    // The scripted Yes to the question the deletion asks, set anew in each round.
    services_.answers = {IDYES};
    ASSERT_TRUE(Command(COPCTreeView::kCommandDelete));
    EXPECT_EQ(Rows("SELECT Name FROM Ports ORDER BY Name"), c.left) << c.deleted;
    std::string current;
    ASSERT_NE(document_.GetCurrentItem(), nullptr);
    document_.GetItemName(document_.GetCurrentItem(), current, FALSE);
    EXPECT_EQ(current, c.selected) << c.deleted;
    // The document's current item and the tree's current row have to agree after the deletion, not
    // just the stored rows.
    EXPECT_EQ(Tree()->currentIndex().data().toString().toStdString(), c.selected) << c.deleted;
  }
}

TEST_F(TreeViewTest, CopyCutAndPasteChangeExactlyTheRowsOfTheObject) {
  CTagLevel* device = PortAndDevice();
  AddLevel(device->GetParent()->GetParent(), 200, {{"Name", CComVariant(L"Two")}});
  Restart();
  // Each device reads as the ID of its port and its name: 1 is Line and 2 is Two. The query sorts,
  // so the order of insertion does not matter.
  const auto devices = [this] { return Rows("SELECT ParentID || ':' || Name FROM Devices ORDER BY ParentID, Name"); };
  ASSERT_EQ(devices(), "1:Plc;");

  Select(Expand({AddressSpaceName(), "Line", "Plc"}));
  ASSERT_TRUE(Command(COPCTreeView::kCommandCopy));
  Select(Expand({AddressSpaceName(), "Two"}));
  ASSERT_TRUE(Command(COPCTreeView::kCommandPaste));
  EXPECT_EQ(devices(), "1:Plc;2:Plc;");
  EXPECT_EQ(Children(Expand({AddressSpaceName(), "Two"})), (std::vector<std::string>{"Plc"}));

  const QModelIndex plc = Expand({AddressSpaceName(), "Line", "Plc"});
  Select(plc);
  ASSERT_TRUE(Command(COPCTreeView::kCommandCut));
  EXPECT_TRUE(plc.data(Qt::ForegroundRole).isValid()) << "a cut object is ghosted";
  Select(Expand({AddressSpaceName(), "Two"}));
  // Two already holds a Plc from the copy, so the pasted one gets the name Copy_of_Plc. The source
  // below Line is still there until the next call.
  ASSERT_TRUE(Command(COPCTreeView::kCommandPaste));
  // The cut goes when the main window is next idle.
  document_.DeleteMovedSources();
  EXPECT_EQ(devices(), "2:Copy_of_Plc;2:Plc;");
  EXPECT_TRUE(Children(Expand({AddressSpaceName(), "Line"})).empty());
}

TEST_F(TreeViewTest, TheContextMenuActsOnTheClickedObject) {
  PortAndDevice();
  Restart();
  const QModelIndex plc = Expand({AddressSpaceName(), "Line", "Plc"});
  std::vector<std::string> offered;
  // Stands in for the popup: it notes the entries a user would see and returns the one to run.
  // Returning Delete makes the whole path from the menu to the database run inside OnContextMenu.
  view_->SetMenuTracker([&offered](QMenu& menu, QPoint) -> QAction* {
    QAction* remove = nullptr;
    for (QAction* action : menu.actions()) {
      if (action->isSeparator() || !action->isVisible()) continue;
      // A disabled entry is marked, so Paste is expected as &Paste (off).
      offered.push_back(action->text().toStdString() + (action->isEnabled() ? "" : " (off)"));
      if (action->text() == "&Delete") remove = action;
    }
    return remove;
  });
  services_.answers = {IDYES};
  view_->OnContextMenu(Tree()->visualRect(plc).center());
  EXPECT_EQ(document_.GetContextItem(), nullptr) << "the clicked object is gone";
  // The range built below needs seven elements, so a shorter menu must end the test here. Entries
  // after the seventh are not compared.
  ASSERT_GE(offered.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(offered.begin(), offered.begin() + 7),
            (std::vector<std::string>{"New", "&Rename", "&Multiply...", "&Delete", "Cu&t", "&Copy", "&Paste (off)"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM Devices"), "0;");
  EXPECT_TRUE(Children(Expand({AddressSpaceName(), "Line"})).empty());

  // Nothing under the mouse: no menu.
  offered.clear();
  // Two pixels above the bottom of the view, well below the few rows of this tree.
  view_->OnContextMenu(QPoint(5, Tree()->viewport()->height() - 2));
  EXPECT_TRUE(offered.empty());
}

// Drags: the tree's drag hands its data to a drop on another of its items, as a window system would.
class TreeDragTest : public TreeViewTest {
 protected:
  // The drag tests start with Plc below Line and an empty port Two. The menu tracker belongs to
  // the view, so it is set after Restart; a test that restarts again has a view without it.
  void SetUp() override {
    TreeViewTest::SetUp();
    CTagLevel* device = PortAndDevice();
    ASSERT_NE(device, nullptr);
    AddLevel(device->GetParent()->GetParent(), 200, {{"Name", CComVariant(L"Two")}});
    Restart();
    view_->SetMenuTracker(menu_.Tracker());
  }
  std::string Devices() { return Rows("SELECT ParentID || ':' || Name FROM Devices ORDER BY ParentID, Name"); }
  // Enter, move and drop at the target; the effect the drop answered.
  int DropOn(const QMimeData& data, const QModelIndex& target, Qt::KeyboardModifiers keys) {
    // The drop goes to the middle of the target's row, so the row has to be laid out and within
    // the viewport.
    return SendDrop(Tree()->viewport(), Tree()->visualRect(target).center(), data, keys);
  }
  // The data of a drag of Plc, as the drag would carry it.
  std::unique_ptr<QMimeData> DragData(BOOL right) {
    std::unique_ptr<QMimeData> copy;
    // The runner owns the data and destroys it on return, so every format is copied into an object
    // that outlives it. Answering with no effect leaves Plc where it is.
    view_->SetDragRunner([&copy](std::unique_ptr<QMimeData> data, const QPixmap&) {
      copy = std::make_unique<QMimeData>();
      for (const QString& format : data->formats()) copy->setData(format, data->data(format));
      return CDragDropScrollSupport::kEffectNone;
    });
    // BeginDrag calls the runner before it returns, so the copy is filled by then; it stays null
    // when no drag was started, which the callers check.
    view_->BeginDrag(Expand({AddressSpaceName(), "Line", "Plc"}), right);
    return copy;
  }

  // Forty more ports (a tree taller than the view), the view started again on the clock now_, and
  // the data of a drag of Plc.
  std::unique_ptr<QMimeData> LongTreeDrag() {
    for (int i = 0; i < 40; ++i)
      AddLevel(AddressSpace(), 200, {{"Name", CComVariant(platform::text::ToWide("P" + std::to_string(i)).c_str())}});
    Restart();
    // Set after Restart, since the clock belongs to the new view.
    view_->SetTickSource([this] { return now_; });
    return DragData(FALSE);
  }

  // Answers the drop menu: choice names the entry to pick, and offered collects the entries shown,
  // with a star on the default one.
  SMenuScript menu_;
  // The time in milliseconds the view is told. Tests move it on by hand, so delays are exact and
  // nothing has to sleep.
  DWORD now_ = 5000;
};

TEST_F(TreeDragTest, ADropCopiesOrMovesAndAFailedOneDeletesNothing) {
  // A left drop moves, or copies with Ctrl, without a menu. With the right button the key just
  // sets the default entry and the choice decides. The last column lists the ports that hold the
  // device afterwards: 2; is a move, 1;2; a copy and 1; no change.
  const struct {
    const char* name;
    BOOL right;
    Qt::KeyboardModifiers keys;
    bool ontoTwo;
    const char* choice;
    std::vector<std::string> offered;
    const char* parents;
  } cases[] = {
      {"left", FALSE, Qt::NoModifier, true, "", {}, "2;"},
      {"left with Ctrl", FALSE, Qt::ControlModifier, true, "", {}, "1;2;"},
      {"right, Copy Here", TRUE, Qt::ControlModifier, true, "&Copy Here", {"&Move Here", "&Copy Here*", "Cancel"},
       "1;2;"},
      {"right, Move Here", TRUE, Qt::NoModifier, true, "&Move Here", {"&Move Here*", "&Copy Here", "Cancel"}, "2;"},
      {"right, Cancel", TRUE, Qt::NoModifier, true, "Cancel", {"&Move Here*", "&Copy Here", "Cancel"}, "1;"},
      {"right, dismissed", TRUE, Qt::NoModifier, true, "", {"&Move Here*", "&Copy Here", "Cancel"}, "1;"},
      {"onto itself", FALSE, Qt::NoModifier, false, "", {}, "1;"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case drags a device of its own, D1 to D7, so copies and moves left by earlier cases do
    // not affect the query by name.
    const std::string name = "D" + std::to_string(++number);
    auto* line = dynamic_cast<CTagLevel*>(Object(Expand({AddressSpaceName(), "Line"})));
    ASSERT_NE(line, nullptr);
    ASSERT_NE(AddLevel(line, 201, {{"Name", CComVariant(platform::text::ToWide(name).c_str())}}), nullptr);
    menu_.choice = c.choice;
    // Cleared so that a left drop, which opens no menu, is compared with an empty list and not
    // with the entries of the case before.
    menu_.offered.clear();
    view_->SetDragRunner([&](std::unique_ptr<QMimeData> data, const QPixmap& image) {
      EXPECT_FALSE(image.isNull());
      // The effect the drop answers is handed back to BeginDrag as a real drag loop would do; on a
      // move the source must then be gone, on none it must stay.
      return DropOn(*data, c.ontoTwo ? Expand({AddressSpaceName(), "Two"}) : Expand({AddressSpaceName(), "Line", name}),
                    c.keys);
    });
    view_->BeginDrag(Expand({AddressSpaceName(), "Line", name}), c.right);
    EXPECT_EQ(menu_.offered, c.offered);
    EXPECT_EQ(Rows("SELECT ParentID FROM Devices WHERE Name = '" + name + "' ORDER BY ParentID"), c.parents);
  }
}

// The window system's drag runs a loop of its own, in which the program is idle and may hear that
// a cut was pasted: the cut's objects go only once the drag has ended.
TEST_F(TreeDragTest, ACutPastedWhileADragRunsGoesOnlyAfterTheDrag) {
  const auto ports = [this] { return Rows("SELECT Name FROM Ports ORDER BY Name"); };
  Select(Expand({AddressSpaceName(), "Two"}));
  ASSERT_TRUE(Command(COPCTreeView::kCommandCut));
  std::vector<std::string> duringDrag;
  view_->SetDragRunner([&](std::unique_ptr<QMimeData>, const QPixmap&) {
    CCutNotifier& notifier = CCutNotifier::Instance();
    // The view's own notifier is told, with the document's cut token, that the cut was pasted,
    // just as a paste elsewhere would report it.
    EXPECT_TRUE(notifier.SendPasted(notifier.GetSocketName(), document_.GetCutToken()));
    // What the main window does when idle.
    document_.DeleteMovedSources();
    // Two must still be listed although the paste was reported and the deletion was asked for;
    // removing objects here would pull them away from under the running drag.
    duringDrag = Children(Expand({AddressSpaceName()}));
    return CDragDropScrollSupport::kEffectNone;
  });
  view_->BeginDrag(Expand({AddressSpaceName(), "Line", "Plc"}), FALSE);
  EXPECT_EQ(duringDrag, (std::vector<std::string>{"Line", "Two"}));
  // The same call as inside the drag now takes effect. The request made meanwhile was put off, not
  // lost.
  document_.DeleteMovedSources();
  EXPECT_EQ(ports(), "Line;");
  EXPECT_EQ(Children(Expand({AddressSpaceName()})), (std::vector<std::string>{"Line"}));
}

TEST_F(TreeDragTest, TheRowMenuOpensAtTheRightButtonsReleaseAndNotAfterADrag) {
  const QModelIndex plc = Expand({AddressSpaceName(), "Line", "Plc"});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  int drags = 0;
  view_->SetDragRunner([&drags](std::unique_ptr<QMimeData>, const QPixmap&) {
    ++drags;
    return CDragDropScrollSupport::kEffectNone;
  });
  const QPoint at = Tree()->visualRect(plc).center();
  // Two pixels beyond the distance at which Qt counts a press and move as a drag; the zero offset
  // in the loop is a plain click.
  const QPoint far(QApplication::startDragDistance() + 2, 0);
  for (const QPoint offset : {QPoint(), far}) {
    SCOPED_TRACE(offset.isNull() ? "click" : "drag");
    menu_.offered.clear();
    drags = 0;
    // The check handed in expects no menu while the button is still down. Afterwards a click must
    // have opened one and started no drag, and a drag the reverse.
    RightButtonThroughWindow(Tree()->viewport(), at, offset, [&] { EXPECT_TRUE(menu_.offered.empty()); });
    EXPECT_EQ(menu_.offered.empty(), !offset.isNull());
    EXPECT_EQ(drags, offset.isNull() ? 0 : 1);
  }
  EXPECT_EQ(document_.GetContextItem(), Object(plc)) << "the clicked object";
}

TEST_F(TreeDragTest, TheDropMenuOffersWhatTheDragAllows) {
  // The default effect, the allowed effects and the resulting menu. A forbidden effect has no
  // entry; 3 allows both, and without a default the star goes to Cancel.
  const struct {
    int defaultEffect;
    int allowed;
    std::vector<std::string> offered;
  } cases[] = {
      {CDragDropScrollSupport::kEffectCopy, CDragDropScrollSupport::kEffectCopy, {"&Copy Here*", "Cancel"}},
      {CDragDropScrollSupport::kEffectMove, CDragDropScrollSupport::kEffectMove, {"&Move Here*", "Cancel"}},
      {CDragDropScrollSupport::kEffectNone, 3, {"&Move Here", "&Copy Here", "Cancel*"}},
  };
  for (const auto& c : cases) {
    menu_.choice = "Cancel";
    EXPECT_EQ(view_->ChooseRightDropEffect({}, c.defaultEffect, c.allowed), CDragDropScrollSupport::kEffectNone);
    EXPECT_EQ(menu_.offered, c.offered);
  }
  menu_.choice = "&Copy Here";
  // The result is the effect of the entry picked from the menu.
  EXPECT_EQ(view_->ChooseRightDropEffect({}, 1, 3), CDragDropScrollSupport::kEffectCopy);
}

TEST_F(TreeDragTest, HoveringExpandsOnceAndTheEdgeScrollsAfterItsDelays) {
  const std::unique_ptr<QMimeData> data = LongTreeDrag();
  ASSERT_NE(data, nullptr);
  QWidget* viewport = Tree()->viewport();
  // Delivers one move event straight to the viewport. The view reads the time from now_, so that
  // has to be set before the call.
  const auto move = [&](QPoint at) {
    QDragMoveEvent event(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  };
  const QModelIndex line = Expand({AddressSpaceName(), "Line"});
  Tree()->collapse(line);
  const QPoint onLine = Tree()->visualRect(line).center();
  // Measured while Line is collapsed. Expanding Line pushes P0 down a row, but Line is collapsed
  // again by the step at 9001 that uses this point.
  const QPoint onTwo = Tree()->visualRect(Expand({AddressSpaceName(), "P0"})).center();
  QDragEnterEvent enter(onLine, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  EXPECT_EQ(view_->GetDropHilightItem(), line);
  // The wait must exceed 1000 ms. The drag enters at 5000, so 6000 is too early and 6001 expands.
  // Coming back at 9002 starts anew: 10002 is exactly 1000 later and does nothing, 10003 expands.
  const struct {
    DWORD at;
    QPoint point;
    bool expanded;
  } steps[] = {
      {6000, onLine, false}, {6001, onLine, true},
      // Collapsed again under the resting mouse: no second expansion.
      {9000, onLine, false},
      // Away and back restarts the wait.
      {9001, onTwo, false}, {9002, onLine, false}, {10002, onLine, false}, {10003, onLine, true},
  };
  for (const auto& step : steps) {
    now_ = step.at;
    if (step.at == 9000) Tree()->collapse(line);
    move(step.point);
    EXPECT_EQ(Tree()->isExpanded(line), step.expanded) << step.at;
  }

  // QTreeView may put its layout off, so it is done now to give the scroll bar its current range.
  Tree()->doItemsLayout();
  QScrollBar* bar = Tree()->verticalScrollBar();
  // Two steps down are tested, so the bar must have room for them.
  ASSERT_GT(bar->maximum(), 2);
  const QPoint bottom(20, viewport->height() - 2);
  const QPoint top(20, 2);
  // A step needs more than 50 ms at the edge, and each step starts the wait again: 20000 arrives,
  // 20050 is too early, 20051 scrolls, 20101 is 50 later and does nothing, 20102 scrolls. Moving
  // to the top at 20200 restarts the wait, so steps follow at 20251 and 20302; at 20353 the bar is
  // already at 0 and stays.
  const struct {
    DWORD at;
    QPoint point;
    int value;
  } scrolls[] = {
      {20000, bottom, 0}, {20050, bottom, 0}, {20051, bottom, 1}, {20101, bottom, 1}, {20102, bottom, 2},
      {20200, top, 2},    {20251, top, 1},    {20302, top, 0},    {20353, top, 0},
  };
  for (const auto& scroll : scrolls) {
    now_ = scroll.at;
    move(scroll.point);
    // The table counts steps and the bar counts in its own units, so the count is multiplied by
    // the size of a single step.
    EXPECT_EQ(bar->value(), scroll.value * bar->singleStep()) << scroll.at;
  }
  QDragLeaveEvent leave;
  QApplication::sendEvent(viewport, &leave);
  EXPECT_FALSE(view_->GetDropHilightItem().isValid());
}

// The mouse rests: no drag event comes after the first, only the drag timer's ticks.
TEST_F(TreeDragTest, ARestingMouseExpandsOnceAfterTheDelayAndTheHighlightFollowsAnEdgeStep) {
  const std::unique_ptr<QMimeData> data = LongTreeDrag();
  ASSERT_NE(data, nullptr);
  QWidget* viewport = Tree()->viewport();
  const QModelIndex line = Expand({AddressSpaceName(), "Line"});
  Tree()->collapse(line);
  QDragEnterEvent enter(Tree()->visualRect(line).center(), Qt::CopyAction | Qt::MoveAction, data.get(),
                        Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  const struct {
    DWORD at;
    bool expanded;
  } rests[] = {{6000, false}, {6001, true}, {9000, false}};
  for (const auto& rest : rests) {
    now_ = rest.at;
    // Collapsed again under the resting mouse: it stays so.
    if (rest.at == 9000) Tree()->collapse(line);
    // The clock is set before waiting, because the tick compares it with the time the mouse came
    // to rest. The times are those of the test with move events, so ticks and events must agree on
    // the delay.
    AwaitDragTick(*view_);
    EXPECT_EQ(Tree()->isExpanded(line), rest.expanded) << rest.at;
    EXPECT_EQ(view_->GetDropHilightItem(), line);
  }

  // Resting at the bottom edge: the step after the first delay brings another row under the mouse,
  // and that row is the highlighted one.
  Tree()->doItemsLayout();
  QScrollBar* bar = Tree()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 2);
  const QPoint bottom(20, viewport->height() - 2);
  // Set before the move, so the wait at the edge counts from 20000 and the tick at 20051 is the
  // first late enough to scroll.
  now_ = 20000;
  QDragMoveEvent move(bottom, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  const QPersistentModelIndex before = Tree()->indexAt(bottom);
  ASSERT_TRUE(before.isValid());
  EXPECT_EQ(view_->GetDropHilightItem(), before);
  now_ = 20051;
  AwaitDragTick(*view_);
  EXPECT_EQ(bar->value(), bar->singleStep());
  // The point is the same but the content has moved up one step. A highlight updated by mouse
  // moves alone would stay on the old row.
  const QModelIndex after = Tree()->indexAt(bottom);
  EXPECT_NE(after, before);
  EXPECT_EQ(view_->GetDropHilightItem(), after);
  QDragLeaveEvent leave;
  QApplication::sendEvent(viewport, &leave);
  // Leaving has to stop the timer as well, or its ticks would go on scrolling and expanding with
  // no drag over the tree.
  EXPECT_FALSE(view_->GetDragTimer().isActive());
}

TEST_F(TreeDragTest, APayloadThatIsNotWhatAViewWritesIsNeverDropped) {
  // The bad payloads are made from a genuine one, so each differs from it in a single format.
  const std::unique_ptr<QMimeData> good = DragData(FALSE);
  ASSERT_NE(good, nullptr);
  const QString bitmap = CClipboardMimeData::MimeType("BitmapDragDrop");
  const QString descriptor = CClipboardMimeData::MimeType(document_.GetDescriptorFormatName());
  const QString data = CClipboardMimeData::MimeType(document_.GetDataFormatName());
  ASSERT_TRUE(good->hasFormat(bitmap));
  const QByteArray image = good->data(bitmap);
  // The image format starts with its length in four bytes, lowest first, and ends with eight bytes
  // for the hot spot. The length past the end is 2147483647. The last image case is framed
  // correctly, length 4, four bytes and a hot spot, but the four bytes are no picture. Explicit
  // sizes keep the zero bytes, at which a plain C string would end.
  const struct {
    const char* name;
    QString format;
    QByteArray bytes;
  } cases[] = {
      {"image truncated", bitmap, image.left(image.size() - 3)},
      {"image without its hot spot", bitmap, image.left(image.size() - 8)},
      {"image length past the end", bitmap, QByteArray("\xff\xff\xff\x7f", 4) + image.mid(4)},
      {"image oversized", bitmap, image + QByteArray(CDragDropScrollSupport::kMaxImagePayload, 'x')},
      {"image not a picture", bitmap, QByteArray("\x04\0\0\0junk", 8) + QByteArray(8, '\0')},
      {"descriptor truncated", descriptor, good->data(descriptor).left(5)},
      {"data truncated", data, good->data(data).left(good->data(data).size() / 2)},
      {"data empty", data, QByteArray()},
  };
  // The whole database as text, compared after the loop, so a refused payload that still changed
  // something anywhere is noticed.
  const std::string before = Everything();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QMimeData bad;
    for (const QString& format : good->formats()) bad.setData(format, good->data(format));
    // setData replaces the format copied just before and leaves the others as they were.
    bad.setData(c.format, c.bytes);
    // Both as a move and as a copy, since the two could fail at different points.
    for (Qt::KeyboardModifiers keys : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)})
    {
      EXPECT_EQ(DropOn(bad, Expand({AddressSpaceName(), "Two"}), keys), CDragDropScrollSupport::kEffectNone);
      // A drop that gives up halfway must not leave the tree with painting switched off.
      EXPECT_TRUE(Tree()->updatesEnabled());
    }
  }
  EXPECT_EQ(Everything(), before);
  // The well-formed payload drops.
  EXPECT_EQ(DropOn(*good, Expand({AddressSpaceName(), "Two"}), Qt::ControlModifier), CDragDropScrollSupport::kEffectCopy);
}

TEST_F(TreeDragTest, APressedButtonMovedFarEnoughStartsTheDrag) {
  const QModelIndex plc = Expand({AddressSpaceName(), "Line", "Plc"});
  const QPoint start = Tree()->visualRect(plc).center();
  // A drag with the right button carries this extra format, which tells the two kinds apart.
  const QString right = CClipboardMimeData::MimeType("RightClickDragDrop");
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    std::vector<bool> drags;
    view_->SetDragRunner([&](std::unique_ptr<QMimeData> data, const QPixmap&) {
      drags.push_back(data->hasFormat(right));
      return CDragDropScrollSupport::kEffectNone;
    });
    QWidget* viewport = Tree()->viewport();
    PressAndDrag(viewport, start, button, [&] { EXPECT_TRUE(drags.empty()) << "within the drag distance"; });
    // Exactly one drag per button, and the extra format present for the right button alone.
    EXPECT_EQ(drags, std::vector<bool>{button == Qt::RightButton});
  }
}

TEST_F(TreeDragTest, ResizingTheTreeRemembersItsWidth) {
  // The view is already shown, so the resize event arrives at once and the width can be read back
  // on the next line.
  view_->resize(234, 300);
  EXPECT_EQ(GetPositionOpt().SpltXSize, 234);
}

}  // namespace
}  // namespace quarnel::test
