#pragma once
// The locale dialog (template 24597, "Select Language"): one line per locale, named in English,
// in the user's language or natively, all locales or the installed ones, and only those with a
// catalog (or English) when "Available Language" is checked. OK makes the chosen locale's
// resources active; a locale without them is refused (40300) and the dialog stays.

#include "configurator/ui/app/LanguageResources.h"
#include "platform/ui/Dialog.h"

class QCheckBox;
class QListWidget;
class QRadioButton;

class OLanguageListDlg : public CDialog {
 public:
  enum EControl {
    kList = 1010,
    kEnglishNames = 1011,
    kLocalizedNames = 1012,
    kNativeNames = 1013,
    kInstalledOnly = 1014,
    kTranslationsOnly = 1015,
  };
  static constexpr UINT kTemplateId = 24597;

  OLanguageListDlg(QWidget* parent, LCID initialLocale, UINT helpId);

  // After OK the locale whose resources are active.
  LCID GetSelectedLocale() const { return m_selectedLocale; }
  // Empties the list, fills it as the choices say and selects the line of the selected locale.
  void FillLocaleList();
  void accept() override { OnOK(); }

 protected:
  virtual void OnOK();
  // Makes the resources of the locale on the caret line active; FALSE (after 40300) when it has none.
  BOOL LoadChosenLocale();

  LCID m_selectedLocale;
  CLocaleListContext m_context;

 private:
  void SelectLine();

  QListWidget* m_list = nullptr;
  QRadioButton* m_english = nullptr;
  QCheckBox* m_installedOnly = nullptr;
  QCheckBox* m_translationsOnly = nullptr;
};
