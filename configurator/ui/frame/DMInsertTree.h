#pragma once
// The "New" entries of the tree's context menu.

#include "configurator/ui/frame/DMInsert.h"

class CDMInsertTree : public CDMInsert {
 public:
  UINT GetMenuResourceId() const override { return 24622; }
};
