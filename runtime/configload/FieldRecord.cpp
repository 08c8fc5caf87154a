/*
 * Answers column requests by searching the record's member table for a matching name and kind,
 * then copying the bytes at that member's offset; a null target gives E_POINTER and an absent
 * column E_INVALIDARG.
 */
#include "runtime/configload/FieldRecord.h"

#include <cstring>
#include <cwctype>

namespace {

bool SameName(LPCWSTR a, LPCWSTR b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (std::towlower(*a) != std::towlower(*b)) return false;
  // At least one name has ended here, so they match only if both have: "ID" against "IDs" compares
  // 0 with 's'.
  return *a == *b;
}

}  // namespace

const void* CFieldRecord::Find(LPCWSTR column, bool isDouble) const {
  if (column == nullptr) return nullptr;
  for (const auto& field : m_fields)
    if (field.isDouble == isDouble && SameName(field.name, column))
      return static_cast<const char*>(m_record) + field.offset;
  return nullptr;
}

HRESULT CFieldRecord::GetLong(LPCWSTR column, LONG* value) const {
  if (value == nullptr) return E_POINTER;
  const void* member = Find(column, false);
  if (member == nullptr) return E_INVALIDARG;
  std::memcpy(value, member, sizeof(LONG));
  return S_OK;
}

HRESULT CFieldRecord::GetDouble(LPCWSTR column, double* value) const {
  if (value == nullptr) return E_POINTER;
  const void* member = Find(column, true);
  if (member == nullptr) return E_INVALIDARG;
  std::memcpy(value, member, sizeof(double));
  return S_OK;
}
