/*
 * Keeps a category's condition names in a sorted set and copies them out as an array for the
 * caller.
 */
#include "runtime/ae/OPCConditionalEventCategoryBase.h"

#include <new>
#include <vector>

#include "runtime/ae/TaskMemArray.h"

STDMETHODIMP COPCConditionalEventCategoryBase::QueryConditionNames(DWORD* count, LPWSTR** names) {
  if (count == nullptr || names == nullptr) return E_POINTER;
  *count = 0;
  *names = nullptr;
  const HRESULT hr =
      CopyToTaskMemStrings(std::vector<std::wstring>(m_conditionNames.begin(), m_conditionNames.end()), names);
  // Set only after the copy succeeds, so a failure leaves the count at 0.
  if (SUCCEEDED(hr)) *count = static_cast<DWORD>(m_conditionNames.size());
  return hr;
}

HRESULT COPCConditionalEventCategoryBase::AddConditionName(LPCWSTR name) {
  try {
    // Null is stored as an empty name; insert's flag tells a new name from a duplicate.
    return m_conditionNames.insert(name != nullptr ? name : L"").second ? S_OK : E_FAIL;
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
}
