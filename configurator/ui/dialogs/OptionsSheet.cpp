/*
 * Shows the general page in a tab widget and carries the settings through it. EditSettings copies
 * the settings into the page, runs the modal loop and copies them back on IDOK alone. The copies
 * are current at that point because accept makes the page read its controls before the sheet may
 * close.
 */
#include "configurator/ui/dialogs/OptionsSheet.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

COptionsSheet::COptionsSheet(UINT captionId, QWidget* parent, UINT selectPage)
    : COptionsSheet(LoadResString(captionId), parent, selectPage) {}

COptionsSheet::COptionsSheet(const std::wstring& caption, QWidget* parent, UINT selectPage)
    : CDialog(0, parent), m_pGeneralPage(new CGeneralPage), m_pTabs(new QTabWidget(this)) {
  setWindowTitle(QString::fromStdWString(caption));
  auto* layout = new QVBoxLayout(this);
  // The page is created without a parent; adding it as a tab puts it into the sheet's widget tree,
  // which then deletes it.
  m_pTabs->addTab(m_pGeneralPage, m_pGeneralPage->windowTitle());
  m_pTabs->setCurrentIndex(static_cast<int>(selectPage));
  layout->addWidget(m_pTabs);
  AddOkCancelButtons(layout);
}

void COptionsSheet::accept() {
  // On a refusal the base accept is not reached and the sheet stays open.
  if (m_pGeneralPage->UpdateData(TRUE)) CDialog::accept();
}

int COptionsSheet::EditSettings() {
  CSettingsOpt& settings = GetSettingsOpt();
  CGeneralPage& page = *m_pGeneralPage;
  page.m_bApplyAutomatically = settings.AutoApplyChanges;
  page.m_bHover = settings.EnableHoverSelection;
  page.m_bStoreLanguage = settings.SaveRegSettings;
  page.m_nHoverTime = settings.HoverTime;
  page.m_nUpdateRate = settings.UpdateRate;
  // Has to follow the five assignments, since it fills the controls from them.
  page.OnInitDialog();
  const int result = DoModal();
  if (result == IDOK) {
    settings.AutoApplyChanges = page.m_bApplyAutomatically;
    settings.EnableHoverSelection = page.m_bHover;
    settings.SaveRegSettings = page.m_bStoreLanguage;
    settings.HoverTime = page.m_nHoverTime;
    settings.UpdateRate = page.m_nUpdateRate;
  }
  return result;
}
