#pragma once
// What the Multiply dialog asks and the document reads after OK: copy i (from 0) is named the base
// text followed by (first number + i) zero-padded to the numeric places. A product dialog may embed
// a child of its own below the fields (GetChildDialogID). The user services show it; this object
// is the document's side of it.

#include <string>

#include "platform/kernel/types.h"

class CMultiplyDlg {
 public:
  static constexpr size_t kMaximumBaseText = 50;
  static constexpr LONG kMaximumNumberOfItems = 100000;
  static constexpr LONG kMaximumNumericPlaces = 40;

  virtual ~CMultiplyDlg() = default;

  // The template of the child embedded below the fields; 0 for none.
  virtual UINT GetChildDialogID() const { return 0; }
  // Whether the values lie within the dialog's limits.
  virtual bool IsValid() const {
    return Characters(m_baseText) <= kMaximumBaseText && m_numberOfItems >= 1 && m_numberOfItems <= kMaximumNumberOfItems &&
           m_numericPlaces >= 1 && m_numericPlaces <= kMaximumNumericPlaces;
  }

  // The characters of UTF-8 text (its bytes that start one).
  static size_t Characters(const std::string& text) {
    size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
  }

  std::string m_baseText;
  LONG m_firstNumber = 0;
  LONG m_numberOfItems = 0;
  LONG m_numericPlaces = 0;
  std::string m_itemText;  // the object's location path, shown only
  BOOL m_includingSubtree = TRUE;
  BOOL m_hideSubtree = FALSE;  // the object is no level
};
