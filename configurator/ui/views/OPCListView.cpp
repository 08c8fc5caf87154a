/*
 * Shows the children of the document's current level as rows, in an icon and list widget or in a
 * details tree, both fed by one row model. The document drives it: OnUpdate turns change hints
 * into a refill, a change of one row or a new sort, and Fill puts up the columns of the level's
 * table before it loads the rows. Items are found again by handle whenever a cell or icon is asked
 * for. Widths, order and sorting live in the document's column definitions under m_setName, so the
 * layout must be stored before columns are cleared. Menu choices and the Delete key go through
 * SendCommand to the main window, or without one to the pane itself.
 */
#include "configurator/ui/views/OPCListView.h"

#include <QAbstractItemDelegate>
#include <QContextMenuEvent>
#include <QPixmap>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QKeyEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <memory>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/database/UserException.h"
#include "configurator/document/ClipboardOffer.h"
#include "configurator/document/DataStorage.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "configurator/document/TagLevel.h"
#include "configurator/ui/app/ClipboardMimeData.h"
#include "configurator/ui/views/HoverSelection.h"
#include "configurator/ui/views/LabelTipDelegate.h"
#include "configurator/ui/frame/OPCMainFrame.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/Pictures.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr UINT kDelete = 40000;
constexpr UINT kMultiply = 40001;
constexpr UINT kRenameInTree = 40002;
constexpr UINT kRename = 40003;
constexpr UINT kRowPaste = 40020;
constexpr UINT kCopy = 57634;
constexpr UINT kCut = 57635;
constexpr UINT kPaste = 57637;
constexpr UINT kSelectAll = CDragDropListView::kCommandSelectAll;
constexpr UINT kInvertSelection = CDragDropListView::kCommandInvertSelection;
constexpr UINT kConfirmDeleteSeveral = 50206;
constexpr UINT kSmallIconsCommand = 59408;
constexpr UINT kLargeIconsCommand = 59409;
constexpr UINT kListCommand = 59410;
constexpr UINT kDetailsCommand = 59411;
constexpr UINT kMonitorViewCommand = 40043;
// In pixels, for a column whose stored width and default width are both below 1.
constexpr int kFallbackWidth = 100;

QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The column's ID is also the ID of its header string. The load's result is not looked at, so a
// failed load does not stop the columns from being set up.
QString HeaderText(int columnId) {
  std::string text;
  LoadDatabaseString(static_cast<UINT>(columnId), text);
  return ToQString(text);
}

// The first column is always shown; the others as the set keeps them.
bool IsListed(const CListViewColDefinition& columns, const std::string& set, int columnId, bool first) {
  // Starts as FALSE and counts only when the lookup succeeds, so a column the set does not know
  // stays hidden.
  BOOL visible = FALSE;
  return first || (columns.GetColumnVisibility(set, columnId, visible) && visible);
}

}  // namespace

COPCListView::COPCListView() {
  // Both callbacks look the item up by handle on each call. A row that outlives its object for a
  // moment gives an empty cell and no icon instead of following a stale pointer.
  m_model = new CListRowModel([this](DWORD handle, int columnId) { return CellText(handle, columnId); }, this);
  m_model->SetRowIcon([this](DWORD handle, bool ghosted) -> QVariant {
    COPCDocument* document = Document();
    CTagItem* item = ItemOf(handle);
    if (document == nullptr || item == nullptr) return {};
    return m_objectIcons.Get(*document, *item, ghosted);
  });
  m_icons = new QListView(this);
  m_details = new QTreeView(this);
  m_icons->setModel(m_model);
  m_details->setModel(m_model);
  // One selection for both, so that a change of mode keeps it.
  QItemSelectionModel* previous = m_icons->selectionModel();
  m_icons->setSelectionModel(m_details->selectionModel());
  // QAbstractItemView::setSelectionModel does not delete the model it replaces, so that is done
  // here, once the view has let go of it. A later setModel on either view would give it a
  // selection model of its own and end the sharing.
  delete previous;
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_icons), static_cast<QAbstractItemView*>(m_details)}) {
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The views start no edit by themselves; a label is edited when OnRename calls edit().
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_hover.push_back(new CHoverSelection(view, true));
    view->setItemDelegate(new CLabelTipDelegate(m_hover.back(), view));
    // The filter takes the Delete key and the keyboard's menu request before the view handles
    // them.
    view->installEventFilter(this);
    // Both a finished and a cancelled edit end in this signal; the hint tells them apart.
    connect(view->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget* editor, QAbstractItemDelegate::EndEditHint hint) { OnEditorClosed(editor, hint); });
    // Only the first column opens an object; a double click on another cell of the row does
    // nothing.
    connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
      if (index.isValid() && index.column() == 0 && Document() != nullptr)
        Document()->SetCurrentLevel(m_model->GetHandle(index.row()), nullptr, TRUE);
    });
  }
  // The mouse's requests; the keyboard's are taken in the event filter, where their reason shows.
  for (QWidget* source : {static_cast<QWidget*>(m_icons), static_cast<QWidget*>(m_details),
                          static_cast<QWidget*>(m_details->header())}) {
    source->setContextMenuPolicy(Qt::CustomContextMenu);
    const bool onHeader = source == m_details->header();
    connect(source, &QWidget::customContextMenuRequested, this, [this, source, onHeader](const QPoint& at) {
      // The two views report the point in their viewport's coordinates, so it must be mapped
      // through the viewport; the header's is mapped through the header itself.
      const QWidget* area = onHeader ? source : static_cast<QAbstractItemView*>(source)->viewport();
      ShowContextMenu(area->mapToGlobal(at), onHeader ? EMenuRequest::kHeader : EMenuRequest::kRows);
    });
  }
  m_details->setRootIsDecorated(false);
  m_details->setUniformRowHeights(true);
  m_details->setItemsExpandable(false);
  m_details->setAllColumnsShowFocus(true);
  QHeaderView* header = m_details->header();
  // Moving a section changes its visual place only. The logical index stays the model's column,
  // and code that deals with the shown order has to convert between the two.
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  // Widths are the user's: a stretched last column would store the window's width.
  header->setStretchLastSection(false);
  header->setSortIndicatorShown(false);
  connect(header, &QHeaderView::sectionClicked, this, [this](int logical) { OnColumnClick(logical); });
  m_icons->setUniformItemSizes(true);
  // The icons share the details' selection, which counts a row when all its cells are chosen: a
  // click on an icon chooses only its name's, and the icon modes' commands found nothing selected.
  m_icons->setSelectionBehavior(QAbstractItemView::SelectRows);

  m_stack = new QStackedLayout(this);
  m_stack->setContentsMargins(0, 0, 0, 0);
  m_stack->addWidget(m_icons);
  m_stack->addWidget(m_details);
  // The mask keeps a stored style within 0 to 3, so that 5 would be taken as 1. StoreColumnLayout
  // writes the mode back to the same setting.
  SetMode(static_cast<EMode>(GetSettingsOpt().ListViewStyle & 3));
  MapListCommands();
}

