/*
 * Shows the document's objects as a tree that is filled level by level as rows are expanded or
 * selected. Rows carry handles, not object pointers; m_map leads from a handle to its row and
 * remembers which levels were filled, and the object is looked up in the document when it is
 * needed. A selection by the user goes to the document, whose hints come back through OnUpdate to
 * add, rename, restyle or remove rows. m_quietSelection keeps the view's own selections from going
 * out again. Between the transaction hints the tree does not repaint, and its sorts wait in
 * m_pendingSorts.
 */
#include "configurator/ui/views/OPCTreeView.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QContextMenuEvent>
#include <QFont>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <algorithm>

#include "configurator/database/TransactionOb.h"
#include "configurator/database/UserException.h"
#include "configurator/document/ClipboardOffer.h"
#include "configurator/document/DataStorage.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/TagLevel.h"
#include "configurator/ui/app/ClipboardMimeData.h"
#include "configurator/ui/views/HoverSelection.h"
#include "configurator/ui/views/LabelTipDelegate.h"
#include "configurator/ui/frame/OPCMainFrame.h"
#include "configurator/ui/views/OPCTreeItem.h"
#include "configurator/ui/views/OPCTreeModel.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/Pictures.h"
#include "configurator/ui/app/PositionOpt.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/WaitCursor.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/core/CmdUI.h"

namespace {

constexpr UINT kCommandNew = 40102;

struct SMenuEntry {
  UINT id;
  // The ampersand marks the mnemonic letter, which QAction reads in the same form. Null for a
  // separator.
  const char* text;
};

// "TreeEdit"; 0 is a separator.
constexpr SMenuEntry kTreeMenu[] = {
    {kCommandNew, "New"},           {0, nullptr},
    {40012, "&Rename"},             {40011, "&Multiply..."},
    {0, nullptr},                   {40010, "&Delete"},
    {0, nullptr},                   {40017, "Cu&t"},
    {40018, "&Copy"},               {40019, "&Paste"},
    {0, nullptr},                   {59409, "Lar&ge Icons"},
    {59408, "Sm&all Icons"},        {59410, "&List"},
    {59411, "&Details"},            {0, nullptr},
    {40042, "D&ialog view"},        {40043, "&Monitor view"},
};

}  // namespace

COPCTreeView::COPCTreeView() {
  COPCTreeModel::SOwner owner;
  owner.hasChildren = [this](DWORD handle) {
    COPCDocument* document = GetOPCDocument();
    CTagLevel* level = document != nullptr ? document->GetDBAccess().FindLevel(handle) : nullptr;
    if (level == nullptr) return false;
    // A level not loaded yet gets the button without a look into the database, so drawing the tree
    // loads nothing. Once it is loaded, its visible children decide.
    return !level->IsLoaded() || HasChildren(level);
  };
  owner.isFilled = [this](DWORD handle) { return m_map.IsFilled(handle) != FALSE; };
  owner.fill = [this](DWORD handle) { FillChildren(handle, TRUE); };
  owner.endLabelEdit = [this](DWORD handle, const QString& text) { OnEndLabelEdit(handle, &text); };
  owner.compare = [this](DWORD first, DWORD second) {
    COPCDocument* document = GetOPCDocument();
    return document != nullptr ? CompareItemsCallback(first, second, document) : 0;
  };
  owner.icon = [this](DWORD handle, bool ghosted) {
    COPCDocument* document = GetOPCDocument();
    CTagItem* object = FindObject(handle);
    return document != nullptr && object != nullptr ? m_icons.Get(*document, *object, ghosted) : QIcon();
  };
  m_model = std::make_unique<COPCTreeModel>(std::move(owner));
  QTreeView* tree = GetTreeCtrl();
  // Must come before the connection to selectionModel() below: setModel gives the tree a new
  // selection model, and a connection made earlier would stay with the old one.
  tree->setModel(m_model.get());
  // Lets Qt measure one row and use its height for the rest, which holds as long as no row is
  // drawn taller than another.
  tree->setUniformRowHeights(true);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  // Hot tracking: the row under the mouse is hot; nothing is selected by resting on it.
  m_hover = new CHoverSelection(tree, false);
  ApplyTreeStyles();
  // Set before closeEditor is connected below, since that connection is made to this delegate and
  // not to the tree's default one.
  tree->setItemDelegate(new CLabelTipDelegate(m_hover, tree));
  // A setting of 0 or less becomes 1. Without the lower bound, -5 would turn into a huge number in
  // the cast to size_t.
  m_map.SetBucketCount(static_cast<size_t>(std::max<LONG>(GetSettingsOpt().LevelHashTableSize, 1)));
  QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
                   [this](const QModelIndex& current, const QModelIndex& previous) {
                     OnCurrentChanged(current, previous);
                   });
  QObject::connect(tree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
                   [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                     m_labelEditKeys.End();
                     // Escape closes the editor with this hint and without writing to the model,
                     // so the end of the edit has to be reported here, with null for the text. An
                     // accepted text has already come through setData and endLabelEdit.
                     if (hint == QAbstractItemDelegate::RevertModelCache) OnEndLabelEdit(m_editHandle, nullptr);
                   });
  // A view laid out later fetches then; the children are wanted now.
  QObject::connect(tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    if (m_model->canFetchMore(index)) m_model->fetchMore(index);
  });
  // The mouse's requests; the keyboard's are taken in the event filter, where their reason shows.
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(tree, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& point) { OnContextMenu(point); });
  tree->installEventFilter(this);
  MapCommands();
}

