#pragma once
// The configurator's one document: the connection to the configuration database, the lazily read
// in-memory tree that mirrors it, the level the user works on, and every edit, written to the
// database at once, row by row, with the change numbers and deletion records the runtime reads.
// The views learn of every change only through update hints (UpdateAllViews: synchronous, in the
// views' order, never to the view that made the change). The user is reached only through the
// document's user services (DocumentUIServices.h). The product document adapts it through the
// virtual operations; those called hooks have the neutral answers given beside them.
//
// Values: an object's stored values are the row as the database holds it; writes go through its
// edit buffer (BeginItemEdit or a new object, SetItemValue per column, SaveItemEdit or
// CancelItemEdit). Display texts are what users and files see: lookups by the full name of the
// referenced object, codes by their texts, booleans "Yes"/"No", alarm update rates in ms.
//
// Errors: a database error is shown in the errors dialog (the document's entries over the
// provider's texts), any other failure of a write in a message box of a heading by the object's
// state and a detail; both only while the document is interactive, and both always become the
// last error text.
//
// Bookkeeping: the outermost transaction scope is one database transaction, begun by the first row
// it writes; every row written inside it runs in a savepoint of its own, so a failed row rolls back
// alone and the scope goes on, and the rows and their deferred counters reach the file together when
// the outermost scope ends. When that commit fails, everything of the scope is rolled back, the user
// is told why in a message box, and the tree is read again from the database (EndScope tells the
// operation).
// A write outside any scope commits by itself, its counter right after it. An open for writing
// repairs the counters in one transaction; when another program holds the write lock past the busy
// time-out, the open fails with 50002 and nothing is written.
//
// The user-interface thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "configurator/database/BitmapDef.h"
#include "configurator/database/DeletedObjects.h"
#include "configurator/database/IDocumentHooks.h"
#include "configurator/database/ModifiedSequences.h"
#include "configurator/database/RowSavepoint.h"
#include "configurator/database/TransactionObjectsManager.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/EnumConversions.h"
#include "configurator/document/ListSortSupport.h"
#include "configurator/document/ListViewColDefinition.h"
#include "configurator/document/MonitorConnection.h"
#include "configurator/document/QuarnelConfiguratorDBAccess.h"
#include "configurator/document/RootLevel.h"
#include "configurator/document/RowKey.h"
#include "configurator/document/SearchKinds.h"
#include "platform/ui/core/Document.h"
#include "platform/ui/core/ProfileStore.h"

class CCmdUI;
class CViewBase;
class CLookupDef;
class CDABLeaf;
class CProgressDlg;
class CDataItem;
class CDataLevel;
class CDataStorage;
class CClipboardOffer;
class CMultiplyDlg;
class IClipboardData;

// The object of update hint 7: a list column was shown or hidden.
class CDAColVisChanged : public CObject {
 public:
  CDAColVisChanged(int columnId, BOOL visible) : m_columnId(columnId), m_visible(visible) {}
  int m_columnId;
  BOOL m_visible;
};

// The identity of one of the runtime's server classes.
struct SServerInfo {
  CLSID clsid{};
  std::string name;
};

class COPCDocument : public CDocument, public CEnumConversions, public IDocumentHooks, public IConfigurationTree {
 public:
  // lHint of UpdateAllViews.
  enum EHint {
    kHintTreeCleared = 1,
    kHintCurrentItemChanged = 2,
    kHintItemInserted = 3,
    kHintItemSaved = 4,
    kHintItemRemoved = 5,
    kHintSortChanged = 6,
    kHintColumnVisibility = 7,
    kHintFrame = 8,
    kHintEditStateChanged = 9,
    kHintNothingWritten = 10,
    kHintCutMarkChanged = 11,
    kHintTransactionBegin = 13,
    kHintTransactionEnd = 14,
    kHintOptionsChanged = 15,
    kHintSubtreeReloaded = 16,
    kHintLanguageReloaded = 18,
  };
  // Commands and menus of the document.
  enum : UINT {
    kCommandSortBy = 40100,
    kCommandShowHideColumn = 40101,
    kCommandNew = 40102,
    kCommandDialogView = 40042,
    kCommandMakeActive = 40045,
    kCommandGlobalRefresh = 40040,
    kCommandSubtreeRefresh = 40041,
    kCommandFindReplace = 40111,
    kCommandConnectionProperties = 40047,
    kCommandExportCE = 40046,
    kCommandCompactRepair = 40107,
    kCommandRename = 40003,
    kCommandRenameContextItem = 40013,
    kMenuMainEdit = 24620,
    kMenuTreeEdit = 24622,
  };

  COPCDocument();
  ~COPCDocument() override;
  COPCDocument(const COPCDocument&) = delete;
  COPCDocument& operator=(const COPCDocument&) = delete;

  // ---- connection and lifecycle ----
  CQuarnelConfiguratorDBAccess& GetDBAccess() { return m_dbAccess; }
  BOOL IsConnected() { return m_dbAccess.IsConnected() ? TRUE : FALSE; }
  virtual BOOL IsReadOnly() { return m_dbAccess.IsReadOnly() ? TRUE : FALSE; }
  // Each runs the connection's operation; a database error is reported and answers FALSE.
  BOOL OpenDatabase(const std::string& path);
  BOOL BrowseAndOpenDatabase(std::string& path);
  // After a creation the product fills the new database (PrepareNewDatabase).
  BOOL CreateNewDatabase();
  BOOL SaveDatabaseAs();
  // After a failure the connection is closed.
  BOOL AttachDataSource(IDBInitialize* dataSource, const std::string& path);
  // Runs a statement without rows; a failure is reported (under the message when one is given).
  BOOL ExecuteStatement(const std::string& text, DBROWCOUNT* rowsAffected, UINT messageId);
  // The path name and title from the connection, then the tree rebuilt.
  BOOL ResetDocument(BOOL addToRecentFiles);
  BOOL OnNewDocument() override;
  BOOL OnOpenDocument(LPCWSTR pathName) override;
  // Ends the scopes, offers Make Active, closes the connection.
  void OnCloseDocument() override;
  // Rebuilds the tree from the connection (none while unconnected).
  void DeleteContents() override;
  // The title, with " (READ ONLY)" on a read-only connection.
  std::string GetTitleText() const;

