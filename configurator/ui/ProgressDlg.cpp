#include "configurator/ui/ProgressDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/UserException.h"
#include "configurator/ui/ProgressHost.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WaitCursor.h"
#include "platform/ui/core/framework.h"

CProgressDlg::CProgressDlg(QWidget* parent, IProgressHost* host)
    : m_host(host != nullptr ? *host : IProgressHost::System()), m_createdTick(m_host.GetTickCount()) {
  m_params.parent = parent;
  BeginWaitCursor();
  m_waitCursor = TRUE;
}

CProgressDlg::~CProgressDlg() { Close(); }

void CProgressDlg::SetParams(const CProgressDlgParams& params) {
  m_params = params;
  m_position = 0;
  m_cancelled = FALSE;
}

void CProgressDlg::SetTextFormat(int step, UINT stringId, const std::string& first, const std::string& second) {
  Step(step, FormatDatabaseString(stringId, {first, second}));
}

void CProgressDlg::Step(int step, const std::string& text) {
  ShowIfDue();
  m_textValue = text;
  m_position = std::max(0, m_position + step);
  if (m_window) {
    UpdateControls();
    PumpIfDue();
    if (m_cancelled) throw CUserException();
  }
  m_host.Sleep(0);
}

void CProgressDlg::PumpIfDue() {
  const DWORD now = m_host.GetTickCount();
  if (m_pumped && now - m_pumpTick <= kPumpInterval) return;
  m_host.PumpMessages();
  m_host.Sleep(1);
  m_pumpTick = m_host.GetTickCount();
  m_pumped = TRUE;
}

void CProgressDlg::UpdateControls() {
  const QString text = QString::fromStdString(m_textValue);
  if (m_text->text() != text) m_text->setText(text);
  if (m_params.range > 0 && m_bar->value() != m_position) m_bar->setValue(std::min(m_position, m_params.range));
}

void CProgressDlg::ShowIfDue() {
  if (m_window || IsBefore(m_host.GetTickCount(), m_createdTick + m_params.showDelay)) return;
  m_owner = m_params.parent != nullptr ? m_params.parent->window() : nullptr;
  if (m_owner != nullptr && m_owner->isEnabled()) {
    m_owner->setEnabled(false);
    m_ownerDisabled = TRUE;
  }
  m_window = std::make_unique<CDialog>(m_params.templateId, m_params.parent);
  m_window->setWindowFlag(Qt::Dialog);
  std::string caption;
  if (m_params.captionId != 0) LoadDatabaseString(m_params.captionId, caption);
  m_window->setWindowTitle(QString::fromStdString(caption));
  auto* layout = new QVBoxLayout(m_window.get());
  m_text = new QLabel(m_window.get());
  CDialog::SetControlId(m_text, kTextId);
  m_bar = new QProgressBar(m_window.get());
  CDialog::SetControlId(m_bar, kBarId);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, m_window.get());
  CDialog::SetControlId(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);
  layout->addWidget(m_text);
  layout->addWidget(m_bar);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, m_window.get(), &QDialog::reject);
  // Cancel and Esc: the next step throws.
  QObject::connect(m_window.get(), &QDialog::rejected, [this] { m_cancelled = TRUE; });
  if (m_params.range > 0)
    m_bar->setRange(0, m_params.range);
  else
    m_bar->hide();
  m_window->show();
  m_shownTick = m_host.GetTickCount();
  EndWaitCursor();
}

void CProgressDlg::Close() {
  if (m_window) {
    while (m_window->isVisible() && IsBefore(m_host.GetTickCount(), m_shownTick + m_params.minimumDisplay)) {
      m_host.PumpMessages();
      m_host.Sleep(100);
    }
    DestroyWindow();
  }
  EndWaitCursor();
}

void CProgressDlg::DestroyWindow() {
  ReenableOwner();
  m_window.reset();
  m_text = nullptr;
  m_bar = nullptr;
}

void CProgressDlg::ReenableOwner() {
  if (m_ownerDisabled && m_owner != nullptr) m_owner->setEnabled(true);
  m_ownerDisabled = FALSE;
}

void CProgressDlg::EndWaitCursor() {
  if (!m_waitCursor) return;
  m_waitCursor = FALSE;
  ::EndWaitCursor();
}
