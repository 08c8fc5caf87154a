#pragma once
// An object's row: what names it across re-reads of the tree, where handles and location paths
// change with every reload, rename and move.

#include <string>

#include "platform/kernel/types.h"

struct SRowKey {
  std::string table;  // the base table's name: a subfolder's clone table gives its folder table's
  LONG id = 0;

  bool IsValid() const { return !table.empty(); }
  bool operator==(const SRowKey&) const = default;
};
