// The document's core: construction, the connection's operations, the tree's rebuild, the current
// level, error reports, the list-column and dialog-view commands and the clipboard format names.

#include "configurator/document/OPCDocument.h"

#include <filesystem>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/DatabaseUIServices.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/ProgressDlg.h"
#include "platform/com/global.h"
#include "platform/com/objbase.h"
#include "platform/kernel/text.h"
#include "platform/oledb/Command.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

// Set by the constructor and cleared by the destructor only while it still names the dying
// document, so destroying an older document does not wipe out the registration of a newer one.
COPCDocument* g_document = nullptr;

// The default counts only when no user services are installed; otherwise their answer is taken as
// it is.
int Setting(EDocumentSetting setting, int defaultValue) {
  IDocumentUIServices* services = GetDocumentUIServices();
  return services != nullptr ? services->GetSetting(setting) : defaultValue;
}

// The services of a program with a main frame; null without one.
IDocumentUIServices* Frame() {
  IDocumentUIServices* services = GetDocumentUIServices();
  return services != nullptr && services->HasMainFrame() ? services : nullptr;
}

}  // namespace

COPCDocument* GetCurrentDocument() { return g_document; }

std::string LoadObjectTypeName(UINT objectTypeId) {
  std::string text;
  LoadDatabaseString(objectTypeId, text);
  const size_t tab = text.find('\t');
  if (tab != std::string::npos) text.erase(tab);
  std::string name;
  for (char c : text) {
    if (c != '&') name += c;
  }
  return name;
}

// MapDocumentCommands stores handlers that capture this, which is one reason the document can be
// neither copied nor assigned.
COPCDocument::COPCDocument() {
  m_transactions.SetDocument(this);
  SetOpenDocument(this);
  g_document = this;
  MapDocumentCommands();
}

// The order matters: the find window goes while the document is still whole, and CloseConnection
// ends open scopes before the tree's objects are deleted. Virtual calls made from here, such as
// DeleteLevelObject through DeleteRoot, reach this class's versions, because a derived product
// document is already destroyed.
COPCDocument::~COPCDocument() {
  DestroyFindDialog();
  // A layout that was never built was never read from the profile either, so there is nothing to
  // save back.
  if (m_columnProfile && m_columns.IsBuilt()) m_columns.SaveSettings(*m_columnProfile);
  CloseConnection();
  DeleteRoot();
  if (GetOpenDocument() == this) SetOpenDocument(nullptr);
  if (g_document == this) g_document = nullptr;
}

void COPCDocument::MapDocumentCommands() {
  MapCommand(kCommandDialogView, [this] { OnDialogView(); });
  MapUpdate(kCommandDialogView, [this](CCmdUI& ui) { OnUpdateDialogView(ui); });
  MapCommand(kCommandMakeActive, [this] { MakeActive(); });
  MapUpdate(kCommandMakeActive, [this](CCmdUI& ui) { ui.Enable(IsConnected() && !IsActiveDatabase()); });
  MapRefreshCommands();
  MapFileCommands();
  MapMaintenanceCommands();
  MapFindCommands();
}

// ---- connection and lifecycle ----

BOOL COPCDocument::OpenDatabase(const std::string& path) {
  // This changes the connection alone. The tree, title and path follow only when the caller runs
  // ResetDocument, as OnOpenDocument does.
  try {
    return m_dbAccess.OpenFileWithDefaultLogin(path) ? TRUE : FALSE;
  } catch (COLEDBException& exception) {
    ReportOleDbException(nullptr, exception);
    return FALSE;
  }
}

BOOL COPCDocument::BrowseAndOpenDatabase(std::string& path) {
  try {
    return m_dbAccess.BrowseAndOpenWithDefaultLogin(path) ? TRUE : FALSE;
  } catch (COLEDBException& exception) {
    ReportOleDbException(nullptr, exception);
    return FALSE;
  }
}

