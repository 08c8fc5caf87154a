/*
 * Keeps at most one kernel handle: Adopt accepts one only while the holder is empty, and Close
 * empties it again, even when CloseHandle fails.
 */
#include "runtime/core/util/HandleHolder.h"

DWORD CHandleHolder::Wait(DWORD milliseconds) const { return WaitForSingleObject(m_handle, milliseconds); }

BOOL CHandleHolder::Close() {
  const BOOL closed = CloseHandle(m_handle);
  m_handle = nullptr;
  return closed;
}

BOOL CHandleHolder::Adopt(HANDLE handle) {
  if (handle == nullptr) return FALSE;
  if (m_handle != nullptr) {
    CloseHandle(handle);
    return FALSE;
  }
  m_handle = handle;
  return TRUE;
}
