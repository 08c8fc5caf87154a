#pragma once
// offset before the split of each period, offset + amplitude from the split on.

#include "runtime/core/signals/OPCSplitSignal.h"

class COPCSquareSignal : public COPCSplitSignal {
 public:
  BEGIN_COM_MAP(COPCSquareSignal)
  COM_INTERFACE_ENTRY(IKeldaSignalBaseType)
  COM_INTERFACE_ENTRY(IKeldaLocatedSignal)
  COM_INTERFACE_ENTRY(IKeldaPeriodicSignal)
  COM_INTERFACE_ENTRY(IKeldaSplitSignal)
  END_COM_MAP()

 protected:
  double Shape(const FILETIME& now) override { return Position(now) >= m_split ? 1.0 : 0.0; }
};