BOOL COPCDocument::CreateNewDatabase() {
  try {
    // FALSE without an exception is passed on silently; only a database error is reported.
    if (!m_dbAccess.CreateNewWithDefaultLogin()) return FALSE;
  } catch (COLEDBException& exception) {
    ReportOleDbException(nullptr, exception);
    return FALSE;
  }
  // Outside the try block: a COLEDBException thrown by a product's override goes on to the caller
  // instead of being reported here.
  PrepareNewDatabase();
  return TRUE;
}

BOOL COPCDocument::SaveDatabaseAs() {
  try {
    return m_dbAccess.SaveAs() ? TRUE : FALSE;
  } catch (COLEDBException& exception) {
    ReportOleDbException(nullptr, exception);
    return FALSE;
  }
}

BOOL COPCDocument::AttachDataSource(IDBInitialize* dataSource, const std::string& path) {
  try {
    return m_dbAccess.AttachDataSource(dataSource, path) ? TRUE : FALSE;
  } catch (COLEDBException& exception) {
    ReportOleDbException(nullptr, exception);
    m_dbAccess.Close();
    return FALSE;
  }
}

BOOL COPCDocument::ExecuteStatement(const std::string& text, DBROWCOUNT* rowsAffected, UINT messageId) {
  try {
    CCommand<CNoAccessor, CNoRowset> command;
    // A failing HRESULT is turned into an exception, so that it takes the same path through the
    // report below as errors thrown by the command itself.
    if (FAILED(command.Open(m_dbAccess.GetSession(), text.c_str(), nullptr, rowsAffected, DBGUID_DBSQL, false)))
      ThrowOleDbException(command.m_spCommand, IID_ICommand, messageId);
    return TRUE;
  } catch (COLEDBException& exception) {
    ReportOleDbException(nullptr, exception);
    return FALSE;
  }
}

// Brings the document in line with whatever the connection is now: path and title first, then the
// pending cuts and moves, and the tree last through DeleteContents. Call it after the connection
// was opened or closed, never before.
BOOL COPCDocument::ResetDocument(BOOL addToRecentFiles) {
  if (IsConnected()) {
    std::string path;
    m_dbAccess.GetDataSourcePath(path);
    // Absolute: Make Active tells the runtime this path, whatever folder it was opened from.
    std::error_code error;
    // The error_code overload does not throw for a path that cannot be resolved; the path is then
    // used as the connection gave it. Otherwise "data/../plant.db" opened from /srv becomes
    // "/srv/plant.db".
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    SetPathName(platform::text::ToWide(error ? path : full.lexically_normal().string()));
    if (IDocumentUIServices* services = GetDocumentUIServices(); services != nullptr && addToRecentFiles)
      services->AddToRecentFileList(platform::text::ToUtf8(GetPathName()));
  } else {
    SetPathName(L"");
    SetTitle(LoadResString(AFX_IDS_UNTITLED));
  }
  SetModifiedFlag(FALSE);
  // Another database, or this one anew: cuts and moves waiting for an answer name rows of the one
  // before. A reload of the tree keeps them: they are found again by row.
  ClearCutItems();
  m_moves.clear();
  DeleteContents();
  return TRUE;
}

BOOL COPCDocument::OnNewDocument() {
  // A running operation that pumps events can let this command in. Replacing the tree now would
  // delete objects that operation still holds.
  if (CProgressDlg::IsPumping()) return FALSE;
  // With the connection closed, ResetDocument takes its unconnected branch and leaves an untitled
  // document without a tree.
  CloseConnection();
  ResetDocument(TRUE);
  return TRUE;
}

BOOL COPCDocument::OnOpenDocument(LPCWSTR pathName) {
  if (CProgressDlg::IsPumping()) return FALSE;
  CloseConnection();
  const BOOL opened = OpenDatabase(platform::text::ToUtf8(pathName != nullptr ? pathName : L""));
  // Needed after a failed open too: the former connection is already closed, so its tree, path and
  // pending cuts must not stay.
  ResetDocument(TRUE);
  if (!opened) {
    if (IDocumentUIServices* frame = Frame()) frame->InitialUpdateFrame(this, TRUE);
  }
  return opened;
}

