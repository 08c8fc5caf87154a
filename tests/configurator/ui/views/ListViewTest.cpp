// The list pane on a real database: what it shows for a level, its columns and their layout kept
// in the column sets, sorting, rename, delete and the clipboard, driven through the real widgets.

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <cstdio>
#include <optional>

#include "configurator/database/TransactionOb.h"
#include "configurator/ui/app/ClipboardMimeData.h"
#include "configurator/ui/app/ConfiguratorStrings.h"
#include "configurator/ui/views/LeftView.h"
#include "configurator/ui/views/OPCListView.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/ProfileStore.h"
#include "platform/ui/core/framework.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "tests/configurator/ui/views/DragEvents.h"
#include "tests/configurator/ui/views/IconProbe.h"

namespace quarnel::test {
namespace {

// Runs COPCListView on a document with a database and compares the rows its model gives with what
// SQL finds there. MakeView builds the pane, Select makes a level current and passes the hint on,
// and commands, clicks and drag events then go in through the pane and its widgets. ListLayoutTest
// adds the registry: EndRun stores a layout and StartAgain reads it with a second document.
// ListDragTest puts a CLeftView beside the list and replaces the platform's drag loop with a
// runner that sends the drop itself.
constexpr int kName = 300;
// Like kName a column ID, not a position: HeaderOf turns it into the header's index.
constexpr int kSimulate = 2001;

class ListViewTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    AddConfiguratorStrings();
  }
  // The same registry place serves both sides: the layout tests write values here by hand and give
  // it to the document to read from and save to.
  CProfileStore Profile() const { return CProfileStore(HKEY_CURRENT_USER, L"Brevant", L"QuarnelConfigurator"); }

  // The pane on the document, shown, after its first update.
  COPCListView& MakeView() {
    // A pane that already exists is destroyed only after the new one is constructed, so StartAgain
    // resets view_ itself beforehand.
    view_ = std::make_unique<COPCListView>();
    view_->SetMode(COPCListView::kDetails);
    view_->SetDocument(doc_);
    view_->OnInitialUpdate();
    // The size is set before the pane is shown, because the tests take row and header positions
    // from the laid-out widget.
    view_->resize(600, 400);
    view_->show();
    return *view_;
  }
  // The level becomes the current one, and the pane hears of it as the frame tells it (hint 2, once
  // the right-hand panes are shown).
  void Select(CTagItem* level) {
    // A failed assertion leaves this helper, not the test that called it. It works on doc_, so it
    // also serves the document of the next start.
    ASSERT_TRUE(doc_->SetCurrentLevel(level->GetHandle(), nullptr, TRUE));
    doc_->UpdateAllViews(nullptr, COPCDocument::kHintCurrentItemChanged, doc_->GetCurrentItem());
  }
  // The rows' first column, top to bottom.
  std::string Names() const {
    // Each name ends in ";", so an empty pane gives "" and two rows give "Alpha;Plc;". The model
    // is read, not the widget, which makes the result independent of scrolling and of the view
    // mode.
    std::string names;
    const CListRowModel& model = view_->GetModel();
    for (int row = 0; row < model.rowCount(); ++row)
      names += model.data(model.index(row, 0), Qt::DisplayRole).toString().toStdString() + ";";
    return names;
  }
  void SelectRows(const std::vector<std::string>& names) {
    QItemSelectionModel* selection = view_->GetDetailsView()->selectionModel();
    // Starts from an empty selection, so the rows named are the whole selection afterwards. A name
    // without a row is passed over silently, and two rows of one name are both selected.
    selection->clearSelection();
    const CListRowModel& model = view_->GetModel();
    for (int row = 0; row < model.rowCount(); ++row)
      for (const std::string& name : names)
        if (model.data(model.index(row, 0), Qt::DisplayRole).toString().toStdString() == name)
          selection->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Asks the pane to update the command's state without running it, as a menu does before it
  // opens.
  BOOL Enabled(UINT command) {
    CCmdUI ui(command);
    ui.DoUpdate(view_.get(), TRUE);
    return ui.m_bEnabled;
  }
  // Runs the command without asking Enabled first; a command the pane does not handle fails the
  // assertion.
  void Command(UINT command) { ASSERT_TRUE(view_->OnCmdMsg(command, CCmdTarget::Call::Execute, nullptr)); }
  // The label editor that is open (closed ones linger hidden until deleted).
  QLineEdit* OpenEditor() const {
    for (QLineEdit* editor : view_->GetDetailsView()->viewport()->findChildren<QLineEdit*>())
      if (editor->isVisible()) return editor;
    return nullptr;
  }
  // The data items of the folder of that name, by name.
  std::string ItemsIn(const char* folder) {
    // The join finds items whose parent is a folder; those directly below a device are read from
    // DataItemsRoot instead. The name goes straight into the quoted SQL text, so it must hold no
    // apostrophe.
    return Rows(std::string("SELECT d.Name FROM DataItems d JOIN Folders f ON d.ParentID = f.ID WHERE f.Name = '") +
                folder + "' ORDER BY d.Name");
  }
  // The middle of the row's first cell in the details view's viewport coordinates. The row must be
  // scrolled into sight for events sent there to reach it.
  QPoint RowPoint(const std::string& name) const {
    const CListRowModel& model = view_->GetModel();
    for (int row = 0; row < model.rowCount(); ++row)
      if (model.data(model.index(row, 0), Qt::DisplayRole).toString().toStdString() == name)
        return view_->GetDetailsView()->visualRect(model.index(row, 0)).center();
    // The failure is recorded but the test goes on, with the point (0, 0).
    ADD_FAILURE() << "no row " << name;
    return {};
  }
  // The header's logical index of a column, or -1 while the column is hidden; moving a column does
  // not change it.
  int HeaderOf(int columnId) const { return view_->GetModel().FindColumn(columnId); }

  // The document the pane shows: the fixture's, or the one of the next start.
  COPCDocument* doc_ = &document_;
  // Declared before view_: members are destroyed in reverse order, so the pane goes before the
  // document it shows.
  std::unique_ptr<CQuarnelConfiguratorDoc> next_;
  std::unique_ptr<COPCListView> view_;
};

TEST_F(ListViewTest, EachLevelShowsItsChildrenWithItsColumnSetSortedAscendingByName) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  AddLevel(device->GetParent(), 201, {{"Name", CComVariant(L"Alpha")}});
  // Items and folders are added against the alphabet, so rows left in the order of adding would
  // fail the comparison below.
  Add(device, 203, {{"Name", CComVariant(L"b_item")}});
  Add(device, 203, {{"Name", CComVariant(L"A_item")}});
  AddLevel(device, 40502, {{"Name", CComVariant(L"Zfolder")}});
  CTagLevel* folder = AddLevel(device, 40502, {{"Name", CComVariant(L"Cfolder")}});
  CTagLevel* subfolder = AddLevel(folder, 40502, {{"Name", CComVariant(L"Deep")}});
  AddLevel(subfolder, 40502, {{"Name", CComVariant(L"Deeper")}});
  MakeView();

