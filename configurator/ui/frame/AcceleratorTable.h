#pragma once
// The main window's key tables. 128 is the frame's own; a form puts 24594 in its place while it is
// active (Esc resets it, and the editing keys of its controls are left out), and an in-place label
// edit puts 24595 (F1 alone) so that every editing key reaches the edit control.

#include <QKeySequence>
#include <vector>

#include "platform/kernel/types.h"

struct SAccelerator {
  QKeyCombination key;
  UINT command;
};

class CAcceleratorTable {
 public:
  static constexpr UINT kFrame = 128;
  static constexpr UINT kForm = 24594;
  static constexpr UINT kLabelEdit = 24595;

  // Empty for an id that names no table.
  static std::vector<SAccelerator> Load(UINT id);
};
