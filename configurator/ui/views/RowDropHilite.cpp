/*
 * Updates the one highlight before repainting, so both rows redraw from the new state.
 */
#include "configurator/ui/views/RowDropHilite.h"

void CRowDropHilite::Set(DWORD handle, const QVariant& brush, const Repaint& repaint) {
  if (brush.isValid()) {
    const DWORD previous = m_handle;
    m_handle = handle;
    m_brush = brush;
    if (previous != 0 && previous != handle) repaint(previous);
  } else if (handle == m_handle) {
    // Skipped when 5 is cleared after 7 took the highlight.
    m_handle = 0;
    m_brush = {};
  }
  repaint(handle);
}
