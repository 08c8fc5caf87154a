#pragma once
// The confirmation of a database upgrade (dialog template 24610): the prompt naming the data
// source, the note that the upgrade cannot be undone, and OK enabled only while "Proceed with
// database upgrade" is ticked.

#include <string>

#include "platform/ui/Dialog.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class CStartDBUpgradeDlg : public CDialog {
 public:
  explicit CStartDBUpgradeDlg(QWidget* parent = nullptr);

  // Runs the dialog with prompt 50415 for the data source; true when it was closed with OK.
  bool ShowPrompt(const std::string& dataSourceName);

  // What the user chose: the proceed box (control 1058).
  bool Proceed() const;

 private:
  void UpdateOk();

  QPushButton* m_ok;              // 1
  QLabel* m_icon;                 // 1009
  QPlainTextEdit* m_prompt;       // 1059
  QCheckBox* m_proceed;           // 1058
};
