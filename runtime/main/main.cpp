// The runtime server program: registers or unregisters itself, or runs as a local COM server until
// it has been idle for a while or is asked to stop (SIGTERM, SIGINT).
#include <pthread.h>
#include <signal.h>

#include <string>
#include <thread>

#include "runtime/resources/QuarnelServerModule.h"

int main(int argc, char** argv) {
  // Every thread made from here on inherits the blocked signals; one thread takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::thread([stopSignals] {
    int signal = 0;
    if (sigwait(&stopSignals, &signal) == 0) QuarnelPostQuit();
  }).detach();

  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return QuarnelWinMain(commandLine.c_str()) == 0 ? 0 : 1;
}
