#pragma once
// Counts its reads: each read answers the count including itself; writing a VT_I4 sets the count.
// The count wraps around from the largest 32-bit value to the smallest.

#include "runtime/core/signals/OPCSignalBaseType.h"

class COPCReadCountSignal : public COPCSignalBaseType {
 public:
  BEGIN_COM_MAP(COPCReadCountSignal)
  COM_INTERFACE_ENTRY(IKeldaSignalBaseType)
  END_COM_MAP()

  // E_FAIL, count unchanged, for a value that is not VT_I4.
  STDMETHOD(SetValue)(FILETIME timeStamp, WORD quality, const VARIANT* value) override;

 protected:
  HRESULT Produce(FILETIME* timeStamp, WORD* quality, VARIANT* value) override;

 private:
  LONG m_count = 0;
};
