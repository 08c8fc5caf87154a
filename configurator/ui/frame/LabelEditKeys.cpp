/*
 * Swaps the frame's key table in Begin and puts the old one back in End, which also runs when the
 * editor is destroyed and from the destructor.
 */
#include "configurator/ui/frame/LabelEditKeys.h"

#include <QWidget>

#include "configurator/ui/frame/AcceleratorTable.h"
#include "configurator/ui/frame/OPCMainFrame.h"

CLabelEditKeys::~CLabelEditKeys() { End(); }

void CLabelEditKeys::Begin(QWidget* view, QWidget* editor) {
  if (editor == nullptr || view == nullptr || m_saved != 0) return;
  auto* frame = dynamic_cast<COPCMainFrame*>(view->window());
  if (frame == nullptr) return;
  const UINT saved = frame->SetAcceleratorTable(CAcceleratorTable::kLabelEdit);
  if (saved == 0 || saved == CAcceleratorTable::kLabelEdit) return;
  m_frame = frame;
  m_saved = saved;
  m_editorGone = QObject::connect(editor, &QObject::destroyed, frame, [this] { End(); });
}

void CLabelEditKeys::End() {
  // The connected lambda holds this, so the connection must go before the object does.
  QObject::disconnect(m_editorGone);
  const UINT saved = m_saved;
  // Zeroed before the restore, so a second End changes no table.
  m_saved = 0;
  // A table put in place meanwhile (a form that became active) stays.
  if (saved != 0 && m_frame && m_frame->GetAcceleratorTable() == CAcceleratorTable::kLabelEdit)
    m_frame->SetAcceleratorTable(saved);
  m_frame.clear();
}