  // ---- tree and selection ----
  CRootLevel* GetRoot() const { return m_root; }
  CTagItem* GetCurrentItem() const;
  CTagItem* GetSelectedItem() const { return GetCurrentItem(); }
  CTagItem* GetContextItem() const;
  DWORD GetCurrentLevel() const { return m_currentLevel; }
  DWORD GetCurrentParent() const { return m_currentParent; }
  void SetContextItem(DWORD handle) { m_contextItem = handle; }
  BOOL SetCurrentLevel(DWORD handle, CViewBase* view, BOOL askToSave);
  // Reads the level's children once; a database error is reported and answers FALSE.
  BOOL LoadSubItems(CTagLevel* level);
  CComVariant GetNewID(const std::string& tableName);
  // Before a row of a bulk write in a scope that may insert it, with coming rows of the write still
  // to go: while none of the table's IDs are cached, reserves IDs for them in one block (at most
  // kIDBlock), so that one reservation serves many rows. A failed reservation is left to the row's
  // own to report; a rolled-back scope forgets the block.
  void ReserveIDsAhead(const CDataAccessBase& table, long coming);
  static constexpr long kIDBlock = 1024;
  // The level that holds the rows of a referenced table (null when none was found).
  CTagLevel* FindLookupRoot(const std::string& tableName) const;
  BOOL NotifyFrameOfLevel(DWORD handle, BOOL rebuild);
  BOOL HasDialogView();
  void UpdateRightPane();
  virtual void GetFormViewClass(CTagItem* item, std::string& upper, std::string& lower);
  void OnDialogView();
  void OnUpdateDialogView(CCmdUI& ui);

  // ---- errors ----
  void ReportOleDbException(CTagItem* item, COLEDBException& exception);
  void ReportItemWriteError(CTagItem* item, UINT messageId, const std::vector<std::string>& details = {});
  const std::string& GetLastErrorText() const { return m_lastError; }
  BOOL IsInteractive() const { return m_interactive; }
  void SetInteractive(BOOL interactive) { m_interactive = interactive; }

  // ---- menus and views ----
  virtual BOOL OnDynamicMenuCommand(UINT command, UINT menu, int value);
  virtual BOOL OnUpdateDynamicMenuCommand(UINT command, UINT menu, int value, CCmdUI& ui);
  BOOL ToggleListColumn(int columnId);
  BOOL SortListByColumn(int columnId);
  CListViewColDefinition& GetColumnDefinitions();
  // Where the column layout is loaded from and saved back to when the document ends; without one
  // the layout lives only as long as the document.
  void SetColumnSettingsProfile(const CProfileStore& profile) { m_columnProfile = profile; }
  CListSortSupport& GetListSortSupport() { return m_sortSupport; }
  // The picture strips the tree and the list make their image lists from.
  const CBitmapDef& GetBitmapDef() const { return m_bitmapDef; }
  void SetItemCutMark(CTagItem* item, BOOL marked);
  const std::vector<CTagItem*>& GetCutItems() const { return m_cutItems; }

  // ---- clipboard format names ----
  virtual std::string GetClipboardFormatSuffix();
  virtual std::string GetDataFormatName();
  virtual std::string GetDescriptorFormatName();
  virtual std::string GetDummyFormatName();
  UINT GetDescriptorFormat() const { return m_formats[0]; }
  UINT GetDataFormat() const { return m_formats[1]; }
  UINT GetDummyFormat() const { return m_formats[2]; }
  virtual BOOL GetDAServerInfo(SServerInfo&) { return FALSE; }
  virtual BOOL GetAEServerInfo(SServerInfo&) { return FALSE; }

  // ---- values (columns by position in the table's order, or by name, any case) ----
  // The stored value, or the edit buffer's while editing unless stored is asked; in display form
  // unless raw.
  CComVariant GetItemValue(CTagItem* item, int column, BOOL raw, BOOL stored = FALSE);
  BOOL GetItemValueByName(CTagItem* item, const std::string& column, CComVariant& value, BOOL raw);
  // The stored value in display form as text; empty for NULL or what cannot be shown.
  std::string GetItemValueText(CTagItem* item, int column);
  // Into the edit buffer (display form unless raw), converted to the column's type: FALSE, the
  // buffer unchanged, for a stored object or a value the column cannot take.
  BOOL SetItemValue(CTagItem* item, int column, CComVariant& value, BOOL raw);
  BOOL SetItemValueByName(CTagItem* item, const std::string& column, CComVariant value, BOOL raw);
  // SetItemValue and SetItemValueByName with their arguments in one record; the record keeps its
  // value as given.
  struct SItemValueRecord {
    CTagItem* item;
    int column;
    CComVariant value;
    BOOL raw;
  };
  struct SNamedItemValueRecord {
    CTagItem* item;
    std::string column;
    CComVariant value;
    BOOL raw;
  };
  BOOL PutItemValue(const SItemValueRecord& record);
  BOOL SetItemValueByRecord(const SNamedItemValueRecord& record);
  BOOL GetItemName(CTagItem* item, std::string& name, BOOL raw);
  BOOL SetItemName(CTagItem* item, const std::string& name);
  LONG GetItemID(CTagItem* item);
  int GetNameColumn(CDataAccessBase& table);
  virtual void ValueToText(VARIANT& value, const std::string& column, CTagItem* item);
  virtual void TextToValue(VARIANT& value, const std::string& column, CTagItem* item);
  void EnumValueToText(VARIANT& value, const std::string& column, int objectType);
  void EnumTextToValue(VARIANT& value, const std::string& column, int objectType);
  // Stored seconds to shown milliseconds of the alarm definitions' "UpdateRate"; always FALSE.
  virtual BOOL ConvertUpdateRate(BOOL toDisplay, VARIANT& value, const std::string& column, int objectType);
  // By ID (the value made a 32-bit integer) or by full name (the value made text); loaded objects.
  CTagItem* FindReferencedItem(const std::string& tableName, VARIANT& value, BOOL byID);
  // The edit buffer's values in display form (unless raw); the stored ones when not editing.
  CRowValues CopyItemValues(CTagItem* item, BOOL raw);

