#pragma once
// A signal whose value is offset + amplitude * shape, the shape computed by the derived class.
// Parameters that make the result not a number are kept: the reader then gets that value.

#include "runtime/core/signals/OPCSignalBaseType.h"

class COPCLocatedSignal : public COPCSignalBaseType, public IKeldaLocatedSignal {
 public:
  // IKeldaLocatedSignal
  STDMETHOD(SetOffset)(double offset) override;
  STDMETHOD(SetAmplitude)(double amplitude) override;

 protected:
  HRESULT Produce(FILETIME* timeStamp, WORD* quality, VARIANT* value) override;
  // The shape at now; called under the signal's lock.
  virtual double Shape(const FILETIME& now) = 0;

 private:
  double m_offset = 0.0;
  double m_amplitude = 1.0;
};