  Select(device->GetParent());
  EXPECT_EQ(Names(), "Alpha;Plc;");
  // A copy, so it still holds the port's columns after the next Select has given the model others.
  const std::vector<int> portColumns = view_->GetModel().GetColumnIds();

  Select(device);
  // Folders before items, each by name, "Name" first with the ascending arrow.
  EXPECT_EQ(Names(), "Cfolder;Zfolder;A_item;b_item;");
  const std::vector<int>& deviceColumns = view_->GetModel().GetColumnIds();
  ASSERT_FALSE(deviceColumns.empty());
  EXPECT_EQ(deviceColumns.front(), kName);
  EXPECT_NE(deviceColumns, portColumns);
  EXPECT_EQ(view_->GetDetailsView()->model()->headerData(0, Qt::Horizontal).toString(), "Name");
  EXPECT_EQ(view_->GetArrowColumn(), 0);
  EXPECT_EQ(view_->GetDetailsView()->header()->sortIndicatorOrder(), Qt::AscendingOrder);

  // Two folders at different depths keep the columns as they are.
  Select(folder);
  // Both levels are of type 40502, so they share one column set. The set's name and the column IDs
  // are both compared, since either could change without the other.
  const std::string folderSet = view_->GetSetName();
  const std::vector<int> folderColumns = view_->GetModel().GetColumnIds();
  Select(subfolder);
  EXPECT_EQ(view_->GetSetName(), folderSet);
  EXPECT_EQ(view_->GetModel().GetColumnIds(), folderColumns);
  EXPECT_EQ(Names(), "Deeper;");

  // Hint 16 on the shown level empties the pane until it is filled again.
  document_.UpdateAllViews(nullptr, COPCDocument::kHintSubtreeReloaded, subfolder);
  EXPECT_EQ(Names(), "");
  // The pane has to let go of the level as well as of its rows.
  EXPECT_EQ(view_->GetShownLevel(), nullptr);

  // Hidden: nothing shown; shown again: the current level.
  view_->hide();
  EXPECT_TRUE(view_->GetSetName().empty());
  // The document's current level was not touched by the hint or by hiding, so showing the pane
  // finds it again and refills the rows.
  view_->show();
  EXPECT_EQ(Names(), "Deeper;");
}

TEST_F(ListViewTest, RowsShowTheirPicturesAtBothSizesGhostedWhileNew) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  AddLevel(device, 40502, {{"Name", CComVariant(L"F")}});
  Add(device, 203, {{"Name", CComVariant(L"level")}, {"ModbusType", CComVariant(LONG{10})}}, TRUE);
  Add(device, 203, {{"Name", CComVariant(L"on")}, {"ModbusType", CComVariant(LONG{1})}}, TRUE);
  Add(device, 203, {{"Name", CComVariant(L"text")}, {"ModbusType", CComVariant(LONG{16})}}, TRUE);
  MakeView();
  ASSERT_NE(view_->GetSmallImageList(), nullptr);
  ASSERT_NE(view_->GetLargeImageList(), nullptr);
  const CImageList& small = *view_->GetSmallImageList();
  const CImageList& large = *view_->GetLargeImageList();
  const CListRowModel& model = view_->GetModel();
  // Rows are looked up by name because sorting decides their place. A missing name gives an empty
  // variant, which also makes ShowsImage fail.
  const auto icon = [&](const std::string& name) {
    for (int row = 0; row < model.rowCount(); ++row)
      if (model.data(model.index(row, 0), Qt::DisplayRole).toString().toStdString() == name)
        return model.data(model.index(row, 0), Qt::DecorationRole);
    ADD_FAILURE() << "no row " << name;
    return QVariant();
  };

  // Climbs from the device to the port and on to the level above it, whose children are the ports.
  Select(device->GetParent()->GetParent());
  EXPECT_TRUE(ShowsImage(icon("Line"), small, 0));
  Select(device->GetParent());
  EXPECT_TRUE(ShowsImage(icon("Plc"), large, 1));
  Select(device);
  // Data items take their picture from ModbusType: 10 gives image 3, 1 gives 16 and 16 gives 15.
  // The index is the same in the small and the large list.
  const std::pair<const char*, int> rows[] = {{"F", 2}, {"level", 3}, {"on", 16}, {"text", 15}};
  for (const auto& [name, image] : rows) {
    EXPECT_TRUE(ShowsImage(icon(name), small, image)) << name;
    EXPECT_TRUE(ShowsImage(icon(name), large, image)) << name;
  }
  EXPECT_FALSE(model.data(model.index(0, 1), Qt::DecorationRole).isValid()) << "only the first column has one";

  // New leaves the item unstored, unlike the items added above; SaveItemEdit stores it further
  // down.
  CTagItem* fresh = New(device, 203, {{"Name", CComVariant(L"new")}, {"ModbusType", CComVariant(LONG{16})}}, TRUE);
  ASSERT_NE(fresh, nullptr);
  // Its row keeps the default name until it is stored.
  const auto freshIcon = [&] { return model.data(model.index(model.FindRow(fresh->GetHandle()), 0), Qt::DecorationRole); };
  const QImage ghost = IconPixels(freshIcon(), large);
  // Checked first, because an empty image would also differ from picture 15 and let the next line
  // pass for the wrong reason.
  EXPECT_FALSE(ghost.isNull());
  EXPECT_NE(ghost, Pixels(large.GetImage(15)));
  ASSERT_TRUE(document_.SaveItemEdit(fresh, nullptr, TRUE));
  // The same item with the same ModbusType now shows picture 15 unaltered, so the ghosting came
  // from its being new. The row is searched again by handle, as storing can move it.
  EXPECT_TRUE(ShowsImage(freshIcon(), large, 15));
}

