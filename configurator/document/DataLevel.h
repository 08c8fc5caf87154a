#pragma once
// A copied level: its own values as a CDataItem, and once complete, copies of its saved children.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "configurator/document/DataItem.h"

class CTagLevel;

class CDataLevel : public CDataItem {
 public:
  CDataLevel() = default;
  // A copy of a saved level, with its subtree when asked.
  CDataLevel(CTagLevel* level, COPCDocument* document, BOOL withSubtree, CProgressDlg* progress);

  void Serialize(CDataArchive& archive) override;

  // Copies the saved children and their subtrees from the source level (found by its handle in
  // the document), once. A level whose children cannot be read stays incomplete. A user cancel
  // frees what was copied and passes CUserException on.
  void LoadSubtree(COPCDocument* document, CProgressDlg* progress);
  void FreeChildren();
  // The copied items and levels below, the level not counted.
  size_t CountObjects() const;
  // Objects per base table name, the level's own included (the storage's empty name skipped).
  void CollectIDSizeInfo(std::map<std::string, DWORD>& counts) const;

  BOOL IsComplete() const { return m_complete != 0; }
  // Complete, and so is every level copied below it: the whole subtree of the source is here.
  BOOL IsWhole() const;
  const std::vector<std::unique_ptr<CDataItem>>& GetItems() const { return m_items; }
  const std::vector<std::unique_ptr<CDataLevel>>& GetLevels() const { return m_levels; }

 protected:
  void SerializeLevel(CDataArchive& archive);
  std::vector<std::unique_ptr<CDataItem>> m_items;
  std::vector<std::unique_ptr<CDataLevel>> m_levels;

 private:
  DWORD m_complete = 0;
};
