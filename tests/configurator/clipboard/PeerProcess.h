#pragma once
// A configurator process the clipboard tests start from their own program (with the arguments
// that make it a peer), and its two pipes: commands, one a line, go to its stdin; it answers each
// with "ok [value]" or "failed <why>" on stdout, where it also says events unasked. Every wait is
// for what the peer says; the deadlines only end a test whose peer said nothing.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quarnel::test {

class CPeerProcess {
 public:
  // Long enough for a peer that starts or stores under a loaded machine and a sanitizer.
  static constexpr int kDeadlineMs = 120000;

  explicit CPeerProcess(const std::vector<std::string>& arguments) {
    int toPeer[2];
    int fromPeer[2];
    if (pipe(toPeer) != 0 || pipe(fromPeer) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toPeer[0], STDIN_FILENO);
      dup2(fromPeer[1], STDOUT_FILENO);
      for (int fd : {toPeer[0], toPeer[1], fromPeer[0], fromPeer[1]}) close(fd);
      std::vector<char*> argv{const_cast<char*>("peer")};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv("/proc/self/exe", argv.data());
      _exit(127);
    }
    close(toPeer[0]);
    close(fromPeer[1]);
    input_ = toPeer[1];
    output_ = fromPeer[0];
  }
  ~CPeerProcess() {
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  CPeerProcess(const CPeerProcess&) = delete;
  CPeerProcess& operator=(const CPeerProcess&) = delete;

  // Sends the command and waits for its answer; events said before it are kept.
  std::string Ask(const std::string& command) {
    const std::string line = command + "\n";
    if (write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "failed write";
    for (;;) {
      const std::string said = ReadLine(kDeadlineMs);
      if (said.empty()) return "failed no answer to " + command;
      if (said.starts_with("ok") || said.starts_with("failed")) return said;
      events_.push_back(said);
    }
  }
  // Waits until the peer has said the event (also before the call).
  bool WaitFor(const std::string& event) {
    return !Take([&](const std::string& said) { return said == event; }, kDeadlineMs, false).empty();
  }
  // The next event starting with prefix that no Next took, waiting up to timeoutMs; empty when none came.
  std::string Next(const std::string& prefix, int timeoutMs = kDeadlineMs) {
    return Take([&](const std::string& said) { return said.starts_with(prefix); }, timeoutMs, true);
  }
  // Next takes only what the peer says from now on.
  void Forget() { taken_ = events_.size(); }
  const std::vector<std::string>& Events() const { return events_; }
  // Returns once the peer has handled whatever reached its sockets before the call: the first
  // answer may come from the pass of its event loop that also sees them, the second from a later one.
  bool Settle() { return Ask("ping") == "ok" && Ask("ping") == "ok"; }
  // Quits the peer; its exit status.
  int Quit() {
    Ask("quit");
    int status = -1;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string Take(const std::function<bool(const std::string&)>& wanted, int timeoutMs, bool onlyNew) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (size_t at = onlyNew ? taken_ : 0;; ++at) {
      while (at == events_.size()) {
        const int left = MillisecondsTo(deadline);
        const std::string said = left > 0 ? ReadLine(left) : std::string();
        if (said.empty()) return said;
        events_.push_back(said);
      }
      if (!wanted(events_[at])) continue;
      if (onlyNew) taken_ = at + 1;
      return events_[at];
    }
  }
  static int MillisecondsTo(std::chrono::steady_clock::time_point deadline) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
  }
  // One line without its end; empty when the peer has gone or said nothing within timeoutMs.
  std::string ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (const size_t end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      const int left = MillisecondsTo(deadline);
      pollfd readable{output_, POLLIN, 0};
      if (output_ < 0 || left <= 0 || poll(&readable, 1, left) <= 0) return {};
      char buffer[4096];
      const ssize_t got = read(output_, buffer, sizeof buffer);
      if (got <= 0) return {};
      pending_.append(buffer, static_cast<size_t>(got));
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  std::vector<std::string> events_;
  size_t taken_ = 0;
};

}  // namespace quarnel::test