void COPCDocument::OnCloseDocument() {
  // Scopes end first, so their rows are committed before Make Active offers this database, and
  // that offer comes while the connection is still open. The base call stays last: in MFC's scheme
  // it may delete the document, so no member may be touched after it.
  CloseScopes();
  MakeActive();
  CloseConnection();
  CDocument::OnCloseDocument();
}

void COPCDocument::CloseConnection() {
  // Ending a scope commits or rolls back through the session, so this must come before the
  // connection closes.
  CloseScopes();
  m_dbAccess.Close();
}

std::string COPCDocument::GetTitleText() const {
  std::string title = platform::text::ToUtf8(GetTitle());
  if (m_dbAccess.IsReadOnly()) title += " (" + DatabaseString(50244) + ")";
  return title;
}

void COPCDocument::DeleteRoot() {
  if (m_root == nullptr) return;
  CRootLevel* root = m_root;
  // Cleared before the deletion, so that code reached while the objects go, such as PurgeHistory,
  // finds no root instead of a half-deleted one.
  m_root = nullptr;
  DeleteLevelObject(root);
  m_currentLevel = m_currentParent = m_contextItem = 0;
}

void COPCDocument::DeleteContents() {
  // The names come from virtual methods that a product may override, and a constructor could not
  // reach those overrides. Registering the same name again yields the same format id, so repeating
  // this at each rebuild does no harm.
  m_formats[0] = RegisterClipboardFormatA(GetDescriptorFormatName().c_str());
  m_formats[1] = RegisterClipboardFormatA(GetDataFormatName().c_str());
  m_formats[2] = RegisterClipboardFormatA(GetDummyFormatName().c_str());
  // These are plain pointers into the tree, so they must go before its levels are deleted.
  m_lookupRoots.clear();
  ClearHistory();
  if (m_root != nullptr) {
    // Sent while the objects still exist: the views let go of them synchronously, and only then
    // does DeleteRoot free them.
    UpdateAllViews(nullptr, kHintTreeCleared);
    DeleteRoot();
  }
  if (IsConnected()) {
    // The schema outlives the tree. A table still flagged as up to date would not be read again by
    // RefreshTable, and the new tree would lack its rows.
    m_dbAccess.GetSchema().ResetUpToDateFlags();
    m_dbAccess.SetIDBucketCount(static_cast<size_t>(Setting(EDocumentSetting::kItemHashTableSize, 5003)));
    auto* root = new CRootLevel;
    // Stored before CreateRoot, so the document already owns the root if that call throws, and
    // GetRootItem answers it during loading.
    m_root = root;
    root->CreateRoot(m_dbAccess.GetSchema(), &m_dbAccess);
    // A database error is reported inside and the result is not used here: the document then goes
    // on with the root and whatever was loaded.
    LoadSubItems(root);
    BuildLookupRoots();
  }
  NotifyFrameOfLevel(m_currentLevel, TRUE);
}

void COPCDocument::BuildLookupRoots() {
  // Runs even when the product turns lookup roots off; only the map below depends on
  // UsesLookupRoots.
  m_dbAccess.GetSchema().UpdateDependentItems(*this);
  if (!UsesLookupRoots() || m_root == nullptr) return;
  for (const auto& lookup : m_dbAccess.GetSchema().Lookups) {
    IConfigurationItem* container = lookup->FindContainerItem(m_root, *this);
    // A container that is missing or is no level is stored as null, which FindLookupRoot answers
    // just as it does for an unknown table. When several lookups refer to one table, the last one
    // decides.
    m_lookupRoots[lookup->ReferencedTable] = dynamic_cast<CTagLevel*>(container);
  }
}

