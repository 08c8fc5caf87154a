/*
 * Turns a table's column order into menu entries, one per position, with the column's string id as
 * the source of its text and a pooled id as its command.
 */
#include "configurator/ui/frame/DynaMenuArrange.h"

#include "configurator/document/ListViewColDefinition.h"

int CDynaMenuArrange::GetLastIndex() const {
  const std::vector<int>* order = m_columns != nullptr ? m_columns->GetColumnOrderArray(GetTableName()) : nullptr;
  return order != nullptr ? static_cast<int>(order->size()) - 1 : -1;
}

BOOL CDynaMenuArrange::GetEntry(int index, std::string& text, void*& data, UINT& commandId, UINT& stringId) {
  CDynaMenuBase::GetEntry(index, text, data, commandId, stringId);
  const std::vector<int>* order = m_columns != nullptr ? m_columns->GetColumnOrderArray(GetTableName()) : nullptr;
  if (order == nullptr || index < 0 || static_cast<size_t>(index) >= order->size()) return FALSE;
  // The first column is refused under any other anchor, so an order of three columns gives a
  // show/hide menu two entries.
  if (index == 0 && GetAnchorId() != kSortAnchorId) return FALSE;
  commandId = NewCommandId();
  stringId = static_cast<UINT>((*order)[static_cast<size_t>(index)]);
  LoadText(stringId, text);
  return TRUE;
}
