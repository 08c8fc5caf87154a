#include "configurator/ui/app/SplashWnd.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

#include "configurator/ui/app/Pictures.h"
#include "platform/kernel/sync.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr int kTimerPeriod = 500;

}  // namespace

CSplashWnd* CSplashWnd::c_pSplashWnd = nullptr;
BOOL CSplashWnd::c_bShowSplashWnd = FALSE;
DWORD CSplashWnd::c_dwStartTime = 0;
CSplashWnd::TickSource CSplashWnd::c_tickSource = nullptr;

CSplashWnd::CSplashWnd(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

CSplashWnd::~CSplashWnd() {
  if (c_pSplashWnd == this) c_pSplashWnd = nullptr;
}

void CSplashWnd::EnableSplashScreen(BOOL enable) { c_bShowSplashWnd = enable; }

void CSplashWnd::ShowSplashScreen(QWidget* parent, BOOL topMost, UINT bitmapId) {
  if (!c_bShowSplashWnd || c_pSplashWnd != nullptr) return;
  // A tool window: Qt runs the event loop while it shows a window of the splash-screen type, and
  // nothing of the program may run before its start-up has ended.
  Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint;
  if (topMost) flags |= Qt::WindowStaysOnTopHint;
  c_pSplashWnd = new CSplashWnd(parent, flags);
  c_dwStartTime = Tick();
  if (!c_pSplashWnd->Create(bitmapId)) {
    delete c_pSplashWnd;
    return;
  }
  // Painted before start-up goes on.
  c_pSplashWnd->repaint();
}

BOOL CSplashWnd::Create(UINT bitmapId) {
  m_bitmap = LoadBitmapResource(bitmapId);
  if (m_bitmap.isNull()) return FALSE;
  setFixedSize(m_bitmap.size());
  if (const QScreen* screen = QApplication::primaryScreen(); screen != nullptr)
    move(screen->availableGeometry().center() - rect().center());
  m_timer.start(kTimerPeriod, this);
  show();
  return TRUE;
}

BOOL CSplashWnd::PreTranslateAppMessage(const MSG& msg) {
  if (c_pSplashWnd == nullptr) return FALSE;
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
      return c_pSplashWnd->HideSplashScreen();
    default:
      return FALSE;
  }
}

CSplashWnd* CSplashWnd::Instance() { return c_pSplashWnd; }

CSplashWnd::TickSource CSplashWnd::SetTickSource(TickSource source) {
  const TickSource previous = c_tickSource;
  c_tickSource = source;
  return previous;
}

DWORD CSplashWnd::Tick() { return c_tickSource != nullptr ? c_tickSource() : GetTickCount(); }

BOOL CSplashWnd::HideSplashScreen() {
  if (!isEnabled()) return FALSE;
  for (const QWidget* window : QApplication::topLevelWidgets())
    if (window != this && window->parentWidget() == this) return FALSE;
  m_timer.stop();
  hide();
  if (c_pSplashWnd == this) c_pSplashWnd = nullptr;
  // Not deleted at once: the call may come from this window's own events.
  deleteLater();
  return TRUE;
}

void CSplashWnd::OnTimer(UINT id) {
  // Unsigned: a tick that wrapped since the start still counts the time passed.
  if (id == kTimerId && Tick() - c_dwStartTime > kMinDisplayTime) HideSplashScreen();
}

void CSplashWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, m_bitmap);
}

void CSplashWnd::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer.timerId()) {
    OnTimer(kTimerId);
    return;
  }
  QWidget::timerEvent(event);
}
