// The runtime server program: registers or unregisters itself, or runs as a local COM server until
// it has been idle for a while or is asked to stop (SIGTERM, SIGINT).
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>

#include "runtime/resources/QuarnelServerModule.h"

namespace {

// The server's heap grows by hundreds of megabytes as it loads a large plant and as clients add
// items, and each new 4 KB page costs a fault. The C library backs its heap with huge pages, and
// gives every thread that one heap, only when tunables say so at its start: the program restarts
// itself once with them, unless the caller chose the heap's settings already.
void RestartWithHugePageHeap(char** argv) {
  constexpr std::string_view kHeapTunables = "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1";
  const char* const set = getenv("GLIBC_TUNABLES");
  const std::string before = set != nullptr ? set : "";
  if (before.find("glibc.malloc.hugetlb") != std::string::npos ||
      before.find("glibc.malloc.arena_max") != std::string::npos)
    return;
  const std::string tunables = before.empty() ? std::string(kHeapTunables) : before + ":" + std::string(kHeapTunables);
  // By its own path, so that the process keeps its name.
  char program[4096];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(program) - 1) return;
  program[length] = '\0';
  if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  execv(program, argv);
  // Still here: the program runs on as it was started.
  if (set != nullptr)
    setenv("GLIBC_TUNABLES", before.c_str(), 1);
  else
    unsetenv("GLIBC_TUNABLES");
}

}  // namespace

int main(int argc, char** argv) {
  RestartWithHugePageHeap(argv);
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
