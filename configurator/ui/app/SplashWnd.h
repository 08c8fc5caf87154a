#pragma once
// The splash window: a borderless picture in the middle of the screen while the configurator
// starts. At most one exists. It closes at the first timer tick (every 500 ms) after more than
// 3000 ms since it was asked for, or at once on a key or mouse-button press anywhere in the
// program, which it then consumes; but never while it is disabled or a top-level window belongs to
// it (the next tick tries again). Once closed it is not shown again.
//
// Time is the 32-bit millisecond tick, which wraps; tests put their own clock in its place.

#include <QBasicTimer>
#include <QPixmap>
#include <QWidget>

#include "platform/kernel/types.h"

struct MSG;

class CSplashWnd : public QWidget {
 public:
  using TickSource = DWORD (*)();

  static constexpr UINT kTimerId = 10;
  static constexpr DWORD kMinDisplayTime = 3000;

  ~CSplashWnd() override;

  static void EnableSplashScreen(BOOL enable);
  // Shows the picture bitmapId (owned by parent, above all windows when topMost) unless disabled,
  // already shown, or the picture cannot be had.
  static void ShowSplashScreen(QWidget* parent, BOOL topMost, UINT bitmapId);
  // TRUE when msg, a key or mouse-button press, closed the splash and is consumed.
  static BOOL PreTranslateAppMessage(const MSG& msg);
  static CSplashWnd* Instance();
  // Installs source (null: the system's tick) and answers the one it replaces.
  static TickSource SetTickSource(TickSource source);

  // Closes the window unless something depends on it; TRUE when it closed.
  BOOL HideSplashScreen();
  void OnTimer(UINT id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  CSplashWnd(QWidget* parent, Qt::WindowFlags flags);

  BOOL Create(UINT bitmapId);
  static DWORD Tick();

  QPixmap m_bitmap;
  QBasicTimer m_timer;

  static CSplashWnd* c_pSplashWnd;
  static BOOL c_bShowSplashWnd;
  static DWORD c_dwStartTime;
  static TickSource c_tickSource;
};
