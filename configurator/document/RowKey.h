#pragma once
// Local stand-in until main has the row key (dropped at the merge).
#include <string>

#include "platform/kernel/types.h"

struct SRowKey {
  std::string table;
  LONG id = 0;
  bool IsValid() const { return !table.empty(); }
  bool operator==(const SRowKey&) const = default;
};
