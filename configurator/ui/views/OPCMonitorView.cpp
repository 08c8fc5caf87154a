/*
 * Shows the current address-space level as checkable rows whose cells are built from live values
 * while painting. Rows refer to objects by handle and look them up again at each use, while the
 * last value sits on the object itself. Document hints choose the level and add or drop rows;
 * inside a transaction they are collected and applied at its end. A check toggle runs from the row
 * model through the stored flag to the document's monitored group, and a batch postpones the group
 * change to one call. A timer moves queued values onto the objects and retries missing item IDs.
 * Objects must leave the group while they still exist.
 */
#include "configurator/ui/views/OPCMonitorView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <iterator>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/database/UserException.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "configurator/document/TagLevel.h"
#include "configurator/ui/views/HotItemDelegate.h"
#include "configurator/ui/views/HoverSelection.h"
#include "configurator/ui/views/MonitorCellTexts.h"
#include "configurator/ui/views/MonitorRowModel.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/Pictures.h"
#include "configurator/ui/app/PositionOpt.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "platform/kernel/sync.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr UINT kNotAvailable = 50257;
constexpr UINT kNoValue = 50258;
constexpr UINT kNotApplicable = 50259;
constexpr UINT kUnknownValue = 50260;
constexpr UINT kCantStoreState = 50261;
constexpr UINT kCantChangeGroup = 50262;
constexpr UINT kBadTimestamp = 50292;
constexpr UINT kUpdating = 50043;
constexpr const char* kAddressSpaceTable = "AddressSpaceRoot";

// The columns in table order: heading string id and the width option.
constexpr struct {
  UINT headingId;
  // A pointer to member, so CreateColumns reads the width from the options at the time it runs.
  // The entries must keep the order of the view's column constants, since the array index is the
  // logical column.
  LONG CPositionOpt::*width;
} kColumns[COPCMonitorView::kColumnCount] = {
    {50251, &CPositionOpt::ItemIDWidth},    {50252, &CPositionOpt::ValueWidth},
    {50256, &CPositionOpt::TimestampWidth}, {50253, &CPositionOpt::QualityWidth},
    {50254, &CPositionOpt::SubQualityWidth}, {50255, &CPositionOpt::LimitBFWidth},
};

// A quality word is looked up in parts: the caller masks it to one field and bits must equal the
// masked value exactly, unshifted. For example 0xD9 is searched as 0xC0, 0xD8 and 0x01 in the
// three tables below.
struct SQualityText {
  WORD bits;
  UINT textId;
};
// All four values that the mask 0xC0 can leave are present, so GetQualityText uses the result of
// Find without a null check. Removing an entry would break that.
constexpr SQualityText kQualities[] = {{0x00, 50267}, {0x40, 50268}, {0xC0, 50269}, {0x80, 50259}};
// Keyed by the major and the sub-status bits together (mask 0xFC), because the same sub-status
// means different things under different major bits. Combinations missing here are normal and
// handled in GetSubqualityText.
constexpr SQualityText kSubqualities[] = {
    {0x04, 50275}, {0x08, 50276}, {0x0C, 50277}, {0x10, 50278}, {0x14, 50279}, {0x18, 50280}, {0x1C, 50281},
    {0x44, 50285}, {0x50, 50286}, {0x54, 50287}, {0x58, 50288}, {0xD8, 50290},
};
// Complete for the mask 0x03, which GetLimitText relies on as it dereferences the result
// unchecked.
constexpr SQualityText kLimits[] = {{0, 50295}, {1, 50296}, {2, 50297}, {3, 50298}};

// Menu 24625; 0 is a separator.
constexpr struct {
  UINT id;
  const char* text;
} kMenu[] = {
    {COPCMonitorView::kCommandEnableMonitoring, "&Enable Monitoring"},
    {COPCMonitorView::kCommandDisableMonitoring, "&Disable Monitoring"},
    {0, nullptr},
    {CDragDropListView::kCommandSelectAll, "&Select All"},
    {CDragDropListView::kCommandInvertSelection, "&Invert Selection"},
};

// Returns null when no entry matches; only a table that covers its whole mask may skip the test.
template <size_t N>
const SQualityText* Find(const SQualityText (&table)[N], WORD bits) {
  const auto found = std::find_if(std::begin(table), std::end(table), [bits](const SQualityText& q) { return q.bits == bits; });
  return found == std::end(table) ? nullptr : found;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// 100 ns units from 1601 to 1970.
constexpr ULONGLONG kUnixEpoch = 116444736000000000ULL;

}  // namespace

