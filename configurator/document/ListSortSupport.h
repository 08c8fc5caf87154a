#pragma once
// The order of rows in the list and tree panes: objects of a later table after those of an
// earlier one (a device's folders before its data items), then by the set's sort column, then by
// the other list columns in display order, all by the values as shown. Descending reverses the
// whole order, unknown handles and table grouping included.

#include "platform/automation/types.h"
#include "platform/kernel/types.h"

class COPCDocument;
class CTagItem;

class CListSortSupport {
 public:
  explicit CListSortSupport(COPCDocument* document) : m_document(document) {}
  virtual ~CListSortSupport() = default;

  void SetSortOrder(BOOL descending, int columnId) {
    m_descending = descending;
    m_sortColumn = columnId;
  }
  virtual int Compare(DWORD first, DWORD second);
  virtual BOOL IsDescending() const { return m_descending; }
  virtual int GetSortColumn() const { return m_sortColumn; }
  virtual int CompareColumnValues(CTagItem* first, CTagItem* second, int field);

  // Negative when a comes first; values of different types by their type numbers (NULL first).
  static int CompareVariants(const VARIANT& a, const VARIANT& b);

 private:
  int CompareItems(DWORD first, DWORD second);

  COPCDocument* m_document;
  BOOL m_descending = FALSE;
  int m_sortColumn = 0;
};

// The sort callback of the tree and list controls: the document's comparison of two handles.
int CompareItemsCallback(DWORD first, DWORD second, COPCDocument* document);
