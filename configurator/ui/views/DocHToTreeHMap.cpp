/*
 * Finds a handle's tree item and its filled flag; each method goes through find, so asking for or
 * marking an unknown handle adds nothing to the map.
 */
#include "configurator/ui/views/DocHToTreeHMap.h"

BOOL CDocHToTreeHMap::Lookup(DWORD handle, QStandardItem*& item) const {
  item = nullptr;
  auto found = m_map.find(handle);
  if (found == m_map.end()) return FALSE;
  item = found->second.item;
  return TRUE;
}

BOOL CDocHToTreeHMap::IsFilled(DWORD handle) const {
  auto found = m_map.find(handle);
  return found == m_map.end() ? TRUE : found->second.filled;
}

BOOL CDocHToTreeHMap::SetFilled(DWORD handle, BOOL filled) {
  auto found = m_map.find(handle);
  if (found == m_map.end()) return FALSE;
  found->second.filled = filled;
  return TRUE;
}
