/*
 * Tells whether a folder is simulated by climbing the tree: a nonzero flag of its own decides at
 * once, otherwise the parent folder is asked. The flag is read and written under the address-space
 * lock.
 */
#include "runtime/addressspace/OPCMemoryFolder.h"

#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

STDMETHODIMP COPCMemoryFolder::GetText(LPWSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  CReadLock lock(GetAddressSpaceLock());
  return m_text.CopyTo(text);
}

STDMETHODIMP COPCMemoryFolder::GetSimulate(LONG* simulate) {
  if (simulate == nullptr) return E_POINTER;
  CReadLock lock(GetAddressSpaceLock());
  *simulate = m_simulate;
  return S_OK;
}

STDMETHODIMP COPCMemoryFolder::IsSimulated() {
  CComPtr<IKeldaMemoryBranch> parent;
  {
    CReadLock lock(GetAddressSpaceLock());
    if (m_simulate != 0) return S_OK;
    GetParent(&parent);
  }
  // The climb starts after the lock is released; a missing or non-folder parent ends it with
  // S_FALSE.
  CComQIPtr<IKeldaMemoryFolder> folder(parent);
  return folder ? folder->IsSimulated() : S_FALSE;
}

void COPCMemoryFolder::SetSimulate(LONG simulate) {
  CWriteLock lock(GetAddressSpaceLock());
  m_simulate = simulate;
}