  // ---- names and paths ----
  virtual std::string GetItemIDSeparator() const { return "."; }
  virtual std::string GetPathSeparator() const { return "\\"; }
  virtual std::string GetEscapedPathSeparator() const { return "\\\\"; }
  virtual std::string GetItemFullName(CTagItem* item);
  virtual BOOL SplitFullName(const std::string& fullName, std::vector<std::string>& names);
  virtual std::string GetItemLocationPath(CTagItem* item);
  std::string BuildLocationPath(CTagItem* item, BOOL stopAtAddressSpace, BOOL raw);
  // The location path of an item from the one of its parent (as GetItemLocationPath gives it), for
  // walks that visit many children of one level.
  std::string GetChildLocationPath(const std::string& parentPath, CTagItem* item);
  virtual BOOL SplitLocationPath(const std::string& path, std::vector<std::string>& names);
  virtual BOOL ValidateItemName(CTagItem* item);
  virtual BOOL IsItemNameUnique(CTagItem* item);
  BOOL IsColumnValueUnique(CTagItem* item, const std::string* column);
  BOOL ItemValuesEqual(const VARIANT& left, const VARIANT& right) const;
  virtual BOOL IsItemReadOnly(CTagItem* item);
  virtual BOOL CanModifyItem(CTagItem* item);

  // ---- lookups ----
  // The first table of the schema below table whose object type is the one asked.
  CDataAccessBase* FindChildTable(const CDataAccessBase& table, int objectTypeId);
  CDataAccessBase* FindChildTableByAccessor(const CDataAccessBase& table, const std::string& accessorClassName);
  // The child of that name that is a level (null for an item).
  CTagLevel* FindChildLevel(CTagLevel* level, const std::string& name, const std::string& tableName);
  // The object at the location path, whose last name is of the table; loads the levels on the way.
  CTagItem* FindItemByLocationPath(const std::string& path, const std::string& tableName);
  // The object's row; invalid for null, the root and an object never saved.
  SRowKey GetRowKey(const CTagItem* item) const;
  // The object of the row: the loaded one, else read from the database along its parents (so it is
  // found also after a reload, a rename or a move by another program). Null when the row is gone or
  // cannot be read.
  CTagItem* FindItemByRow(const SRowKey& key);
  std::string NameToStoredText(const std::string& name, CDataAccessBase& table);
  CTagItem* FindChildByName(CTagLevel* level, const std::string& name, const std::string& tableName);
  CTagItem* FindItemByTableChain(CTagItem* start, const std::vector<std::string>& names,
                                 const std::vector<CDataAccessBase*>& chain);
  // How many tables of chain lie below the level's table.
  size_t CountChainTablesBelow(const CTagItem& level, const std::vector<CDataAccessBase*>& chain) const;
  BOOL IsReferencedTable(const std::string& tableName);
  // The loaded, saved objects whose lookup column refers to item.
  void CollectReferencingItems(std::vector<CTagItem*>& list, CTagItem* item);
  void NotifyReferencingItems(CViewBase* view, CTagItem* item, LONG_PTR hint);

  // ---- editing ----
  CTagItem* InsertNewItem(CTagLevel* parent, int objectTypeId);
  CTagItem* InsertFromMenu(int objectTypeId, UINT menu);
  virtual BOOL ShowInsertedItem(CTagItem* item, UINT menu);
  BOOL BeginItemEdit(CTagItem* item, CViewBase* view);
  BOOL CancelItemEdit(CTagItem* item, CViewBase* view);
  // The one entry for writing an object. Failures are reported (dialogs only when interactive),
  // the edit buffer is back at the stored values and the object stays in its edit state. An object
  // whose row another program has deleted is such a failure, as is a new object whose parent it has
  // deleted, and the tree is then due a reload.
  BOOL SaveItemEdit(CTagItem* item, CViewBase* view, BOOL interactive);
  // The reload a save that found its row gone has made due: the tree and the views again from
  // the database, after asking about a pending edit (one of an object whose row is gone goes with
  // it, unasked). Only between operations, when nothing running holds an object of the tree: no
  // scope open, no progress pumping events (the program calls it when idle, outside modal loops).
  // Whether it reloaded.
  BOOL ReloadIfRowsGone();
  BOOL DeleteItem(CTagItem* item, CViewBase* view, BOOL beginScope);
  virtual BOOL ConfirmDeleteItem(CTagItem* item, CViewBase* view);
  BOOL DeleteItemByHandle(DWORD handle, CViewBase* view);
  // ---- objects held across an event loop ----
  // A box, a dialog, a menu, a drag or a progress display runs an event loop in which a paste in
  // another window, a queued command of this one or a reload may delete an object or read it again.
  // Code that holds one across such a loop keeps what HoldItem gives and finds it again afterwards.
  struct SHeldItem {
    SRowKey row;       // a saved object: found also after a reload
    DWORD handle = 0;  // one never saved: only while it stays in the tree (handles are not reused)
    std::string typeName;
    std::string path;  // as it was, for saying that it is gone
  };
  SHeldItem HoldItem(CTagItem* item);
  // The held object now; null when it is gone, after saying so in a box (50250) when asked.
  CTagItem* FindHeldItem(const SHeldItem& held, BOOL sayWhenGone = TRUE);
  BOOL CanDeleteSubtree(CTagItem* item);
  void RemoveSubtreeFromViews(CTagItem* item, CViewBase* view);
  void NotifyItemRemoved(CTagItem* item, CViewBase* view);
  // TRUE when every value that must not be empty has one; else column is the missing one's text.
  BOOL FindMissingRequiredValue(CTagItem* item, std::string& column);
  void DeleteTreeObject(CTagItem* item);

  // ---- active database and pending edits ----
  virtual BOOL IsActiveDatabase();
  virtual BOOL MakeActive();
  virtual BOOL WriteActiveDatabase();
  BOOL SaveModified() override;
  // The active file path as this run knows it (read from the registry when first needed).
  const std::wstring& GetActiveFilePath();