COPCListView::~COPCListView() {
  // Must come while the details view still exists: the widths and places are read from its header.
  if (Document() != nullptr) StoreColumnLayout();
  // Gone before the pane, so that no signal or event of theirs reaches a pane half destroyed.
  m_icons->removeEventFilter(this);
  m_details->removeEventFilter(this);
  // The base class was handed one of the two views by SetMode and must drop it before they are
  // deleted.
  SetListCtrl(nullptr);
  delete m_icons;
  delete m_details;
}

// Null when there is no document or it is of another class, so callers test the result.
COPCDocument* COPCListView::Document() const { return dynamic_cast<COPCDocument*>(GetDocument()); }

// Also null while the document has no root or no handle map, which leaves callers one test for an
// object that cannot be reached.
CTagItem* COPCListView::ItemOf(DWORD handle) const {
  COPCDocument* document = Document();
  if (document == nullptr || document->GetRoot() == nullptr || document->GetRoot()->GetHandleMap() == nullptr)
    return nullptr;
  return document->GetRoot()->GetHandleMap()->FindItem(handle);
}

QAbstractItemView* COPCListView::GetActiveItemView() const {
  return m_mode == kDetails ? static_cast<QAbstractItemView*>(m_details) : m_icons;
}

// Three modes share m_icons and differ only in its settings; the details have a widget of their
// own. The rows and the selection are common to both widgets, so nothing is filled again.
void COPCListView::SetMode(EMode mode) {
  m_mode = mode;
  switch (mode) {
    case kLargeIcons:
      m_icons->setViewMode(QListView::IconMode);
      m_icons->setIconSize(QSize(32, 32));
      break;
    case kSmallIcons:
      m_icons->setViewMode(QListView::IconMode);
      m_icons->setIconSize(QSize(16, 16));
      break;
    case kList:
      m_icons->setViewMode(QListView::ListMode);
      m_icons->setFlow(QListView::TopToBottom);
      m_icons->setWrapping(true);
      break;
    case kDetails:
      break;
  }
  if (mode != kDetails) {
    // Qt's icon mode lets items be dragged about freely by default. Static keeps them in the
    // model's order, and Adjust lays them out again when the pane changes its size.
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setMovement(QListView::Static);
  }
  m_stack->setCurrentWidget(GetActiveItemView());
  // Drags start from, and drop onto, the view shown.
  SetListCtrl(GetActiveItemView());
}

// The assertion ties the two enumerations together at compile time, so the number can be cast
// without a table. A style out of range leaves the mode as it is.
void COPCListView::SetListStyle(int style) {
  static_assert(int{kLargeIcons} == int{kIcon} && int{kDetails} == int{kReport} && int{kSmallIcons} == int{kSmallIcon} &&
                int{kList} == int{IListViewStyle::kList});
  if (style >= kLargeIcons && style <= kList) SetMode(static_cast<EMode>(style));
}

int COPCListView::GetItemCount() const { return m_model->rowCount(); }

int COPCListView::GetSelectedCount() const { return static_cast<int>(GetSelectedHandles().size()); }

// Both views get the options, not just the one shown, so a change of mode needs no second call.
void COPCListView::ApplyExtendedStyle() {
  const CSettingsOpt& options = GetSettingsOpt();
  for (CHoverSelection* hover : m_hover)
    hover->Apply(options.EnableHoverSelection != FALSE, static_cast<int>(options.HoverTime));
}

// Does nothing once both lists are there. If one of them failed to load, the next call loads both
// again.
void COPCListView::BuildImageLists() {
  COPCDocument* document = Document();
  if (document == nullptr || (m_smallImages != nullptr && m_largeImages != nullptr)) return;
  const CBitmapDef& pictures = document->GetBitmapDef();
  LoadImageListBitmap(m_smallImages, pictures.SmallBitmapId, pictures.SmallImageWidth, pictures.SmallMaskColor);
  LoadImageListBitmap(m_largeImages, pictures.LargeBitmapId, pictures.LargeImageWidth, pictures.LargeMaskColor);
  // These are plain pointers into lists the pane owns, so they have to be handed over again after
  // each load.
  m_objectIcons.SetImageLists(m_smallImages.get(), m_largeImages.get());
  if (m_smallImages != nullptr) m_details->setIconSize(m_smallImages->GetImageSize());
}

// Brings the pane back to having no set, no columns and no rows. The order matters:
// StoreColumnLayout needs the set's name and the header's sections, which are both gone further
// down.
void COPCListView::Reset() {
  // The columns as the user left them go into the sets first: closing the database saves the sets.
  StoreColumnLayout();
  ApplyExtendedStyle();
  BuildImageLists();
  m_model->SetRows({});
  m_model->SetColumns({}, {});
  // With an empty name StoreColumnLayout, ApplySortOrder, OnColumnClick and ShowColumn return at
  // once and CellText gives empty text, until SetUpColumns has put up a set.
  m_setName.clear();
  // Makes the next Fill load its level even if it is the one shown before.
  m_shownLevel = nullptr;
  m_arrowColumn = -1;
  m_widenedWidths.clear();
}

void COPCListView::OnInitialUpdate() {
  COPCDocument* document = Document();
  if (document == nullptr) return;
  document->GetColumnDefinitions();
  Reset();
  if (document->GetCurrentItem() == nullptr) return;
  OnUpdate(nullptr, 0, nullptr);
}

void COPCListView::setVisible(bool visible) {
  // Read before the base call changes it. Hiding leads to a Fill with no level and without force,
  // which stores the column layout and empties the pane; showing fills it from the current level.
  const bool changed = visible != isVisible();
  CView::setVisible(visible);
  // Only the pane's own showing and hiding, not its parent's, fills or empties it.
  if (changed && Document() != nullptr) Fill(visible ? Document()->GetCurrentItem() : nullptr, FALSE);
}

