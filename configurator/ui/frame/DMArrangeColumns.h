/*
 * Ties the inherited arrange menu to the column anchor of menu resource 128.
 */
#pragma once
// The main menu's "Show/hide columns".

#include "configurator/ui/frame/DynaMenuArrange.h"

class CDMArrangeColumns : public CDynaMenuArrange {
 public:
  UINT GetAnchorId() const override { return kColumnsAnchorId; }
  UINT GetMenuResourceId() const override { return 128; }
};