COPCTreeView::~COPCTreeView() {
  // The model goes before the map; its items must not reach back.
  GetTreeCtrl()->setModel(nullptr);
}

// Null without a document or with one of another class, so callers test the result before they use
// it.
COPCDocument* COPCTreeView::GetOPCDocument() const { return dynamic_cast<COPCDocument*>(GetDocument()); }

// Handle 0 stands for no object. A handle whose object has been deleted is looked up afresh here,
// which is why rows and menus keep handles rather than pointers.
CTagItem* COPCTreeView::FindObject(DWORD handle) const {
  COPCDocument* document = GetOPCDocument();
  return document != nullptr && handle != 0 ? document->GetDBAccess().FindItem(handle) : nullptr;
}

CTagItem* COPCTreeView::ObjectOf(const QStandardItem* item) const {
  return item != nullptr ? FindObject(COPCTreeModel::HandleOf(item)) : nullptr;
}

QStandardItem* COPCTreeView::FindTreeItem(DWORD handle) const {
  QStandardItem* item = nullptr;
  m_map.Lookup(handle, item);
  return item;
}

QModelIndex COPCTreeView::IndexOf(DWORD handle) const {
  QStandardItem* item = FindTreeItem(handle);
  return item != nullptr ? item->index() : QModelIndex();
}

BOOL COPCTreeView::HasChildren(CTagLevel* level) { return level->HasVisibleChildren(FALSE); }

// Needs m_hover, so the constructor calls it after making that object. It runs again when the
// options change, which brings a new hover time into effect in the open view.
void COPCTreeView::ApplyTreeStyles() {
  const CSettingsOpt& options = GetSettingsOpt();
  m_hover->Apply(options.EnableHoverSelection != FALSE, static_cast<int>(options.HoverTime));
}

// ---- filling ----

void COPCTreeView::BuildImageList() {
  COPCDocument* document = GetOPCDocument();
  // The pictures are loaded once, at the first call that finds a document. DeleteAllItems calls
  // this before rows are put in, because the constructor does not yet count on a document.
  if (m_imageList != nullptr || document == nullptr) return;
  const CBitmapDef& pictures = document->GetBitmapDef();
  LoadImageListBitmap(m_imageList, pictures.SmallBitmapId, pictures.SmallImageWidth, pictures.SmallMaskColor);
  m_icons.SetImageLists(m_imageList.get(), nullptr);
  if (m_imageList != nullptr) GetTreeCtrl()->setIconSize(m_imageList->GetImageSize());
}

void COPCTreeView::InvalidateItem(QStandardItem* item) {
  // repaint draws before it returns; update would leave the drawing to the event loop.
  if (item != nullptr) GetTreeCtrl()->viewport()->repaint(GetTreeCtrl()->visualRect(item->index()));
}

// The selection is cleared first and under the quiet flag, so that emptying the tree does not tell
// the document of a new current object. The map goes before the model because it holds bare
// pointers to the items that clear() deletes. Queued sorts name levels whose rows are going, so
// they are dropped too.
void COPCTreeView::DeleteAllItems() {
  BuildImageList();
  m_quietSelection = TRUE;
  GetTreeCtrl()->selectionModel()->clear();
  m_quietSelection = FALSE;
  m_map.RemoveAll();
  m_pendingSorts.clear();
  m_model->clear();
}

void COPCTreeView::OnInitialUpdate() {
  DeleteAllItems();
  COPCDocument* document = GetOPCDocument();
  CRootLevel* root = document != nullptr ? document->GetRoot() : nullptr;
  if (root == nullptr) return;
  // The root row carries a table for the database's sake; the tree shows it only where
  // location paths name it.
  if (root->GetTable() != nullptr && root->IsShown())
    InsertNode(root);
  else
    FillChildren(root->GetHandle(), TRUE);
  // Done without the quiet flag: the change runs through OnCurrentChanged, which makes the first
  // object the document's current one and fills its children.
  if (m_model->rowCount() > 0) GetTreeCtrl()->setCurrentIndex(m_model->index(0, 0));
}

// Finds where an object's row belongs. A parent with a row is that place; an object without a
// parent, or directly under a root that has no row, goes to the top. Null means that the parent is
// not in the tree, and the callers then leave the object out until that parent is filled.
QStandardItem* COPCTreeView::ParentTreeItem(CTagItem* object) const {
  COPCDocument* document = GetOPCDocument();
  CTagLevel* parent = object->GetParent();
  if (QStandardItem* item = parent != nullptr ? FindTreeItem(parent->GetHandle()) : nullptr) return item;
  if (parent == nullptr || parent == document->GetRoot()) return m_model->invisibleRootItem();
  return nullptr;
}