  // ---- clipboard and drag and drop ----
  enum EDropEffect { kDropEffectNone = 0, kDropEffectCopy = 1, kDropEffectMove = 2 };
  // Copy (cut FALSE) and Cut of the object, a level with its subtree. Throws CUserException when
  // the user cancels; the clipboard is then untouched.
  BOOL CopyItemsToClipboard(CTagItem* item, BOOL cut);
  BOOL PutOnClipboard(const std::shared_ptr<CDataStorage>& storage, BOOL cut);
  // The description always at once; the data at once or, for a drag, when a reader asks for it.
  void RenderDataSource(CClipboardOffer& offer, const std::shared_ptr<CDataStorage>& storage, BOOL immediate);
  virtual BOOL CanCopyItem(CTagItem* item);
  virtual BOOL CanPaste(CTagItem* destination);
  virtual BOOL CanDropData(IClipboardData& data, CTagItem* destination);
  BOOL HasAllClipboardFormats(IClipboardData& data);
  BOOL CanDropOwnData(IClipboardData& data, CTagItem* destination);
  BOOL PasteFromClipboard(CTagItem* destination);
  virtual BOOL DoPasteItems(IClipboardData& data, DWORD destination);
  virtual BOOL DoDrop(IClipboardData& data, DWORD destination, int dropEffect);
  // The copied objects in the data format; null (last error set) when missing or malformed.
  std::unique_ptr<CDataStorage> ReadStorage(IClipboardData& data);
  // Marks the storage's objects cut and keeps their rows as the current cut's.
  void MarkCutItems(const CDataStorage& storage);
  void ClearCutItems();
  // The current cut's paste has stored its copy: its objects are due to go, with their subtrees, in
  // one scope once nothing holds objects (DeleteMovedSources); the cut is spent.
  void DeleteCutItems();
  // A paste of the cut, or a drop of the moving drag, with the token has stored its copy: the cut's
  // or the drag's objects are marked to go. Never at once: the token may be heard inside the loop of
  // a box that holds one of them.
  void OnCutPasted(const std::string& token);
  // A drag's move deletes its source only once the drop, in this window or another, has stored the
  // copy: the dummy format names this process's socket and a token of the drag, which the drop
  // sends back after its commit. Offers that format for the storage's objects; the drag's token.
  std::string OfferDragMove(CClipboardOffer& offer, const CDataStorage& storage);
  // The drag with the token ended with the effect. TRUE when a drop in this process stored its
  // move: the dragging view deletes the source now, inside the drag's scope. Otherwise another
  // process's drop may still answer, unless the drag ended with no effect.
  BOOL EndDragMove(const std::string& token, int effect);
  // Deletes the sources of cuts and moves that pastes and drops stored, found by their rows, once
  // nothing holds objects (no scope open, which a drag of the views also keeps; no operation's
  // progress running); the frame calls it when idle, outside modal loops and menus.
  void DeleteMovedSources();
  const std::string& GetCutToken() const { return m_cut.token; }
  virtual BOOL CanDropCustomData(IClipboardData&, CTagItem*) { return FALSE; }
  virtual BOOL DoCustomPasteItems(IClipboardData&, CTagLevel*, std::map<std::string, DWORD>*) { return TRUE; }
  virtual BOOL DoCustomDropItems(IClipboardData&, CTagLevel*, std::map<std::string, DWORD>*, int) { return TRUE; }
  virtual void AddCustomFormats(CClipboardOffer&, const std::shared_ptr<CDataStorage>&, BOOL) {}
  // The bytes of a format of the product's own, for a provider AddCustomFormats offers it by.
  virtual BOOL RenderCustomFormat(const std::string&, std::vector<BYTE>&, const std::shared_ptr<CDataStorage>&) {
    return FALSE;
  }

  // ---- multiply ----
  // Numbered copies of the object (the current one without) beside it, with their subtrees when
  // asked; a summary at the end.
  BOOL MultiplyItem(CTagItem* item);
  std::string MakeMultiplyName(LONG index, const CMultiplyDlg& dialog);
  // An unsaved copy of the source's stored values below the parent (the source's without).
  CTagItem* DuplicateItem(CTagItem* source, CViewBase* view, CTagLevel* parent);
  // Saved copies of the source's saved children below the new level, recursively.
  BOOL DuplicateChildren(CTagLevel* level, CTagLevel* source, LONG* inserted, CProgressDlg* progress);
  // The objects below the level that DuplicateChildren copies (the saved ones).
  LONG CountSubtree(CTagLevel* level);
  virtual std::unique_ptr<CMultiplyDlg> CreateMultiplyDialog(CTagItem* item);
  virtual BOOL CanMultiply(CTagItem* item) { return IsItemReadOnly(item) ? FALSE : TRUE; }
  virtual BOOL RunMultiplyDialog(CTagItem* item, CMultiplyDlg& dialog);
  virtual void OnItemMultiplied(CTagItem*, CTagItem*, CMultiplyDlg&) {}
  virtual void OnSubitemDuplicated(CTagItem*, CTagItem*) {}
  virtual BOOL AskContinueMultiply(CTagItem* source, CTagItem* failed, const CMultiplyDlg& dialog, LONG index);
  virtual void ReportMultiplyResult(CTagItem* source, LONG count, LONG inserted, LONG errors);

  // ---- copy and move ----
  // TRUE when every top-level object was inserted below the destination; a failure asks whether
  // to go on with the next one.
  BOOL InsertStorage(CDataStorage& storage, CTagLevel* destination);
  // Whether the copied objects came from this document's database file.
  bool IsFromThisDatabase(const CDataStorage& storage) const;
  // refusal: the message id of why the object was not inserted.
  BOOL InsertDataItem(CDataItem& copy, CTagLevel* destination, UINT& refusal, CProgressDlg* progress, BOOL move);
  BOOL InsertDataLevel(CDataLevel& copy, CTagLevel* destination, UINT& refusal, BOOL move, CProgressDlg* progress);
  virtual int AskProceedCopyMove(BOOL move, const std::string& sourcePath, const CDataItem& copy,
                                 CTagLevel* destination, UINT refusal, BOOL last);
  // Stored-form values into the edit buffer in column order; FALSE at the first that cannot be set.
  BOOL SetItemValues(CTagItem* item, const CRowValues& values);
  virtual void MakeCopyName(CTagItem* item);
  // "Copy_of_", then "Copy_<n>_of_" in front of the column's value until it is unique among the
  // siblings (the name column without one).
  void MakeUniqueColumnValue(CTagItem* item, const std::string* column);
  virtual void OnItemCopied(CTagItem*) {}

  // ---- factories of the tree's objects ----
  virtual CTagLevel* CreateLevelObject() { return new CTagLevel; }
  virtual void DeleteLevelObject(CTagLevel* level);
  virtual CTagItem* CreateItemObject() { return new CTagItem; }
  virtual void DeleteItemObject(CTagItem* item);
  // Buckets of a new name map of a level.
  size_t GetNameIndexBuckets(bool itemTable);

