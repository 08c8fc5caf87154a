#pragma once
// A modal dialog: DoModal runs it and answers the id it was ended with (IDOK, IDCANCEL, or a
// button's own id); Escape and closing answer IDCANCEL. The dialog's objectName is its template
// id, and its controls carry their control ids the same way.
//
// While a presenter is installed every modal run goes to it instead (tests answer dialogs so).

#include <QDialog>

#include "platform/kernel/types.h"

class CDialog;
class QLineEdit;

class IDialogPresenter {
 public:
  virtual ~IDialogPresenter() = default;
  // Answers in place of the modal run of a dialog that is built but not shown.
  virtual int Run(CDialog& dialog) = 0;
};

// Installs presenter (null: none) and answers the one it replaces.
IDialogPresenter* SetDialogPresenter(IDialogPresenter* presenter);

class CDialog : public QDialog {
 public:
  explicit CDialog(UINT templateId, QWidget* parent = nullptr);

  int DoModal();
  void EndDialog(int result) { done(result); }

  static void SetControlId(QWidget* control, int id);
  // A number-only edit: a typed sign or letter is refused and the typed digits are kept; a paste
  // that holds anything but digits is refused whole. A text the program sets is shown as it is.
  static void SetNumberOnly(QLineEdit* edit);

 protected:
  // OK (IDOK) and Cancel (IDCANCEL) at the foot of layout, ending the dialog with their ids.
  void AddOkCancelButtons(QLayout* layout);
};