TEST_F(ListViewTest, ARowWhoseNameIsCutOffShowsItWholeAsItsTooltipInEachMode) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  const std::string name = "an_item_with_a_rather_long_name";
  Add(device, 203, {{"Name", CComVariant(platform::text::ToWide(name).c_str())}});
  Add(device, 203, {{"Name", CComVariant(L"b")}});
  MakeView();
  Select(device);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  // Sixty pixels cut the long name but leave room for "b", which gives one row of each kind in the
  // details mode.
  view_->GetDetailsView()->header()->resizeSection(0, 60);
  const CListRowModel& model = view_->GetModel();
  // Taken by handle from the device's children; the assertion below confirms that the first child
  // is the long one.
  const QModelIndex longRow = model.index(model.FindRow(device->GetChildItems().front()->GetHandle()), 0);
  const QModelIndex shortRow = model.index(model.FindRow(device->GetChildItems().back()->GetHandle()), 0);
  ASSERT_EQ(longRow.data().toString().toStdString(), name);
  for (const COPCListView::EMode mode : {COPCListView::kDetails, COPCListView::kLargeIcons}) {
    SCOPED_TRACE(mode);
    view_->SetMode(mode);
    // Lets the new mode's view lay out its rows before their rectangles are used for the mouse
    // position.
    QCoreApplication::processEvents();
    // Compared with "b" and not with an empty text, because TipAt returns an earlier tip's text
    // when the row shows none.
    EXPECT_NE(TipAt(*view_->GetActiveItemView(), shortRow), "b") << "a name shown whole has no tip";
    EXPECT_EQ(TipAt(*view_->GetActiveItemView(), longRow), name);
  }
}

TEST_F(ListViewTest, HeaderClicksToggleTheDirectionAndAnotherColumnStartsAscending) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  Add(device, 203, {{"Name", CComVariant(L"a")}, {"Simulate", CComVariant(L"Yes")}});
  Add(device, 203, {{"Name", CComVariant(L"b")}, {"Simulate", CComVariant(L"No")}});
  Add(device, 203, {{"Name", CComVariant(L"c")}, {"Simulate", CComVariant(L"No")}});
  MakeView();
  Select(device);
  ASSERT_EQ(Names(), "a;b;c;");
  QHeaderView* header = view_->GetDetailsView()->header();
  // Clicks the middle of the section, away from its edges, where a press would start resizing. The
  // viewport position allows for a header that is scrolled sideways.
  const auto click = [&](int logical) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2,
                             header->height() / 2));
  };
  // The list already stands ascending by name, so the first click on that column reverses it and
  // the second restores it.
  click(HeaderOf(kName));
  EXPECT_EQ(Names(), "c;b;a;");
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  click(HeaderOf(kName));
  EXPECT_EQ(Names(), "a;b;c;");

  // Another column sorts ascending, ties by the other columns.
  const int simulate = kSimulate;
  click(HeaderOf(simulate));
  // "No" sorts before "Yes": b and c tie on "No" and are ordered by name, and a comes last.
  EXPECT_EQ(Names(), "b;c;a;");
  EXPECT_EQ(view_->GetArrowColumn(), HeaderOf(simulate));
  BOOL ascending = FALSE;
  int column = 0;
  // The document keeps the sort under the set's name as a direction and a column ID; an ID stays
  // valid when columns are hidden or moved, a header index would not.
  ASSERT_TRUE(document_.GetColumnDefinitions().GetSortOrder(view_->GetSetName(), ascending, column));
  EXPECT_TRUE(ascending);
  EXPECT_EQ(column, simulate);

  // Hiding the sort column sorts by the first column ascending, and keeps that.
  ASSERT_TRUE(document_.ToggleListColumn(simulate));
  EXPECT_EQ(HeaderOf(simulate), -1);
  // With its sort column gone the list falls back to Name, and the stored sort order follows
  // instead of keeping the hidden column.
  EXPECT_EQ(Names(), "a;b;c;");
  ASSERT_TRUE(document_.GetColumnDefinitions().GetSortOrder(view_->GetSetName(), ascending, column));
  EXPECT_EQ(column, kName);
  EXPECT_TRUE(ascending);
  // Shown again, right after the column before it in the set's order.
  ASSERT_TRUE(document_.ToggleListColumn(simulate));
  ASSERT_GE(HeaderOf(simulate), 0);
  const std::vector<int> displayed = view_->GetDisplayedColumnIds();
  // The set's order also holds hidden columns, unlike the displayed IDs, so it tells where a
  // column belongs that is not shown.
  const auto& order = *document_.GetColumnDefinitions().GetColumnOrderArray(view_->GetSetName());
  int before = 0;
  // Remembers the last shown column ahead of simulate. With an order of 300, a hidden column and
  // 2001, before ends as 300. The loop has no end check and relies on simulate being in the order.
  for (auto id = order.begin(); *id != simulate; ++id)
    if (HeaderOf(*id) >= 0) before = *id;
  EXPECT_EQ(*(std::find(displayed.begin(), displayed.end(), simulate) - 1), before);

  // The header's menu offers every column but the first; choosing one hides it.
  std::unique_ptr<QMenu> menu =
      view_->MakeContextMenu(header->mapToGlobal(QPoint(2, 2)), COPCListView::EMenuRequest::kHeader);
  ASSERT_NE(menu, nullptr);
  QAction* entry = nullptr;
  for (QAction* action : menu->actions()) {
    EXPECT_NE(action->text(), "Name");
    if (action->text() == "Simulate") entry = action;
  }
  ASSERT_NE(entry, nullptr);
  // One entry for each column of the set, shown or hidden, less the first; a separator would break
  // the count.
  EXPECT_EQ(static_cast<size_t>(menu->actions().size()), order.size() - 1);
  // The entry's data is its command number, so this takes the way of a menu choice without opening
  // the menu.
  view_->SendCommand(entry->data().toUInt());
  EXPECT_EQ(HeaderOf(simulate), -1);
}

TEST_F(ListViewTest, TheEmptyAreasMenuNamesTheViewStylesAsTheMainMenuDoes) {
  CTagLevel* space = AddressSpace();
  AddLevel(space, 200, {{"Name", CComVariant(L"A")}});
  MakeView();
  Select(space);
  QAbstractItemView* rows = view_->GetDetailsView();
  // One row leaves the foot of the viewport empty. The assertion makes sure of it, because a point
  // on the row could bring up the row's menu instead.
  const QPoint foot(4, rows->viewport()->height() - 4);
  ASSERT_FALSE(rows->indexAt(foot).isValid());
  std::unique_ptr<QMenu> menu =
      view_->MakeContextMenu(rows->viewport()->mapToGlobal(foot), COPCListView::EMenuRequest::kRows);
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> styles;
  // The outer loop follows the menu, so styles is in menu order whatever the order of the IDs, and
  // the comparison checks that order too. Entries with other commands are skipped.
  for (QAction* action : menu->actions())
    for (UINT id : {59409u, 59408u, 59410u, 59411u})
      if (action->data().toUInt() == id) styles.push_back(action->text().toStdString());
  EXPECT_EQ(styles, (std::vector<std::string>{"Lar&ge Icons", "Sm&all Icons", "&List", "&Details"}));
}

