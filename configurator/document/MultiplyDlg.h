#pragma once
// The values of the Multiply dialog, which the user services show: the copies are named base
// text + the number (first number + i) zero-padded to the places; a product dialog for data items
// adds a first address and its increment.

#include <string>

#include "platform/kernel/types.h"

class CMultiplyDlg {
 public:
  static constexpr size_t kMaximumBaseText = 50;
  static constexpr LONG kMaximumCount = 100000;
  static constexpr int kMaximumPlaces = 40;

  // Whether the values lie within the dialog's limits.
  bool IsValid() const {
    return m_baseText.size() <= kMaximumBaseText && m_count >= 1 && m_count <= kMaximumCount && m_places >= 1 &&
           m_places <= kMaximumPlaces;
  }

  std::string m_baseText;
  LONG m_firstNumber = 1;
  LONG m_count = 1;
  int m_places = 3;
  std::string m_itemName;  // shown only
  BOOL m_withSubtree = FALSE;
  BOOL m_noLevel = FALSE;  // hides the subtree choice
  BOOL m_withAddress = FALSE;
  LONG m_firstAddress = 0;
  LONG m_addressIncrement = 1;
};
