#pragma once
// Counts the writes it received, whatever was written; reads answer the count. The count wraps
// around from the largest 32-bit value to the smallest.

#include "runtime/core/signals/OPCSignalBaseType.h"

class COPCWriteCountSignal : public COPCSignalBaseType {
 public:
  BEGIN_COM_MAP(COPCWriteCountSignal)
  COM_INTERFACE_ENTRY(IKeldaSignalBaseType)
  END_COM_MAP()

  STDMETHOD(SetValue)(FILETIME timeStamp, WORD quality, const VARIANT* value) override;

 protected:
  HRESULT Produce(FILETIME* timeStamp, WORD* quality, VARIANT* value) override;

 private:
  LONG m_count = 0;
};
