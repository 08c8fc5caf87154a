/*
 * Offers the entries of the locale table in a list that is rebuilt whenever a name style or filter
 * is clicked. The shared state is m_context: each handler changes its part of it and calls
 * FillLocaleList, which filters, formats and adds the lines and then has SelectLine look for the
 * current locale. The OK button and a double click both end in the virtual OnOK, so a derived
 * dialog can add its own work once LoadChosenLocale has succeeded.
 */
#include "configurator/ui/dialogs/OLanguageListDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "configurator/ui/app/LocaleTable.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/DialogTexts.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/WaitCursor.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr UINT kNotAvailable = 40300;

// Ties a radio button to the pair of name types it puts into m_context; the table's order is the
// order of the buttons.
struct NameTypes {
  int control;
  const char* text;
  LCTYPE first;
  LCTYPE second;
};

constexpr NameTypes kNameTypes[] = {
    {OLanguageListDlg::kEnglishNames, "English", 0x1001, 0x1002},
    {OLanguageListDlg::kLocalizedNames, "Localized", 2, 6},
    {OLanguageListDlg::kNativeNames, "Native", 4, 8},
};

// Installed: the locales whose language and country the system's locale data knows.
bool IsInstalled(const CLocaleEntry& entry) {
  // QLocale falls back to another locale when it has no data for the pair, so a language or
  // territory that comes back different means the entry is not known.
  const QLocale locale(entry.language, entry.territory);
  return locale.language() == entry.language && locale.territory() == entry.territory;
}

}  // namespace

OLanguageListDlg::OLanguageListDlg(QWidget* parent, LCID initialLocale, UINT)
    : CDialog(kTemplateId, parent), m_selectedLocale(initialLocale) {
  setWindowTitle(QStringLiteral("Select Language"));
  auto* layout = new QHBoxLayout(this);
  m_list = new QListWidget(this);
  SetControlId(m_list, kList);
  // Rows are ordered by their text and not by the table, so a row number says nothing about the
  // locale; each item carries its own.
  m_list->setSortingEnabled(true);
  layout->addWidget(m_list, 1);

  auto* side = new QVBoxLayout;
  auto* names = new QGroupBox(QStringLiteral("List"), this);
  auto* namesLayout = new QVBoxLayout(names);
  auto* group = new QButtonGroup(this);
  for (const NameTypes& types : kNameTypes) {
    auto* radio = new QRadioButton(QString::fromLatin1(types.text), names);
    SetControlId(radio, types.control);
    group->addButton(radio);
    namesLayout->addWidget(radio);
    connect(radio, &QRadioButton::clicked, this, [this, types] {
      m_context.firstType = types.first;
      m_context.secondType = types.second;
      FillLocaleList();
    });
    if (types.control == kEnglishNames) m_english = radio;
  }
  side->addWidget(names);
  m_installedOnly = new QCheckBox(QStringLiteral("Installed Locales Only"), this);
  SetControlId(m_installedOnly, kInstalledOnly);
  side->addWidget(m_installedOnly);
  m_translationsOnly = new QCheckBox(QStringLiteral("Available Language"), this);
  SetControlId(m_translationsOnly, kTranslationsOnly);
  side->addWidget(m_translationsOnly);
  side->addWidget(new QLabel(QStringLiteral("Translations Only"), this));
  side->addStretch();
  AddOkCancelButtons(side);
  // The framework's help command, offered as the main window offers it (off while nothing there
  // handles it, as Help Topics is).
  auto* help = new QPushButton(QStringLiteral("&Help"), this);
  SetControlId(help, ID_HELP);
  // Keeps Help from becoming the default button that Enter presses.
  help->setAutoDefault(false);
  const QPointer<CFrameWnd> frame = AfxGetApp() != nullptr ? AfxGetApp()->GetMainWnd() : nullptr;
  // The state is asked for once, here; it does not follow later changes while the dialog is open.
  CCmdUI state(ID_HELP);
  if (frame != nullptr) state.DoUpdate(frame, TRUE);
  help->setEnabled(frame != nullptr && state.m_bEnabled != FALSE);
  // The guarded pointer turns null if the main window is destroyed, hence the second test at the
  // click.
  connect(help, &QPushButton::clicked, this, [frame] {
    if (frame != nullptr) frame->ExecuteCommand(ID_HELP);
  });
  side->addWidget(help);
  layout->addLayout(side);

  // setChecked does not emit clicked, so these calls leave m_context alone. Its initial values
  // have to agree with the three choices shown here, or the first list would not match the
  // buttons.
  m_english->setChecked(true);
  m_installedOnly->setChecked(true);
  m_translationsOnly->setChecked(true);
  connect(m_installedOnly, &QCheckBox::clicked, this, [this](bool checked) {
    // 1 restricts the list to installed locales; FillLocaleList tests for that value alone, so 2
    // lets all of them through.
    m_context.enumFlags = checked ? 1 : 2;
    FillLocaleList();
  });
  connect(m_translationsOnly, &QCheckBox::clicked, this, [this](bool checked) {
    m_context.translationsOnly = checked ? TRUE : FALSE;
    FillLocaleList();
  });
  connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
  TranslateDialogTexts(*this);
  FillLocaleList();
}

// Rebuilding drops the user's current line. Afterwards the line of m_selectedLocale is sought
// again, so a line that was merely highlighted is not kept across a change of filter.
void OLanguageListDlg::FillLocaleList() {
  CWaitCursor wait;
  m_list->clear();
  for (const CLocaleEntry& entry : GetLocaleTable()) {
    if (m_context.enumFlags == 1 && !IsInstalled(entry)) continue;
    if (m_context.translationsOnly && !HasLanguageResources(entry.locale)) continue;
    std::wstring text;
    FormatLocaleName(entry.locale, text, m_context);
    auto* item = new QListWidgetItem(QString::fromStdWString(text));
    item->setData(Qt::UserRole, static_cast<uint>(entry.locale));
    m_list->addItem(item);
  }
  SelectLine();
}

void OLanguageListDlg::SelectLine() {
  std::wstring text;
  FormatLocaleName(m_selectedLocale, text, m_context);
  const QString wanted = QString::fromStdWString(text);
  // From the second line on, then the first: as the list box's own search does.
  const int count = m_list->count();
  for (int step = 1; step <= count; ++step) {
    const int row = step % count;
    // Matches by prefix and without regard to case, so the first line in this order that begins
    // with the wanted name is taken.
    if (m_list->item(row)->text().startsWith(wanted, Qt::CaseInsensitive)) {
      m_list->setCurrentRow(row);
      return;
    }
  }
  // The selected locale may have been filtered out; then no line is current, and OK would find no
  // locale until one is picked.
  m_list->setCurrentRow(-1);
}

// An OnOK override must call this first and leave the dialog open on FALSE, as both versions do.
BOOL OLanguageListDlg::LoadChosenLocale() {
  // The caret's line, selected or not; none names no locale.
  const QListWidgetItem* caret = m_list->currentItem();
  const LCID locale = caret != nullptr ? caret->data(Qt::UserRole).toUInt() : static_cast<LCID>(-1);
  if (!LoadLanguageResources(locale, m_selectedLocale)) {
    AfxMessageBox(kNotAvailable, MB_OK);
    return FALSE;
  }
  return TRUE;
}

void OLanguageListDlg::OnOK() {
  if (LoadChosenLocale()) EndDialog(IDOK);
}