// Without a level the pane is emptied, or with forced set the current level is taken instead. A
// level already shown is not loaded again, forced or not: whoever needs that must clear
// m_shownLevel first, as the reloaded subtree's hint does. FALSE means the level has no table or
// its children could not be loaded.
BOOL COPCListView::Fill(CTagItem* level, BOOL forced) {
  COPCDocument* document = Document();
  if (document == nullptr) return FALSE;
  if (level == nullptr && forced) level = document->GetCurrentItem();
  if (level == nullptr) {
    if (!m_setName.empty()) StoreColumnLayout();
    ClearColumns();
  } else if (level != m_shownLevel) {
    if (level->GetTable() == nullptr) return FALSE;
    SetUpColumns(level->GetTable()->TableName);
    m_model->SetRows({});
    // Stays null if the children fail to load, so the next Fill of the same level tries again
    // instead of taking the empty rows for its contents.
    m_shownLevel = nullptr;
    // A level that the handle map does not find gets its columns but no rows.
    if (ItemOf(level->GetHandle()) != nullptr && !AddChildren(level)) return FALSE;
    if (m_model->rowCount() > 0) {
      QAbstractItemView* view = GetActiveItemView();
      // The row at the top of the visible area, or the first row when nothing lies at that point.
      const QModelIndex top = view->indexAt(QPoint(1, 1)).isValid() ? view->indexAt(QPoint(1, 1)) : m_model->index(0, 0);
      // NoUpdate gives the row the keyboard's position without selecting it, so selection commands
      // stay disabled until the user chooses something.
      view->selectionModel()->setCurrentIndex(top, QItemSelectionModel::NoUpdate);
      view->scrollTo(top);
    }
  }
  m_shownLevel = level;
  return TRUE;
}

// The caller must have stored the layout before, because without the name StoreColumnLayout has
// nothing to store under. m_shownLevel is left for the caller to set.
void COPCListView::ClearColumns() {
  m_setName.clear();
  m_model->SetRows({});
  m_model->SetColumns({}, {});
  m_arrowColumn = -1;
  m_widenedWidths.clear();
}

// For a schema width of 80 and a header needing 95: stored 120 gives 120; stored 80 gives 95 and
// is noted as widened; stored 0 falls back to 80 and gives 95 as well. With no usable default the
// fallback of 100 is compared instead. The model must already have the column, since its header
// section is measured.
int COPCListView::ColumnWidth(const std::string& tableName, int columnId, int logical) {
  const CListViewColDefinition& columns = Document()->GetColumnDefinitions();
  const int width = columns.GetColumnWidth(tableName, columnId);
  int defaultWidth = 0;
  if (const CListViewColDefinition::SColumnSet* set = columns.GetColumnSet(tableName); set != nullptr)
    if (const auto found = set->columns.find(columnId); found != set->columns.end())
      defaultWidth = found->second.defaultWidth;
  // A width the user never changed is the schema's, which may cut the header: it is shown widened
  // to the header's text, until the user gives the column a width of his own.
  if (width >= 1 && width != defaultWidth) return width;
  // A stored width below 1 is no width: the column's default.
  const int chosen = width >= 1 ? width : (defaultWidth >= 1 ? defaultWidth : kFallbackWidth);
  // With room for the sort arrow: any column may become the sorted one.
  QHeaderView* header = m_details->header();
  // Qt counts the arrow in the size hint only while the indicator is shown. It is switched on for
  // the measurement and then put back as it was.
  const bool arrow = header->isSortIndicatorShown();
  header->setSortIndicatorShown(true);
  const int least = header->sectionSizeHint(logical);
  header->setSortIndicatorShown(arrow);
  if (least <= chosen) return chosen;
  // Kept so that StoreColumnLayout can tell this width from one the user has chosen.
  m_widenedWidths[columnId] = least;
  return least;
}

void COPCListView::SetUpColumns(const std::string& tableName) {
  CListViewColDefinition& columns = Document()->GetColumnDefinitions();
  // When both tables use the same column set, the columns and the user's layout stay up and
  // m_setName keeps the earlier table's name.
  if (!m_setName.empty() && !columns.IsOtherColumnSet(m_setName, tableName)) return;
  // Still under the old name, before ClearColumns takes the name and the sections away.
  StoreColumnLayout();
  ClearColumns();
  const std::vector<int>* order = columns.GetColumnOrderArray(tableName);
  // A table without a column order leaves the pane with no columns and no set name.
  if (order == nullptr) return;
  std::vector<int> ids;
  std::vector<QString> headers;
  for (size_t position = 0; position < order->size(); ++position) {
    const int id = (*order)[position];
    if (!IsListed(columns, tableName, id, position == 0)) continue;
    ids.push_back(id);
    headers.push_back(HeaderText(id));
  }
  // The header gets its sections from the model's columns, so this must come before any section is
  // moved or sized.
  m_model->SetColumns(ids, headers);
  QHeaderView* header = m_details->header();
  // Stored orders are outside input: whatever they hold, each shown column gets one place, in the
  // stored orders' relative order (ties by the set's order).
  std::vector<int> logical(ids.size());
  for (size_t index = 0; index < ids.size(); ++index) logical[index] = static_cast<int>(index);
  // Sorts model columns, not IDs: stored orders 2, 0, 0 for columns 0, 1, 2 give 1, 2, 0. A column
  // without a stored order counts as 0, and the stable sort keeps equal ones in the set's order.
  std::stable_sort(logical.begin(), logical.end(), [&](int a, int b) {
    int orderA = 0, orderB = 0;
    columns.GetColumnOrder(tableName, ids[static_cast<size_t>(a)], orderA);
    columns.GetColumnOrder(tableName, ids[static_cast<size_t>(b)], orderB);
    return orderA < orderB;
  });
  // Goes from left to right. The places before this one are already taken by their final sections,
  // so the section moved comes from here or further right and disturbs none of them.
  for (size_t visual = 0; visual < logical.size(); ++visual)
    header->moveSection(header->visualIndex(logical[visual]), static_cast<int>(visual));
  for (size_t index = 0; index < ids.size(); ++index)
    header->resizeSection(static_cast<int>(index), ColumnWidth(tableName, ids[index], static_cast<int>(index)));
  // Set last, so that the name stands only for columns that are completely put up.
  m_setName = tableName;
}