CTagLevel* COPCDocument::FindLookupRoot(const std::string& tableName) const {
  const auto found = m_lookupRoots.find(tableName);
  return found != m_lookupRoots.end() ? found->second : nullptr;
}

// ---- tree and selection ----

CTagItem* COPCDocument::GetCurrentItem() const { return m_dbAccess.FindItem(m_currentLevel); }

CTagItem* COPCDocument::GetContextItem() const { return m_dbAccess.FindItem(m_contextItem); }

// Leaves the old level in three stages: ask about the pending edit, cancel what is left of it,
// then switch and tell the frame, the pane, the find window's hook and the history. A refusal in
// the first two stages answers FALSE with the level unchanged. With askToSave FALSE, a pending
// edit is neither asked about nor cancelled.
BOOL COPCDocument::SetCurrentLevel(DWORD handle, CViewBase*, BOOL askToSave) {
  // Selecting the current level again asks nothing and adds no history entry.
  if (handle == m_currentLevel) return TRUE;
  if (askToSave && !SaveModified()) return FALSE;
  const CDocumentWaitCursor wait;
  if (askToSave) {
    // Every view hears of the cancel, the asking one too: a new object it shows goes from it.
    CTagItem* current = GetCurrentItem();
    // An object still new or edited after SaveModified agreed was not saved, so its edit is
    // dropped here. The item is looked up only after the question, since answering it can change
    // the tree.
    if (current != nullptr && current->GetState() != CTagItem::kStored && !CancelItemEdit(current, nullptr)) return FALSE;
  }
  const DWORD oldLevel = m_currentLevel;
  const DWORD oldParent = m_currentParent;
  m_currentLevel = handle;
  CTagItem* item = m_dbAccess.FindItem(handle);
  // 0 stands for no parent, as for the root or a handle that is not found.
  m_currentParent = item != nullptr && item->GetParent() != nullptr ? item->GetParent()->GetHandle() : 0;
  // The new handle is already stored at this point, because UpdateRightPane picks its view classes
  // from GetCurrentItem.
  NotifyFrameOfLevel(handle, TRUE);
  UpdateRightPane();
  OnCurrentLevelChanged(oldParent, oldLevel, handle);
  PushHistory(handle);
  return TRUE;
}

BOOL COPCDocument::LoadSubItems(CTagLevel* level) {
  if (level == nullptr) return FALSE;
  try {
    level->LoadChildren();
    return TRUE;
  } catch (COLEDBException& exception) {
    // Adds the document's own entry, with the level's type and path, to the provider's errors
    // before they are reported.
    exception.AddError(50381, {level->GetTypeName(), GetItemLocationPath(level)});
    ReportOleDbException(level, exception);
    return FALSE;
  }
}

IConfigurationItem* COPCDocument::GetRootItem() { return m_root; }

bool COPCDocument::LoadSubItems(IConfigurationItem* item) {
  auto* level = dynamic_cast<CTagLevel*>(item);
  // An object that is no level has no children to read, so it counts as loaded; so does null, for
  // which the cast gives null.
  return level == nullptr || LoadSubItems(level) != FALSE;
}

CComVariant COPCDocument::GetNewID(const std::string& tableName) {
  CIDsBase* ids = m_dbAccess.GetIDAllocator();
  // Does not return: the exception spares the line below a null allocator, and the caller has to
  // catch it.
  if (ids == nullptr) ThrowOleDbException(nullptr, GUID_NULL, 50015, {tableName});
  return ids->GetNewID(tableName);
}

BOOL COPCDocument::NotifyFrameOfLevel(DWORD handle, BOOL rebuild) {
  IDocumentUIServices* frame = Frame();
  if (frame == nullptr) return FALSE;
  CTagItem* item = m_dbAccess.FindItem(handle);
  frame->ResetDynaMenus(item != nullptr && item->GetTable() != nullptr ? item->GetTable()->TableName : "", rebuild);
  return TRUE;
}

