#pragma once
// The part shared by the event, mutex and semaphore holders: one kernel handle, null until created.
//
// A holder has no lock and no reference count, is never copied, and its destructor does nothing:
// the owning object closes the handle with Close in its own teardown.

#include "platform/kernel/sync.h"

class CHandleHolder {
 public:
  CHandleHolder(const CHandleHolder&) = delete;
  CHandleHolder& operator=(const CHandleHolder&) = delete;

  HANDLE Get() const { return m_handle; }
  bool IsNull() const { return m_handle == nullptr; }

  // WaitForSingleObject's result: WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_ABANDONED or WAIT_FAILED.
  DWORD Wait(DWORD milliseconds) const;

  // CloseHandle's result; the holder is null afterwards.
  BOOL Close();

 protected:
  CHandleHolder() = default;
  ~CHandleHolder() = default;

  // Keeps a newly created handle; non-zero when there is one. A holder that already holds a handle
  // refuses (and closes the new one) rather than leak the first.
  BOOL Adopt(HANDLE handle);

 private:
  HANDLE m_handle = nullptr;
};
