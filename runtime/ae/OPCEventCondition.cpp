/*
 * Keeps the name and sub-conditions of one condition and copies them out as COM task memory that
 * the caller frees. SetSubCondition is the single place that writes the map. The names listed by
 * QuerySubConditionNames are the keys that GetSubCondition accepts, so a caller can list them
 * first and then fetch the details of each.
 */
#include "runtime/ae/OPCEventCondition.h"

#include <new>
#include <vector>

#include "runtime/ae/TaskMemArray.h"

COPCEventCondition::COPCEventCondition() { Count().Raise(); }

COPCEventCondition::~COPCEventCondition() { Count().Lower(); }

CInstanceCount& COPCEventCondition::Count() {
  static CInstanceCount count;
  return count;
}

// Using this on a name that exists resets its definition and description to empty and its severity
// to 0, since SetSubCondition replaces the entry.
STDMETHODIMP COPCEventCondition::AddSubCondition(LPCWSTR name) { return SetSubCondition(name, L"", 0, L""); }

STDMETHODIMP COPCEventCondition::GetName(LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  return CopyToTaskMemString(m_name.c_str(), name, FALSE);
}

STDMETHODIMP COPCEventCondition::GetSubCondition(LPCWSTR name, LPWSTR* definition, DWORD* severity,
                                                 LPWSTR* description) {
  if (definition == nullptr || severity == nullptr || description == nullptr) return E_POINTER;
  *definition = nullptr;
  *description = nullptr;
  *severity = 0;
  // A null name finds the same entry as an empty one, which is how SetSubCondition stores it.
  const auto found = m_subConditions.find(name != nullptr ? name : L"");
  if (found == m_subConditions.end()) return E_FAIL;
  HRESULT hr = CopyToTaskMemString(found->second.definition.c_str(), definition, FALSE);
  if (SUCCEEDED(hr)) hr = CopyToTaskMemString(found->second.description.c_str(), description, FALSE);
  if (FAILED(hr)) {
    // If the second copy failed, the first string is already allocated. It is freed here because
    // callers do not free the outputs of a failed call.
    CoTaskMemFree(*definition);
    *definition = nullptr;
    return hr;
  }
  *severity = found->second.severity;
  return S_OK;
}

STDMETHODIMP COPCEventCondition::QuerySubConditionNames(DWORD* count, LPWSTR** names) {
  if (count == nullptr || names == nullptr) return E_POINTER;
  *count = 0;
  *names = nullptr;
  std::vector<std::wstring> sorted;
  try {
    for (const auto& entry : m_subConditions) sorted.push_back(entry.first);
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  const HRESULT hr = CopyToTaskMemStrings(sorted, names);
  if (SUCCEEDED(hr)) *count = static_cast<DWORD>(sorted.size());
  return hr;
}

STDMETHODIMP COPCEventCondition::SetName(LPCWSTR name) {
  m_name = name != nullptr ? name : L"";
  return S_OK;
}

STDMETHODIMP COPCEventCondition::SetSubCondition(LPCWSTR name, LPCWSTR definition, DWORD severity,
                                                 LPCWSTR description) {
  try {
    m_subConditions[name != nullptr ? name : L""] =
        SSubCondition{definition != nullptr ? definition : L"", severity, description != nullptr ? description : L""};
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return S_OK;
}