BOOL COPCDocument::HasDialogView() {
  // FindLevel instead of FindItem: a current object that is no level has no dialog view to switch
  // on or off, although its form may be shown.
  CTagLevel* level = m_dbAccess.FindLevel(m_currentLevel);
  return level != nullptr && level->GetTable() != nullptr && level->GetTable()->FormViewClass != nullptr;
}

void COPCDocument::UpdateRightPane() {
  IDocumentUIServices* frame = Frame();
  if (frame == nullptr) return;
  // The frame's own class is the starting value for the upper pane; GetFormViewClass keeps it or
  // clears it, depending on the item.
  std::string upper = frame->GetRightPaneViewClass();
  std::string lower;
  if (CTagItem* item = GetCurrentItem()) GetFormViewClass(item, upper, lower);
  frame->PostShowRightPane(upper, lower);
}

// Chooses the two pane classes. A table without a form leaves upper as it came; an object that is
// no level gets its form alone. For a level the two view settings decide.
void COPCDocument::GetFormViewClass(CTagItem* item, std::string& upper, std::string& lower) {
  lower = item != nullptr && item->GetTable() != nullptr && item->GetTable()->FormViewClass != nullptr
              ? item->GetTable()->FormViewClass
              : "";
  if (lower.empty()) return;
  if (!item->IsLevel()) {
    upper.clear();
    return;
  }
  const bool details = Setting(EDocumentSetting::kDetailsView, 1) != 0;
  const bool list = Setting(EDocumentSetting::kListView, 1) != 0;
  if (!details) lower.clear();
  // With details and list both on, both panes show; details alone clears the list, and list alone
  // has cleared the form above. With both off the list stays, so the pane is never left empty by
  // the settings.
  if ((details || list) && !list) upper.clear();
}

void COPCDocument::OnDialogView() {
  if (IDocumentUIServices* services = GetDocumentUIServices())
    services->SetSetting(EDocumentSetting::kDetailsView, services->GetSetting(EDocumentSetting::kDetailsView) ? 0 : 1);
  // Runs without services too; the setting is then unchanged and the pane update ends at the
  // missing frame.
  UpdateRightPane();
}

void COPCDocument::OnUpdateDialogView(CCmdUI& ui) {
  IDocumentUIServices* frame = Frame();
  // The check mark follows what the frame really shows, not the stored setting.
  ui.SetCheck(frame != nullptr && frame->HasTagView() ? 1 : 0);
  ui.Enable(HasDialogView());
}

// ---- errors ----

void COPCDocument::ReportOleDbException(CTagItem* item, COLEDBException& exception) {
  // Stored before the hook and the interactive test, so the text is kept even when no dialog
  // appears.
  m_lastError = exception.GetFullMessage(true);
  if (!OnOleDbError(item, exception, m_interactive)) return;
  if (!m_interactive) return;
  IDocumentUIServices* services = GetDocumentUIServices();
  if (services == nullptr) return;
  std::string message = exception.GetFullMessage(false);
  // The dialog gets a general text when the exception carries no entry of the document's own.
  if (message.empty()) message = DatabaseString(50011);
  IDatabaseUIServices* database = GetDatabaseUIServices();
  services->ShowErrorsDialog(message, exception.ReadErrorRecords(database != nullptr ? database->GetLocaleId() : 0x409));
}

