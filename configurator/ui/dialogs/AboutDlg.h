#pragma once
// The About box: the program's icon, name and version, and OK.

#include "platform/ui/Dialog.h"

class CAboutDlg : public CDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};
