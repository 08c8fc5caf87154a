#pragma once
// A benchmark's serving process, forked before any thread exists: serve runs in the child with
// its end of a local-transport socket and the pipe it announces its endpoints on, and must not
// return; the parent keeps the other ends.

#include <sys/socket.h>
#include <unistd.h>

struct SForkedChild {
  pid_t pid = -1;
  int calls = -1;  // the local transport's socket
  int ready = -1;  // what the child announces
};

template <class Serve>
bool ForkChild(Serve&& serve, SForkedChild* child) {
  int calls[2];
  int ready[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, calls) != 0 || pipe(ready) != 0) return false;
  child->pid = fork();
  if (child->pid == 0) {
    close(calls[0]);
    serve(calls[1], ready[1]);
    _exit(0);
  }
  close(calls[1]);
  child->calls = calls[0];
  child->ready = ready[0];
  return child->pid > 0;
}
