#pragma once
// What Find And Replace may search: the object kinds a document declares (with the columns
// offered for each), the kinds and columns the user ticked, and the objects found.

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

class CDataAccessBase;

// A column a document offers for one object kind.
struct SearchKindColumn {
  const char* name;  // compared with the table's column names without regard to case
  UINT captionId;    // 0 leaves the column out
};

// An object kind a document declares searchable.
struct SearchKindEntry {
  UINT objectTypeId;
  UINT columnCount;
  // Null: every column with a list header.
  const SearchKindColumn* columns;
};

// A column offered for searching, and whether it is ticked.
struct CItemColumn {
  int position = 0;  // in the table's descriptors
  UINT captionId = 0;
  void* treeItem = nullptr;  // the dialog's node, null until made
  BOOL ticked = TRUE;
};

using CItemColumnsList = std::vector<CItemColumn>;

// An object kind offered for searching: the first table of that kind, its ticked state and columns.
struct CSearchItem {
  UINT objectTypeId = 0;
  CDataAccessBase* table = nullptr;
  void* treeItem = nullptr;
  BOOL ticked = TRUE;
  CItemColumnsList columns;
};

using CSearchItemList = std::vector<CSearchItem>;

// One object that holds a pattern: one column position per accepted find, in the order found.
struct CSearchResult {
  DWORD handle = 0;
  std::vector<int> hits;
};

using CSearchResultList = std::vector<CSearchResult>;