// Works only while a set is up. It must be called before the columns change, as it pairs the
// model's column IDs with the header's present sections.
void COPCListView::StoreColumnLayout() {
  if (m_setName.empty() || Document() == nullptr) return;
  // The mode is kept along with the layout, for the constructor to start with next time.
  GetSettingsOpt().ListViewStyle = static_cast<DWORD>(m_mode);
  CListViewColDefinition& columns = Document()->GetColumnDefinitions();
  const QHeaderView* header = m_details->header();
  const std::vector<int>& ids = m_model->GetColumnIds();
  for (size_t index = 0; index < ids.size() && static_cast<int>(index) < header->count(); ++index) {
    const int width = header->sectionSize(static_cast<int>(index));
    // A column only widened to its header keeps the schema's width: nothing of the user's to store.
    const auto widened = m_widenedWidths.find(ids[index]);
    // A column widened from 80 to 95 and still at 95 is left out. Dragged to 110 it no longer
    // matches the note, and 110 is stored as the user's own width.
    if (widened == m_widenedWidths.end() || widened->second != width)
      columns.SetColumnWidth(m_setName, ids[index], width);
    // The place is stored for each column, also for one whose width was skipped.
    columns.SetColumnOrder(m_setName, ids[index], header->visualIndex(static_cast<int>(index)));
  }
}

// From left to right as the user sees them: the header turns each visual place into a model
// column, whose ID is taken.
std::vector<int> COPCListView::GetDisplayedColumnIds() const {
  std::vector<int> shown;
  const QHeaderView* header = m_details->header();
  const std::vector<int>& ids = m_model->GetColumnIds();
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (logical >= 0 && logical < static_cast<int>(ids.size())) shown.push_back(ids[static_cast<size_t>(logical)]);
  }
  return shown;
}

// Uses the document without a test, so it may be called only while there is one.
CListRowModel::SRow COPCListView::MakeRow(CTagItem* item) {
  std::string name;
  Document()->GetItemName(item, name, FALSE);
  return {item->GetHandle(), ToQString(name), item->IsCutMarked() != FALSE};
}

BOOL COPCListView::AddChildren(CTagItem* level) {
  auto* tagLevel = dynamic_cast<CTagLevel*>(level);
  // An object that is not a level has no children, which is a success and not a failure.
  if (tagLevel == nullptr) return TRUE;
  COPCDocument* document = Document();
  if (!document->LoadSubItems(tagLevel)) return FALSE;
  CDocumentWaitCursor wait;
  std::vector<CListRowModel::SRow> rows;
  rows.reserve(tagLevel->GetChildItems().size() + tagLevel->GetChildLevels().size());
  // Items come before levels here. That order remains visible only if the set has no sort order;
  // otherwise ApplySortOrder rearranges the rows below.
  for (CTagItem* item : tagLevel->GetChildItems()) rows.push_back(MakeRow(item));
  for (CTagLevel* child : tagLevel->GetChildLevels()) rows.push_back(MakeRow(child));
  m_model->SetRows(std::move(rows));
  ApplySortOrder();
  return TRUE;
}

QString COPCListView::CellText(DWORD handle, int columnId) const {
  CTagItem* item = ItemOf(handle);
  if (item == nullptr || item->GetTable() == nullptr || m_setName.empty()) return {};
  const CListViewColDefinition::SColumnSet* set = Document()->GetColumnDefinitions().GetColumnSet(m_setName);
  if (set == nullptr) return {};
  // One level can list objects of different tables, so the column is turned into a field by the
  // table number of this row's object. A negative field means no value for this column, and the
  // cell stays empty.
  const int field = set->GetFieldIndex(columnId, item->GetTable()->TableNumber);
  if (field < 0) return {};
  return ToQString(Document()->GetItemValueText(item, field));
}

// FALSE only when the object has no row. A deleted object, or an open monitor transaction, leaves
// the row as it is and still counts as done.
BOOL COPCListView::UpdateRow(CTagItem* item, BOOL deferred) {
  if (item->IsDeleted()) return TRUE;
  static constexpr int kMonitorKind[] = {CTransactionOb::kMonitor};
  if (Document()->GetTransactionManager().IsKindOpen(kMonitorKind, 1)) return TRUE;
  const int row = m_model->FindRow(item->GetHandle());
  if (row < 0) return FALSE;
  m_model->SetName(row, MakeRow(item).name);
  // During a transaction many rows may change. The flag puts the sorting off to the end of the
  // transaction, where it is done once for all of them.
  if (deferred) m_sortPending = TRUE;
  else ApplySortOrder();
  return TRUE;
}

void COPCListView::ApplySortOrder() {
  if (m_setName.empty()) return;
  CListViewColDefinition& columns = Document()->GetColumnDefinitions();
  BOOL ascending = TRUE;
  int columnId = 0;
  if (!columns.GetSortOrder(m_setName, ascending, columnId)) return;
  const std::vector<int>& ids = m_model->GetColumnIds();
  // The sorted column may no longer be listed, for instance after ShowColumn has hidden it. The
  // first column, ascending, then takes over and is written to the set, so that the arrow and the
  // stored order agree.
  if (!ids.empty() && m_model->FindColumn(columnId) < 0) {
    columnId = ids.front();
    ascending = TRUE;
    columns.SetSortOrder(m_setName, ascending, columnId);
  }
  SortBy(columnId, ascending);
}