// Loads a level and replaces the rows below it with its current children. FALSE means the level is
// unknown, has no row to fill, or could not be loaded. The order matters: rows must be in the map
// and the model before their looks are set, because the look methods find them by handle.
BOOL COPCTreeView::FillChildren(DWORD handle, BOOL waitCursor) {
  COPCDocument* document = GetOPCDocument();
  CTagLevel* level = document != nullptr ? document->GetDBAccess().FindLevel(handle) : nullptr;
  if (level == nullptr) return FALSE;
  std::optional<CWaitCursor> wait;
  // Held in an optional so that the wait cursor lasts until the method returns, by whichever way,
  // and is not shown at all when the caller asked for none.
  if (waitCursor) wait.emplace();
  QStandardItem* parent = FindTreeItem(handle);
  if (parent == nullptr) {
    // A level without a row can be filled just when it is the root, whose children then stand at
    // the top of the tree.
    if (level != document->GetRoot()) return FALSE;
    parent = m_model->invisibleRootItem();
  }
  if (!document->LoadSubItems(level)) return FALSE;
  // The call succeeded but the level is still not loaded. No filled mark is set, so the next
  // expand asks again.
  if (!level->IsLoaded()) return TRUE;
  // A parent refilled after a reload starts empty; nothing is in twice.
  while (parent->rowCount() > 0) RemoveTreeItem(parent->child(parent->rowCount() - 1));
  std::vector<std::pair<CTagItem*, BOOL>> children;
  for (CTagItem* child : level->GetChildItems()) children.emplace_back(child, FALSE);
  for (CTagLevel* child : level->GetChildLevels()) children.emplace_back(child, TRUE);
  // The comparison is handed two handles and the document but no order, so the order is set in the
  // document's sort support before sorting, as SortChildren does too.
  document->GetListSortSupport().SetSortOrder(FALSE, 0);
  // The stable sort leaves children that compare equal in the order they were gathered, data items
  // before levels.
  std::stable_sort(children.begin(), children.end(), [document](const auto& a, const auto& b) {
    return CompareItemsCallback(a.first->GetHandle(), b.first->GetHandle(), document) < 0;
  });
  QList<QStandardItem*> rows;
  rows.reserve(static_cast<qsizetype>(children.size()));
  for (const auto& [child, isLevel] : children) {
    std::string name;
    // A child left out here gets no map entry either, so a later hint about it finds no row and
    // does nothing.
    if (!document->GetItemName(child, name, FALSE) || child->GetTable() == nullptr || IsItemHidden(parent, child))
      continue;
    auto* item = new COPCTreeItem(QString::fromStdString(name), child->GetHandle(), isLevel != FALSE);
    rows.append(item);
    m_map.Add(child->GetHandle(), item);
  }
  // One call for all rows, so the view handles a single insertion instead of one for each child.
  parent->appendRows(rows);
  for (QStandardItem* item : rows) {
    if (CTagItem* child = ObjectOf(item); child != nullptr && child->GetState() != CTagItem::kStored) UpdateItemState(child);
    // Needed beside UpdateItemState, which applies the cut mark to stored objects and dims new
    // ones: an object in any other state that is marked as cut gets its look here.
    if (CTagItem* child = ObjectOf(item); child != nullptr && child->IsCutMarked()) SetCutLook(item, TRUE);
  }
  // Tells canFetchMore that nothing is left to fetch. A level without a table gets no row of its
  // own and so no mark.
  if (level->GetTable() != nullptr) m_map.SetFilled(handle, TRUE);
  return TRUE;
}

// The parent owns the new item from appendRow on; the map keeps a bare pointer, which UnmapSubtree
// must take out before the row is removed. The row lands at the end, and sorting is left to the
// caller.
QStandardItem* COPCTreeView::InsertTreeItem(QStandardItem* parent, const std::string& name, CTagItem* object,
                                            BOOL isLevel) {
  if (parent == nullptr || object == nullptr) return nullptr;
  auto* item = new COPCTreeItem(QString::fromStdString(name), object->GetHandle(), isLevel != FALSE);
  parent->appendRow(item);
  m_map.Add(object->GetHandle(), item);
  if (object->IsCutMarked()) SetCutLook(item, TRUE);
  return item;
}

// Puts in the row of a single object. Null when the object has no table or name, is hidden, or has
// a parent that is not in the tree.
QStandardItem* COPCTreeView::InsertNode(CTagItem* object) {
  COPCDocument* document = GetOPCDocument();
  if (document == nullptr || object == nullptr || object->GetTable() == nullptr) return nullptr;
  QStandardItem* parent = ParentTreeItem(object);
  if (parent == nullptr) return nullptr;
  const BOOL isLevel = document->GetDBAccess().FindLevel(object->GetHandle()) != nullptr;
  std::string name;
  if (!document->GetItemName(object, name, FALSE) || IsItemHidden(parent, object)) return nullptr;
  return InsertTreeItem(parent, name, object, isLevel);
}

BOOL COPCTreeView::SortChildren(QStandardItem* parent) {
  COPCDocument* document = GetOPCDocument();
  if (document == nullptr || parent == nullptr) return FALSE;
  // While a transaction runs, the parent is just noted, once and by handle, since its row may be
  // gone by the end. Adding 50 children under handle 7 leaves one entry 7 and costs one sort.
  // Handle 0 stands for the top of the tree.
  if (!m_redraw) {
    const DWORD handle = parent == m_model->invisibleRootItem() ? 0 : COPCTreeModel::HandleOf(parent);
    if (std::find(m_pendingSorts.begin(), m_pendingSorts.end(), handle) == m_pendingSorts.end())
      m_pendingSorts.push_back(handle);
    return TRUE;
  }
  document->GetListSortSupport().SetSortOrder(FALSE, 0);
  // Qt compares the rows with COPCTreeItem::operator<, which comes back to the document's
  // comparison through the model's owner.
  parent->sortChildren(0);
  return TRUE;
}