TEST_F(ListViewTest, ANewObjectRenamedInPlaceIsStoredAlsoWhenTheEditIsCancelled) {
  CTagLevel* space = AddressSpace();
  // A and Z stand on both sides of the names used below, so a stored row has to leave the last
  // place, where it was inserted, for its sorted one.
  AddLevel(space, 200, {{"Name", CComVariant(L"A")}});
  AddLevel(space, 200, {{"Name", CComVariant(L"Z")}});
  MakeView();
  Select(space);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));

  const auto renameNew = [&](const std::function<void(QLineEdit&)>& type) {
    CTagItem* port = document_.InsertNewItem(space, 200);
    ASSERT_NE(port, nullptr);
    // The new row comes last, ghosted, until it is stored.
    const int last = view_->GetModel().rowCount() - 1;
    ASSERT_EQ(view_->GetModel().GetHandle(last), port->GetHandle());
    EXPECT_TRUE(view_->GetModel().IsCut(last));
    // The rename command works on the context item, so this has to come before it.
    document_.SetContextItem(port->GetHandle());
    Command(40003);
    QLineEdit* editor = OpenEditor();
    ASSERT_NE(editor, nullptr) << "no label edit";
    // The handle finds the row again after storing has sorted it: the first new port starts as row
    // 2 behind A and Z and ends as row 1 between them.
    const DWORD handle = port->GetHandle();
    type(*editor);
    // Enter commits through a queued call of the delegate.
    QCoreApplication::processEvents();
    const int row = view_->GetModel().FindRow(handle);
    ASSERT_GE(row, 0);
    EXPECT_FALSE(view_->GetModel().IsCut(row));
  };
  // Escape discards the typed text, not the object: the port is stored under its default name.
  renameNew([](QLineEdit& editor) { QTest::keyClick(&editor, Qt::Key_Escape); });
  EXPECT_EQ(Rows("SELECT Name FROM Ports ORDER BY Name"), "A;NewPort;Z;");
  EXPECT_EQ(Names(), "A;NewPort;Z;");

  renameNew([](QLineEdit& editor) {
    // The editor opens with the default name in it; selecting that first makes the typed text
    // replace it.
    editor.selectAll();
    QTest::keyClicks(&editor, "Pump");
    QTest::keyClick(&editor, Qt::Key_Return);
  });
  EXPECT_EQ(Rows("SELECT Name FROM Ports ORDER BY Name"), "A;NewPort;Pump;Z;");
  EXPECT_EQ(Names(), "A;NewPort;Pump;Z;");

  // Without 40003 no label can be edited, and the tree's rename stays off here.
  EXPECT_FALSE(Enabled(40002));
  EXPECT_FALSE(Enabled(40020));
  view_->GetDetailsView()->edit(view_->GetModel().index(0, 0));
  EXPECT_EQ(OpenEditor(), nullptr);
}

TEST_F(ListViewTest, DeletingSeveralRowsAsksOnceAndNoDeletesNothing) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  for (const wchar_t* name : {L"i1", L"i2", L"i3", L"i4"}) Add(device, 203, {{"Name", CComVariant(name)}});
  MakeView();
  Select(device);

  // i3 is left out in the middle, so deleting a range from the first to the last selected row
  // would be noticed.
  SelectRows({"i1", "i2", "i4"});
  ASSERT_TRUE(Enabled(40000));
  // The box is answered No first: one question for the three rows, and the database keeps all four
  // items.
  services_.answers = {IDNO};
  Command(40000);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text, "Are you sure you want to delete these 3 items?");
  EXPECT_EQ(services_.boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(Rows("SELECT Name FROM DataItemsRoot ORDER BY Name"), "i1;i2;i3;i4;");

  services_.answers = {IDYES};
  Command(40000);
  EXPECT_EQ(Rows("SELECT Name FROM DataItemsRoot ORDER BY Name"), "i3;");
  EXPECT_EQ(Names(), "i3;");
  // One start in total, so the refused attempt opened no progress display. The accepted one wrote
  // a line for each of its three items and closed once.
  ASSERT_EQ(services_.progress.starts.size(), 1u);
  EXPECT_EQ(services_.progress.lines.size(), 3u);
  EXPECT_EQ(services_.progress.closes, 1);

  // One row, by the Delete key: the document's own question (answered Yes).
  SelectRows({"i3"});
  services_.answers = {IDYES};
  view_->GetDetailsView()->setFocus();
  QTest::keyClick(view_->GetDetailsView(), Qt::Key_Delete);
  EXPECT_EQ(Names(), "i3;");  // posted, not run inside the key's handling
  // Delivers the command the key posted; until then the row is still there.
  QCoreApplication::processEvents();
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM DataItemsRoot"), "0;");
  EXPECT_EQ(Names(), "");
  // With its last row gone the pane has nothing selected, and the delete command is disabled.
  EXPECT_FALSE(Enabled(40000));
}

TEST_F(ListViewTest, CopyAndCutOfSelectedRowsPasteIntoTheCurrentLevel) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  CTagLevel* target = AddLevel(device, 40502, {{"Name", CComVariant(L"Target")}});
  for (const wchar_t* name : {L"a", L"b", L"c"}) Add(device, 203, {{"Name", CComVariant(name)}});
  MakeView();
  Select(device);

  SelectRows({"a", "b"});
  ASSERT_TRUE(Enabled(57634));
  // In this test 57634 copies, 57635 cuts and 57637 pastes.
  Command(57634);
  // Paste goes into the current level, so the target is selected between the two commands.
  Select(target);
  ASSERT_TRUE(Enabled(57637));
  Command(57637);
  EXPECT_EQ(ItemsIn("Target"), "a;b;");
  EXPECT_EQ(Names(), "a;b;");
  EXPECT_EQ(Rows("SELECT Name FROM DataItemsRoot ORDER BY Name"), "a;b;c;");

  Select(device);
  SelectRows({"c"});
  Command(57635);
  // A cut removes nothing yet: the row stays in the list and is marked as cut.
  EXPECT_TRUE(view_->GetModel().IsCut(view_->GetModel().FindRow(view_->GetSelectedHandles().front())));
  Select(target);
  // The paste creates the new item; the source is deleted in a step of its own, run by hand below
  // because this fixture has no main window to become idle.
  Command(57637);
  // The cut goes when the main window is next idle.
  document_.DeleteMovedSources();
  EXPECT_EQ(ItemsIn("Target"), "a;b;c;");
  EXPECT_EQ(Rows("SELECT Name FROM DataItemsRoot ORDER BY Name"), "a;b;");
  Select(device);
  EXPECT_EQ(Names(), "Target;a;b;");
}

