#pragma once
// The configurator's locale dialog: with the store flag, OK also records the chosen locale for the
// machine ("Default Locale ID") and lets the main window reload its language at once.

#include "configurator/ui/dialogs/OLanguageListDlg.h"

class CLanguageListDlgEx : public OLanguageListDlg {
 public:
  CLanguageListDlgEx(QWidget* parent, LCID initialLocale, BOOL store, UINT helpId);

 protected:
  void OnOK() override;

 private:
  BOOL m_bStore;
};
