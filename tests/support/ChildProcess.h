#pragma once
// A program a test runs as a child process and talks to by lines: its standard input is a pipe
// the test writes, its standard output and error one pipe the test reads. The destructor ends a
// child still running (SIGKILL) and waits for it.

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quarnel::test {

class CChildProcess {
 public:
  CChildProcess() = default;
  ~CChildProcess();
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  // arguments[0] is the program's path; false when it cannot be started. With outputFile, the
  // output and error are appended to that file instead, and ReadLine answers nothing: for a child
  // whose own children may outlive it and hold a pipe open.
  bool Start(const std::vector<std::string>& arguments, const std::string& outputFile = {});
  pid_t Pid() const { return pid_; }
  void Write(const std::string& text);
  void CloseInput();
  // The next line without its end; empty at the end of the output.
  std::string ReadLine();
  // Closes the output unread (a grandchild may hold it open for ever).
  void CloseOutput();
  void Signal(int signal);
  // Whether the child has stopped (a stop signal takes effect some time after kill returns).
  bool Stopped() const;
  // Reads the output to its end (its non-empty lines into lines) and waits: the exit status, or -1
  // when a signal ended the child.
  int Finish(std::vector<std::string>* lines = nullptr);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
};

}  // namespace quarnel::test