void COPCDocument::ReportItemWriteError(CTagItem* item, UINT messageId, const std::vector<std::string>& details) {
  const std::string typeName = item != nullptr ? item->GetTypeName() : std::string();
  const std::string path = item != nullptr ? GetItemLocationPath(item) : std::string();
  // Without an item the state counts as stored, which selects the third heading, with an empty
  // path.
  const int state = item != nullptr ? item->GetState() : CTagItem::kStored;
  std::string message = state == CTagItem::kNew      ? FormatDatabaseString(50207, {typeName, path})
                        : state == CTagItem::kEdited ? FormatDatabaseString(50208, {typeName, path})
                                                     : FormatDatabaseString(50022, {path});
  // The hook sees the heading before any detail is added; when it answers TRUE, the message goes
  // on as the heading alone.
  if (!OnItemWriteError(item, message, messageId, details)) {
    const std::string first = details.empty() ? std::string() : details.front();
    std::string detail;
    // The detail depends on the id: these three insert the type name, the next two the first
    // detail text, and all others are left to the product.
    if (messageId == 50219 || messageId == 50017 || messageId == 50245) {
      detail = FormatDatabaseString(messageId, {typeName});
    } else if (messageId == 50023 || messageId == 50382) {
      detail = FormatDatabaseString(messageId, {first});
    } else if (!DescribeWriteError(detail, item, messageId, details)) {
      // The hook may have written into the text before answering FALSE. Nobody knows the id then,
      // so the general message replaces the heading as well.
      detail.clear();
      message = DatabaseString(50018);
    }
    if (!detail.empty()) message += " " + detail;
  }
  m_lastError = message;
  // The hook stands first in the condition, so it is called for a non-interactive document too;
  // only the box depends on the flag.
  if (ShowItemWriteError(item, message, m_interactive) && m_interactive)
    DocumentMessageBox(message, MB_OK | MB_ICONERROR);
}

// ---- menus and views ----

CListViewColDefinition& COPCDocument::GetColumnDefinitions() {
  // Built on first use, since it needs the schema. The profile is read only at that moment, so one
  // set later does not change a layout already built.
  if (!m_columns.IsBuilt()) m_columns.Init(m_dbAccess.GetSchema(), m_columnProfile ? &*m_columnProfile : nullptr);
  return m_columns;
}

BOOL COPCDocument::ToggleListColumn(int columnId) {
  CTagItem* current = GetCurrentItem();
  if (current == nullptr || current->GetTable() == nullptr) return FALSE;
  const std::string& table = current->GetTable()->TableName;
  BOOL visible = FALSE;
  if (!GetColumnDefinitions().GetColumnVisibility(table, columnId, visible)) return FALSE;
  // Uses m_columns directly: GetColumnDefinitions has just built it on the line before.
  if (!m_columns.SetColumnVisibility(table, columnId, !visible)) return FALSE;
  // The hint can live on the stack because UpdateAllViews returns only after the views have
  // handled it.
  CDAColVisChanged hint(columnId, !visible);
  UpdateAllViews(nullptr, kHintColumnVisibility, &hint);
  return TRUE;
}

BOOL COPCDocument::SortListByColumn(int columnId) {
  CTagItem* current = GetCurrentItem();
  if (current == nullptr || current->GetTable() == nullptr) return FALSE;
  // Sorting from the menu is always ascending; choosing the same column again does not reverse it.
  if (!GetColumnDefinitions().SetSortOrder(current->GetTable()->TableName, TRUE, columnId)) return FALSE;
  UpdateAllViews(nullptr, kHintSortChanged);
  return TRUE;
}

