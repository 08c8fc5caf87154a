#pragma once
// The compact/repair dialog (template 24608): the connected database or another file, the login for
// another file, and whether the original is backed up first. It starts with the remembered settings
// and stores them after OK, never the password.

#include <string>

#include "platform/ui/Dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CCompactRepairDlg : public CDialog {
 public:
  explicit CCompactRepairDlg(QWidget* parent = nullptr);

  // Loads the remembered settings, runs the dialog and, after OK, remembers the settings again.
  int DoModalRemembered();
  // Loads the remembered settings into the dialog (DoModalRemembered's first step).
  void LoadRemembered();

  // Set by the document before the dialog runs: a database is connected and not read only.
  bool m_connected = false;
  // After OK: what the document reads.
  int Choice() const;
  std::string OtherPath() const;
  std::string UserName() const;
  // Empty when the blank password is ticked.
  std::string Password() const;
  bool BlankPassword() const;
  bool Backup() const;

 private:
  void UpdateControls();
  void Browse();

  QLabel* m_picture;           // 1220
  QLabel* m_userNameLabel;     // 1215
  QLineEdit* m_userName;       // 1214
  QCheckBox* m_blankPassword;  // 1218
  QLineEdit* m_password;       // 1216
  QLabel* m_passwordLabel;     // 1217
  QLineEdit* m_path;           // 1212
  QPushButton* m_browse;       // 1213
  QRadioButton* m_connectedChoice;  // 1210
  QRadioButton* m_otherChoice;      // 1211
  QCheckBox* m_backup;              // 1219
};
