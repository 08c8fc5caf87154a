#include "configurator/ui/dialogs/ProgressHost.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace {

class CSystemProgressHost : public IProgressHost {
 public:
  DWORD GetTickCount() override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }
  void Sleep(DWORD milliseconds) override {
    if (milliseconds == 0)
      QThread::yieldCurrentThread();
    else
      QThread::msleep(milliseconds);
  }
  void PumpMessages() override { QCoreApplication::processEvents(); }
};

}  // namespace

IProgressHost& IProgressHost::System() {
  static CSystemProgressHost host;
  return host;
}
