#pragma once
// Rises from offset to offset + amplitude until the split of each period, then falls back.

#include "runtime/core/signals/OPCSplitSignal.h"

class COPCTriangleSignal : public COPCSplitSignal {
 public:
  BEGIN_COM_MAP(COPCTriangleSignal)
  COM_INTERFACE_ENTRY(IKeldaSignalBaseType)
  COM_INTERFACE_ENTRY(IKeldaLocatedSignal)
  COM_INTERFACE_ENTRY(IKeldaPeriodicSignal)
  COM_INTERFACE_ENTRY(IKeldaSplitSignal)
  END_COM_MAP()

 protected:
  double Shape(const FILETIME& now) override {
    const double f = Position(now);
    return f <= m_split ? f / m_split : (1.0 - f) / (1.0 - m_split);
  }
};
