#pragma once
// A table that other tables refer to through lookup columns, with the referencing definitions,
// the positions of their lookup columns, and the chain of definitions from Root down to it.

#include <string>
#include <vector>

class CDataAccessBase;
class IConfigurationItem;
class IConfigurationTree;

class CLookupDef {
 public:
  explicit CLookupDef(std::string referencedTable) : ReferencedTable(std::move(referencedTable)) {}

  void AddReference(CDataAccessBase* table, int columnPosition) {
    Referencing.push_back(table);
    ColumnPositions.push_back(columnPosition);
  }

  // The item below which the referenced rows live, walking Chain from item; null when none.
  IConfigurationItem* FindContainerItem(IConfigurationItem* item, IConfigurationTree& document) const;
  // Loads the referenced rows (and their sub-items) into the document below their group root.
  void LoadLookupTargets(IConfigurationTree& document) const;

  std::vector<CDataAccessBase*> Referencing;  // the definitions with a column referring here
  std::vector<int> ColumnPositions;           // the n-th belongs to the n-th referencing definition
  std::string ReferencedTable;
  std::vector<CDataAccessBase*> Chain;        // Root ... ReferencedTable; not owned
};
