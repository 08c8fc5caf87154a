/*
 * Takes a progress window through waiting, shown and closed. The constructor notes the tick and
 * puts up the wait cursor; each Update stores text and position, creates the dialog once the delay
 * has passed and, when there is a dialog, refreshes it, pumps events and reports Cancel. Close
 * waits out the minimum time, destroys the dialog and gives the owner back. Start has to come
 * before the first Update, since the delay, the ids and the total are taken from its record.
 */
#include "configurator/ui/dialogs/ProgressWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/ui/dialogs/ProgressAnimation.h"
#include "configurator/ui/dialogs/ProgressHost.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/WaitCursor.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/core/framework.h"

CProgressWindow::CProgressWindow(QWidget* parent, IProgressHost* host)
    : m_host(host != nullptr ? *host : IProgressHost::Current()), m_parent(parent),
      m_createdTick(m_host.GetTickCount()) {
  BeginWaitCursor();
  m_waitCursor = TRUE;
}

CProgressWindow::~CProgressWindow() { Close(); }

void CProgressWindow::Start(const CProgressDlgParams& params) {
  m_params = params;
  m_position = 0;
  m_cancelled = FALSE;
}

bool CProgressWindow::Update(const std::string& text, DWORD position) {
  ShowIfDue();
  m_textValue = text;
  // A position that went below zero on the unsigned counter stays at zero.
  m_position = static_cast<int32_t>(position) < 0 ? 0 : position;
  bool cancelled = false;
  if (m_window) {
    UpdateControls();
    PumpIfDue();
    cancelled = m_cancelled != FALSE;
  }
  m_host.Sleep(0);
  return cancelled;
}

void CProgressWindow::PumpIfDue() {
  const DWORD now = m_host.GetTickCount();
  // The first call pumps at once. The unsigned difference holds across a wrap: from 0xFFFFFFF0 to
  // 0x60 it is 112, more than 100, so events run.
  if (m_pumped && now - m_pumpTick <= kPumpInterval) return;
  m_host.PumpMessages();
  m_host.Sleep(1);
  m_pumpTick = m_host.GetTickCount();
  m_pumped = TRUE;
}

void CProgressWindow::UpdateControls() {
  const QString text = QString::fromStdString(m_textValue);
  if (m_text->text() != text) m_text->setText(text);
  // A position past the end fills the bar: 250 of 200 shows 200.
  const auto value = static_cast<int>(std::min(m_position, m_params.total));
  if (m_params.total > 0 && m_bar->value() != value) m_bar->setValue(value);
}

void CProgressWindow::ShowIfDue() {
  // The delay counts from construction, not from Start.
  if (m_window || IsBefore(m_host.GetTickCount(), m_createdTick + m_params.showDelayMs)) return;
  // The record's parent, else the one given at construction, else the main window: never merely
  // the window that happens to be active (a modal dialog just closed, say), which would leave the
  // main window usable under the operation.
  QWidget* parent = dynamic_cast<QWidget*>(m_params.parent);
  if (parent == nullptr) parent = m_parent;
  if (parent == nullptr && AfxGetApp() != nullptr) parent = AfxGetApp()->GetMainWnd();
  m_owner = parent != nullptr ? parent->window() : nullptr;
  // Only an owner found enabled is disabled here and enabled again at the end, so one already
  // blocked by another dialog stays blocked.
  if (m_owner != nullptr && m_owner->isEnabled()) {
    m_owner->setEnabled(false);
    m_ownerDisabled = TRUE;
  }
  m_window = std::make_unique<CDialog>(m_params.templateId, parent);
  m_window->setWindowFlag(Qt::Dialog);
  std::string caption;
  if (m_params.captionId != 0) LoadDatabaseString(m_params.captionId, caption);
  m_window->setWindowTitle(QString::fromStdString(caption));
  auto* layout = new QVBoxLayout(m_window.get());
  m_animation = new CProgressAnimation(m_window.get());
  m_text = new QLabel(m_window.get());
  CDialog::SetControlId(m_text, kTextId);
  m_bar = new QProgressBar(m_window.get());
  CDialog::SetControlId(m_bar, kBarId);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, m_window.get());
  CDialog::SetControlId(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);
  layout->addWidget(m_animation, 0, Qt::AlignHCenter);
  layout->addWidget(m_text);
  layout->addWidget(m_bar);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, m_window.get(), &QDialog::reject);
  // Cancel and Esc: the next step throws.
  QObject::connect(m_window.get(), &QDialog::rejected, [this] { m_cancelled = TRUE; });
  if (m_params.total > 0)
    m_bar->setRange(0, static_cast<int>(m_params.total));
  else
    m_bar->hide();
  if (m_animation->Open(m_params.animationId))
    m_animation->Play();
  else
    m_animation->hide();
  m_window->show();
  m_shownTick = m_host.GetTickCount();
  EndWaitCursor();
}

void CProgressWindow::Close() {
  if (m_window) {
    // Cancel hides the dialog, which ends the wait early. Otherwise a window shown at tick 1000
    // with a minimum of 500 stays until at least 1500, pumping between sleeps so that it still
    // repaints.
    while (m_window->isVisible() && IsBefore(m_host.GetTickCount(), m_shownTick + m_params.minimumDisplayMs)) {
      m_host.PumpMessages();
      m_host.Sleep(100);
    }
    m_animation->Close();
    DestroyWindow();
  }
  EndWaitCursor();
}

void CProgressWindow::DestroyWindow() {
  // The owner comes first: were it still disabled when the dialog goes, the system could activate
  // some other window instead.
  ReenableOwner();
  m_window.reset();
  // These were children of the dialog and went with it.
  m_animation = nullptr;
  m_text = nullptr;
  m_bar = nullptr;
}

void CProgressWindow::ReenableOwner() {
  if (m_ownerDisabled && m_owner != nullptr) m_owner->setEnabled(true);
  m_ownerDisabled = FALSE;
}

void CProgressWindow::EndWaitCursor() {
  // Reached both when the dialog appears and from Close; the flag lets only the first call undo
  // BeginWaitCursor.
  if (!m_waitCursor) return;
  m_waitCursor = FALSE;
  ::EndWaitCursor();
}
