#pragma once
// The runtime's one clock: the current UTC time as a FILETIME (100 ns units since 1601).
//
// Value timestamps, due times of the task schedulers, last-use times and time measurements all
// come from GetCurrentFileTime, so the runtime follows changes of the system clock. Tests replace
// the source with CFileTimeSourceOverride to make the clock jump without touching the system time.

#include "runtime/core/util/TimeUtils.h"

// FILETIME units per millisecond.
inline constexpr ULONGLONG kFileTimeUnitsPerMs = 10000;

// The inverse of FileTimeValue.
inline constexpr FILETIME FileTimeFromValue(ULONGLONG value) {
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// The current time (COM's CoFileTimeNow, or the installed test source); its HRESULT.
HRESULT GetCurrentFileTime(FILETIME* now);

// The current time as a 64-bit FILETIME value; 0 when the clock failed.
ULONGLONG GetCurrentFileTimeValue();

// A replacement time source; it must be safe to call from any thread.
class IFileTimeSource {
 public:
  virtual HRESULT Now(FILETIME* now) = 0;

 protected:
  ~IFileTimeSource() = default;
};

// Installs a time source for its lifetime and restores the previous one. For tests only; the
// source must outlive every thread that may read the clock meanwhile.
class CFileTimeSourceOverride {
 public:
  explicit CFileTimeSourceOverride(IFileTimeSource* source);
  ~CFileTimeSourceOverride();

  CFileTimeSourceOverride(const CFileTimeSourceOverride&) = delete;
  CFileTimeSourceOverride& operator=(const CFileTimeSourceOverride&) = delete;

 private:
  IFileTimeSource* m_previous;
};
