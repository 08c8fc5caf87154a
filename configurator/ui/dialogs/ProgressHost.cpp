/*
 * Gives the progress windows their clock, sleep and event pump, and keeps one process-wide slot
 * for a substitute host. Current() reads the slot at the call, so a host put in place reaches only
 * windows constructed after it.
 */
#include "configurator/ui/dialogs/ProgressHost.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

#include "configurator/ui/frame/OPCMainFrame.h"
#include "platform/ui/WinApp.h"

namespace {

class CSystemProgressHost : public IProgressHost {
 public:
  DWORD GetTickCount() override {
    // A steady clock, so changing the wall clock cannot upset a wait; the cast keeps the low 32
    // bits, which wrap after about 49.7 days.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }
  void Sleep(DWORD milliseconds) override {
    if (milliseconds == 0)
      QThread::yieldCurrentThread();
    else
      QThread::msleep(milliseconds);
  }
  void PumpMessages() override {
    // No command of the main window may start while the operation waits for its next step.
    const CWinApp* app = AfxGetApp();
    if (auto* frame = app != nullptr ? dynamic_cast<COPCMainFrame*>(app->GetMainWnd()) : nullptr) {
      (void)frame->PumpPendingMessages(true);
      return;
    }
    QCoreApplication::processEvents();
  }
};

IProgressHost* g_replacement = nullptr;

}  // namespace

IProgressHost& IProgressHost::System() {
  static CSystemProgressHost host;
  return host;
}

IProgressHost& IProgressHost::Current() { return g_replacement != nullptr ? *g_replacement : System(); }

IProgressHost* IProgressHost::Replace(IProgressHost* host) {
  IProgressHost* previous = g_replacement;
  // Not owned: the host must outlive its time in the slot.
  g_replacement = host;
  return previous;
}
