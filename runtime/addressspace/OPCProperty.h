#pragma once
// One entry of the address space's property table: the property's short name (the last component
// of a property's item ID), id, type, description and rights. Counted in "COPCProperty" while it
// lives. The table owns its entries and never changes them after it is built.

#include <string>

#include "platform/automation/types.h"

class COPCProperty {
 public:
  COPCProperty(LPCWSTR name, DWORD id, VARTYPE type, LPCWSTR description, DWORD rights);
  ~COPCProperty();
  COPCProperty(const COPCProperty&) = delete;
  COPCProperty& operator=(const COPCProperty&) = delete;

  const std::wstring& Name() const { return m_name; }
  DWORD Id() const { return m_id; }
  VARTYPE Type() const { return m_type; }
  const std::wstring& Description() const { return m_description; }
  DWORD AccessRights() const { return m_rights; }

 private:
  std::wstring m_name;
  DWORD m_id;
  VARTYPE m_type;
  std::wstring m_description;
  DWORD m_rights;
};