BOOL COPCListView::SortBy(int columnId, BOOL ascending) {
  COPCDocument* document = Document();
  // The comparison callback gets only the document, so the column and direction must be set there
  // before sorting. This call takes the flag for descending, hence the negation.
  document->GetListSortSupport().SetSortOrder(!ascending, columnId);
  // The callback answers with a sign; below zero means that a comes first.
  m_model->Sort([document](DWORD a, DWORD b) { return CompareItemsCallback(a, b, document) < 0; });
  QHeaderView* header = m_details->header();
  m_arrowColumn = m_model->FindColumn(columnId);
  // The header only draws the arrow. The tree's own sorting is not switched on, and the rows are
  // ordered by the model's Sort above.
  header->setSortIndicatorShown(m_arrowColumn >= 0);
  if (m_arrowColumn >= 0) header->setSortIndicator(m_arrowColumn, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  return TRUE;
}

void COPCListView::OnColumnClick(int logicalIndex) {
  const std::vector<int>& ids = m_model->GetColumnIds();
  if (m_setName.empty() || logicalIndex < 0 || logicalIndex >= static_cast<int>(ids.size())) return;
  CDocumentWaitCursor wait;
  CListViewColDefinition& columns = Document()->GetColumnDefinitions();
  const int clicked = ids[static_cast<size_t>(logicalIndex)];
  BOOL ascending = TRUE;
  int sorted = 0;
  columns.GetSortOrder(m_setName, ascending, sorted);
  // A click on the sorted column turns its direction round; any other column starts ascending.
  // With column 7 sorted ascending, a click on 7 gives descending and a click on 9 gives 9
  // ascending.
  const BOOL direction = clicked != sorted ? TRUE : !ascending;
  if (SortBy(clicked, direction)) columns.SetSortOrder(m_setName, direction, clicked);
}

// Changes only what is shown; the visibility flag in the set is not written here. A column already
// in the wanted state is left alone.
void COPCListView::ShowColumn(int columnId, BOOL visible) {
  if (m_setName.empty()) return;
  CListViewColDefinition& columns = Document()->GetColumnDefinitions();
  if (visible) {
    if (m_model->FindColumn(columnId) >= 0) return;
    const std::vector<int>* order = columns.GetColumnOrderArray(m_setName);
    if (order == nullptr) return;
    // Right after the listed column that precedes it in the set's order.
    int logical = 0;
    int previous = -1;
    // With the set's order A, B, C and only A and C listed, showing B stops the loop after A:
    // previous is 0 and the new column becomes 1, ahead of C.
    for (size_t position = 0; position < order->size(); ++position) {
      const int id = (*order)[position];
      if (id == columnId) break;
      if (m_model->FindColumn(id) < 0) continue;
      previous = m_model->FindColumn(id);
      logical = previous + 1;
    }
    QHeaderView* header = m_details->header();
    // Taken before the insertion shifts the sections. It follows the neighbour's place on screen,
    // so the new column appears beside it even if the user has moved it.
    const int visual = previous >= 0 ? header->visualIndex(previous) + 1 : 0;
    m_model->InsertColumn(logical, columnId, HeaderText(columnId));
    header->resizeSection(logical, ColumnWidth(m_setName, columnId, logical));
    header->moveSection(header->visualIndex(logical), std::min(visual, header->count() - 1));
  } else {
    const int logical = m_model->FindColumn(columnId);
    if (logical < 0) return;
    m_model->RemoveColumn(logical);
  }
  // A column that was hidden may have been the sorted one, in which case the sort passes to the
  // first column.
  ApplySortOrder();
}

void COPCListView::OnUpdate(CViewBase*, LONG_PTR hint, CObject* object) {
  COPCDocument* document = Document();
  if (document == nullptr) return;
  // The object's class depends on the hint. For anything but an item this is null, and the cases
  // below then find no row.
  auto* item = dynamic_cast<CTagItem*>(object);
  const auto rowOf = [&] { return item != nullptr ? m_model->FindRow(item->GetHandle()) : -1; };
  // Only direct children of the shown level have rows, so changes deeper in the tree or in other
  // levels are passed over.
  const bool inShownLevel = item != nullptr && m_shownLevel != nullptr && item->GetParent() == m_shownLevel;
  switch (hint) {
    case 0:
      Fill(document->GetCurrentItem(), TRUE);
      break;
    case COPCDocument::kHintTreeCleared:
      Reset();
      break;
    case COPCDocument::kHintCurrentItemChanged:
      // A hidden pane ignores the change; setVisible fills it from the current level when it is
      // shown.
      if (isVisible()) Fill(item, TRUE);
      break;
    case COPCDocument::kHintItemInserted:
      // The current level may already have changed while the pane still shows another, and the
      // object may have its row already. Either way no row is added. A new row goes to the end and
      // is sorted in only when it is saved.
      if (item != nullptr && item->GetParent() != nullptr && item->GetParent() == document->GetCurrentItem() &&
          m_shownLevel == document->GetCurrentItem() && rowOf() < 0)
        m_model->AppendRow(MakeRow(item));
      break;
    case COPCDocument::kHintItemSaved:
      // While a transaction holds back the drawing, the sort is deferred too.
      if (inShownLevel) UpdateRow(item, !m_redrawOn);
      break;
    case COPCDocument::kHintItemRemoved:
      if (inShownLevel) m_model->RemoveRow(rowOf());
      break;
    case COPCDocument::kHintSortChanged:
      ApplySortOrder();
      break;
    case COPCDocument::kHintColumnVisibility:
      if (auto* change = dynamic_cast<CDAColVisChanged*>(object)) ShowColumn(change->m_columnId, change->m_visible);
      break;
    case COPCDocument::kHintFrame: {
      const std::vector<int> ids = m_model->GetColumnIds();
      for (size_t index = 0; index < ids.size(); ++index) {
        std::string text;
        if (!LoadDatabaseString(static_cast<UINT>(ids[index]), text)) break;
        SetColumnText(static_cast<int>(index), ToQString(text));
      }
      break;
    }
    case COPCDocument::kHintEditStateChanged:
      // The row whose label is being edited is left out: beginning and ending that edit change its
      // state as well, and OnEditorClosed sets its look when the edit is over.
      if (const int row = rowOf(); row >= 0 && item->GetHandle() != m_editing) {
        // An object not stored yet is shown like a cut one until it is saved.
        if (item->GetState() == CTagItem::kNew) m_model->SetCut(row, true);
        else if (item->GetState() == CTagItem::kStored) m_model->SetCut(row, item->IsCutMarked() != FALSE);
      }
      break;
    case COPCDocument::kHintCutMarkChanged:
      if (const int row = rowOf(); row >= 0) m_model->SetCut(row, item->IsCutMarked() != FALSE);
      break;
    // Painting is off from here until the matching end hint. Without that hint the pane would stay
    // frozen, which is why OnDrop sends one itself when none came.
    case COPCDocument::kHintTransactionBegin:
      setUpdatesEnabled(false);
      m_redrawOn = FALSE;
      m_sortPending = FALSE;
      break;
    case COPCDocument::kHintTransactionEnd:
      setUpdatesEnabled(true);
      update();
      m_redrawOn = TRUE;
      // The single sort for all the rows whose saving was deferred.
      if (m_sortPending) ApplySortOrder();
      m_sortPending = FALSE;
      break;
    case COPCDocument::kHintOptionsChanged:
      ApplyExtendedStyle();
      break;
    case COPCDocument::kHintSubtreeReloaded:
      // The rows stand for objects from before the reload. Clearing m_shownLevel as well lets the
      // next Fill of the same level load them anew.
      if (item != nullptr && item == m_shownLevel) {
        m_model->SetRows({});
        m_shownLevel = nullptr;
      }
      break;
    default:
      break;
  }
}

// The selection model does not promise row order, so the rows are sorted and the handles come from
// top to bottom. Handles are returned because, unlike row numbers, they stay valid while rows are
// removed or sorted. The details' selection serves the icon modes too, since it is shared.
std::vector<DWORD> COPCListView::GetSelectedHandles() const {
  std::vector<int> rows;
  for (const QModelIndex& index : m_details->selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  std::vector<DWORD> handles;
  for (int row : rows) handles.push_back(m_model->GetHandle(row));
  return handles;
}

void COPCListView::OnRename() {
  COPCDocument* document = Document();
  // The rename is for the document's context object, which a right click on a row sets, and not
  // for the selection.
  CTagItem* item = document != nullptr ? document->GetContextItem() : nullptr;
  if (item == nullptr) return;
  const int row = m_model->FindRow(item->GetHandle());
  if (row < 0) return;
  QAbstractItemView* view = GetActiveItemView();
  const QModelIndex index = m_model->index(row, 0);
  view->scrollTo(index);
  m_renameRequested = TRUE;
  // Only a rename the pane asked for may edit a label.
  const BOOL requested = m_renameRequested;
  m_renameRequested = FALSE;
  if (!requested || !document->CanModifyItem(item)) return;
  // Only for a stored object is an edit opened here. If that is refused, the rename ends before an
  // editor appears.
  if (item->GetState() == CTagItem::kStored && !document->BeginItemEdit(item, this)) return;
  // Qt's edit() opens an editor only where the item's flags allow it, so the row has to be made
  // editable first.
  m_editing = item->GetHandle();
  m_model->SetEditableHandle(m_editing);
  view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->edit(index);
  // Must follow edit(): the editor that indexWidget looks for does not exist before.
  m_labelEditKeys.Begin(this, view->indexWidget(index));
}

void COPCListView::OnEditorClosed(QWidget* editor, int hint) {
  m_labelEditKeys.End();
  // The handle is kept and the edit marked as over before the document is called, so that hints
  // sent during the save treat this row like any other.
  const DWORD handle = m_editing;
  m_editing = 0;
  m_model->SetEditableHandle(0);
  CTagItem* item = ItemOf(handle);
  COPCDocument* document = Document();
  if (item == nullptr || document == nullptr) return;
  // The hint for an edit given up by the user; the typed text is then dropped and the name stays.
  const bool cancelled = hint == QAbstractItemDelegate::RevertModelCache;
  if (auto* line = qobject_cast<QLineEdit*>(editor); line != nullptr && !cancelled)
    document->SetItemName(item, line->text().toStdString());
  // Also a cancelled edit is saved, so that a new object is stored under its default name.
  if (document->SaveItemEdit(item, this, TRUE)) {
    ApplySortOrder();
    UpdateRow(item, !m_redrawOn);
    // Looked up only now, because the sorting may have moved the row.
    const int row = m_model->FindRow(handle);
    if (row >= 0) {
      m_model->SetCut(row, item->IsCutMarked() != FALSE);
      GetActiveItemView()->scrollTo(m_model->index(row, 0));
    }
    return;
  }
  // The save failed. Giving up the edit may remove the object, so from here on only the handle is
  // used, not the item pointer.
  document->CancelItemEdit(item, this);
  const int row = m_model->FindRow(handle);
  if (row < 0) return;
  // A never-saved object went with its edit.
  if (ItemOf(handle) == nullptr) m_model->RemoveRow(row);
  else m_model->SetCut(row, false);
}

// Deletes the objects in one scope with a progress dialog, and takes the rows out only after the
// scope has ended well. Asking the user is the caller's part.
void COPCListView::DeleteRows(const std::vector<DWORD>& handles) {
  COPCDocument* document = Document();
  std::vector<DWORD> deleted;
  bool stored = true;
  {
    // The last argument is FALSE when a transaction is already open, as may be the case when
    // BeginDrag calls this inside its own scope.
    CTransactionOb scope(document, CTransactionOb::kDelete, !document->GetTransactionManager().IsOpen());
    CProgressDlg progress;
    document->StartProgress(COPCDocument::kProgressDelete, progress, static_cast<DWORD>(handles.size()));
    try {
      for (DWORD handle : handles) {
        CTagItem* item = ItemOf(handle);
        // An object that is already gone by its turn is passed over.
        if (item == nullptr) continue;
        const std::string path = document->GetItemLocationPath(item);
        document->SetProgressText(progress, 1, &path, nullptr);
        // Only noted here. Removing the row at once would be wrong if the commit fails and the
        // object comes back.
        if (document->DeleteItem(item, this, FALSE)) deleted.push_back(handle);
      }
    } catch (const CUserException&) {
      // Cancelled: what was deleted so far stays deleted.
    }
    progress.Close();
    stored = document->EndScope(scope);
  }
  // Undone by a failed commit: the rows were filled again from the database.
  if (!stored) return;
  // Each row is looked up again by handle, because a removal shifts the rows below it.
  for (auto handle = deleted.rbegin(); handle != deleted.rend(); ++handle) m_model->RemoveRow(m_model->FindRow(*handle));
}

void COPCListView::OnDelete() {
  COPCDocument* document = Document();
  const std::vector<DWORD> handles = GetSelectedHandles();
  if (document == nullptr || handles.empty()) return;
  // A single object goes through the document's own deletion, with no question asked here. Several
  // need one confirmation, which names their number, and then share one scope.
  if (handles.size() == 1) {
    if (document->DeleteItemByHandle(handles.front(), this)) m_model->RemoveRow(m_model->FindRow(handles.front()));
    return;
  }
  const std::string question = FormatDatabaseString(kConfirmDeleteSeveral, {std::to_string(handles.size())});
  if (DocumentMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  DeleteRows(handles);
}

// The storage is filled completely before the clipboard is touched. One object that cannot be
// found or added, or a cancelled progress dialog, therefore leaves the clipboard's contents alone.
void COPCListView::OnCopy(BOOL cut) {
  COPCDocument* document = Document();
  const std::vector<DWORD> handles = GetSelectedHandles();
  if (document == nullptr || handles.empty()) return;
  // Shared, because the document is given it for the clipboard and this method ends right after.
  auto storage = std::make_shared<CDataStorage>(document, cut, FALSE);
  try {
    CProgressDlg progress;
    storage->StartProgress(&progress);
    for (DWORD handle : handles) {
      CTagItem* item = ItemOf(handle);
      if (item == nullptr) return;
      const BOOL added = item->IsLevel() ? storage->AddLevel(static_cast<CTagLevel*>(item), TRUE, &progress)
                                         : storage->AddItem(item, &progress);
      if (!added) return;
    }
    progress.Close();
  } catch (const CUserException&) {
    return;  // cancelled: the clipboard stays as it was
  }
  document->PutOnClipboard(storage, cut);
}

void COPCListView::OnPaste() {
  COPCDocument* document = Document();
  // Tested again here, since a command can arrive without its update handler having run. The
  // target is the current level, not a selected row.
  if (document != nullptr && document->CanPaste(document->GetCurrentItem()))
    document->PasteFromClipboard(document->GetCurrentItem());
}

// One unsuitable object disables the command for the whole selection, and so does an empty
// selection. With needsCopy each object must be copyable; without it none may be read-only.
void COPCListView::OnUpdateSelectionCommand(CCmdUI& ui, bool needsCopy) {
  COPCDocument* document = Document();
  const std::vector<DWORD> handles = GetSelectedHandles();
  BOOL enabled = document != nullptr && !handles.empty();
  for (DWORD handle : handles) {
    CTagItem* item = enabled ? ItemOf(handle) : nullptr;
    if (item == nullptr || (needsCopy ? !document->CanCopyItem(item) : document->IsItemReadOnly(item))) {
      enabled = FALSE;
      break;
    }
  }
  ui.Enable(enabled);
}

// Over a row the target is that row's object, over empty space the level shown as current. The
// point is in the coordinates of the active view, as indexAt expects.
CTagItem* COPCListView::DropTarget(QPoint point) {
  const QModelIndex hit = GetListCtrl() != nullptr ? GetListCtrl()->indexAt(point) : QModelIndex();
  if (hit.isValid()) return ItemOf(m_model->GetHandle(hit.row()));
  return Document() != nullptr ? Document()->GetCurrentItem() : nullptr;
}

int COPCListView::OnDragOver(const QMimeData& data, Qt::KeyboardModifiers keys, QPoint point) {
  // The base class gets to see the drag, but its answer is not used: the effect comes from the
  // document's test of the data and the target.
  CDragDropListView::OnDragOver(data, keys, point);
  CTagItem* target = DropTarget(point);
  if (target == nullptr) return kEffectNone;
  CMimeDataReader reader(&data);
  if (!Document()->CanDropData(reader, target)) return kEffectNone;
  // Control asks for a copy; any other state of the keys gives a move.
  return (keys & Qt::ControlModifier) ? kEffectCopy : kEffectMove;
}

BOOL COPCListView::OnDrop(const QMimeData& data, int effect, QPoint point) {
  CTagItem* target = DropTarget(point);
  if (target == nullptr) return FALSE;
  COPCDocument* document = Document();
  CMimeDataReader reader(&data);
  const BOOL dropped = document->DoDrop(reader, target->GetHandle(), effect);
  // A drop refused before any change announced a transaction that never ends; the pane would stay
  // frozen.
  if (!m_redrawOn && !document->GetTransactionManager().IsOpen())
    OnUpdate(nullptr, COPCDocument::kHintTransactionEnd, nullptr);
  return dropped;
}

BOOL COPCListView::BeginDrag(const QModelIndex&, BOOL rightButton) {
  COPCDocument* document = Document();
  const std::vector<DWORD> handles = GetSelectedHandles();
  if (document == nullptr || handles.empty()) return FALSE;
  auto storage = std::make_shared<CDataStorage>(document, FALSE, FALSE);
  for (DWORD handle : handles) {
    CTagItem* item = ItemOf(handle);
    // All or nothing: a single object that may not be copied refuses the whole drag.
    if (item == nullptr || !document->CanCopyItem(item)) return FALSE;
    const BOOL added = item->IsLevel() ? storage->AddLevel(static_cast<CTagLevel*>(item), FALSE, nullptr)
                                       : storage->AddItem(item, nullptr);
    if (!added) return FALSE;
  }
  auto offer = std::make_shared<CClipboardOffer>();
  document->RenderDataSource(*offer, storage, FALSE);
  const std::string token = document->OfferDragMove(*offer, *storage);
  // The entry carries no data; its presence alone marks the drag as one of the right button.
  if (rightButton) offer->SetData(GetRightDragFormatName(), {});
  CTransactionOb scope(document, CTransactionOb::kPaste);
  // The views keep drawing while the drag runs.
  document->UpdateAllViews(nullptr, COPCDocument::kHintTransactionEnd);
  // Only a drop that stored the move deletes the rows, here or later (see the tree's drag).
  if (document->EndDragMove(token, RunDrag(std::make_unique<CClipboardMimeData>(offer), QPixmap())))
    DeleteRows(handles);
  // Ended only after DeleteRows, so that the removal of the moved objects still falls within this
  // scope.
  scope.End();
  return TRUE;
}

bool COPCListView::eventFilter(QObject* watched, QEvent* event) {
  // Only the keyboard's request is taken here. Returning true keeps the view from also raising its
  // custom menu signal, which would open a second menu.
  if ((watched == m_details || watched == m_icons) && event->type() == QEvent::ContextMenu &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    ShowContextMenu(GetKeyboardMenuPoint(), EMenuRequest::kKeyboard);
    return true;
  }
  if ((watched == m_details || watched == m_icons) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The plain Delete key posts the delete command, so it runs after the key's own handling.
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
      QTimer::singleShot(0, this, [this] { SendCommand(kDelete); });
      return true;
    }
  }
  return CDragDropListView::eventFilter(watched, event);
}

// The dynamic menus are members and live longer than one context menu, so what the last showing
// left is cleared first. The table name must be set before Build, which makes the entries from it.
// Null when the menu cannot be attached to the holder.
QMenu* COPCListView::RebuildDynamicMenu(CDynaMenuBase& menu, QMenu& holder, const std::string& tableName) {
  menu.UnregisterIds();
  menu.DestroyPopup();
  menu.CreatePopup();
  if (!menu.Attach(&holder)) return nullptr;
  menu.SetTableName(tableName.c_str());
  menu.Build();
  return menu.GetPopup();
}

QPoint COPCListView::GetKeyboardMenuPoint() const {
  const QAbstractItemView* view = GetActiveItemView();
  return view->mapToGlobal(view->contentsRect().topLeft());
}

// Null when there is no document, no current level with a table, or no column menu for the header.
// Otherwise the caller owns the menu, with each entry enabled or disabled already.
std::unique_ptr<QMenu> COPCListView::MakeContextMenu(const QPoint& global, EMenuRequest request) {
  COPCDocument* document = Document();
  if (document == nullptr) return nullptr;
  QAbstractItemView* view = GetActiveItemView();
  const bool onHeader = request == EMenuRequest::kHeader;
  // Only a mouse request over the rows is tested for a hit. The keyboard's request gets the
  // level's menu, even with rows selected.
  const QModelIndex hit =
      request == EMenuRequest::kRows ? view->indexAt(view->viewport()->mapFromGlobal(global)) : QModelIndex();
  // Makes the clicked object the one OnRename works on.
  if (hit.isValid()) document->SetContextItem(m_model->GetHandle(hit.row()));
  CTagItem* current = document->GetCurrentItem();
  if (current == nullptr || current->GetTable() == nullptr) return nullptr;
  const std::string& table = current->GetTable()->TableName;
  auto menu = std::make_unique<QMenu>();
  const auto add = [&](QMenu& to, const char* text, UINT id) { to.addAction(QString::fromUtf8(text))->setData(id); };
  if (onHeader) {
    // This first menu only holds the anchor entry while the dynamic menu is attached and built; it
    // is not the one shown.
    add(*menu, "Columns", CDynaMenuArrange::kColumnsAnchorId);
    m_columnsMenu.SetColumnDefinitions(&document->GetColumnDefinitions());
    QMenu* columns = RebuildDynamicMenu(m_columnsMenu, *menu, table);
    if (columns == nullptr) return nullptr;
    // The header's menu is the set's columns themselves.
    auto own = std::make_unique<QMenu>();
    // Text and command ID are copied before the assignment below destroys the holder.
    for (QAction* action : columns->actions()) own->addAction(action->text())->setData(action->data());
    menu = std::move(own);
    menu->setObjectName(QString::number(kMenuHeader));
  } else if (hit.isValid()) {
    // The menu's number is kept as its object name, which tells the three kinds of menu apart.
    menu->setObjectName(QString::number(kMenuRow));
    add(*menu, "&Rename", kRenameInTree);
    add(*menu, "&Multiply...", kMultiply);
    add(*menu, "&Delete", kDelete);
    add(*menu, "&Invert Selection", kInvertSelection);
    add(*menu, "Cu&t", kCut);
    add(*menu, "&Copy", kCopy);
    add(*menu, "&Paste", kRowPaste);
  } else {
    menu->setObjectName(QString::number(kMenuLevel));
    add(*menu, "New", COPCDocument::kCommandNew);
    add(*menu, "&Paste", kPaste);
    add(*menu, "&Select All", kSelectAll);
    add(*menu, "&Invert Selection", kInvertSelection);
    menu->addSeparator();
    add(*menu, "Lar&ge Icons", kLargeIconsCommand);
    add(*menu, "Sm&all Icons", kSmallIconsCommand);
    add(*menu, "&List", kListCommand);
    add(*menu, "&Details", kDetailsCommand);
    menu->addSeparator();
    add(*menu, "D&ialog view\tF11", COPCDocument::kCommandDialogView);
    add(*menu, "&Monitor view\tF12", kMonitorViewCommand);
    m_insertMenu.SetSchema(&document->GetDBAccess().GetSchema());
    RebuildDynamicMenu(m_insertMenu, *menu, table);
  }
  // Each entry as the command's update handler leaves it.
  std::vector<QMenu*> menus = {menu.get()};
  // Counted by index because submenus are added to the vector during the loop, which would
  // invalidate iterators. In this way entries at any depth are reached.
  for (size_t next = 0; next < menus.size(); ++next) {
    for (QAction* action : menus[next]->actions()) {
      if (action->menu() != nullptr) menus.push_back(action->menu());
      if (action->isSeparator() || !action->isVisible() || action->menu() != nullptr) continue;
      CCmdUI ui(action->data().toUInt());
      CCmdTarget* target = CommandTarget();
      // An entry for which no handler answers keeps the state it was made with.
      if (target->OnCmdMsg(ui.m_nID, CCmdTarget::Call::Update, &ui)) action->setEnabled(ui.m_bEnabled != FALSE);
    }
  }
  return menu;
}

void COPCListView::ShowContextMenu(const QPoint& global, EMenuRequest request) {
  std::unique_ptr<QMenu> menu = MakeContextMenu(global, request);
  if (!menu) return;
  // The menu must live until the chosen entry's ID has been read below, since the entry belongs to
  // it.
  QAction* chosen = TrackMenu(*menu, global);
  if (chosen == nullptr) return;
  CDocumentWaitCursor wait;
  SendCommand(chosen->data().toUInt());
}

// The main window comes first, so that a command takes the same route as one from its own menus;
// the pane stands in when there is none.
CCmdTarget* COPCListView::CommandTarget() {
  CWinApp* application = AfxGetApp();
  if (application != nullptr && application->GetMainWnd() != nullptr) return application->GetMainWnd();
  return this;
}

void COPCListView::SendCommand(UINT command) {
  // An entry without data yields 0 and does nothing.
  if (command == 0) return;
  CCmdTarget* target = CommandTarget();
  if (target != this) {
    target->OnCmdMsg(command, CCmdTarget::Call::Execute, nullptr);
    return;
  }
  // Without a main window the pane routes the pooled entries to the document itself.
  if (CDynaMenuBase::FindEntryMenu(command) != nullptr) {
    COPCMainFrame::RouteDynaMenuCommand(Document(), command, CCmdTarget::Call::Execute, nullptr);
    return;
  }
  OnCmdMsg(command, CCmdTarget::Call::Execute, nullptr);
}

void COPCListView::MapListCommands() {
  MapCommand(kDelete, [this] { OnDelete(); });
  MapUpdate(kDelete, [this](CCmdUI& ui) { OnUpdateSelectionCommand(ui, false); });
  // Multiplies the current level, whatever rows are selected; the update handler tests the same
  // object.
  MapCommand(kMultiply, [this] {
    if (Document() != nullptr) Document()->MultiplyItem(Document()->GetCurrentItem());
  });
  MapUpdate(kMultiply, [this](CCmdUI& ui) {
    CTagItem* level = Document() != nullptr ? Document()->GetCurrentItem() : nullptr;
    ui.Enable(level != nullptr && !Document()->IsItemReadOnly(level) && Document()->CanMultiply(level));
  });
  // The row menu lists these two, but in this pane they stay disabled and do nothing.
  for (UINT never : {kRenameInTree, kRowPaste}) {
    MapCommand(never, [] {});
    MapUpdate(never, [](CCmdUI& ui) { ui.Enable(FALSE); });
  }
  MapCommand(kRename, [this] { OnRename(); });
  MapCommand(kCopy, [this] { OnCopy(FALSE); });
  MapCommand(kCut, [this] { OnCopy(TRUE); });
  MapUpdate(kCopy, [this](CCmdUI& ui) { OnUpdateSelectionCommand(ui, true); });
  // Cutting asks for the same right as copying; whether the objects are read-only is not tested
  // here.
  MapUpdate(kCut, [this](CCmdUI& ui) { OnUpdateSelectionCommand(ui, true); });
  MapCommand(kPaste, [this] { OnPaste(); });
  // The same test as in OnPaste, so the entry is enabled exactly when the command would go ahead.
  MapUpdate(kPaste, [this](CCmdUI& ui) {
    ui.Enable(Document() != nullptr && Document()->CanPaste(Document()->GetCurrentItem()));
  });
}
