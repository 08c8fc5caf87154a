#pragma once
// The "New" entries of the list's and the forms' context menu.

#include "configurator/ui/frame/DMInsert.h"

class CDMInsertList : public CDMInsert {
 public:
  UINT GetMenuResourceId() const override { return 24620; }
};
