#pragma once
// A branch of the in-memory tree: one row of a level table (a port, a device, a folder, a group
// root) whose children are the rows of its child tables. The children are read from the database
// the first time somebody asks for them, each child table at most once; a level whose reading
// failed stays empty until the tree is rebuilt, and a new level (never saved) has none.
//
// The name index finds a child by table and name without scanning: names fold case as the
// database's unique indexes on Name do (ASCII letters only). It holds the stored children (and
// keeps an edited child under its stored name); new children join it when they are saved.
//
// A folder below a device belongs to the recursion scope of the device's top-level folder: its
// own rows carry that folder's ParentID (the device) and its parent folder as RecursiveParentID.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "configurator/document/TagItem.h"

class CTagLevel : public CTagItem {
 public:
  using CNameMap = std::unordered_map<std::string, CTagItem*>;

  CTagLevel() = default;
  ~CTagLevel() override;

  BOOL Create(CTagLevel* parent, CDataAccessBase* table, CRowValues* row, CItemHandleMap* handleMap,
              BOOL evaluateDefaults, CTagLevel* scope);
  BOOL CreateAsCopy(CTagLevel& source, CTagLevel* parent = nullptr);

  void ResetItemIDCache() override;
  // Reads the children again when they were read.
  virtual void Reload();
  virtual void LoadChildrenFromDatabase();
  // Deletes every child (the name index first); the level stays loaded.
  virtual void ClearChildren();

  // Reads the children once; a COLEDBException passes on after the level was marked failed.
  void LoadChildren();
  void ClearIfLoaded();
  void LoadTableRows(CDataAccessBase* table, bool asLevels);
  // Children from rows read elsewhere; every row taken becomes null in rows.
  void AdoptRows(std::vector<std::unique_ptr<CRowValues>>& rows, CDataAccessBase* table);
  bool IsTableLoaded(const CDataAccessBase* table) const;
  void MarkTableLoaded(CDataAccessBase* table);

  // Null when that table was not read for this level.
  CTagItem* FindChildByName(CDataAccessBase* table, const std::string& name) const;
  // Loads the children, then whether there are none.
  BOOL IsEmpty();
  BOOL HasVisibleChildren(BOOL levelsOnly) const;
  BOOL HasEditedDescendants() const;
  CTagLevel* GetRecursionScope();
  void ResetRecursionScope() { m_scope = nullptr; }
  BOOL RemoveChild(CTagItem* child);

  // The name index; each name is folded as the database folds it.
  void AddToNameIndex(CTagItem* child, const std::string& name);
  void RemoveFromNameIndex(CTagItem* child, const std::string& name);
  void RenameInNameIndex(CTagItem* child, const std::string& oldName, const std::string& newName);
  CTagItem* FindInNameIndex(CDataAccessBase* table, const std::string& name) const;
  static std::string FoldName(const std::string& name);

  const std::vector<CTagItem*>& GetChildItems() const { return m_childItems; }
  const std::vector<CTagLevel*>& GetChildLevels() const { return m_childLevels; }
  void AppendChild(CTagItem* child);
  BOOL IsLoaded() const { return m_loaded; }
  BOOL HasLoadFailed() const { return m_loadFailed; }

  // IConfigurationItem: the child levels, then the child items.
  size_t GetChildCount() const override { return m_childLevels.size() + m_childItems.size(); }
  IConfigurationItem* GetChild(size_t index) const override;

 protected:
  void InitLevel();

 private:
  std::vector<CTagItem*> m_childItems;
  std::vector<CTagLevel*> m_childLevels;
  std::unordered_map<const CDataAccessBase*, std::unique_ptr<CNameMap>> m_nameIndex;
  std::vector<CDataAccessBase*> m_loadedTables;
  BOOL m_loaded = FALSE;
  BOOL m_loadFailed = FALSE;
  CTagLevel* m_scope = nullptr;
};