// Takes a row and everything below it out of the map. It has to run before the rows are removed,
// because the handles are read from the items.
void COPCTreeView::UnmapSubtree(QStandardItem* item) {
  for (int row = 0; row < item->rowCount(); ++row) UnmapSubtree(item->child(row));
  m_map.Remove(COPCTreeModel::HandleOf(item));
}

void COPCTreeView::RemoveTreeItem(QStandardItem* item) {
  if (item == nullptr) return;
  // An edit of this row is over. With the handle at 0, a late close of the editor is ignored by
  // OnEndLabelEdit instead of saving.
  if (COPCTreeModel::HandleOf(item) == m_editHandle) m_editHandle = 0;
  UnmapSubtree(item);
  // Qt reports a null parent for a top row, although the row hangs on the invisible root.
  QStandardItem* parent = item->parent() != nullptr ? item->parent() : m_model->invisibleRootItem();
  // Deletes the item with its children; the pointer passed in must not be used afterwards.
  parent->removeRow(item->row());
}

// ---- selection ----

void COPCTreeView::SelectQuietly(QStandardItem* item) {
  // Selects for the view's own sake: the flag makes OnCurrentChanged return at once, so the
  // document is not asked to change its current object again. A null item clears both the
  // selection and the current row.
  QTreeView* tree = GetTreeCtrl();
  m_quietSelection = TRUE;
  if (item != nullptr) {
    tree->setCurrentIndex(item->index());
    tree->scrollTo(item->index());
  } else {
    tree->selectionModel()->clear();
  }
  m_quietSelection = FALSE;
}

// Selects an object even when its row has not been made yet, by filling the levels above it.
// Handle 0 clears the selection. An unknown handle returns TRUE and leaves the selection alone; a
// known object that cannot be shown clears it and returns FALSE.
BOOL COPCTreeView::SelectByHandle(DWORD handle) {
  QStandardItem* item = FindTreeItem(handle);
  if (item == nullptr && handle != 0) {
    CTagItem* object = FindObject(handle);
    if (object == nullptr) return TRUE;
    std::vector<CTagLevel*> ancestors;
    for (CTagLevel* parent = object->GetParent(); parent != nullptr; parent = parent->GetParent())
      ancestors.push_back(parent);
    // Goes from the top down, since a level can be filled once its own row exists. With A (5)
    // shown, B (9) in A and C (12) in B, filling 5 brings the row of 9, filling 9 brings the row
    // of 12, and the lookup below then finds it.
    for (auto at = ancestors.rbegin(); at != ancestors.rend(); ++at) {
      const DWORD ancestor = (*at)->GetHandle();
      // An ancestor without a parent is the root, whose row is left to OnInitialUpdate; its
      // children can stand without it.
      if (FindTreeItem(ancestor) == nullptr && (*at)->GetParent() != nullptr && (*at)->GetTable() != nullptr)
        InsertNode(*at);
      if (FindTreeItem(ancestor) != nullptr && !m_map.IsFilled(ancestor)) FillChildren(ancestor, TRUE);
    }
    item = FindTreeItem(handle);
  }
  SelectQuietly(item);
  return item != nullptr || handle == 0;
}

void COPCTreeView::OnCurrentChanged(const QModelIndex& current, const QModelIndex& previous) {
  if (m_quietSelection) return;
  COPCDocument* document = GetOPCDocument();
  if (document == nullptr) return;
  const QStandardItem* item = m_model->itemFromIndex(current);
  // The current row was cleared, which is no choice of an object, so the document keeps its
  // current one.
  if (item == nullptr) return;
  const DWORD handle = COPCTreeModel::HandleOf(item);
  if (!document->SetCurrentLevel(handle, this, TRUE)) {
    // The user kept editing: the selection stays where it was.
    SelectQuietly(m_model->itemFromIndex(previous));
    return;
  }
  // Fills the level as soon as it is selected, without waiting for an expand. For a data item
  // FillChildren finds no level and does nothing.
  if (!m_map.IsFilled(handle)) FillChildren(handle, TRUE);
}

// ---- hints ----

void COPCTreeView::OnUpdate(CViewBase*, LONG_PTR hint, CObject* hintObject) {
  // Null when the hint carries no object or one of another class; the cases that need an object
  // then do nothing.
  auto* object = dynamic_cast<CTagItem*>(hintObject);
  switch (hint) {
    case COPCDocument::kHintTreeCleared:
      DeleteAllItems();
      break;
    case COPCDocument::kHintCurrentItemChanged:
      SelectByHandle(object != nullptr ? object->GetHandle() : 0);
      break;
    case COPCDocument::kHintItemInserted: {
      if (object == nullptr) break;
      QStandardItem* parent = ParentTreeItem(object);
      if (parent == nullptr) break;
      const DWORD parentHandle = object->GetParent() != nullptr ? object->GetParent()->GetHandle() : 0;
      // The parent's children are not in yet, so the whole level is filled, which brings the new
      // object along. Adding just this row would show the level with its other children missing.
      if (parent != m_model->invisibleRootItem() && !m_map.IsFilled(parentHandle)) {
        FillChildren(parentHandle, FALSE);
      } else {
        InsertNode(object);
        SortChildren(parent);
      }
      break;
    }
    case COPCDocument::kHintItemSaved:
      if (object != nullptr) OnItemSaved(object);
      break;
    case COPCDocument::kHintItemRemoved:
      if (object != nullptr) RemoveTreeItem(FindTreeItem(object->GetHandle()));
      break;
    case COPCDocument::kHintEditStateChanged:
      if (object != nullptr) UpdateItemState(object);
      break;
    case COPCDocument::kHintCutMarkChanged:
      if (object != nullptr) SetCutLook(FindTreeItem(object->GetHandle()), object->IsCutMarked());
      break;
    case COPCDocument::kHintTransactionBegin:
      m_redraw = FALSE;
      GetTreeCtrl()->setUpdatesEnabled(false);
      break;
    case COPCDocument::kHintTransactionEnd: {
      // Set before the loop below, or SortChildren would queue the sorts once more instead of
      // doing them.
      m_redraw = TRUE;
      GetTreeCtrl()->setUpdatesEnabled(true);
      const std::vector<DWORD> pending = std::move(m_pendingSorts);
      m_pendingSorts.clear();
      // A parent removed during the transaction is no longer in the map; SortChildren gets null
      // for it and returns.
      for (DWORD handle : pending) SortChildren(handle == 0 ? m_model->invisibleRootItem() : FindTreeItem(handle));
      break;
    }
    case COPCDocument::kHintOptionsChanged:
      ApplyTreeStyles();
      break;
    case COPCDocument::kHintSubtreeReloaded:
      if (object != nullptr) OnSubtreeReloaded(object);
      break;
    default:
      break;
  }
}

