#pragma once
// The form of a parameterized template's data item: its address is an offset from the base that a
// device or folder using the template gives.

#include "configurator/ui/forms/DataItemView.h"

class CTemplate2DataItemView : public CDataItemView {
 public:
  CTemplate2DataItemView();
  const char* GetFormClassName() const override { return "CTemplate2DataItemView"; }
};
