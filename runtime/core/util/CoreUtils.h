#pragma once
// Small helpers used all over the runtime: out-of-memory counting, quality classes, bit
// reversal, and the one exception the runtime raises (for the configuration's data access).

#include "platform/automation/types.h"
#include "platform/kernel/winerror.h"

// Returns hr; counts it when it is E_OUTOFMEMORY. Every object creation passes its result
// through here: once the count is not 0 the component reports the failed server state.
HRESULT TrackOutOfMemory(HRESULT hr);

// The process-wide count of E_OUTOFMEMORY results seen by TrackOutOfMemory; the server never resets it.
ULONG GetOutOfMemoryCount();
// For tests only: starts the count afresh, so that one test's count cannot decide another's state.
void ResetOutOfMemoryCount();

inline HRESULT ToSFalse(BOOL flag) { return flag ? S_OK : S_FALSE; }

inline int VariantBoolToInt(VARIANT_BOOL value) { return value != 0 ? 1 : 0; }

// The low 16 bits in reverse order: bit 0 becomes bit 15.
WORD ReverseBits16(WORD value);

inline WORD Min16(WORD a, WORD b) { return a < b ? a : b; }

// Sets a one-word holder (an OS handle or an interface pointer) to null.
template <class T>
inline void InitNullHandle(T** holder) {
  *holder = nullptr;
}

// Quality classes by the low byte of the quality word.
inline bool IsQualityBad(WORD quality) { return (quality & 0xFF) < 0x40; }
inline bool IsQualityUncertain(WORD quality) { return (quality & 0xFF) >= 0x40 && (quality & 0xFF) <= 0x7F; }
inline bool IsQualityGood(WORD quality) { return (quality & 0xC0) == 0xC0; }

// The exception that RaiseLastWin32Error throws. HRESULTs, never exceptions, cross the
// runtime's interfaces: only the configuration's database access layer raises and catches it.
class CWin32Error {
 public:
  explicit CWin32Error(HRESULT hr) : m_hr(hr) {}
  HRESULT Error() const { return m_hr; }

 private:
  HRESULT m_hr;
};

// Throws CWin32Error with the thread's last error as an HRESULT (a positive code becomes
// 0x8007xxxx, one that already is an HRESULT stays as it is); a last error of 0 becomes E_FAIL, so that a failure is never reported as S_OK.
[[noreturn]] void RaiseLastWin32Error();