void COPCTreeView::OnItemSaved(CTagItem* object) {
  COPCDocument* document = GetOPCDocument();
  QStandardItem* item = FindTreeItem(object->GetHandle());
  if (item == nullptr || document == nullptr) return;
  std::string name;
  document->GetItemName(object, name, FALSE);
  const QString text = QString::fromStdString(name);
  // Sorting is needed just when the name differs, since a new name can move the row among its
  // siblings.
  if (item->text() != text) {
    // Writes to the item directly, past COPCTreeModel::setData, so the new text is not taken for a
    // finished label edit.
    item->setText(text);
    SortChildren(item->parent() != nullptr ? item->parent() : m_model->invisibleRootItem());
  } else {
    // A data item's picture follows its data format.
    static_cast<COPCTreeItem*>(item)->Refresh();
  }
}

void COPCTreeView::OnSubtreeReloaded(CTagItem* object) {
  QStandardItem* item = FindTreeItem(object->GetHandle());
  if (item == nullptr) return;
  while (item->rowCount() > 0) RemoveTreeItem(item->child(item->rowCount() - 1));
  // Makes canFetchMore true again, so the next expand or selection fills the level from the
  // reloaded data.
  m_map.SetFilled(object->GetHandle(), FALSE);
  // The expand button is asked for again.
  GetTreeCtrl()->collapse(item->index());
}

// The look has two parts: the role makes the model ask for a ghosted icon, and the foreground dims
// the text. An empty foreground value gives the text back its normal colour.
void COPCTreeView::SetCutLook(QStandardItem* item, BOOL cut) {
  if (item == nullptr) return;
  item->setData(cut != FALSE, COPCTreeModel::kCutRole);
  if (cut)
    item->setForeground(GetTreeCtrl()->palette().brush(QPalette::Disabled, QPalette::Text));
  else
    item->setData(QVariant(), Qt::ForegroundRole);
}

// Bold marks an object that is new or being edited. A new object is also dimmed, a stored one
// follows its cut mark, and in any other state the dimming stays as it was.
void COPCTreeView::UpdateItemState(CTagItem* object) {
  QStandardItem* item = object != nullptr ? FindTreeItem(object->GetHandle()) : nullptr;
  if (item == nullptr) return;
  QFont font = item->font();
  font.setBold(object->GetState() != CTagItem::kStored);
  item->setFont(font);
  if (object->GetState() == CTagItem::kNew)
    SetCutLook(item, TRUE);
  else if (object->GetState() == CTagItem::kStored)
    SetCutLook(item, object->IsCutMarked());
}

// ---- commands ----

BOOL COPCTreeView::RenameObject(CTagItem* object) {
  // Opens the label editor on the object's row. FALSE when the row is missing, the document
  // forbids changes, or the edit cannot be started.
  COPCDocument* document = GetOPCDocument();
  QStandardItem* item = object != nullptr ? FindTreeItem(object->GetHandle()) : nullptr;
  if (document == nullptr || item == nullptr) return FALSE;
  QTreeView* tree = GetTreeCtrl();
  tree->scrollTo(item->index());
  if (!document->CanModifyItem(object)) return FALSE;
  // Just a stored object needs an edit to be begun; a new one, or one already being edited, goes
  // on in its present state.
  if (object->GetState() == CTagItem::kStored && !document->BeginItemEdit(object, this)) return FALSE;
  UpdateItemState(object);
  // OnEndLabelEdit accepts the end of an edit for this handle alone, so it is set before the
  // editor opens.
  m_editHandle = object->GetHandle();
  tree->edit(item->index());
  m_labelEditKeys.Begin(this, tree->indexWidget(item->index()));
  return TRUE;
}

