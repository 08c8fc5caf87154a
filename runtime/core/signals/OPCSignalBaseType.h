#pragma once
// The base of every simulation signal: reads and writes of property key 0 reach the signal's
// value; every other key is refused, so that a tag falls back to its own property answers.
//
// Each signal guards its state with its own lock, taken by every operation; GetValue and
// SetValue are atomic. The base itself answers VT_EMPTY with quality 0 and ignores writes.

#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"
#include "runtime/core/signals/IKeldaSignal.h"
#include "runtime/core/util/WriteLock.h"

inline constexpr WORD kSignalQualityGood = 0xC0;

class COPCSignalBaseType : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaSignalBaseType {
 public:
  BEGIN_COM_MAP(COPCSignalBaseType)
  COM_INTERFACE_ENTRY(IKeldaSignalBaseType)
  END_COM_MAP()

  COPCSignalBaseType();
  ~COPCSignalBaseType() override;

  // IKeldaSignalBaseType
  STDMETHOD(Read)(DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) override;
  STDMETHOD(Write)(DWORD key, FILETIME timeStamp, WORD quality, const VARIANT* value) override;
  STDMETHOD(ReadChecked)(DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) override;
  STDMETHOD(WriteChecked)(DWORD key, FILETIME timeStamp, WORD quality, const VARIANT* value) override;
  // Time stamp, quality and value from Produce, under the signal's lock.
  STDMETHOD(GetValue)(FILETIME* timeStamp, WORD* quality, VARIANT* value) override;
  STDMETHOD(SetValue)(FILETIME timeStamp, WORD quality, const VARIANT* value) override;

 protected:
  // The answer of a read: timeStamp comes in as now; value is empty. Called under the signal's
  // lock.
  virtual HRESULT Produce(FILETIME* timeStamp, WORD* quality, VARIANT* value);

  // Stores a parameter under the signal's lock.
  template <class T>
  HRESULT SetParameter(T& field, T value) {
    CWriteLock lock(&m_lock);
    field = value;
    return S_OK;
  }

  CRITICAL_SECTION m_lock;
};

// Replaces value by a VT_R8 x.
void SetSignalDouble(VARIANT* value, double x);

// The good-quality answer of a counting signal: a VT_I4 count.
void SetSignalCount(WORD* quality, VARIANT* value, LONG count);

// The count after one more event; wraps around instead of overflowing.
inline LONG NextCount(LONG count) { return static_cast<LONG>(static_cast<ULONG>(count) + 1u); }
