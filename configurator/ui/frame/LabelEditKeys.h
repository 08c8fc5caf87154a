#pragma once
// A view's in-place label edit and the main window's keys: while the edit is open, the label-edit
// key table (F1 alone) takes the place of the frame's, so that every key typed reaches the edit
// and none runs a command on the objects; the table it replaced comes back when the edit ends.
// An editor that goes without the view being told (its row removed) ends the edit as well.

#include <QMetaObject>
#include <QPointer>

#include "platform/kernel/types.h"

class COPCMainFrame;
class QWidget;

class CLabelEditKeys {
 public:
  CLabelEditKeys() = default;
  CLabelEditKeys(const CLabelEditKeys&) = delete;
  CLabelEditKeys& operator=(const CLabelEditKeys&) = delete;
  ~CLabelEditKeys();

  // The edit of view opened editor: the swap, unless there is no editor, no main frame, or a
  // swap is in place already.
  void Begin(QWidget* view, QWidget* editor);
  // The saved table back, when the label-edit table is still the one in place; nothing when
  // nothing was swapped.
  void End();

 private:
  QPointer<COPCMainFrame> m_frame;
  UINT m_saved = 0;
  QMetaObject::Connection m_editorGone;
};
