/*
 * Builds the page of general options and carries its settings between member variables and
 * controls. OnInitDialog fills the controls through DoDataExchange(FALSE); DoDataExchange(TRUE)
 * goes the other way and changes the members only after both numbers have passed ReadRange. The
 * hover time box is enabled along with the hover check box, at the start and on each click.
 */
#include "configurator/ui/GeneralPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "platform/ui/Dialog.h"
#include "platform/ui/DialogTexts.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

// Both ends of a range are accepted: a hover time of 100 or 10000 passes, 99 or 10001 brings up
// the range message.
constexpr DWORD kMinHoverTime = 100;
constexpr DWORD kMaxHoverTime = 10000;
constexpr DWORD kMinUpdateRate = 100;
constexpr DWORD kMaxUpdateRate = 1000000;

QCheckBox* MakeCheck(QWidget* parent, int id, const char* text) {
  auto* check = new QCheckBox(QString::fromLatin1(text), parent);
  CDialog::SetControlId(check, id);
  return check;
}

// A digits-only, right-aligned box for milliseconds, with its label and unit on one row.
QLineEdit* AddMilliseconds(QGridLayout* grid, QWidget* parent, int row, int id, const char* label) {
  auto* edit = new QLineEdit(parent);
  CDialog::SetControlId(edit, id);
  edit->setAlignment(Qt::AlignRight);
  // The pattern also lets an empty box and any number of digits through, so ReadRange still has to
  // check for both.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  auto* caption = new QLabel(QString::fromLatin1(label), parent);
  // The buddy makes the label's "&" shortcut move the focus to the box.
  caption->setBuddy(edit);
  grid->addWidget(caption, row, 0);
  grid->addWidget(edit, row, 1);
  grid->addWidget(new QLabel(QStringLiteral("[ms]"), parent), row, 2);
  return edit;
}

// The text of edit as a number in min..max; otherwise the standard message, and the focus on the
// box (enabled first, or the user could not reach what is refused).
bool ReadRange(QLineEdit* edit, DWORD min, DWORD max, DWORD& value) {
  bool ok = false;
  const qulonglong number = edit->text().trimmed().toULongLong(&ok);
  // An empty box or a number beyond 64 bits fails the conversion; 4294967296 converts but is
  // refused here too, so the cast to DWORD below cannot cut anything off.
  if (!ok || number > 0xFFFFFFFFull) {
    AfxMessageBox(LoadResString(AFX_IDP_PARSE_UINT), MB_OK | MB_ICONEXCLAMATION);
  } else if (number < min || number > max) {
    AfxMessageBox(FormatResString(AFX_IDP_PARSE_INT_RANGE, {std::to_wstring(min), std::to_wstring(max)}),
                  MB_OK | MB_ICONEXCLAMATION);
  } else {
    value = static_cast<DWORD>(number);
    return true;
  }
  edit->setEnabled(true);
  edit->setFocus();
  edit->selectAll();
  return false;
}

}  // namespace

CGeneralPage::CGeneralPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(QStringLiteral("General "));
  auto* layout = new QVBoxLayout(this);
  auto* workspace = new QGroupBox(QStringLiteral("Workspace settings"), this);
  auto* workspaceLayout = new QVBoxLayout(workspace);
  m_pStoreLanguage = MakeCheck(workspace, kStoreLanguage, "&Save regional settings in registry");
  m_pApplyAutomatically = MakeCheck(workspace, kApplyAutomatically, "&Automatically apply changes when selection is changed");
  m_pHover = MakeCheck(workspace, kHover, "&Enable hover selection.");
  for (QCheckBox* check : {m_pStoreLanguage, m_pApplyAutomatically, m_pHover}) workspaceLayout->addWidget(check);
  auto* hoverGrid = new QGridLayout;
  m_pHoverTime = AddMilliseconds(hoverGrid, workspace, 0, kHoverTime, "&Hover Time:");
  workspaceLayout->addLayout(hoverGrid);
  layout->addWidget(workspace);

  auto* monitor = new QGroupBox(QStringLiteral("Monitor view settings"), this);
  auto* monitorGrid = new QGridLayout(monitor);
  m_pUpdateRate = AddMilliseconds(monitorGrid, monitor, 0, kUpdateRate, "&Update Rate:");
  layout->addWidget(monitor);
  layout->addStretch();
  // The clicked signal comes from the user's action and not from setChecked, which is why
  // OnInitDialog has to call OnHoverClicked itself.
  connect(m_pHover, &QCheckBox::clicked, this, [this] { OnHoverClicked(); });
  TranslateDialogTexts(*this);
}

BOOL CGeneralPage::DoDataExchange(BOOL save) {
  if (!save) {
    m_pApplyAutomatically->setChecked(m_bApplyAutomatically != 0);
    m_pHover->setChecked(m_bHover != 0);
    m_pStoreLanguage->setChecked(m_bStoreLanguage != 0);
    m_pHoverTime->setText(QString::number(m_nHoverTime));
    m_pUpdateRate->setText(QString::number(m_nUpdateRate));
    return TRUE;
  }
  DWORD hoverTime = 0;
  DWORD updateRate = 0;
  // Read into locals first, so that one refused number leaves all five settings as they were. The
  // second box is not looked at when the first fails, which gives one message at a time. The hover
  // time is checked even while hover selection is off.
  if (!ReadRange(m_pHoverTime, kMinHoverTime, kMaxHoverTime, hoverTime) ||
      !ReadRange(m_pUpdateRate, kMinUpdateRate, kMaxUpdateRate, updateRate))
    return FALSE;
  m_bApplyAutomatically = m_pApplyAutomatically->isChecked() ? TRUE : FALSE;
  m_bHover = m_pHover->isChecked() ? TRUE : FALSE;
  m_bStoreLanguage = m_pStoreLanguage->isChecked() ? TRUE : FALSE;
  m_nHoverTime = hoverTime;
  m_nUpdateRate = updateRate;
  return TRUE;
}

void CGeneralPage::OnInitDialog() {
  // The check box must have its stored state before OnHoverClicked reads it.
  DoDataExchange(FALSE);
  OnHoverClicked();
}

// Only the enabled state changes: the number in a disabled box stays and is still saved.
void CGeneralPage::OnHoverClicked() { m_pHoverTime->setEnabled(m_pHover->isChecked()); }