  // ---- refresh and the bulk loader ----
  // Rebuilds the whole tree, after asking when an edit is pending.
  void OnGlobalRefresh();
  // Rebuilds the whole tree and the views on it, asking nothing.
  void ReloadTree();
  // The reload the program makes by itself: the pending edit is asked about first (SaveModified);
  // kept (Cancel, or a save that failed), its object read again is being edited again, pending,
  // while its form keeps what was typed.
  void ReloadTreeAfterAsking();
  // Rebuilds the tree and the views and puts the user back on the current level, found again by its
  // row (also after a rename or a move by another program); with keepEdit, the pending edit goes on
  // over the object read again. Whether an edit was kept.
  bool ReloadTreeKeepingEdit(bool keepEdit);
  // Reads the current level's children again.
  void OnSubtreeRefresh();
  void OnUpdateGlobalRefresh(CCmdUI& ui);
  void OnUpdateSubtreeRefresh(CCmdUI& ui);
  BOOL ConfirmSubtreeReload(CTagLevel* level);
  // Between the hint that the level's subtree is reloaded and the reload.
  virtual void OnSubtreeReload(CTagLevel*) {}
  // Loads everything below the level, one rowset per table; FALSE after a database error.
  BOOL LoadSubtree(CTagLevel* level);
  void RefreshLevelTables(CTagLevel* level);
  void RefreshTablesUnder(const CDABLeaf* node);
  // Reads the node's table whole unless it is up to date, and hangs its rows under the loaded
  // objects that have not read that table yet. Throws COLEDBException.
  void RefreshTable(const CDABLeaf* node);
  BOOL HasRecursiveChildTable(CTagLevel* level);

  // ---- the history of visited levels ----
  // The view an entry was visited in: 0 not given (the level selection gives none).
  enum EViewKind { kViewKindNone = 0, kViewKindList = 1, kViewKindTree = 2 };
  struct STraceData {
    DWORD handle;
    int viewKind;
  };
  void PushHistory(DWORD handle, int viewKind = 0);
  void PurgeHistory();
  void ClearHistory();
  void GoBack(CViewBase* view);
  void GoForward(CViewBase* view);
  BOOL CanGoBack() const;
  BOOL CanGoForward() const;
  // Makes the object the current level (asking to save a pending edit).
  void SelectHandle(DWORD handle, CViewBase* view);
  // Item navigation is off: nothing changes.
  BOOL GoToItem(DWORD, CViewBase*, int&) { return TRUE; }
  // The entry's object through GoToItem, then the frame's active view switched between the tree
  // and the list to the entry's view kind.
  BOOL GoToHistoryEntry(const STraceData& entry);
  // The handles of the entries, oldest first, and the current position (for the history's users).
  std::vector<DWORD> GetHistoryHandles() const;
  int GetHistoryPosition() const { return m_historyPosition; }

  // ---- search and replace ----
  // The search walks load every level they pass. Results come depth first: a child level's own
  // row, everything below it, then the next; a level's items after its levels. The level a walk
  // starts from is not itself searched. A cancel in the progress display stops a search with what
  // it found and a replace with FALSE; a replace writes every item as soon as its own
  // replacements are done, and a failed save stops the walk.
  using CStrings = std::vector<std::string>;
  virtual void SearchLevels(CProgressDlg* progress, CTagLevel* level, const CStrings& patterns,
                            CSearchResultList& results, BOOL matchCase, BOOL wholeWords, const CSearchItemList* kinds);
  virtual void SearchItems(CProgressDlg* progress, CTagItem* item, const CStrings& patterns, std::vector<int>& hits,
                           BOOL matchCase, BOOL wholeWords, const CSearchItemList* kinds);
  virtual BOOL ReplaceLevels(CProgressDlg* progress, CTagLevel* level, const CStrings& patterns,
                             const CStrings& replacements, std::vector<DWORD>& counts, BOOL matchCase, BOOL wholeWords,
                             const CSearchItemList* kinds, BOOL interactive);
  // An item already being edited gets the replacements in its edit and keeps its pending values
  // when the save fails; an edit the replace began is cancelled then.
  virtual BOOL ReplaceItems(CProgressDlg* progress, CTagItem* item, const CStrings& patterns,
                            const CStrings& replacements, std::vector<DWORD>& counts, BOOL matchCase, BOOL wholeWords,
                            const CSearchItemList* kinds, BOOL interactive);
  virtual BOOL GetSearchObjectTypes(std::vector<UINT>& types);
  virtual void GetSearchableColumns(CDataAccessBase* table, CSearchItem& kind);
  virtual BOOL FindTextInValue(CTagItem* item, int column, const VARIANT& value, const std::string& pattern,
                               BOOL matchCase, BOOL wholeWords);
  // The value becomes the resulting text also when nothing was replaced.
  virtual int ReplaceTextInValue(CTagItem* item, int column, VARIANT& value, const std::string& pattern,
                                 const std::string& replacement, BOOL matchCase, BOOL wholeWords);
  // One flag per pattern: -1 when a text column holds it, else 0.
  virtual void FindTextInItem(CTagItem* item, const CStrings& patterns, std::vector<LONG>& flags, BOOL matchCase,
                              BOOL wholeWords);
  virtual BOOL ReplaceTextInItem(CTagItem* item, const CStrings& patterns, const CStrings& replacements,
                                 std::vector<DWORD>& counts, BOOL matchCase, BOOL wholeWords, BOOL interactive);
  virtual int ReplaceTextInOtherValue(CTagItem*, int, VARIANT&, const std::string&, const std::string&, BOOL, BOOL) {
    return 0;
  }
  BOOL AddSearchResult(CSearchResultList& results, DWORD handle, const std::vector<int>& hits);
  void AppendReplaceCounts(std::vector<DWORD>& counts, const std::vector<DWORD>& more);
  // The object kinds the document lets Find And Replace search (not owned).
  void SetSearchKinds(const SearchKindEntry* entries, UINT count) {
    m_searchKinds = entries;
    m_searchKindCount = count;
  }