// Builds the list and wires it to the model, but the timer only starts in OnInitialUpdate. The
// texts and check changes come back through callbacks that capture this view, which is why the
// destructor has to take them out again.
COPCMonitorView::COPCMonitorView() : m_ticks([] { return GetTickCount(); }) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_list = new QTreeView(this);
  m_list->setRootIsDecorated(false);
  // FindVisibleRow also depends on equal row heights: it measures one row and computes the page
  // from it.
  m_list->setUniformRowHeights(true);
  m_list->setAllColumnsShowFocus(true);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSortingEnabled(false);
  m_list->header()->setSectionsClickable(false);
  // Moving a header section changes only its visual place; the column constants are logical
  // indexes and stay valid.
  m_list->header()->setSectionsMovable(true);
  m_list->header()->setStretchLastSection(false);
  m_model = new CMonitorRowModel(kColumnCount, this);
  m_model->SetTextSource([this](int row, int column) { return Q(GetCellText(row, column)); });
  m_model->SetChangingHandler([this](int row, bool checked) { return OnItemChanging(row, checked); });
  m_list->setModel(m_model);
  layout->addWidget(m_list);
  SetListCtrl(m_list);
  m_hover = new CHoverSelection(m_list, true);
  m_delegate = new CHotItemDelegate(m_hover, m_list);
  m_list->setItemDelegate(m_delegate);
  m_timer = new QTimer(this);
  m_timer->setInterval(kTimerPeriodMs);
  connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });

  // Both commands work on the whole selection; the context menu reaches them through OnCmdMsg with
  // the same ids.
  MapCommand(kCommandEnableMonitoring, [this] { SetSelectionMonitoring(TRUE); });
  MapCommand(kCommandDisableMonitoring, [this] { SetSelectionMonitoring(FALSE); });
}

COPCMonitorView::~COPCMonitorView() {
  // The list may still ask for texts while the widgets go: not of this half-destroyed view.
  m_timer->stop();
  m_model->SetTextSource(nullptr);
  m_model->SetChangingHandler(nullptr);
}

COPCDocument* COPCMonitorView::Document() const { return dynamic_cast<COPCDocument*>(GetDocument()); }

// Null for handle 0, without a document, or when the object is not found. Rows can outlive their
// object until a transaction ends, so callers have to test the result.
CTagItem* COPCMonitorView::ItemOf(DWORD handle) const {
  COPCDocument* document = Document();
  return document != nullptr && handle != 0 ? document->GetDBAccess().FindItem(handle) : nullptr;
}

DWORD COPCMonitorView::GetExtendedListStyle() const {
  // The two styles differ in the bits 0x848. Among them is 0x8, which ApplyExtendedStyle tests to
  // switch the hover selection.
  return GetSettingsOpt().EnableHoverSelection != FALSE ? 0xC7D : 0x435;
}

// ---- texts ----

std::string COPCMonitorView::GetQualityText(WORD quality) const {
  return DatabaseString(Find(kQualities, quality & 0xC0)->textId);
}

std::string COPCMonitorView::GetSubqualityText(WORD quality) const {
  // An exact match of major and sub-status wins. Otherwise non-zero sub-status bits give the
  // not-applicable text and zero bits the plain one: 0xD8 is in the table, 0x48 is not and has
  // 0x08 left under 0x3C, and 0xC0 has nothing left.
  if (const SQualityText* found = Find(kSubqualities, quality & 0xFC)) return DatabaseString(found->textId);
  return DatabaseString((quality & 0x3C) != 0 ? kNotApplicable : 50272);
}

std::string COPCMonitorView::GetLimitText(WORD quality) const {
  return DatabaseString(Find(kLimits, quality & 0x03)->textId);
}

std::string COPCMonitorView::GetTimestampText(const FILETIME& timestamp) const {
  SYSTEMTIME system{};
  if (!FileTimeToSystemTime(&timestamp, &system)) return DatabaseString(kBadTimestamp);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(timestamp.dwHighDateTime) << 32) | timestamp.dwLowDateTime;
  // Before 1970 the seconds are negative: floor them so the milliseconds stay the time's own.
  const LONGLONG units = static_cast<LONGLONG>(ticks - kUnixEpoch);
  // Division truncates towards zero, so half a second before 1970 (-5000000 units) gives 0 with a
  // negative remainder. It is lowered to -1, and with the 500 ms from the system time the text
  // ends in 59.500.
  LONGLONG seconds = units / 10000000;
  if (units % 10000000 < 0) --seconds;
  const time_t when = static_cast<time_t>(seconds);
  tm local{};
  char text[128] = {};
  // The format ends in a dot because the milliseconds are appended below; strftime has no field
  // for them.
  if (localtime_r(&when, &local) == nullptr || strftime(text, sizeof text, "%x %H:%M:%S.", &local) == 0)
    return DatabaseString(kBadTimestamp);
  char milliseconds[8] = {};
  // Padded to three digits, so 7 ms reads as .007 and not as .7.
  snprintf(milliseconds, sizeof milliseconds, "%03d", static_cast<int>(system.wMilliseconds));
  return std::string(text) + milliseconds;
}

