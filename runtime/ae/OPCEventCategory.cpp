/*
 * Stores what one event category declares and hands its texts and lists out as copies in COM task
 * memory, so callers get no pointers into the object. The setters and AddAttribute fill the fields
 * first, and the getters then read them without changing anything. Attributes live in a map keyed
 * by id, which gives the attribute query its order. The free function at the end reduces that
 * query to its ids and works through the interface, so it does not depend on this class.
 */
#include "runtime/ae/OPCEventCategory.h"

#include <new>

#include "runtime/ae/TaskMemArray.h"

COPCEventCategory::COPCEventCategory() { Count().Raise(); }

COPCEventCategory::~COPCEventCategory() { Count().Lower(); }

CInstanceCount& COPCEventCategory::Count() {
  static CInstanceCount count;
  return count;
}

STDMETHODIMP COPCEventCategory::GetDescription(LPWSTR* description) {
  if (description == nullptr) return E_POINTER;
  return CopyToTaskMemString(m_description.c_str(), description, FALSE);
}

STDMETHODIMP COPCEventCategory::GetID(DWORD* id) {
  if (id == nullptr) return E_POINTER;
  *id = m_id;
  return S_OK;
}

STDMETHODIMP COPCEventCategory::GetEventType(DWORD* eventType) {
  if (eventType == nullptr) return E_POINTER;
  *eventType = m_eventType;
  return S_OK;
}

// Clears whichever outputs it is given and returns the same error even when they are null.
STDMETHODIMP COPCEventCategory::QueryConditionNames(DWORD* count, LPWSTR** names) {
  if (count != nullptr) *count = 0;
  if (names != nullptr) *names = nullptr;
  return E_INVALIDARG;
}

// Returns three parallel arrays that the caller owns: attributes added as 7 and then 3 come back
// with 3 at index 0 and 7 at index 1. The outputs stay 0 and null until all the copies have
// succeeded.
STDMETHODIMP COPCEventCategory::QueryEventAttributes(DWORD* count, DWORD** ids, LPWSTR** names, VARTYPE** types) {
  if (count == nullptr || ids == nullptr || names == nullptr || types == nullptr) return E_POINTER;
  *count = 0;
  *ids = nullptr;
  *names = nullptr;
  *types = nullptr;
  CTaskMemArray<DWORD> idArray;
  CTaskMemArray<LPWSTR> nameArray;
  CTaskMemArray<VARTYPE> typeArray;
  HRESULT hr = idArray.Allocate(m_attributes.size());
  if (SUCCEEDED(hr)) hr = nameArray.Allocate(m_attributes.size());
  if (SUCCEEDED(hr)) hr = typeArray.Allocate(m_attributes.size());
  size_t i = 0;
  // The test of hr also keeps the loop away from arrays whose allocation failed.
  for (auto it = m_attributes.begin(); it != m_attributes.end() && SUCCEEDED(hr); ++it, ++i) {
    idArray[i] = it->first;
    typeArray[i] = it->second.type;
    hr = CopyToTaskMemString(it->second.name.c_str(), &nameArray[i], FALSE);
  }
  if (FAILED(hr)) return hr;
  *count = static_cast<DWORD>(m_attributes.size());
  *ids = idArray.Detach();
  *names = nameArray.Detach();
  *types = typeArray.Detach();
  return S_OK;
}

STDMETHODIMP COPCEventCategory::SetID(DWORD id) {
  m_id = id;
  return S_OK;
}

STDMETHODIMP COPCEventCategory::SetDescription(LPCWSTR description) {
  m_description = description != nullptr ? description : L"";
  return S_OK;
}

STDMETHODIMP COPCEventCategory::SetEventType(DWORD eventType) {
  m_eventType = eventType;
  return S_OK;
}

STDMETHODIMP COPCEventCategory::GetAttributeType(DWORD attributeID, VARTYPE* type) {
  if (type == nullptr) return E_POINTER;
  const auto found = m_attributes.find(attributeID);
  if (found == m_attributes.end()) return E_FAIL;
  *type = found->second.type;
  return S_OK;
}

// The first declaration of an id stands: a second one fails and leaves the stored name and type
// alone.
STDMETHODIMP COPCEventCategory::AddAttribute(DWORD attributeID, LPCWSTR name, VARTYPE type) {
  if (m_attributes.count(attributeID) != 0) return E_FAIL;
  try {
    m_attributes.emplace(attributeID, SAttribute{name != nullptr ? name : L"", type});
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return S_OK;
}

HRESULT GetCategoryAttributeIds(IKeldaEventCategory* category, std::vector<DWORD>* ids) {
  DWORD count = 0;
  DWORD* idArray = nullptr;
  LPWSTR* nameArray = nullptr;
  VARTYPE* typeArray = nullptr;
  const HRESULT hr = category->QueryEventAttributes(&count, &idArray, &nameArray, &typeArray);
  if (FAILED(hr)) return hr;
  CTaskMemArray<DWORD> owned;
  CTaskMemArray<LPWSTR> names;
  CTaskMemArray<VARTYPE> types;
  owned.Adopt(idArray, count);
  names.Adopt(nameArray, count);
  types.Adopt(typeArray, count);
  try {
    // The arrays have owners by now, because this copy can throw. A count of 0 is an empty range
    // and leaves ids empty.
    ids->assign(idArray, idArray + count);
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return S_OK;
}