// Finishes a label edit: puts the text into the object and saves it. Null text means that the
// editor was cancelled; the name stays as it is, and the object is still saved.
void COPCTreeView::OnEndLabelEdit(DWORD handle, const QString* text) {
  m_labelEditKeys.End();
  if (handle == 0 || handle != m_editHandle) return;
  // Cleared before saving, so that a second report of the same edit, for instance when a message
  // box takes the focus, returns above.
  m_editHandle = 0;
  COPCDocument* document = GetOPCDocument();
  CTagItem* object = FindObject(handle);
  // Nothing is left to save when the object is gone or has been stored in the meantime.
  if (document == nullptr || object == nullptr || object->GetState() == CTagItem::kStored) return;
  if (text != nullptr) document->SetItemName(object, text->toStdString());
  if (document->SaveItemEdit(object, this, TRUE)) {
    UpdateItemState(object);
    OnItemSaved(object);
  } else if (IsListViewShown()) {
    // The save failed. With the list view showing, the edit is given up; otherwise the object
    // remains in edit.
    document->CancelItemEdit(object, this);
  }
}

BOOL COPCTreeView::IsListViewShown() const {
  auto* frame = dynamic_cast<COPCMainFrame*>(window());
  return frame != nullptr && frame->GetListView() != nullptr && frame->GetListView()->isVisible() ? TRUE : FALSE;
}

BOOL COPCTreeView::DeleteObject(CTagItem* object, COPCDocument* document, BOOL confirm) {
  if (object == nullptr || document == nullptr) return TRUE;
  // Handle and current state are read before the deletion, after which the object pointer must not
  // be used.
  const DWORD handle = object->GetHandle();
  const BOOL current = document->GetCurrentItem() == object;
  const BOOL deleted = confirm ? document->ConfirmDeleteItem(object, this)
                               : document->DeleteItem(object, this, !document->GetTransactionManager().IsOpen());
  if (!deleted) return TRUE;
  QStandardItem* item = FindTreeItem(handle);
  // The neighbour is chosen while the row still stands, because its row number is the starting
  // point.
  if (current && item != nullptr) SelectNeighbour(item, document);
  // Looked up anew, since changing the current object can change the tree; a row already gone
  // gives null, which RemoveTreeItem accepts.
  RemoveTreeItem(FindTreeItem(handle));
  return TRUE;
}

void COPCTreeView::SelectNeighbour(QStandardItem* item, COPCDocument* document) {
  QStandardItem* parent = item->parent() != nullptr ? item->parent() : m_model->invisibleRootItem();
  // The next sibling is preferred, then the one before. Of rows 0 to 2, removing row 1 selects row
  // 2 and removing row 2 selects row 1; a single row has no neighbour, and the selection is left
  // alone.
  QStandardItem* neighbour = parent->child(item->row() + 1);
  if (neighbour == nullptr && item->row() > 0) neighbour = parent->child(item->row() - 1);
  if (neighbour == nullptr) return;
  const DWORD handle = COPCTreeModel::HandleOf(neighbour);
  if (document->SetCurrentLevel(handle, nullptr, TRUE)) SelectQuietly(neighbour);
}

BOOL COPCTreeView::CopyObject(CTagItem* object, BOOL cut, COPCDocument* document) {
  if (document == nullptr) return FALSE;
  try {
    return document->CopyItemsToClipboard(object, cut) != FALSE ? TRUE : FALSE;
  } catch (const CUserException&) {
    return FALSE;
  }
}

// Many commands exist twice: one form acts on the document's current object, the other on its
// context object, the row for which the menu was opened. The lambdas look the object up when the
// command runs, so the mapping made once in the constructor stays valid as the selection changes.
void COPCTreeView::MapCommands() {
  const auto current = [this] {
    COPCDocument* document = GetOPCDocument();
    return document != nullptr ? document->GetCurrentItem() : nullptr;
  };
  const auto context = [this] {
    COPCDocument* document = GetOPCDocument();
    return document != nullptr ? document->GetContextItem() : nullptr;
  };
  // Shared rule of the update handlers: a command is enabled when there is a document and an
  // object and the document passes the given test.
  const auto update = [this](CCmdUI& ui, CTagItem* object, auto test) {
    COPCDocument* document = GetOPCDocument();
    ui.Enable(document != nullptr && object != nullptr && test(*document, object));
  };
  MapCommand(kCommandDelete, [this, current] { DeleteObject(current(), GetOPCDocument(), TRUE); });
  MapCommand(kCommandContextDelete, [this, context] { DeleteObject(context(), GetOPCDocument(), TRUE); });
  MapUpdate(kCommandContextDelete, [update, context](CCmdUI& ui) {
    update(ui, context(), [](COPCDocument& d, CTagItem* o) { return !d.IsItemReadOnly(o); });
  });
  MapCommand(kCommandRename, [this, current] { RenameObject(current()); });
  MapCommand(kCommandContextRename, [this, context] { RenameObject(context()); });
  // A new object of the tree's insert menu is named here.
  MapCommand(COPCDocument::kCommandRenameContextItem, [this, context] { RenameObject(context()); });
  MapUpdate(kCommandContextRename, [update, context](CCmdUI& ui) {
    update(ui, context(), [](COPCDocument& d, CTagItem* o) { return d.CanModifyItem(o) != FALSE; });
  });
  const auto multiply = [this](CTagItem* object) {
    if (COPCDocument* document = GetOPCDocument(); document != nullptr && object != nullptr) document->MultiplyItem(object);
  };
  MapCommand(kCommandMultiply, [multiply, current] { multiply(current()); });
  MapCommand(kCommandContextMultiply, [multiply, context] { multiply(context()); });
  MapUpdate(kCommandContextMultiply, [update, context](CCmdUI& ui) {
    update(ui, context(), [](COPCDocument& d, CTagItem* o) { return !d.IsItemReadOnly(o) && d.CanMultiply(o); });
  });
  // Maps a command and its update handler together. The handlers capture by value because they
  // outlive this method and its local lambdas.
  const auto copyCommand = [this, update](UINT id, auto object, BOOL cut) {
    MapCommand(id, [this, object, cut] { CopyObject(object(), cut, GetOPCDocument()); });
    MapUpdate(id, [update, object](CCmdUI& ui) {
      update(ui, object(), [](COPCDocument& d, CTagItem* o) { return d.CanCopyItem(o) != FALSE; });
    });
  };
  copyCommand(kCommandCopy, current, FALSE);
  copyCommand(kCommandCut, current, TRUE);
  copyCommand(kCommandContextCopy, context, FALSE);
  copyCommand(kCommandContextCut, context, TRUE);
  const auto pasteCommand = [this, update](UINT id, auto object) {
    MapCommand(id, [this, object] {
      if (COPCDocument* document = GetOPCDocument()) document->PasteFromClipboard(object());
    });
    MapUpdate(id, [update, object](CCmdUI& ui) {
      update(ui, object(), [](COPCDocument& d, CTagItem* o) { return d.CanPaste(o) != FALSE; });
    });
  };
  pasteCommand(kCommandPaste, current);
  pasteCommand(kCommandContextPaste, context);
  MapCommand(kCommandDeleteKey, [this] {
    // Queued, so the deletion runs after the key event has been dealt with and no row is removed
    // in the middle of it.
    QMetaObject::invokeMethod(this, [this] { RouteCommand(kCommandDelete); }, Qt::QueuedConnection);
  });
}

