#include "platform/rpc/AcceptLoop.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace platform::rpc {

void AcceptUntilStopped(int listenFd, int stopFd, const std::function<void(int fd)>& admit) {
  for (;;) {
    pollfd watched[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) admit(fd);
  }
}

}  // namespace platform::rpc