BOOL COPCMonitorView::IsValueUsable(WORD quality) const {
  // Usable when either major bit is set, or when the major bits are zero and the sub-status is
  // exactly 0x14. The limit bits are masked off, so 0x17 passes as well, while 0x18 does not.
  return (quality & 0xC0) != 0 || (quality & 0xFC) == 0x14 ? TRUE : FALSE;
}

std::string COPCMonitorView::GetCellText(int row, int column) {
  // The item ID column gets no text here: its text is stored in the model by AddItemRow and
  // RefreshItemIDText. The other columns are computed on each request and so show the object's
  // newest value.
  if (row < 0 || row >= m_model->GetRowCount() || column <= kItemIDColumn || column >= kColumnCount) return {};
  CTagItem* item = ItemOf(m_model->GetHandle(row));
  if (item == nullptr) return {};
  std::string itemID;
  // The order of the tests decides the text. An unchecked row or one without a cached item ID
  // shows the no-value text even if an older value is still on the object; a checked one that has
  // received nothing yet shows the unknown text.
  if (!item->GetCachedItemID(itemID) || !m_model->IsChecked(row)) return DatabaseString(kNoValue);
  const CTagItemValue* value = item->GetMonitorValue();
  if (value == nullptr) return DatabaseString(kUnknownValue);
  switch (column) {
    case kValueColumn: {
      if (!IsValueUsable(value->quality)) return DatabaseString(kUnknownValue);
      std::string text;
      GetVariantText(value->value, text);
      return text + " (" + GetVarTypeText(value->value.vt) + ")";
    }
    case kQualityColumn:
      return GetQualityText(value->quality);
    case kSubqualityColumn:
      return GetSubqualityText(value->quality);
    case kLimitColumn:
      return GetLimitText(value->quality);
    default:
      return GetTimestampText(value->timestamp);
  }
}

// ---- set-up ----

void COPCMonitorView::ApplyExtendedStyle() {
  // Run at start and again after an options change, so it must switch features off as well as on.
  const DWORD style = GetExtendedListStyle();
  m_delegate->SetGridLines((style & kGridLines) != 0);
  // The style's hover bits (track-select 0x8, one-click activation, the hot underline) come and go
  // together: they are the hover selection.
  m_hover->Apply((style & 0x8) != 0, static_cast<int>(GetSettingsOpt().HoverTime));
  m_list->viewport()->update();
}

// Puts the widths back to those in the options, discarding widths the user has dragged since.
void COPCMonitorView::CreateColumns() {
  QStringList headers;
  for (const auto& column : kColumns) headers << Q(DatabaseString(column.headingId));
  m_model->SetHeaders(headers);
  const CPositionOpt& position = GetPositionOpt();
  for (int column = 0; column < kColumnCount; ++column)
    m_list->header()->resizeSection(column, static_cast<int>(position.*kColumns[column].width));
}

void COPCMonitorView::OnInitialUpdate() {
  COPCDocument* document = Document();
  const CDocumentWaitCursor wait;
  // Both intervals start now, so the first timer tick does not see them as long overdue.
  m_lastDrain = m_lastRefresh = Now();
  m_timer->start();
  ApplyExtendedStyle();
  // The images are loaded once; a later initial update keeps the ones already there.
  if (m_images == nullptr && document != nullptr) {
    const CBitmapDef& pictures = document->GetBitmapDef();
    LoadImageListBitmap(m_images, pictures.SmallBitmapId, pictures.SmallImageWidth, pictures.SmallMaskColor);
    m_icons.SetImageLists(m_images.get(), nullptr);
    if (m_images != nullptr) m_list->setIconSize(m_images->GetImageSize());
  }
  if (m_model->GetRowCount() > 0) ClearRows();
  // Forgetting the level makes the hint 0 below refill the list even when the current item is the
  // one shown before. Otherwise SelectLevel would take it as unchanged and leave the cleared list
  // empty.
  m_shownLevel = nullptr;
  CreateColumns();
  // The framework's initial update: hint 0.
  OnUpdate(nullptr, 0, nullptr);
}

// ---- hints ----

