#pragma once
// One object of the document's in-memory configuration tree: one row of a table, its stored
// values (the row as the database holds it) and, while it is new (state 1) or being edited
// (state 2), an edit buffer of the same length. Only the edit buffer takes new values; Save writes
// it and makes it the stored values. Views, the clipboard and the history keep the object's
// handle, never its address: handles stay valid until the object goes or the tree is rebuilt.
//
// The document creates and deletes every object (its factory operations); the destructor takes
// the object out of every registry (name index of its parent, ID index, handle maps, its parent's
// child list) and, unless its row was deleted, marks its table as no longer up to date.

#include <memory>
#include <string>

#include "configurator/database/DataAccessBase.h"
#include "configurator/database/IConfigurationTree.h"
#include "platform/ui/core/Object.h"

class CItemHandleMap;
class CTagLevel;

// The latest value the monitor received for an object.
struct CTagItemValue {
  CComVariant value;
  WORD quality = 0;
  FILETIME timestamp{};
};

class CTagItem : public CObject, public IConfigurationItem {
 public:
  enum EState { kStored = 0, kNew = 1, kEdited = 2 };

  CTagItem() = default;
  ~CTagItem() override;
  CTagItem(const CTagItem&) = delete;
  CTagItem& operator=(const CTagItem&) = delete;

  // With row values (taken over, the array left empty) the object is a stored row; without, a new
  // object whose values are the columns' defaults (evaluated only when asked).
  BOOL Create(CTagLevel* parent, CDataAccessBase* table, CRowValues* row, CItemHandleMap* handleMap,
              BOOL evaluateDefaults);
  // A new object of the source's table below the parent (the source's by default) that carries
  // the source's row in its edit buffer (references of 0 made empty).
  BOOL CreateAsCopy(CTagItem& source, CTagLevel* parent = nullptr);

  virtual CTagItem* GetNextItemSibling(CTagItem* previous);
  virtual CTagLevel* GetNextLevelSibling(CTagLevel* previous);
  virtual void OnInit() {}
  virtual void ResetItemIDCache();
  // The server's item ID as last resolved; false when none is cached.
  bool GetCachedItemID(std::string& itemID) const {
    itemID = m_itemID;
    return m_itemIDValid != FALSE;
  }
  void SetCachedItemID(const std::string& itemID) {
    m_itemID = itemID;
    m_itemIDValid = TRUE;
  }
  // FALSE, nothing changed, unless the object is stored (state 0).
  virtual BOOL BeginNew();
  virtual BOOL BeginEdit();
  // Writes the edit buffer (INSERT for a new object): TRUE with the row written, FALSE when there
  // was nothing to write (the edit ends) or the object is stored. A database failure throws
  // COLEDBException with the object unchanged.
  virtual BOOL Save();
  // FALSE for a stored object.
  virtual BOOL CancelEdit();
  // Deletes the object's row: FALSE for a new object. Marks the object and, for a branch table,
  // its direct children deleted. Throws COLEDBException.
  virtual BOOL DeleteFromDatabase();

  BOOL SetState(int state);
  // 0: the edit buffer becomes the stored values; 1: the edit buffer becomes a copy of them.
  void CopyValues(int direction);

  // The name column's value as text (the edit buffer's when asked and there is one); empty when
  // it is NULL or cannot be shown.
  std::string GetNameText(bool preferEdited) const;
  int GetIDColumn() const;
  int GetParentIDColumn() const;
  int GetRecursiveParentIDColumn() const;
  // Case-insensitive; -1 when the table has no such column.
  int FindColumn(const std::string& name) const;
  int GetObjectType() const;
  std::string GetTypeName() const;
  // Whether other is this object or one of its ancestors.
  BOOL IsWithin(const CTagItem* other) const;
  // Whether this object or an ancestor belongs to a table of the name (case-insensitive).
  BOOL HasAncestorTable(const std::string& tableName) const;
  bool IsLevel() const { return m_table != nullptr && m_table->Kind != CDataAccessBase::kKindItem; }
  void SetMonitorValue(const VARIANT& value, WORD quality, const FILETIME& timestamp);

  // IConfigurationItem
  CDataAccessBase* GetTableDefinition() const override { return m_table; }
  size_t GetChildCount() const override { return 0; }
  IConfigurationItem* GetChild(size_t) const override { return nullptr; }

  CTagLevel* GetParent() const { return m_parent; }
  CDataAccessBase* GetTable() const { return m_table; }
  DWORD GetHandle() const { return m_handle; }
  int GetState() const { return m_state; }
  const CRowValues& GetValues() const { return m_values; }
  // Null unless the object is new or being edited.
  CRowValues* GetEditBuffer() const { return m_edit.get(); }
  int GetNameColumn() const { return m_nameColumn; }
  BOOL IsShown() const { return m_shown; }
  void SetShown(BOOL shown) { m_shown = shown; }
  BOOL IsDeleted() const { return m_deleted; }
  void SetDeleted(BOOL deleted) { m_deleted = deleted; }
  BOOL IsCutMarked() const { return m_cutMark; }
  void SetCutMark(BOOL marked) { m_cutMark = marked; }
  CItemHandleMap* GetHandleMap() const { return m_handleMap; }
  const CTagItemValue* GetMonitorValue() const { return m_monitor.get(); }
  // The monitoring flag of an object whose table keeps none.
  BOOL GetMonitorFlag() const { return m_monitorFlag; }
  void SetMonitorFlag(BOOL flag) { m_monitorFlag = flag; }

  // The values a new row of the table starts with: each column's default (evaluated through the
  // document when asked and one exists; a string resource's text where the default names one)
  // in the column's type; empty for a column without a default, NULL for an unnamed binding.
  static CRowValues DefaultValues(CDataAccessBase& table, bool evaluate);

 protected:
  // The root's table and values, which it gets after its creation.
  void SetRootTable(CDataAccessBase* table) { m_table = table; }
  void SetRootValues(CRowValues values) { m_values = std::move(values); }
  void Init(CTagLevel* parent, CDataAccessBase* table, CRowValues* row, CItemHandleMap* handleMap,
            BOOL evaluateDefaults);
  void InitAsCopy(CTagItem& source, CTagLevel* parent);
  void AddToParentNameIndex();
  void RemoveFromParentNameIndex();
  void RegisterID();
  void UnregisterID();
  // The stored ID as a 32-bit integer; false when there is none.
  bool StoredID(LONG& id) const;

 private:
  CTagLevel* m_parent = nullptr;
  BOOL m_shown = TRUE;
  CRowValues m_values;
  std::unique_ptr<CRowValues> m_edit;
  int m_state = kStored;
  CDataAccessBase* m_table = nullptr;
  BOOL m_deleted = FALSE;
  DWORD m_handle = 0;
  CItemHandleMap* m_handleMap = nullptr;
  BOOL m_cutMark = FALSE;
  int m_nameColumn = -1;
  BOOL m_itemIDValid = FALSE;
  std::string m_itemID;
  std::unique_ptr<CTagItemValue> m_monitor;
  BOOL m_monitorFlag = TRUE;
};
