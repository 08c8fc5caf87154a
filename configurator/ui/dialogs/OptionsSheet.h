#pragma once
// The Options sheet: one page (CGeneralPage), OK and Cancel, neither Apply nor Help. It edits
// copies of five "Settings" values and writes them back only when it ends with OK; the sheet
// cannot end with OK while a page refuses its entries.

#include <string>

#include "configurator/ui/dialogs/GeneralPage.h"
#include "platform/ui/Dialog.h"

class QTabWidget;

class COptionsSheet : public CDialog {
 public:
  COptionsSheet(UINT captionId, QWidget* parent, UINT selectPage);
  COptionsSheet(const std::wstring& caption, QWidget* parent, UINT selectPage);

  // Runs the sheet on the "Settings" values; answers the modal result.
  int EditSettings();
  CGeneralPage& GetGeneralPage() { return *m_pGeneralPage; }
  void accept() override;

 private:
  CGeneralPage* m_pGeneralPage;
  QTabWidget* m_pTabs;
};