void COPCMonitorView::OnUpdate(CViewBase*, LONG_PTR hint, CObject* object) {
  // Without a document every hint is dropped here, so the handlers called below can use it
  // unchecked. An object that is not a CTagItem arrives as null; SelectLevel then falls back to
  // the current item.
  COPCDocument* document = Document();
  if (document == nullptr) return;
  auto* item = dynamic_cast<CTagItem*>(object);
  switch (hint) {
    case 0:
      SelectLevel(document->GetCurrentItem(), FALSE);
      break;
    case COPCDocument::kHintCurrentItemChanged:
      SelectLevel(item, FALSE);
      break;
    case COPCDocument::kHintItemInserted:
      if (item != nullptr) OnItemInserted(item);
      break;
    case COPCDocument::kHintItemSaved:
      // A transaction can save many items; one refresh at its end replaces one for each save.
      if (m_inTransaction) {
        m_savedInTransaction = TRUE;
      } else {
        RefreshMonitoredSet();
      }
      break;
    case COPCDocument::kHintItemRemoved:
      if (item != nullptr) OnItemRemoved(item);
      break;
    case COPCDocument::kHintTransactionBegin:
      BeginTransactionUpdate();
      break;
    case COPCDocument::kHintTransactionEnd:
      EndTransactionUpdate();
      break;
    case COPCDocument::kHintOptionsChanged:
      // Forced, since the current item is normally the level already shown and would otherwise be
      // left as it is.
      SelectLevel(document->GetCurrentItem(), TRUE);
      ApplyExtendedStyle();
      break;
    case COPCDocument::kHintTreeCleared:
      ForgetRows();
      break;
    case COPCDocument::kHintSubtreeReloaded:
      // The reloaded level is the current one, which the view shows.
      if (item != nullptr && item == m_shownLevel) ForgetRows();
      break;
    default:
      break;
  }
}

// ---- rows ----

BOOL COPCMonitorView::IsInAddressSpace(CTagItem* item) const {
  return item != nullptr && item->HasAncestorTable(kAddressSpaceTable);
}

BOOL COPCMonitorView::SelectLevel(CTagItem* object, BOOL forced) {
  COPCDocument* document = Document();
  if (document == nullptr) return FALSE;
  // A null object means the document's current item; only when that is missing too does the list
  // become empty. The level already shown is not refilled unless forced, though both intervals
  // start again.
  if (object == nullptr) object = document->GetCurrentItem();
  if (object == nullptr) {
    if (!ClearRows()) return FALSE;
    DiscardPendingUpdates();
  } else if (object != m_shownLevel || forced) {
    if (!ClearRows()) return FALSE;
    // What is still queued was received for the rows just cleared. It is thrown away before the
    // new level's items join the group.
    DiscardPendingUpdates();
    // Set before filling, because FillFromLevel asks this member whether the level lies in the
    // address space.
    m_shownLevel = object;
    if (CTagLevel* level = document->GetDBAccess().FindLevel(object->GetHandle()); level != nullptr) {
      if (!FillFromLevel(level)) return FALSE;
    }
  }
  m_shownLevel = object;
  m_lastDrain = m_lastRefresh = Now();
  return TRUE;
}

BOOL COPCMonitorView::ClearRows() {
  // Collects the checked rows' objects before clearing, as the handles are known only to the
  // model. A checked row whose object is gone is skipped.
  std::vector<CTagItem*> checked;
  for (int row = 0; row < m_model->GetRowCount(); ++row) {
    CTagItem* item = m_model->IsChecked(row) ? ItemOf(m_model->GetHandle(row)) : nullptr;
    if (item != nullptr) checked.push_back(item);
  }
  RemoveFromGroup(checked);
  m_model->Clear();
  return TRUE;
}

void COPCMonitorView::ForgetRows() {
  // The document deletes the objects right after this, and the group is left by object: the rows'
  // items leave it now, or the runtime would poll them for as long as the connection lasts.
  ClearRows();
  DiscardPendingUpdates();
  m_shownLevel = nullptr;
  m_inserted.clear();
  m_removed.clear();
}

void COPCMonitorView::DiscardPendingUpdates() {
  COPCDocument* document = Document();
  if (document == nullptr) return;
  DWORD handle = 0;
  CComVariant value;
  WORD quality = 0;
  FILETIME timestamp{};
  // Reading takes an update off the queue, so the empty loop runs until nothing is left.
  while (document->GetNextMonitorUpdate(handle, value, quality, timestamp, FALSE)) {
  }
}

