#pragma once
// A menu of the list columns of the table's column set, in the set's order, under pooled ids:
// "Sort by" offers every column, the show/hide menus all but the first (the name stays shown).

#include "configurator/ui/frame/DynaMenuBase.h"

class CListViewColDefinition;

class CDynaMenuArrange : public CDynaMenuBase {
 public:
  static constexpr UINT kSortAnchorId = 40100;
  static constexpr UINT kColumnsAnchorId = 40101;

  int GetLastIndex() const override;
  BOOL GetEntry(int index, std::string& text, void*& data, UINT& commandId, UINT& stringId) override;

  void SetColumnDefinitions(CListViewColDefinition* columns) { m_columns = columns; }

 private:
  CListViewColDefinition* m_columns = nullptr;
};
