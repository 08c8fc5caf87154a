/*
 * Holds one item's two texts, active flag and requested type, each read and written singly under
 * the object's lock. A caller that reads several values in a row can therefore see a change made
 * by another thread in between.
 */
#include "runtime/da/OPCPublicItemDefinition.h"

#include "runtime/core/values/OPCStructUtils.h"

namespace {

template <class T>
HRESULT ReadValue(const T& field, T* value) {
  if (value == nullptr) return E_INVALIDARG;
  *value = field;
  return S_OK;
}

}  // namespace

STDMETHODIMP COPCPublicItemDefinition::GetAccessPath(LPWSTR* accessPath) {
  ObjectLock lock(this);
  // Copied with the lock held, because a concurrent SetAccessPath could free the buffer that c_str
  // points to.
  return CopyToTaskMemString(m_accessPath.c_str(), accessPath, FALSE);
}

STDMETHODIMP COPCPublicItemDefinition::GetItemID(LPWSTR* itemID) {
  ObjectLock lock(this);
  return CopyToTaskMemString(m_itemID.c_str(), itemID, FALSE);
}

STDMETHODIMP COPCPublicItemDefinition::GetActive(BOOL* active) {
  ObjectLock lock(this);
  return ReadValue(m_active, active);
}

STDMETHODIMP COPCPublicItemDefinition::GetRequestedDataType(VARTYPE* type) {
  ObjectLock lock(this);
  return ReadValue(m_requestedType, type);
}

STDMETHODIMP COPCPublicItemDefinition::SetAccessPath(LPCWSTR accessPath) {
  ObjectLock lock(this);
  // Null is stored as empty text, as a wstring can't be assigned from a null pointer.
  m_accessPath = accessPath != nullptr ? accessPath : L"";
  return S_OK;
}

STDMETHODIMP COPCPublicItemDefinition::SetItemID(LPCWSTR itemID) {
  ObjectLock lock(this);
  m_itemID = itemID != nullptr ? itemID : L"";
  return S_OK;
}

STDMETHODIMP COPCPublicItemDefinition::SetActive(BOOL active) {
  ObjectLock lock(this);
  m_active = active;
  return S_OK;
}

STDMETHODIMP COPCPublicItemDefinition::SetRequestedDataType(VARTYPE type) {
  ObjectLock lock(this);
  m_requestedType = type;
  return S_OK;
}