BOOL COPCMonitorView::FillFromLevel(CTagLevel* level) {
  COPCDocument* document = Document();
  if (document == nullptr || level == nullptr) return FALSE;
  const CDocumentWaitCursor wait;
  // The children are loaded even outside the address space, where the function then succeeds
  // without making rows.
  if (!document->LoadSubItems(level)) return FALSE;
  if (!IsInAddressSpace(m_shownLevel)) return TRUE;
  std::vector<CTagItem*> monitored;
  SetRedraw(false);
  for (CTagItem* item : level->GetChildItems()) {
    if (item->GetTable() == nullptr || !AddItemRow(item)) continue;
    std::string itemID;
    // Monitored items without a cached ID get a row but do not join the group yet. The others are
    // collected so that they join in a single call.
    if (item->GetCachedItemID(itemID) && IsItemMonitored(item)) monitored.push_back(item);
  }
  SetRedraw(true);
  AddToGroup(monitored);
  return TRUE;
}

std::string COPCMonitorView::ItemIDText(CTagItem* item) {
  COPCDocument* document = Document();
  // Asks the document for the ID each time. Callers look at the item's cached ID again after this
  // call to see whether it has become known. With no ID, the text falls back to a message holding
  // the item's name.
  std::string text = document->GetItemOPCItemID(item);
  if (!text.empty()) return text;
  std::string name;
  document->GetItemName(item, name, FALSE);
  return FormatDatabaseString(kNotAvailable, {name});
}

BOOL COPCMonitorView::AddItemRow(CTagItem* item) {
  COPCDocument* document = Document();
  if (document == nullptr || item == nullptr) return FALSE;
  OnAddingRow(item);
  const std::string text = ItemIDText(item);
  // The row is made with its check state, which the changing handler never sees: only a user's
  // later toggle is stored.
  m_model->InsertRow(item->GetHandle(), Q(text), m_icons.Get(*document, *item, false), IsItemMonitored(item) != FALSE);
  return TRUE;
}

BOOL COPCMonitorView::RefreshItemIDText(CTagItem* item) {
  if (item == nullptr) return FALSE;
  // The ID is asked for even when the item has no row; the result then is FALSE although the
  // cached ID may have been found.
  const std::string text = ItemIDText(item);
  const int row = m_model->FindRow(item->GetHandle());
  if (row < 0) return FALSE;
  m_model->SetText(row, Q(text));
  return TRUE;
}

BOOL COPCMonitorView::IsItemMonitored(CTagItem* item) {
  COPCDocument* document = Document();
  CComVariant value;
  // The monitor column decides when the item has one and its value converts to a number; otherwise
  // the flag kept on the object counts. A converted TRUE may be -1, hence the comparison with zero
  // and not with 1.
  if (document == nullptr || !document->GetItemValueByName(item, GetMonitorColumnName(), value, TRUE))
    return item->GetMonitorFlag();
  CComVariant flag;
  if (FAILED(VariantChangeType(&flag, &value, 0, VT_I4))) return item->GetMonitorFlag();
  return flag.lVal != 0 ? TRUE : FALSE;
}

// ---- toggles ----

BOOL COPCMonitorView::SetMonitorState(CTagItem* item, BOOL flag) {
  COPCDocument* document = Document();
  if (document == nullptr || item == nullptr) return FALSE;
  CComVariant value;
  // An item without the monitor column has nothing to save, so the flag lives on the object only,
  // where IsItemMonitored finds it.
  if (!document->GetItemValueByName(item, GetMonitorColumnName(), value, TRUE)) {
    item->SetMonitorFlag(flag);
    return TRUE;
  }
  CComVariant stored;
  if (FAILED(VariantChangeType(&stored, &value, 0, VT_I4))) return FALSE;
  // The column is a boolean: true is stored as -1.
  if ((stored.lVal != 0) == (flag != FALSE)) return TRUE;
  std::unique_ptr<CDocumentWaitCursor> wait;
  if (!m_batch) wait = std::make_unique<CDocumentWaitCursor>();
  // The chain stops at the first step that fails. An item that is then not back in the stored
  // state still has an edit open, which the cancel below closes.
  BOOL saved = document->BeginItemEdit(item, nullptr) &&
               document->SetItemValueByName(item, GetMonitorColumnName(), CComVariant(static_cast<LONG>(flag)), TRUE) &&
               document->SaveItemEdit(item, nullptr, TRUE);
  if (!saved && item->GetState() != CTagItem::kStored) document->CancelItemEdit(item, nullptr);
  return saved;
}

void COPCMonitorView::ShowItemError(UINT messageId, CTagItem* item) {
  COPCDocument* document = Document();
  const std::string text = FormatDatabaseString(messageId, {item->GetTypeName(), document->GetItemLocationPath(item)});
  DocumentMessageBox(text, MB_OK | MB_ICONERROR);
}