// The meaning of value depends on the command: a column id for showing, hiding and sorting, an
// object type id for New.
BOOL COPCDocument::OnDynamicMenuCommand(UINT command, UINT menu, int value) {
  switch (command) {
    case kCommandShowHideColumn:
      return ToggleListColumn(value);
    case kCommandSortBy:
      return SortListByColumn(value);
    case kCommandNew:
      return InsertFromMenu(value, menu) != nullptr ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

BOOL COPCDocument::OnUpdateDynamicMenuCommand(UINT command, UINT menu, int value, CCmdUI& ui) {
  CTagItem* current = GetCurrentItem();
  const std::string table = current != nullptr && current->GetTable() != nullptr ? current->GetTable()->TableName : "";
  switch (command) {
    case kCommandShowHideColumn: {
      BOOL visible = FALSE;
      // Offered while hidden too: a column once hidden could otherwise never be shown again.
      ui.Enable(GetColumnDefinitions().GetColumnVisibility(table, value, visible));
      ui.SetCheck(visible ? 1 : 0);
      return TRUE;
    }
    case kCommandSortBy: {
      BOOL visible = FALSE, ascending = TRUE;
      int sortColumn = 0;
      GetColumnDefinitions().GetColumnVisibility(table, value, visible);
      const BOOL known = m_columns.GetSortOrder(table, ascending, sortColumn);
      // Only a visible column can be chosen for sorting. The lookup above leaves visible FALSE for
      // an unknown column, so that one is disabled too.
      ui.Enable(visible);
      ui.SetRadio(known && sortColumn == value);
      return TRUE;
    }
    case kCommandNew: {
      // The tree's context menu acts on the object it was opened on, which need not be the current
      // one. Nothing can be inserted from an object that is itself unsaved.
      CTagItem* target = menu == kMenuTreeEdit ? GetContextItem() : current;
      ui.Enable(!IsReadOnly() && target != nullptr && target->GetState() != CTagItem::kNew);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void COPCDocument::SetItemCutMark(CTagItem* item, BOOL marked) {
  // Skipping an unchanged mark keeps each object at most once in m_cutItems and spares the views a
  // needless hint.
  if (item == nullptr || item->IsCutMarked() == marked) return;
  item->SetCutMark(marked);
  if (marked) {
    m_cutItems.push_back(item);
  } else {
    std::erase(m_cutItems, item);
  }
  UpdateAllViews(nullptr, kHintCutMarkChanged, item);
}

// ---- clipboard format names ----

std::string COPCDocument::GetClipboardFormatSuffix() {
  // Ties the formats to the product: with a data access server known, its class id is the suffix,
  // so documents for different servers do not take each other's data. Otherwise the application
  // title serves.
  SServerInfo info;
  if (GetDAServerInfo(info)) {
    LPOLESTR text = nullptr;
    if (SUCCEEDED(StringFromCLSID(info.clsid, &text)) && text != nullptr) {
      const std::string suffix = platform::text::ToUtf8(text);
      // The caller owns the string from StringFromCLSID, so it is freed once its text has been
      // copied.
      CoTaskMemFree(text);
      return suffix;
    }
  }
  return platform::text::ToUtf8(LoadResString(AFX_IDS_APP_TITLE));
}

// The ids registered from these names are taken in DeleteContents, so a changed suffix takes
// effect only at the next rebuild of the tree.
std::string COPCDocument::GetDataFormatName() { return "OPCConfigurator_" + GetClipboardFormatSuffix(); }

std::string COPCDocument::GetDescriptorFormatName() { return "DescriptorOPCConfigurator_" + GetClipboardFormatSuffix(); }

std::string COPCDocument::GetDummyFormatName() { return "DummyOPCConfigurator_" + GetClipboardFormatSuffix(); }

// ---- factories ----

void COPCDocument::DeleteLevelObject(CTagLevel* level) {
  if (level == nullptr) return;
  // The children go first, while their parent still exists.
  level->ClearIfLoaded();
  // m_cutItems holds plain pointers; an entry left behind would dangle after the delete below.
  if (level->IsCutMarked()) std::erase(m_cutItems, level);
  delete level;
  PurgeHistory();
}

void COPCDocument::DeleteItemObject(CTagItem* item) {
  // Null is accepted: the mark test is skipped and deleting null does nothing.
  if (item != nullptr && item->IsCutMarked()) std::erase(m_cutItems, item);
  delete item;
  PurgeHistory();
}

size_t COPCDocument::GetNameIndexBuckets(bool itemTable) {
  // The item setting also sizes the connection's ID map in DeleteContents, so changing it affects
  // both.
  return static_cast<size_t>(itemTable ? Setting(EDocumentSetting::kItemHashTableSize, 5003)
                                       : Setting(EDocumentSetting::kLevelHashTableSize, 2111));
}
