#pragma once
// The main menu's "Sort by".

#include "configurator/ui/frame/DynaMenuArrange.h"

class CDMArrangeIcons : public CDynaMenuArrange {
 public:
  UINT GetAnchorId() const override { return kSortAnchorId; }
  UINT GetMenuResourceId() const override { return 128; }
};