BOOL COPCMonitorView::SetItemMonitoring(CTagItem* item, BOOL flag) {
  // The flag is stored first, so the group is not touched when storing fails. In a batch the group
  // part is skipped, because SetSelectionMonitoring collects the items and changes the group once.
  if (!SetMonitorState(item, flag)) {
    ShowItemError(kCantStoreState, item);
    return FALSE;
  }
  if (!m_batch) {
    std::string itemID;
    BOOL applied = TRUE;
    if (flag) {
      if (!item->GetCachedItemID(itemID)) RefreshItemIDText(item);
      // An item whose ID stays unknown is left out; the refresh tries it again.
      if (item->GetCachedItemID(itemID)) applied = AddToGroup({item});
    } else {
      applied = RemoveFromGroup({item});
      // The refresh stands on the left of && so that it runs even when leaving the group has
      // failed.
      applied = RefreshItemIDText(item) && applied;
    }
    if (!applied) {
      ShowItemError(kCantChangeGroup, item);
      return FALSE;
    }
  }
  OnItemMonitoringChanged(item);
  return TRUE;
}

bool COPCMonitorView::OnItemChanging(int row, bool checked) {
  CTagItem* item = ItemOf(m_model->GetHandle(row));
  // A row whose object is gone has nothing to store and lets the change pass.
  if (item == nullptr) return true;
  return SetItemMonitoring(item, checked ? TRUE : FALSE) != FALSE;
}

std::vector<int> COPCMonitorView::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : m_list->selectionModel()->selectedRows()) rows.push_back(index.row());
  // selectedRows gives no useful order; sorted, the front is the topmost selected row, which
  // MakeContextMenu relies on.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void COPCMonitorView::SetSelectionMonitoring(BOOL flag) {
  COPCDocument* document = Document();
  // Tells SetMonitorState and SetItemMonitoring to leave out their own wait cursor and group
  // changes until the loop below is done.
  m_batch = TRUE;
  std::vector<int> rows = SelectedRows();
  if (document == nullptr || rows.empty()) {
    m_batch = FALSE;
    return;
  }
  // By handle: storing a flag can move rows (their item ID text is made again).
  std::vector<DWORD> handles;
  for (int row : rows) handles.push_back(m_model->GetHandle(row));
  std::vector<CTagItem*> toRemove;
  std::vector<CTagItem*> toAdd;
  {
    CProgressDlg progress;
    document->StartProgress(COPCDocument::kProgressUpdate, progress, static_cast<DWORD>(handles.size()));
    update();
    CTransactionOb scope(document, CTransactionOb::kMonitor);
    try {
      for (DWORD handle : handles) {
        CTagItem* item = ItemOf(handle);
        // Looked up anew for each handle, since storing an earlier item may have moved the rows.
        const int row = m_model->FindRow(handle);
        if (item == nullptr || row < 0) continue;
        const std::string path = document->GetItemLocationPath(item);
        document->SetProgressText(progress, 1, nullptr, &path);
        // Goes the way of a user's click: the model calls OnItemChanging, which stores the flag. A
        // refusal ends the loop, and the items handled before it still reach the group below.
        if (!m_model->setData(m_model->index(row, 0), flag ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole)) break;
        std::string itemID;
        if (!flag) {
          toRemove.push_back(item);
        } else if (item->GetCachedItemID(itemID)) {
          // Also a row checked already: adding it again gives it a fresh server item, which brings
          // back an item the runtime's reload left with a configuration error.
          toAdd.push_back(item);
        } else {
          toRemove.push_back(item);
          RefreshItemIDText(item);
          if (item->GetCachedItemID(itemID)) toAdd.push_back(item);
        }
      }
    } catch (const CUserException&) {
      // Cancelled: what was switched so far is applied to the group below.
    }
    // Removing comes before adding because an item can be in both lists: one whose ID was only
    // just found must end up in the group.
    RemoveFromGroup(toRemove);
    AddToGroup(toAdd);
    scope.End();
    progress.Close();
  }
  m_batch = FALSE;
}

// ---- the group ----

BOOL COPCMonitorView::AddToGroup(const std::vector<CTagItem*>& items) {
  COPCDocument* document = Document();
  // An empty list counts as success even without a document, so callers need not test their lists
  // first.
  if (items.empty()) return TRUE;
  return document != nullptr ? document->AddMonitoredItem(items) : FALSE;
}

BOOL COPCMonitorView::RemoveFromGroup(const std::vector<CTagItem*>& items) {
  COPCDocument* document = Document();
  if (items.empty()) return TRUE;
  return document != nullptr ? document->RemoveMonitoredItem(items) : FALSE;
}

