#pragma once
// The drop highlight of a model's rows: the background the drag-and-drop base sets on the row
// under a drag, on one row at a time. It is kept on the row's object (its handle), so that it
// stays with the object while rows are inserted, removed or sorted under the drag.

#include <QVariant>
#include <functional>

#include "platform/kernel/types.h"

class CRowDropHilite {
 public:
  // Repaints the row of a handle.
  using Repaint = std::function<void(DWORD handle)>;

  // The highlight's brush for the highlighted row, none for any other.
  QVariant Background(DWORD handle) const { return m_handle != 0 && handle == m_handle ? m_brush : QVariant(); }
  // The background set on the row of handle: a brush moves the highlight there, an invalid value
  // takes it off that row. The row that lost it and the row of handle are repainted.
  void Set(DWORD handle, const QVariant& brush, const Repaint& repaint);

 private:
  DWORD m_handle = 0;
  QVariant m_brush;
};
