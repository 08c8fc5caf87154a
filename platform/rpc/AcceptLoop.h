#pragma once
// The accepting thread of a listening socket: admits each accepted connection until a byte
// arrives on the stop pipe.

#include <functional>

namespace platform::rpc {

void AcceptUntilStopped(int listenFd, int stopFd, const std::function<void(int fd)>& admit);

}  // namespace platform::rpc