void COPCMonitorView::RefreshMonitoredSet() {
  if (m_shownLevel != nullptr) {
    std::vector<CTagItem*> toRemove;
    std::vector<CTagItem*> toAdd;
    std::vector<DWORD> handles;
    // The handles are copied first because a refreshed ID text can move rows, and a loop over row
    // numbers could then skip or repeat some.
    for (int row = 0; row < m_model->GetRowCount(); ++row) handles.push_back(m_model->GetHandle(row));
    for (DWORD handle : handles) {
      CTagItem* item = ItemOf(handle);
      std::string itemID;
      // Rows whose ID is already known are left alone, so repeating this costs little once all the
      // IDs are there.
      if (item == nullptr || item->GetCachedItemID(itemID)) continue;
      toRemove.push_back(item);
      RefreshItemIDText(item);
      if (item->GetCachedItemID(itemID)) toAdd.push_back(item);
    }
    RemoveFromGroup(toRemove);
    AddToGroup(toAdd);
  }
  m_lastRefresh = Now();
}

// ---- values ----

void COPCMonitorView::OnTimer() {
  const DWORD now = Now();
  // Each interval starts again when its own work is finished, not when the tick came in, so a slow
  // drain does not make the next one due at once.
  if (now - m_lastDrain > GetSettingsOpt().UpdateRate) DrainUpdates();
  if (now - m_lastRefresh > GetSettingsOpt().DBUpdateRate) RefreshMonitoredSet();
}

int COPCMonitorView::FindVisibleRow(CTagItem* item) const {
  const int row = item != nullptr ? m_model->FindRow(item->GetHandle()) : -1;
  if (row < 0) return -1;
  // Takes the row at the top edge as the first visible one; an empty list has none there and
  // nothing is visible.
  const QModelIndex top = m_list->indexAt(QPoint(1, 1));
  if (!top.isValid()) return -1;
  const int rowHeight = std::max(m_list->visualRect(top).height(), 1);
  const int perPage = m_list->viewport()->height() / rowHeight;
  // The last row is counted inclusively, which covers a partly visible one. With a height of 200
  // and rows of 18, perPage is 11; from top row 5 this gives rows 5 to 16, twelve rows for the
  // eleven that fit whole.
  const int last = std::min(top.row() + perPage, m_model->GetRowCount() - 1);
  return row >= top.row() && row <= last ? row : -1;
}

void COPCMonitorView::InvalidateCell(int row, int column) {
  // Only asks for a repaint; painting then fetches the new text through GetCellText.
  m_list->viewport()->update(m_list->visualRect(m_model->index(row, column)));
}

void COPCMonitorView::DrainUpdates() {
  COPCDocument* document = Document();
  if (document != nullptr) {
    DWORD handle = 0;
    CComVariant value;
    WORD quality = 0;
    FILETIME timestamp{};
    while (document->GetNextMonitorUpdate(handle, value, quality, timestamp, FALSE)) {
      CTagItem* item = ItemOf(handle);
      if (item == nullptr) continue;
      // Starts with everything changed, which stays so for an item's first value. The value column
      // is not compared and is repainted for each update.
      bool changed[kColumnCount] = {true, true, true, true, true, true};
      if (const CTagItemValue* last = item->GetMonitorValue(); last != nullptr) {
        if (last->timestamp.dwLowDateTime == timestamp.dwLowDateTime &&
            last->timestamp.dwHighDateTime == timestamp.dwHighDateTime)
          changed[kTimestampColumn] = false;
        // Quality, sub-status and limit are parts of the same word, so they are repainted or
        // skipped together.
        if (last->quality == quality) changed[kQualityColumn] = changed[kSubqualityColumn] = changed[kLimitColumn] = false;
      }
      // Stored only after the comparison, which needs the previous value. It is stored for rows
      // out of sight too, so they show it when scrolled into view.
      item->SetMonitorValue(value, quality, timestamp);
      const int row = FindVisibleRow(item);
      if (row < 0) continue;
      for (int column = kValueColumn; column < kColumnCount; ++column)
        if (changed[column]) InvalidateCell(row, column);
    }
  }
  m_lastDrain = Now();
}

// ---- document changes ----