  // ---- the monitor link (a connection the user services make) ----
  BOOL ConnectMonitor();
  void DisconnectMonitor();
  BOOL IsMonitorConnected() const { return m_monitor != nullptr; }
  // FALSE without a connection, or when the server refused an item.
  BOOL AddMonitoredItem(const std::vector<CTagItem*>& items);
  BOOL RemoveMonitoredItem(const std::vector<CTagItem*>& items);
  // The names from the port down to the item (as edited); FALSE outside the address space.
  BOOL GetItemNamePath(std::vector<std::string>& names, CTagItem* item);
  // The server's item ID of a data item, cached until the item is saved; empty for a level, without
  // a connection or when the server does not know the path.
  std::string GetItemOPCItemID(CTagItem* item);
  // FALSE when none is queued, also when the connection turned out lost (and was dropped).
  BOOL GetNextMonitorUpdate(DWORD& clientHandle, VARIANT& value, WORD& quality, FILETIME& timestamp, BOOL byHandle);
  // The product's own item ID; FALSE leaves it to the server.
  virtual BOOL BuildItemID(CTagItem*, std::string&) { return FALSE; }

  // ---- file commands ----
  enum : UINT { kCommandFileNew = 57600, kCommandFileOpen = 57601, kCommandFileSaveAs = 57604 };
  // A new database from the template; the document is reset when one was made or the old
  // connection went with a failed attempt.
  void OnFileNew();
  // Asks for a database until one opens or the user gives up.
  void OnFileOpen();
  void OnFileSaveAs();
  void OnUpdateFileSaveAs(CCmdUI& ui);
  void RefreshFrame(BOOL makeVisible);

  // ---- compaction ----
  struct SCompactSizes {
    uint64_t before = 0;
    uint64_t after = 0;
  };
  // The file name with everything from its last "." replaced by ".~db"; unchanged without one.
  static std::string MakeBackupFileName(const std::string& fileName);
  // At the last "/"; FALSE when there is none.
  static BOOL SplitFilePath(const std::string& path, std::string& folder, std::string& name);
  virtual BOOL GetDiskFreeSpaceOfPath(const std::string& path, uint64_t& freeBytes);
  virtual BOOL GetFileSizeByName(const std::string& path, uint64_t& size);
  // Copies the database beside itself as ".~db" first, or asks to go on without a copy when the
  // drive lacks room for it; TRUE: go on compacting.
  BOOL BackupDatabaseFile(const std::string& path);
  // Compacts a database no connection of this program has open: into a file of a private temporary
  // folder, then copied over the original through SQLite, so that a failure at any point leaves
  // the original as it was and a reader sees the old or the new database. Every failure is told
  // and answers FALSE.
  BOOL CompactDatabaseFile(const std::string& path, SCompactSizes* sizes, BOOL backup);
  void ReportCompactResult(const SCompactSizes& sizes, const std::string& path);
  // "Can't compact database '<path>':" and the message's text on the next line.
  std::string FormatCompactError(const std::string& path, UINT messageId, const std::string& insert);
  // A failure of the database engine in a compaction: its text as the provider's record under
  // 50077 and "Can't compact database '<path>':" in the errors dialog. Answers FALSE.
  BOOL ReportCompactEngineError(const std::string& path, const std::string& error);
  // The command: the dialog, then the connected database (detached while it is compacted and
  // attached again whatever the result) or another file. TRUE when a compaction succeeded.
  BOOL RunCompactRepair();
  void OnCompactRepair() { RunCompactRepair(); }
  // Whether the data source's provider keeps its database in a file this program can compact.
  virtual BOOL SupportsCompaction(IDBInitialize* dataSource);
  // A new empty file, made exclusively with the prefix in the system's temporary folder, and the
  // free space of that folder's drive when asked; FALSE when either cannot be had.
  BOOL MakeTempFileName(std::string& name, const std::string& prefix, uint64_t* freeBytes);
  // Copies the file; on failure the error text is the system's, or "Unspecified error".
  static BOOL CopyFileReportingError(const std::string& source, const std::string& destination, BOOL failIfExists,
                                     std::string& error);
  void OnConnectionProperties();
  // Every table but the root's and the recursive clones into one text file for embedded targets,
  // through the exchange layer's file.
  void OnExportCE();
  // The database's path with its extension replaced by ".txt"; unchanged without one. Only the
  // file's own name counts: a "." in a folder's name is no extension.
  static std::string MakeExportFileName(const std::string& path);

  // ---- the Find And Replace window ----
  virtual void OnCurrentLevelChanged(DWORD oldParent, DWORD oldLevel, DWORD handle);
  void OnFindReplace() { ShowFindDialog(); }
  void OnUpdateFindReplace(CCmdUI& ui);
  void ShowFindDialog();
  // TRUE when the window exists; made by the user services on first use.
  BOOL CreateFindDialog();
  void DestroyFindDialog();
  IFindReplaceWindow* GetFindDialog() const { return m_findDialog.get(); }

  // ---- the XML import's two choices: both set at first, kept while the document lives, never stored ----
  BOOL GetXmlCreateNewItems() const { return m_xmlCreateNewItems; }
  BOOL GetXmlUpdateExistingItems() const { return m_xmlUpdateExistingItems; }
  void SetXmlImportOptions(BOOL createNewItems, BOOL updateExistingItems) {
    m_xmlCreateNewItems = createNewItems;
    m_xmlUpdateExistingItems = updateExistingItems;
  }

  // ---- progress of long operations ----
  enum EProgressKind {
    kProgressMultiply = 0,
    kProgressDelete = 1,
    kProgressCopy = 2,
    kProgressMove = 3,
    kProgressExport = 4,
    kProgressImport = 5,
    kProgressPrepare = 6,
    kProgressUpdate = 7,
    kProgressReadCopiedData = 8,
    kProgressImportPass = 9,
    kProgressExportItems = 10,
    kProgressSearch = 11,
    kProgressReplace = 12,
  };
  // Prepares the dialog for the kind (a kind above 12 leaves it unprepared).
  virtual void StartProgress(int kind, CProgressDlg& dialog, DWORD total);
  // The kind's line with the texts it shows, each shortened to its room; throws CUserException
  // once Cancel was pressed. A null text is none.
  virtual void SetProgressText(CProgressDlg& dialog, int step, const std::string* first, const std::string* second);
  void FormatProgressLine(CProgressDlg& dialog, int step, UINT messageId, const std::string* first,
                          const std::string* second);
  // The characters placeholder %n may take so that its line stays within width.
  int GetPlaceholderRoom(UINT messageId, int placeholder, int width);
  std::string ShortenPathForProgress(const std::string& text, int room);
  // The rows of every table of the object type (recursive clones counted once, by their origin).
  long CountObjects(int objectTypeId);