// The column layout of the device list kept in the registry between runs.
class ListLayoutTest : public ListViewTest {
 protected:
  void SetUp() override {
    ListViewTest::SetUp();
    device_ = PortAndDevice();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use device_ and
    // shown_ without checks of their own.
    ASSERT_NE(device_, nullptr);
    // The set as the schema makes it, before the document reads the registry.
    CListViewColDefinition schema;
    // A separate definition object, filled from the schema alone: the defaults compared later
    // cannot have been changed by stored settings.
    schema.Init(document_.GetDBAccess().GetSchema());
    const CListViewColDefinition::SColumnSet* set = schema.GetColumnSet("Devices");
    ASSERT_NE(set, nullptr);
    shown_ = set->GetShownColumns();
    // The tests use the first three shown columns by index.
    ASSERT_GE(shown_.size(), 3u);
    for (int id : shown_) defaultWidths_[id] = set->columns.at(id).defaultWidth;
  }
  // A run on the fixture's document.
  void ShowDevice() {
    MakeView();
    Select(device_);
  }
  // The program started again: a new document on the database reads the layout from the registry.
  void StartAgain() {
    // The old pane goes while its own document is still the current one, so the layout it stores
    // on its way out does not reach the new document.
    view_.reset();
    next_ = std::make_unique<CQuarnelConfiguratorDoc>();
    // The profile is set ahead of opening and reset, so it is in place whenever either of them
    // reads the column sets.
    next_->SetColumnSettingsProfile(Profile());
    ASSERT_TRUE(next_->GetDBAccess().OpenFileWithDefaultLogin(path_));
    next_->ResetDocument(FALSE);
    doc_ = next_.get();
    CTagLevel* level = nullptr;
    // The new document has item objects of its own, so device_ cannot be used here; the device is
    // found again from the root.
    for (CTagLevel* root : next_->GetRoot()->GetChildLevels())
      if (root->GetTable()->TableName == "AddressSpaceRoot") level = root;
    // Two steps down, each to the first child: from the address space to the port "Line", then to
    // the device "Plc". Children have to be loaded before they can be listed; a missing one leaves
    // nullptr for the assertion below.
    for (int depth = 0; depth < 2 && level != nullptr; ++depth) {
      ASSERT_TRUE(next_->LoadSubItems(level));
      level = level->GetChildLevels().empty() ? nullptr : level->GetChildLevels().front();
    }
    ASSERT_NE(level, nullptr);
    MakeView();
    Select(level);
  }
  static std::string Name(int columnId, const char* what) {
    char name[64];
    // The ID is padded to five digits, so column 300 gives "Devices.00300.Width".
    snprintf(name, sizeof name, "Devices.%05d.%s", columnId, what);
    return name;
  }
  void Write(const std::string& name, DWORD type, const void* data, DWORD size) {
    // Opened with Create, because the section need not exist before the first value is written.
    HKEY key = Profile().OpenKey(CListViewColDefinition::kSection, CProfileStore::Access::Create);
    ASSERT_NE(key, nullptr);
    RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }
  void WriteDword(const std::string& name, DWORD value) { Write(name, REG_DWORD, &value, sizeof value); }
  // A REG_DWORD value of the section; nullopt when it is missing or of another type.
  std::optional<DWORD> Stored(const std::string& name) {
    HKEY key = Profile().OpenKey(CListViewColDefinition::kSection, CProfileStore::Access::Read);
    if (key == nullptr) return std::nullopt;
    // size goes in as the room in value. A longer stored value makes the query fail with
    // ERROR_MORE_DATA and counts as missing.
    DWORD type = 0, value = 0, size = sizeof value;
    const LONG result = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
  }
  // How many REG_DWORD values the section holds.
  DWORD DwordCount() {
    HKEY key = Profile().OpenKey(CListViewColDefinition::kSection, CProfileStore::Access::Read);
    // A section that cannot be opened holds nothing to count.
    if (key == nullptr) return 0;
    DWORD count = 0;
    for (DWORD index = 0;; ++index) {
      char name[256];
      // The call replaces nameChars with the length of the name it found, so it is set to the full
      // buffer size again for each value.
      DWORD nameChars = sizeof name, type = 0;
      // Running past the last value ends the loop through the error code.
      if (RegEnumValueA(key, index, name, &nameChars, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
      if (type == REG_DWORD) ++count;
    }
    RegCloseKey(key);
    return count;
  }
  // The pane goes (storing its layout) and the document writes the sets, as at the end of a run.
  void EndRun() {
    // The pane has to go first: settings saved before it would lack the layout of this run.
    view_.reset();
    doc_->GetColumnDefinitions().SaveSettings(Profile());
  }

  CTagLevel* device_ = nullptr;
  std::vector<int> shown_;
  std::map<int, int> defaultWidths_;
};

TEST_F(ListLayoutTest, WidthsOrderAndSortAreStoredUnderTheSetsNamesAndComeBack) {
  ShowDevice();
  // Checked before the user's changes: with nothing stored, the columns stand in the schema's
  // order.
  EXPECT_EQ(view_->GetDisplayedColumnIds(), shown_);
  QHeaderView* header = view_->GetDetailsView()->header();
  header->resizeSection(HeaderOf(kName), 211);
  // moveSection takes visual positions. The third column goes to the front and pushes Name from 0
  // to 1, which are the two Order values expected below.
  header->moveSection(header->visualIndex(HeaderOf(shown_[2])), 0);
  // A column other than the current sort column, so it becomes the new one; it is stored by its
  // ID, not by its position.
  view_->OnColumnClick(HeaderOf(shown_[1]));
  EndRun();

  EXPECT_EQ(Stored(Name(kName, "Width")), 211u);
  EXPECT_EQ(Stored(Name(shown_[2], "Order")), 0u);
  EXPECT_EQ(Stored(Name(kName, "Order")), 1u);
  EXPECT_EQ(Stored("Devices.SortBy"), static_cast<DWORD>(shown_[1]));

  StartAgain();
  // The earlier header was destroyed with its pane and must not be used any more.
  header = view_->GetDetailsView()->header();
  EXPECT_EQ(header->sectionSize(HeaderOf(kName)), 211);
  EXPECT_EQ(view_->GetDisplayedColumnIds().front(), shown_[2]);
  EXPECT_EQ(view_->GetArrowColumn(), HeaderOf(shown_[1]));
}

TEST_F(ListLayoutTest, ARunWithoutChangesWritesNothingAndTextValuesAreIgnored) {
  const char text[] = "500";
  // With its closing zero the text is four bytes long, as long as a REG_DWORD, so the type alone
  // tells the two apart.
  Write(Name(kName, "Width"), REG_SZ, text, sizeof text);
  // A new start, not ShowDevice, because the value has to be in the registry before the document
  // reads it.
  StartAgain();
  EXPECT_EQ(view_->GetDetailsView()->header()->sectionSize(HeaderOf(kName)), defaultWidths_[kName]);
  view_->resize(900, 500);  // the window's size is no column's
  EndRun();
  // The text value is not counted, so zero means that neither the pane nor the document wrote a
  // width, an order or a sort column.
  EXPECT_EQ(DwordCount(), 0u);
}

// A stored layout is outside input: orders that are no permutation of the shown columns keep their
// relative order, each column shown once; widths below 1 take the default.
struct SLayoutCase {
  // Also becomes the name of the test, so it must be unique and hold nothing but letters, digits
  // and spaces.
  const char* what;
  // Stored order of the shown columns by position (the values as REG_DWORD).
  std::vector<DWORD> orders;
  // The expected display order, as positions in the shown columns.
  std::vector<int> expected;
};

// Takes WithParamInterface, not TestWithParam, because the fixture already brings its own test
// base class.
class StoredLayoutTest : public ListLayoutTest, public ::testing::WithParamInterface<SLayoutCase> {};

TEST_P(StoredLayoutTest, IsNormalisedToEachShownColumnOnce) {
  const SLayoutCase& layout = GetParam();
  for (size_t position = 0; position < shown_.size(); ++position) {
    // Columns the case does not mention get 1000 and more, behind its own values, the largest of
    // which is 900. The registry thus holds an order for each shown column.
    const DWORD order = position < layout.orders.size() ? layout.orders[position] : static_cast<DWORD>(1000 + position);
    WriteDword(Name(shown_[position], "Order"), order);
  }
  // Each case also stores two unusable widths, zero here and a negative one next.
  WriteDword(Name(shown_[1], "Width"), 0);
  // A REG_DWORD has no sign: -5 is stored as 4294967291 and has to be recognised as negative when
  // it is read.
  WriteDword(Name(shown_[2], "Width"), static_cast<DWORD>(-5));
  StartAgain();
  std::vector<int> expected;
  for (int position : layout.expected) expected.push_back(shown_[static_cast<size_t>(position)]);
  // Columns beyond those the case names follow in their usual order, matching the 1000s written
  // above.
  for (size_t position = layout.expected.size(); position < shown_.size(); ++position)
    expected.push_back(shown_[position]);
  EXPECT_EQ(view_->GetDisplayedColumnIds(), expected);
  // The default: the schema's width, or the header's where that would cut it.
  QHeaderView* header = view_->GetDetailsView()->header();
  for (const int id : {shown_[1], shown_[2]})
    EXPECT_EQ(header->sectionSize(HeaderOf(id)), std::max(defaultWidths_[id], header->sectionSizeHint(HeaderOf(id))));
}

// For "duplicated pair" the first three columns are stored as 2, 2 and 0. The third comes first
// with 0; the other two tie and keep their relative order, which gives 2, 0, 1. For "negative", -2
// comes before -1 and -1 before 0, which gives 2, 1, 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredLayoutTest,
    ::testing::Values(SLayoutCase{"swapped", {1, 0}, {1, 0}},
                      SLayoutCase{"all the same", {0, 0, 0}, {0, 1, 2}},
                      SLayoutCase{"duplicated pair", {2, 2, 0}, {2, 0, 1}},
                      SLayoutCase{"far out of range", {900, 800, 700}, {2, 1, 0}},
                      SLayoutCase{"negative", {0, static_cast<DWORD>(-1), static_cast<DWORD>(-2)}, {2, 1, 0}}),
    [](const ::testing::TestParamInfo<SLayoutCase>& info) {
      // Test names may not contain spaces: "far out of range" becomes "far_out_of_range".
      std::string name = info.param.what;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

TEST_F(ListViewTest, ADropGoesToTheRowUnderThePointAndARefusedOneChangesNothing) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  AddLevel(device, 40502, {{"Name", CComVariant(L"Target")}});
  for (const wchar_t* name : {L"a", L"b"}) Add(device, 203, {{"Name", CComVariant(name)}});
  MakeView();
  Select(device);
  SelectRows({"a"});
  // The copy command supplies the drag's data: what it puts on the clipboard is wrapped and
  // dropped, so the list's own format is used.
  Command(57634);
  ASSERT_NE(services_.clipboard, nullptr);
  CClipboardMimeData dragged(services_.clipboard);
  QWidget* viewport = view_->GetDetailsView()->viewport();
  const std::string before = Everything();
  // As a drag does it: entering the pane, then the event at the row; its answer and action.
  const auto drag = [&](QEvent::Type type, const std::string& row, Qt::KeyboardModifiers keys) {
    // Each call enters anew at the same row, so no call depends on where the one before it ended.
    QDragEnterEvent enter(RowPoint(row), Qt::CopyAction | Qt::MoveAction, &dragged, Qt::LeftButton, keys);
    QApplication::sendEvent(viewport, &enter);
    // A move event is derived from the drop event, so one pointer serves both, and the answer is
    // read in the same way.
    std::unique_ptr<QDropEvent> event;
    if (type == QEvent::DragMove)
      event = std::make_unique<QDragMoveEvent>(RowPoint(row), Qt::CopyAction | Qt::MoveAction, &dragged, Qt::LeftButton,
                                               keys);
    else
      event = std::make_unique<QDropEvent>(RowPoint(row), Qt::CopyAction | Qt::MoveAction, &dragged, Qt::LeftButton,
                                           keys);
    QApplication::sendEvent(viewport, event.get());
    return std::make_pair(event->isAccepted(), event->dropAction());
  };

  // A data item takes nothing.
  EXPECT_FALSE(drag(QEvent::DragMove, "b", Qt::ControlModifier).first);
  EXPECT_FALSE(drag(QEvent::Drop, "b", Qt::ControlModifier).first);
  // The whole content is compared, not just the items, so a refused drop that left any trace in
  // the database would show.
  EXPECT_EQ(Everything(), before);

  // Over the folder: a move without Ctrl, a copy with it.
  EXPECT_EQ(drag(QEvent::DragMove, "Target", Qt::NoModifier), std::make_pair(true, Qt::MoveAction));
  // The drop decides by its own keys: the move event before it had no Ctrl, and the drop still
  // copies because it has.
  EXPECT_EQ(drag(QEvent::Drop, "Target", Qt::ControlModifier), std::make_pair(true, Qt::CopyAction));
  EXPECT_EQ(ItemsIn("Target"), "a;");
  // a is still below the device, which tells the copy from a move.
  EXPECT_EQ(Rows("SELECT Name FROM DataItemsRoot ORDER BY Name"), "a;b;");
}

// Drags of the list's selected rows onto a folder of the list or of the tree beside it, the drop
// side driven by the events a window system sends.
class ListDragTest : public ListViewTest {
 protected:
  void SetUp() override {
    ListViewTest::SetUp();
    device_ = PortAndDevice();
    ASSERT_NE(device_, nullptr);
    // This item is not dragged by the drop cases: it serves as the target that takes nothing, as
    // the row for the right click, and as a sign that other rows stay.
    Add(device_, 203, {{"Name", CComVariant(L"c")}});
    MakeView();
    view_->SetMenuTracker(menu_.Tracker());
    tree_ = std::make_unique<CLeftView>();
    tree_->SetDocument(doc_);
    tree_->resize(300, 400);
    tree_->show();
    tree_->OnInitialUpdate();
    // List and tree share one script, so a case sets its answer once wherever its drop lands.
    tree_->SetMenuTracker(menu_.Tracker());
  }
  // Where a drop onto the folder lands in the list, or in the tree.
  std::pair<QWidget*, QPoint> DropPoint(CTagLevel* folder, const std::string& name, bool inTree) {
    // RowPoint already works in the details view's viewport, so both branches return a point that
    // suits the widget beside it.
    if (!inTree) return {view_->GetDetailsView()->viewport(), RowPoint(name)};
    EXPECT_TRUE(tree_->SelectByHandle(folder->GetHandle()));
    QTreeView* tree = tree_->GetTreeCtrl();
    const QModelIndex index = tree_->IndexOf(folder->GetHandle());
    // The row has to be scrolled into view first, or its rectangle could lie outside the viewport
    // the events are sent to.
    tree->scrollTo(index);
    return {tree->viewport(), tree->visualRect(index).center()};
  }
  std::string DeviceItems() { return Rows("SELECT Name FROM DataItemsRoot ORDER BY Name"); }

  CTagLevel* device_ = nullptr;
  std::unique_ptr<CLeftView> tree_;
  SMenuScript menu_;
};

TEST_F(ListDragTest, TwoRowsDroppedOnAFolderMoveOrCopyExactlyThemAndAFailedDropDeletesNothing) {
  enum EResult { kMoved, kCopied, kNothing };
  const struct {
    const char* name;
    bool inTree;
    bool ontoItem;
    BOOL right;
    Qt::KeyboardModifiers keys;
    // For a right-button drop an empty choice means the menu is dismissed; a left-button drop
    // opens no menu.
    const char* choice;
    // The entries in menu order, "*" marking the default: Move Here without Ctrl, Copy Here with
    // it. Empty for left-button drops, which ask nothing.
    std::vector<std::string> offered;
    EResult result;
  } cases[] = {
      {"list, left", false, false, FALSE, Qt::NoModifier, "", {}, kMoved},
      {"list, left with Ctrl", false, false, FALSE, Qt::ControlModifier, "", {}, kCopied},
      {"tree, left", true, false, FALSE, Qt::NoModifier, "", {}, kMoved},
      {"tree, left with Ctrl", true, false, FALSE, Qt::ControlModifier, "", {}, kCopied},
      {"tree, right, Move Here", true, false, TRUE, Qt::NoModifier, "&Move Here", {"&Move Here*", "&Copy Here", "Cancel"}, kMoved},
      {"list, right, Copy Here", false, false, TRUE, Qt::ControlModifier, "&Copy Here", {"&Move Here", "&Copy Here*", "Cancel"},
       kCopied},
      {"list, right, Cancel", false, false, TRUE, Qt::NoModifier, "Cancel", {"&Move Here*", "&Copy Here", "Cancel"}, kNothing},
      {"tree, right, dismissed", true, false, TRUE, Qt::NoModifier, "", {"&Move Here*", "&Copy Here", "Cancel"}, kNothing},
      {"onto a data item", false, true, FALSE, Qt::NoModifier, "", {}, kNothing},
  };
  const int paste = CTransactionOb::kPaste;
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Folders and items of earlier cases stay in the database, so each case has its own names: the
    // third uses T3, a3 and b3.
    const std::string n = std::to_string(++number);
    const std::string folderName = "T" + n, first = "a" + n, second = "b" + n;
    CTagLevel* folder = AddLevel(device_, 40502, {{"Name", CComVariant(platform::text::ToWide(folderName).c_str())}});
    ASSERT_NE(folder, nullptr);
    for (const std::string& name : {first, second})
      ASSERT_NE(Add(device_, 203, {{"Name", CComVariant(platform::text::ToWide(name).c_str())}}), nullptr);
    Select(device_);
    const std::string itemsBefore = DeviceItems();
    SelectRows({first, second});
    // Assigned in place, because the trackers hold the address of menu_. Emptying offered keeps an
    // earlier case's menu from being taken for this one's.
    menu_ = {c.choice, {}};
    bool ran = false;
    // Stands in for the platform's drag loop: it gets the data of the selected rows and returns
    // the effect of the drop.
    view_->SetDragRunner([&](std::unique_ptr<QMimeData> data, const QPixmap& image) {
      ran = true;
      EXPECT_TRUE(image.isNull());
      // A scope of its own is open, and the views draw while the drag runs.
      EXPECT_TRUE(document_.GetTransactionManager().IsKindOpen(&paste, 1));
      EXPECT_TRUE(view_->updatesEnabled());
      EXPECT_TRUE(tree_->updatesEnabled());
      const auto [viewport, at] = c.ontoItem ? std::make_pair(view_->GetDetailsView()->viewport(), RowPoint("c"))
                                             : DropPoint(folder, folderName, c.inTree);
      // This effect is what BeginDrag learns of the drop. The rows may be deleted after a move and
      // have to stay after a copy or a refusal.
      return SendDrop(viewport, at, *data, c.keys);
    });
    // TRUE is expected in each case, also when nothing was dropped: the answer says that the drag
    // ran, not that it changed something. The index is invalid, and the selected rows are dragged.
    ASSERT_TRUE(view_->BeginDrag(QModelIndex(), c.right));
    EXPECT_TRUE(ran);
    EXPECT_EQ(menu_.offered, c.offered);
    // The scope seen open inside the runner is closed again, after a cancelled or refused drop
    // too.
    EXPECT_FALSE(document_.GetTransactionManager().IsOpen());
    EXPECT_EQ(ItemsIn(folderName.c_str()), c.result == kNothing ? "" : first + ";" + second + ";");
    // A move takes the two names out together with their ";": in the first case "a1;b1;c;" becomes
    // "c;". For the other results the text stays as it was.
    std::string itemsAfter = itemsBefore;
    if (c.result == kMoved)
      for (const std::string& name : {first, second}) itemsAfter.erase(itemsAfter.find(name + ";"), name.size() + 1);
    EXPECT_EQ(DeviceItems(), itemsAfter);
    // The leading ";" lets the first row be matched as a whole name too. The pane has to lose the
    // row exactly when the database does.
    EXPECT_EQ((";" + Names()).find(";" + first + ";") != std::string::npos, c.result != kMoved);
  }
}

TEST_F(ListDragTest, TheRowMenuOpensAtTheRightButtonsReleaseAndNotAfterADrag) {
  Select(device_);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  int drags = 0;
  // Counts the drags and answers that nothing was dropped, so the row for the next round stays.
  view_->SetDragRunner([&drags](std::unique_ptr<QMimeData>, const QPixmap&) {
    ++drags;
    return CDragDropScrollSupport::kEffectNone;
  });
  // Just beyond the distance at which a movement with the button held becomes a drag; the null
  // offset beside it is a plain click.
  const QPoint far(QApplication::startDragDistance() + 2, 0);
  for (const QPoint offset : {QPoint(), far}) {
    SCOPED_TRACE(offset.isNull() ? "click" : "drag");
    // A drag offers no menu and would leave the click's entries in place, so the record is cleared
    // each round.
    menu_.offered.clear();
    drags = 0;
    RightButtonThroughWindow(view_->GetDetailsView()->viewport(), RowPoint("c"), offset,
                             [&] { EXPECT_TRUE(menu_.offered.empty()); });
    // The row's menu, not the level's.
    EXPECT_EQ(std::count(menu_.offered.begin(), menu_.offered.end(), "&Rename"), offset.isNull() ? 1 : 0);
    EXPECT_EQ(drags, offset.isNull() ? 0 : 1);
  }
}

TEST_F(ListDragTest, APressOnASelectedRowMovedFarEnoughDragsEverySelectedRow) {
  for (const wchar_t* name : {L"Left", L"Right"}) AddLevel(device_, 40502, {{"Name", CComVariant(name)}});
  for (const wchar_t* name : {L"a", L"b"}) Add(device_, 203, {{"Name", CComVariant(name)}});
  Select(device_);
  const QString rightFormat = CClipboardMimeData::MimeType("RightClickDragDrop");
  QWidget* viewport = view_->GetDetailsView()->viewport();
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    const char* target = button == Qt::LeftButton ? "Left" : "Right";
    SCOPED_TRACE(target);
    // The press lands on b, one of two selected rows. Both must still be dragged, so the press may
    // not narrow the selection to the row under it.
    SelectRows({"a", "b"});
    // One entry for each drag, telling whether it carried the right-button mark. Comparing the
    // whole vector checks the mark and that there was a single drag.
    std::vector<bool> drags;
    view_->SetDragRunner([&](std::unique_ptr<QMimeData> data, const QPixmap&) {
      drags.push_back(data->hasFormat(rightFormat));
      QMimeData plain;
      // The copy shows what the drag carried; the menu of a right drag is not the point here.
      for (const QString& format : data->formats())
        if (format != rightFormat) plain.setData(format, data->data(format));
      // Ctrl makes it a copy, so a and b are still below the device for the round with the other
      // button.
      return SendDrop(viewport, RowPoint(target), plain, Qt::ControlModifier);
    });
    const QPoint start = RowPoint("b");
    PressAndDrag(viewport, start, button, [&] { EXPECT_TRUE(drags.empty()) << "within the drag distance"; });
    EXPECT_EQ(drags, std::vector<bool>{button == Qt::RightButton});
    EXPECT_EQ(ItemsIn(target), "a;b;");
  }
  EXPECT_EQ(DeviceItems(), "a;b;c;");

}

