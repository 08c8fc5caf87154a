#pragma once
// What the Find And Replace window keeps between runs, in the section "Find" of the configurator's
// per-user key: its options, both histories and the ticks of its object kinds and columns, each as
// a REG_MULTI_SZ value. A value of another type, or not ended by two NULs, counts as absent.

#include <string>
#include <vector>

#include "configurator/document/SearchKinds.h"
#include "configurator/document/SearchStringList.h"

class CFindSettings {
 public:
  static constexpr const char* kKeyPath = "Software\\Brevant\\QuarnelConfigurator\\Find";
  // Bytes a value may take, the final NULs included.
  static constexpr size_t kValueSize = 8192;
  enum ESearchArea { kCurrentSelection = 0, kAllItems = 1 };

  // A stored zero leaves a flag as it is; an area outside 0..1 reads as all items. Kinds named in
  // the store take their tick and exactly the listed columns.
  void Load(CSearchItemList& kinds);
  void Save(const CSearchItemList& kinds) const;

  BOOL matchCase = FALSE;
  BOOL wholeWords = FALSE;
  int searchArea = kCurrentSelection;
  CSearchStringList findHistory;
  CSearchStringList replaceHistory;
};