void COPCTreeView::RouteCommand(UINT id) {
  // The view's own commands first: the frame reaches only the active view.
  if (OnCmdMsg(id, Call::Query, nullptr)) {
    OnCmdMsg(id, Call::Execute, nullptr);
    return;
  }
  // Commands the view does not have go to the main window; without one nothing happens.
  CWinApp* app = AfxGetApp();
  if (CFrameWnd* frame = app != nullptr ? app->GetMainWnd() : nullptr) frame->ExecuteCommand(id);
}

bool COPCTreeView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == GetTreeCtrl() && event->type() == QEvent::ContextMenu &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    // The point (-1, -1) tells OnContextMenu to place the menu at the current row. Returning true
    // ends the event here, or the tree would go on to request a menu as well.
    OnContextMenu(QPoint(-1, -1));
    return true;
  }
  return CDragDropTreeView::eventFilter(watched, event);
}

// Asks the delegate where the label is drawn, with an option filled in as for drawing. Without
// that delegate, or with an empty label, the middle of the whole row is used.
QPoint COPCTreeView::LabelCentre(const QModelIndex& index) const {
  QTreeView* tree = GetTreeCtrl();
  QStyleOptionViewItem option;
  option.initFrom(tree);
  option.font = tree->font();
  option.rect = tree->visualRect(index);
  option.decorationSize = tree->iconSize();
  const auto* delegate = dynamic_cast<const CLabelTipDelegate*>(tree->itemDelegate());
  const QRect label = delegate != nullptr ? delegate->LabelRect(*tree, option, index) : QRect();
  return label.isEmpty() ? option.rect.center() : label.center();
}

void COPCTreeView::OnContextMenu(QPoint point) {
  COPCDocument* document = GetOPCDocument();
  if (document == nullptr) return;
  QTreeView* tree = GetTreeCtrl();
  QModelIndex target;
  QPoint at;
  if (point == QPoint(-1, -1)) {
    target = tree->currentIndex();
    if (!target.isValid()) return;
    // The row has to be in view before its label is measured, or the menu could open outside the
    // tree.
    tree->scrollTo(target);
    at = LabelCentre(target);
  } else {
    target = tree->indexAt(point);
    at = point;
  }
  CTagItem* object = ObjectOf(m_model->itemFromIndex(target));
  if (object == nullptr) return;
  // Set before the menu is built, because the update handlers and the context commands read it.
  // The current object is not changed by a right click.
  document->SetContextItem(object->GetHandle());
  QMenu menu;
  for (const SMenuEntry& entry : kTreeMenu) {
    if (entry.id == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(QString::fromUtf8(entry.text));
    // The id travels with the action: the update loop below and the routing of the chosen command
    // both read it back.
    action->setData(entry.id);
    action->setObjectName(QString::number(entry.id));
  }
  // The previous popup's ids and popup are given up before a new one is built, since the entries
  // depend on the table of the object clicked.
  m_insertMenu.UnregisterIds();
  m_insertMenu.DestroyPopup();
  m_insertMenu.CreatePopup();
  m_insertMenu.Attach(&menu);
  m_insertMenu.SetSchema(&document->GetDBAccess().GetSchema());
  // The table is used without a test, as a row is put in just for an object that has one.
  m_insertMenu.SetTableName(object->GetTable()->TableName.c_str());
  m_insertMenu.Build();
  if (!PrepareContextMenu(&menu, object)) return;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator() || action->menu() != nullptr) continue;
    CCmdUI ui(action->data().toUInt());
    CFrameWnd* frame = AfxGetApp() != nullptr ? AfxGetApp()->GetMainWnd() : nullptr;
    // The view's update handler is tried first, then the main window's. When neither takes the
    // command, it is enabled if the view has a handler to execute it.
    if (!ui.DoUpdate(this, FALSE) && (frame == nullptr || !ui.DoUpdate(frame, TRUE))) ui.Enable(OnCmdMsg(ui.m_nID, Call::Query, nullptr));
    action->setEnabled(ui.m_bEnabled != FALSE);
  }
  QAction* chosen = TrackMenu(menu, tree->viewport()->mapToGlobal(at));
  // Null when the menu was closed without a choice. An action without an id cannot be routed and
  // is passed over.
  if (chosen != nullptr && chosen->data().isValid()) RouteCommand(chosen->data().toUInt());
}

