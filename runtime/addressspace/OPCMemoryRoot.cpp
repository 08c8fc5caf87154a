/*
 * The root answers with an empty item ID, copied to task memory, and S_OK to IsRoot.
 */
#include "runtime/addressspace/OPCMemoryRoot.h"

#include "runtime/core/values/OPCStructUtils.h"

STDMETHODIMP COPCMemoryRoot::GetItemID(COPCTreePos*, COPCTreePos*, LPWSTR* itemID) {
  if (itemID == nullptr) return E_POINTER;
  *itemID = nullptr;
  return CopyToTaskMemString(L"", itemID, FALSE);
}

STDMETHODIMP COPCMemoryRoot::IsRoot() { return S_OK; }
