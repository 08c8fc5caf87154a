/*
 * Lays out check boxes and millisecond boxes in code and moves their contents to and from the
 * page's public members. The control ids given during construction are the link to the exchange,
 * which finds each control by id. The caller sets the members first and then calls OnInitDialog,
 * which fills the controls and derives from the hover box whether the hover time can be edited.
 */
#include "configurator/ui/dialogs/GeneralPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogTexts.h"

namespace {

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
  CDialog::SetNumberOnly(edit);
  auto* caption = new QLabel(QString::fromLatin1(label), parent);
  // The buddy makes the label's mnemonic key move the focus to the edit box.
  caption->setBuddy(edit);
  grid->addWidget(caption, row, 0);
  grid->addWidget(edit, row, 1);
  grid->addWidget(new QLabel(QStringLiteral("[ms]"), parent), row, 2);
  return edit;
}

}  // namespace

CGeneralPage::CGeneralPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(QStringLiteral("General "));
  auto* layout = new QVBoxLayout(this);
  auto* workspace = new QGroupBox(QStringLiteral("Workspace settings"), this);
  auto* workspaceLayout = new QVBoxLayout(workspace);
  workspaceLayout->addWidget(MakeCheck(workspace, kStoreLanguage, "&Save regional settings in registry"));
  workspaceLayout->addWidget(
      MakeCheck(workspace, kApplyAutomatically, "&Automatically apply changes when selection is changed"));
  m_pHover = MakeCheck(workspace, kHover, "&Enable hover selection.");
  workspaceLayout->addWidget(m_pHover);
  auto* hoverGrid = new QGridLayout;
  m_pHoverTime = AddMilliseconds(hoverGrid, workspace, 0, kHoverTime, "&Hover Time:");
  workspaceLayout->addLayout(hoverGrid);
  layout->addWidget(workspace);

  auto* monitor = new QGroupBox(QStringLiteral("Monitor view settings"), this);
  auto* monitorGrid = new QGridLayout(monitor);
  AddMilliseconds(monitorGrid, monitor, 0, kUpdateRate, "&Update Rate:");
  layout->addWidget(monitor);
  layout->addStretch();
  // The clicked signal comes from the user's clicks and not from setChecked, so filling the
  // controls does not run this handler; OnInitDialog calls it explicitly.
  connect(m_pHover, &QCheckBox::clicked, this, [this] { OnHoverClicked(); });
  TranslateDialogTexts(*this);
}

BOOL CGeneralPage::UpdateData(BOOL save) {
  return RunDataExchange(this, save, [this](CDataExchange* pDX) { DoDataExchange(pDX); });
}

void CGeneralPage::DoDataExchange(CDataExchange* pDX) {
  DDX_Check(pDX, kApplyAutomatically, m_bApplyAutomatically);
  DDX_Check(pDX, kHover, m_bHover);
  DDX_Check(pDX, kStoreLanguage, m_bStoreLanguage);
  DDX_Text(pDX, kHoverTime, m_nHoverTime);
  // The range check is given no control id, so it has to stay directly behind the DDX_Text of the
  // box it belongs to. A time of 99 is refused, 100 and 10000 pass.
  DDV_MinMaxUInt(pDX, m_nHoverTime, kMinHoverTime, kMaxHoverTime);
  DDX_Text(pDX, kUpdateRate, m_nUpdateRate);
  DDV_MinMaxUInt(pDX, m_nUpdateRate, kMinUpdateRate, kMaxUpdateRate);
}

void CGeneralPage::OnInitDialog() {
  UpdateData(FALSE);
  // Must follow UpdateData, because the enabled state is read from the check box that the exchange
  // has just set.
  OnHoverClicked();
}

void CGeneralPage::OnHoverClicked() { m_pHoverTime->setEnabled(m_pHover->isChecked()); }
