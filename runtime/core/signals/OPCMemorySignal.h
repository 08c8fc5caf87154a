#pragma once
// Answers what was last written to it (value, quality and time stamp); VT_EMPTY with quality 0
// and the time of its construction until then. Not made by the signal factory.

#include "platform/com/ComVariant.h"
#include "runtime/core/signals/OPCSignalBaseType.h"

class COPCMemorySignal : public COPCSignalBaseType, public IKeldaMemorySignal {
 public:
  BEGIN_COM_MAP(COPCMemorySignal)
  COM_INTERFACE_ENTRY(IKeldaSignalBaseType)
  COM_INTERFACE_ENTRY(IKeldaMemorySignal)
  END_COM_MAP()

  COPCMemorySignal();

  STDMETHOD(SetValue)(FILETIME timeStamp, WORD quality, const VARIANT* value) override;

  // IKeldaMemorySignal
  STDMETHOD(SetInitialValue)(double x) override;

 protected:
  HRESULT Produce(FILETIME* timeStamp, WORD* quality, VARIANT* value) override;

 private:
  CComVariant m_value;
  WORD m_quality = 0;
  FILETIME m_timeStamp{};
};