  // ---- hooks ----
  // Questions a product document may answer; nothing in this program asks them.
  virtual BOOL ProductQuery(DWORD) { return FALSE; }
  virtual BOOL ProductMonitorQuery() { return TRUE; }
  virtual BOOL ProductSearchQuery() { return FALSE; }
  virtual BOOL UsesItemNavigation() { return FALSE; }
  virtual BOOL UsesLookupRoots() { return TRUE; }
  virtual BOOL CanMultiply() { return IsReadOnly() ? FALSE : TRUE; }
  virtual void GetItemImages(CTagItem*, int&, int&) {}
  CComVariant EvaluateColumnDefault(const std::string& defaultText) override;
  virtual BOOL CanInsertItem(CTagLevel*, int) { return TRUE; }
  virtual BOOL CanEditItem(CTagItem*) { return TRUE; }
  virtual BOOL CanDeleteItem(CTagItem*) { return TRUE; }
  virtual BOOL ValidateItemBeforeSave(CTagItem*, const CRowValues*, CRowValues&) { return TRUE; }
  virtual BOOL CanCancelItemEdit(CTagItem*) { return TRUE; }
  virtual void OnItemInserted(CTagItem*) {}
  virtual void OnItemEditBegun(CTagItem*) {}
  // Both count a change in the innermost open scope.
  virtual void OnItemRemoved(CTagItem*) { m_transactions.CountChange(); }
  virtual void OnItemWritten(CTagItem*, const CRowValues*, const CRowValues&) { m_transactions.CountChange(); }
  virtual void OnItemEditCancelled(CTagItem*) {}
  virtual void PrepareNewDatabase() {}
  virtual BOOL CanDeleteItemRow(CTagItem*) { return TRUE; }
  virtual void OnItemDeleted(CTagItem*) {}
  // Error reporting: TRUE from the first takes the detail over; FALSE from OnOleDbError ends the
  // report; the exception hooks answering TRUE take the exception over.
  virtual BOOL OnItemWriteError(CTagItem*, const std::string&, UINT, const std::vector<std::string>&) { return FALSE; }
  virtual BOOL ShowItemWriteError(CTagItem*, const std::string&, BOOL) { return TRUE; }
  virtual BOOL OnSaveException(CTagItem*, COLEDBException&, BOOL) { return FALSE; }
  virtual BOOL OnDeleteException(CTagItem*, COLEDBException&, BOOL) { return FALSE; }
  virtual BOOL OnOleDbError(CTagItem*, COLEDBException&, BOOL) { return TRUE; }
  virtual BOOL DescribeWriteError(std::string&, CTagItem*, UINT, const std::vector<std::string>&) { return FALSE; }

  // ---- IConfigurationTree: what the schema's lookups walk ----
  IConfigurationItem* GetRootItem() override;
  bool LoadSubItems(IConfigurationItem* item) override;

  // ---- IDocumentHooks ----
  CTransactionObjectsManager& GetTransactionManager() override { return m_transactions; }
  CDBConnect* GetDBConnect() override { return &m_dbAccess; }
  void InitBookkeeping(const CSession& session) override;
  void ReleaseBookkeeping() override;
  // A form's change not applied is asked for as leaving the form asks.
  bool CanLeaveDatabase() override { return SaveModified() != FALSE; }
  void OnTransactionBegin() override;
  void OnTransactionEnd(int totalChangeCount) override;
  void OnTransactionClosed() override;
  void BeginScopeWrite() override;
  // Ends the scope. False when it was the outermost and its commit failed: nothing of it is stored,
  // the user was told, and the tree was read again, so that no object of the operation's survives;
  // true otherwise, also for an inner scope, whose rows the outermost one commits.
  bool EndScope(CTransactionOb& scope);

  // ---- rows below the tree (the tree's writes and whole-table tools use them) ----
  // Writes one row so that a failed row rolls back alone (inside a savepoint of its own when it
  // takes more than one statement); the row's own
  // write transaction, when it has one (CRowTransaction), commits right after it with its counters.
  // Throws COLEDBException; false when there was nothing to write.
  bool SaveRowInScope(CDataAccessBase& table, const CRowValues& oldValues, CRowValues& newValues, bool insert);
  // Writes one row as an edit does: a new row first takes its ID, a table with a Sequence column
  // its next change number, both inside the write transaction that writes the row and its counter;
  // the values written are left in newValues. Throws COLEDBException.
  bool WriteRow(CDataAccessBase& table, const CRowValues& oldValues, CRowValues& newValues, bool insert);
  // Deletes a saved row (inside a scope of kind 30) and records the deletion. Throws.
  void DeleteRow(CDataAccessBase& table, const CRowValues& storedValues);
  // The values a new row of the table starts with (the columns' defaults).
  CRowValues NewRowValues(CDataAccessBase& table) { return CTagItem::DefaultValues(table, true); }
  // Counts a change in the innermost scope; false when none is open.
  bool IsInTransaction() { return m_transactions.CountChange(); }
  CModifiedSequences& GetModifiedSequences() { return m_modified; }
  CDeletedObjects& GetDeletedObjects() { return m_deleted; }

