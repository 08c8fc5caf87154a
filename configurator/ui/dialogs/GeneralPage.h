#pragma once
// The options sheet's one page (template 105, tab "General "): the "Settings" values the user may
// change, held here as copies. Saving them refuses a hover time outside 100..10000 ms or an
// update rate outside 100..1000000 ms with the standard messages and the focus on that box; the
// hover time is checked also while its box is off.

#include <QWidget>

#include "platform/kernel/types.h"

class CDataExchange;
class QCheckBox;
class QLineEdit;

class CGeneralPage : public QWidget {
 public:
  enum EControl {
    kHover = 1061,
    kHoverTime = 1063,
    kApplyAutomatically = 1065,
    kUpdateRate = 1067,
    kStoreLanguage = 1071,
  };
  static constexpr UINT kTemplateId = 105;

  explicit CGeneralPage(QWidget* parent = nullptr);

  // Controls from the values (save FALSE) or values from the controls (save TRUE); FALSE when a
  // text was refused (the values before it already taken).
  BOOL UpdateData(BOOL save);
  void DoDataExchange(CDataExchange* pDX);
  void OnInitDialog();
  void OnHoverClicked();

  BOOL m_bApplyAutomatically = 0;
  BOOL m_bHover = 0;
  BOOL m_bStoreLanguage = 0;
  DWORD m_nHoverTime = 0;
  DWORD m_nUpdateRate = 0;

 private:
  QCheckBox* m_pHover;
  QLineEdit* m_pHoverTime;
};