// ---- drag and drop ----

QPixmap COPCTreeView::MakeDragImage(const QString& text) {
  const QFontMetrics metrics{QFont()};
  // The label's size plus a small margin, at most 256 pixels wide: a text of 100 by 16 gives 104
  // by 18, while one of 400 gives 256 and loses its end.
  QPixmap image(std::min(metrics.horizontalAdvance(text) + 4, 256), metrics.height() + 2);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
  return image;
}

BOOL COPCTreeView::BeginDrag(const QModelIndex& index, BOOL rightButton) {
  COPCDocument* document = GetOPCDocument();
  QStandardItem* item = m_model->itemFromIndex(index);
  CTagItem* object = ObjectOf(item);
  if (document == nullptr || object == nullptr || !document->CanCopyItem(object)) return FALSE;
  // Kept for after the drag, when the object is looked up again because the drop may have changed
  // or removed it.
  const DWORD handle = object->GetHandle();
  auto storage = std::make_shared<CDataStorage>(document, FALSE, FALSE);
  // A level and a data item go into the storage by different calls, so the handle is first looked
  // up among the levels.
  if (auto* level = document->GetDBAccess().FindLevel(handle))
    storage->AddLevel(level, FALSE, nullptr);
  else
    storage->AddItem(object, nullptr);
  auto offer = std::make_shared<CClipboardOffer>();
  document->RenderDataSource(*offer, storage, FALSE);
  const std::string token = document->OfferDragMove(*offer, *storage);
  // The entry holds no bytes; its presence is all that a drop target can read from it.
  if (rightButton) offer->SetData(GetRightDragFormatName(), {});
  const QPixmap image = MakeDragImage(item->text());
  const QByteArray payload = WriteDragImage(image, QPoint(0, 0));
  offer->SetData(GetBitmapFormatName(), std::vector<BYTE>(payload.begin(), payload.end()));
  CTransactionOb scope(document, CTransactionOb::kPaste);
  // Makes the views repaint and sort again if opening the transaction has stopped them, so that
  // the tree stays usable as a drop target during the drag.
  document->UpdateAllViews(nullptr, COPCDocument::kHintTransactionEnd);
  // The window system's effect says nothing of a drop in another window, which has not even read
  // the data yet: only a drop that stored the move deletes the source, here or later.
  const int effect = RunDrag(std::make_unique<CClipboardMimeData>(offer), image);
  if (document->EndDragMove(token, effect)) DeleteObject(FindObject(handle), document, FALSE);
  // Ended after the source is deleted, so that the deletion still falls within this transaction.
  scope.End();
  return TRUE;
}

void COPCTreeView::ExpandItem(const QModelIndex& index) {
  if (const QStandardItem* item = m_model->itemFromIndex(index)) {
    const DWORD handle = COPCTreeModel::HandleOf(item);
    // Filled before the base class expands the row, which would otherwise have no children to
    // open.
    if (!m_map.IsFilled(handle)) FillChildren(handle, TRUE);
  }
  CDragDropTreeView::ExpandItem(index);
}

int COPCTreeView::OnDragOver(const QMimeData& data, Qt::KeyboardModifiers keys, QPoint point) {
  // Called for what the base class does while the mouse moves; its answer is not used, since the
  // document decides whether the data may be dropped.
  CDragDropTreeView::OnDragOver(data, keys, point);
  COPCDocument* document = GetOPCDocument();
  CTagItem* object = ObjectOf(m_model->itemFromIndex(GetTreeCtrl()->indexAt(point)));
  if (document == nullptr || object == nullptr) return kEffectNone;
  CMimeDataReader reader(&data);
  if (!document->CanDropData(reader, object)) return kEffectNone;
  // Ctrl makes it a copy; without Ctrl the drop is a move.
  return keys & Qt::ControlModifier ? kEffectCopy : kEffectMove;
}

BOOL COPCTreeView::OnDrop(const QMimeData& data, int effect, QPoint point) {
  COPCDocument* document = GetOPCDocument();
  const QModelIndex target = GetTreeCtrl()->indexAt(point);
  const QStandardItem* item = m_model->itemFromIndex(target);
  // A drop needs a row as its target, so the empty area below the rows refuses it.
  if (document == nullptr || item == nullptr) return FALSE;
  CMimeDataReader reader(&data);
  const BOOL dropped = document->DoDrop(reader, COPCTreeModel::HandleOf(item), effect);
  // A drop refused before any change announced a transaction that never ends; the tree would
  // stay frozen.
  if (!m_redraw && !document->GetTransactionManager().IsOpen())
    OnUpdate(nullptr, COPCDocument::kHintTransactionEnd, nullptr);
  if (!dropped) return FALSE;
  ExpandItem(IndexOf(COPCTreeModel::HandleOf(item)));
  return TRUE;
}

void COPCTreeView::resizeEvent(QResizeEvent* event) {
  CDragDropTreeView::resizeEvent(event);
  // Notes the new width in the position options at every resize.
  GetPositionOpt().SpltXSize = width();
}