 protected:
  // The product's commands are mapped by the product document; the base maps its own.
  void MapDocumentCommands();
  void MapRefreshCommands();
  void MapFindCommands();
  void MapFileCommands();
  void MapMaintenanceCommands();
  BOOL WriteItem(CTagItem* item, BOOL& written, CViewBase* view);
  // The item's row written (CTagItem::Save); a new row refused because its parent is gone throws
  // with IDS_PARENT_GONE, a row refused because an object it refers to is gone with
  // IDS_REFERENCE_GONE.
  BOOL SaveItemRow(CTagItem* item);
  // Whether the row of the item's parent level is no longer in the database.
  BOOL IsParentRowGone(CTagItem* item);
  // The table of an object the item's edited values refer to whose row is no longer in the
  // database; null when there is none.
  CDataAccessBase* FindGoneReference(CTagItem* item);
  void BuildLookupRoots();
  // The copy made below the destination and saved; null with the refusal's id.
  CTagItem* InsertCopiedObject(const CDataItem& copy, CTagLevel* destination, UINT& refusal, CProgressDlg* progress);
  // While a paste or drop runs: the new object's handle by the copied object's location path.
  std::map<std::string, DWORD>* m_pastedObjects = nullptr;
  // Tells the source of a pasted cut that its objects may go; whether it could be told.
  bool ConfirmCutPasted(IClipboardData& data);
  // A move whose copy is stored here and whose source, listening at sourceSocket, was told: the
  // loaded objects of the source's rows leave the views and memory, unless the source is this
  // process (it deletes them itself) or another database. No row is deleted here.
  void ForgetMovedSources(const CDataStorage& storage, const std::string& sourceSocket);
  // The row the copy was made from; invalid when the copy names no ID.
  SRowKey GetSourceRowKey(const CDataItem& copy);
  // Ends the scope that deletes the source of a cut or a moving drag whose copy is stored.
  void EndSourceDelete(CTransactionOb& scope);
  // The rows of the storage's objects.
  std::vector<SRowKey> SourceRows(const CDataStorage& storage) const;
  // After the tree or a subtree was read again: the current cut's objects are marked again.
  void MarkCutRows();
  std::shared_ptr<CClipboardOffer> m_clipboardOffer;
  // A cut or a moving drag waiting for its paste's or drop's answer: its objects by row (a reload
  // gives them new handles), and whether the answer said that the copy is stored.
  struct SPendingMove {
    std::string token;
    std::vector<SRowKey> rows;
    bool stored = false;
  };
  // The cut on the clipboard (no token: none).
  SPendingMove m_cut;
  // Moving drags a drop may still answer, and stored cuts, oldest first.
  std::vector<SPendingMove> m_moves;

 private:
  CTagItem* FindLoadedItemByRow(const SRowKey& key);
  // depth: how many parents may still be read.
  CTagItem* FindItemByRowAt(const SRowKey& key, int depth);
  friend class CRowTransaction;
  // Outside any scope's transaction: begins the write transaction of one row (true). Throws
  // COLEDBException when the write lock cannot be had, and inside a scope whose transaction could
  // not begin.
  bool BeginRowTransaction();
  // Writes the counters and commits the row's transaction; a failed commit rolls it back and, with
  // report, throws.
  void EndRowTransaction(bool report);
  // The failure of a transaction's begin or commit, saying so in words when another program held
  // the write lock too long.
  COLEDBException WriteFailure(const CSession& session, const IID& iid);
  // A monitor connection whose server is gone is dropped without calling it again, said once
  // (50024) and handed to the frame; true when that happened.
  bool DropLostMonitor();
  // Ends every open scope and closes the connection, asking nothing.
  void CloseConnection();
  // Ends every open scope with its hooks; a failed commit is said, the tree is not read again.
  void CloseScopes();
  void EndScopeTransaction();
  // Reads the tree again with the current level found by its row, keeping a pending form edit, then
  // says why the scope's commit failed and asks about the edit kept.
  void ReportFailedCommit(const COLEDBException& failure);
  // Asks about a pending edit kept over the views read again; the form shows the answer.
  void AskAboutKeptEdit();
  void DeleteRoot();
  // The sequence number for a row of the table: -1 when it could not be read.
  LONG TakeSequenceNumber(CDataAccessBase& table);
  // Step 4 of a write: ParentID, RecursiveParentID and ID of a new object.
  void LinkNewObject(CTagItem* item);
  BOOL IsTopLevelRecursive(CTagItem* item);
  // One step back (-1) or forward (+1).
  void StepHistory(int step, CViewBase* view);

  CListViewColDefinition m_columns;
  std::optional<CProfileStore> m_columnProfile;
  CListSortSupport m_sortSupport{this};
  CBitmapDef m_bitmapDef;
  UINT m_formats[3] = {0, 0, 0};
  CRootLevel* m_root = nullptr;
  DWORD m_currentLevel = 0;
  DWORD m_currentParent = 0;
  DWORD m_contextItem = 0;
  std::vector<CTagItem*> m_cutItems;
  BOOL m_interactive = TRUE;
  BOOL m_xmlCreateNewItems = TRUE;
  BOOL m_xmlUpdateExistingItems = TRUE;
  CTransactionObjectsManager m_transactions;
  std::string m_lastError;
  std::map<std::string, CTagLevel*> m_lookupRoots;
  CModifiedSequences m_modified;
  CDeletedObjects m_deleted;
  CSavepointCommands m_savepoints;
  CQuarnelConfiguratorDBAccess m_dbAccess;
  bool m_scopeTransaction = false;
  // Why the open scope has no transaction: its rows are refused with it.
  std::optional<COLEDBException> m_scopeFailure;
  // Why the last scope's commit failed, until it is said once the scope has closed.
  std::optional<COLEDBException> m_commitFailure;
  unsigned m_failedCommits = 0;
  // Set while the scope that deletes the objects of a cut already pasted, or of a drag already
  // dropped, ends.
  bool m_deletingStoredMove = false;
  bool m_closingScopes = false;
  bool m_rowTransaction = false;
  // The objects whose saves found their rows, their new rows' parents or the objects they refer to
  // deleted by another program: the tree is reloaded between operations.
  std::vector<DWORD> m_goneRows;
  bool m_cancelling = false;
  bool m_savingModified = false;
  bool m_activeRead = false;
  std::wstring m_activeFilePath;
  std::vector<STraceData> m_history;
  int m_historyPosition = 0;
  bool m_goingBack = false;
  bool m_goingForward = false;
  std::unique_ptr<IMonitorConnection> m_monitor;
  const SearchKindEntry* m_searchKinds = nullptr;
  std::unique_ptr<IFindReplaceWindow> m_findDialog;
  UINT m_searchKindCount = 0;
  enum class EAdmitted { kNothing, kRootTable, kColumns };
  // The column positions of the item's table that the kinds admit (every column without kinds).
  EAdmitted AdmittedColumns(CTagItem* item, const CSearchItemList* kinds, std::vector<int>& columns);
  // The text of a VT_BSTR value; false for any other type.
  static bool ValueText(const VARIANT& value, std::string& text);
};

// The one document; null while none exists.
COPCDocument* GetCurrentDocument();
// The object type's name as menus write it, without "&" and the accelerator: "&Port\tCtrl+T"
// gives "Port"; empty for an id without a text.
std::string LoadObjectTypeName(UINT objectTypeId);