TEST_F(ListDragTest, TheRowUnderTheDragIsHighlightedAndAnEdgeScrollsAfterItsDelay) {
  // Enough rows to need a scroll bar. Counting from 100 keeps the numbers at three digits, so the
  // order by name is also the order by number.
  for (int i = 0; i < 60; ++i)
    Add(device_, 203, {{"Name", CComVariant(platform::text::ToWide("r" + std::to_string(100 + i)).c_str())}});
  Select(device_);
  // The view reads this variable as its clock, so the scroll delay is decided by the test and not
  // by the machine's speed.
  DWORD now = 1000;
  view_->SetTickSource([&now] { return now; });
  SelectRows({"c"});
  Command(57634);
  ASSERT_NE(services_.clipboard, nullptr);
  CClipboardMimeData data(services_.clipboard);
  QWidget* viewport = view_->GetDetailsView()->viewport();
  // Collects each highlighted row, so an old highlight left behind would show as a second name.
  // Column 1 is asked because the highlight has to cover more than the name.
  const auto hilited = [&] {
    std::string rows;
    const CListRowModel& model = view_->GetModel();
    for (int row = 0; row < model.rowCount(); ++row)
      if (model.data(model.index(row, 1), Qt::BackgroundRole).isValid())
        rows += model.data(model.index(row, 0), Qt::DisplayRole).toString().toStdString() + ";";
    return rows;
  };
  const auto move = [&](QPoint at) {
    QDragMoveEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  };
  QDragEnterEvent enter(RowPoint("c"), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  EXPECT_EQ(hilited(), "c;");
  move(RowPoint("r101"));
  EXPECT_EQ(hilited(), "r101;");

  // Resting at the bottom: no step within the first delay, one after it.
  QScrollBar* bar = view_->GetDetailsView()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // Two pixels above the lower edge, where a resting drag scrolls the list.
  const QPoint bottom(20, viewport->height() - 2);
  move(bottom);
  // The first move to the edge came at 1000. At 1050, after exactly 50, nothing scrolls; at 1051
  // the list moves by one step.
  now += 50;
  move(bottom);
  EXPECT_EQ(bar->value(), 0);
  now += 1;
  move(bottom);
  EXPECT_EQ(bar->value(), 1);
  // Resting there: the timer's step moves the highlight to the row it brought under the mouse.
  const auto under = [&] {
    const QModelIndex index = view_->GetDetailsView()->indexAt(bottom);
    return index.isValid() ? view_->GetModel().data(view_->GetModel().index(index.row(), 0), Qt::DisplayRole).toString().toStdString() + ";"
                           : std::string();
  };
  const std::string before = under();
  EXPECT_EQ(hilited(), before);
  // The clock goes to 1102, 51 after the last step at 1051, which is enough for the next one.
  now += 51;
  // The timer ticks in real time while the view judges the delay by the test's clock, so the clock
  // has to be moved forward before the wait.
  AwaitDragTick(*view_);
  EXPECT_EQ(bar->value(), 2);
  EXPECT_NE(under(), before);
  // No drag event came in between, so the step itself has to move the highlight; otherwise it
  // would stay on the row that has scrolled away.
  EXPECT_EQ(hilited(), under());

  QDragLeaveEvent leave;
  QApplication::sendEvent(viewport, &leave);
  // Leaving clears the highlight without a drop.
  EXPECT_EQ(hilited(), "");
}

}  // namespace
}  // namespace quarnel::test
