#pragma once
// A modal dialog: DoModal runs it and answers the id it was ended with (IDOK, IDCANCEL, or a
// button's own id); Escape and closing answer IDCANCEL. The dialog's objectName is its template
// id, and its controls carry their control ids the same way.

#include <QDialog>

#include "platform/kernel/types.h"

class CDialog : public QDialog {
 public:
  explicit CDialog(UINT templateId, QWidget* parent = nullptr);

  int DoModal();
  void EndDialog(int result) { done(result); }

  static void SetControlId(QWidget* control, int id);
};