void COPCMonitorView::OnItemInserted(CTagItem* item) {
  COPCDocument* document = Document();
  CTagItem* current = document->GetCurrentItem();
  // Only direct children of the current address-space level that are not levels themselves get a
  // row by this way.
  if (!IsInAddressSpace(current) || item->GetParent() != current || item->IsLevel()) return;
  if (m_inTransaction) {
    // Kept as a handle, since the object may be deleted again before the transaction ends; the
    // lookup at the end then finds nothing.
    m_inserted.push_back(item->GetHandle());
    return;
  }
  if (!AddItemRow(item)) return;
  std::string itemID;
  if (item->GetCachedItemID(itemID) && IsItemMonitored(item)) AddToGroup({item});
}

void COPCMonitorView::OnItemRemoved(CTagItem* item) {
  COPCDocument* document = Document();
  CTagItem* current = document->GetCurrentItem();
  std::string itemID;
  // Worked out before anything is removed, while the object can still answer for its ID and its
  // flag.
  const bool inGroup = item->GetCachedItemID(itemID) && IsItemMonitored(item);
  if (m_inTransaction && current != nullptr && item->GetParent() == current) {
    m_removed.push_back(item->GetHandle());
    // The document deletes the object right after this hint, and the group is left by object:
    // it leaves now, while it still exists.
    if (inGroup) RemoveFromGroup({item});
    return;
  }
  const int row = m_model->FindRow(item->GetHandle());
  if (row < 0) return;
  if (inGroup) RemoveFromGroup({item});
  m_model->RemoveRow(row);
}

void COPCMonitorView::SetRedraw(bool on) { m_list->setUpdatesEnabled(on); }

void COPCMonitorView::BeginTransactionUpdate() {
  // Painting stays off until EndTransactionUpdate, so the begin and end hints have to come in
  // pairs.
  SetRedraw(false);
  m_inTransaction = TRUE;
  m_inserted.clear();
  m_removed.clear();
  m_savedInTransaction = FALSE;
}

void COPCMonitorView::EndTransactionUpdate() {
  m_inTransaction = FALSE;
  // Removed rows go first, then the inserted objects that still exist are added and join the group
  // in one call. The postponed refresh comes last so that it also sees the new rows.
  for (DWORD handle : m_removed) m_model->RemoveRow(m_model->FindRow(handle));
  m_removed.clear();
  std::vector<CTagItem*> added;
  for (DWORD handle : m_inserted) {
    CTagItem* item = ItemOf(handle);
    if (item == nullptr || !AddItemRow(item)) continue;
    std::string itemID;
    if (item->GetCachedItemID(itemID) && IsItemMonitored(item)) added.push_back(item);
  }
  m_inserted.clear();
  AddToGroup(added);
  if (m_savedInTransaction) RefreshMonitoredSet();
  m_savedInTransaction = FALSE;
  SetRedraw(true);
  m_list->viewport()->update();
}

// ---- context menu ----

std::unique_ptr<QMenu> COPCMonitorView::MakeContextMenu(QPoint& at) {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return nullptr;
  // The point (-1, -1) stands for a menu opened from the keyboard. It is replaced by the centre of
  // the focused selected row, or of the first selected one, and handed back through the reference.
  if (at == QPoint(-1, -1)) {
    int row = GetFocusedSelectedItem();
    if (row < 0) row = rows.front();
    const QModelIndex index = m_model->index(row, 0);
    // Scrolled into view before its rectangle is read, as the rectangle depends on the scroll
    // position.
    m_list->scrollTo(index);
    at = m_list->viewport()->mapToGlobal(m_list->visualRect(index).center());
  }
  auto menu = std::make_unique<QMenu>();
  menu->setObjectName(QString::number(kContextMenu));
  for (const auto& entry : kMenu) {
    if (entry.id == 0) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromUtf8(entry.text));
    action->setData(entry.id);
    action->setObjectName(QString::number(entry.id));
    CCmdUI ui(entry.id);
    // Asks this view's command handlers whether the command is available now, so each menu
    // reflects the state at the time it opens.
    ui.DoUpdate(this, TRUE);
    action->setEnabled(ui.m_bEnabled != FALSE);
  }
  return menu;
}

void COPCMonitorView::ShowContextMenu(QPoint global) {
  // Passes the local point, which the call may replace, so the menu opens at the corrected place.
  // No menu comes back when nothing is selected.
  std::unique_ptr<QMenu> menu = MakeContextMenu(global);
  if (!menu) return;
  QAction* chosen = menu->exec(global);
  if (chosen != nullptr) OnCmdMsg(chosen->data().toUInt(), Call::Execute, nullptr);
}

void COPCMonitorView::contextMenuEvent(QContextMenuEvent* event) {
  // The list ignores the event, so it comes here with its reason.
  ShowContextMenu(event->reason() == QContextMenuEvent::Keyboard ? QPoint(-1, -1) : event->globalPos());
}
