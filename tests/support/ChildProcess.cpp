/*
 * Starts a program with its standard input and output redirected, so that a test can exchange
 * lines with it. Start comes first and fills pid_, input_ and output_; Write and ReadLine then
 * talk to the child, and Finish closes the input, reads the rest and reaps. A pid_ of -1 means
 * there is no child to signal or wait for.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

extern char** environ;

namespace quarnel::test {

CChildProcess::~CChildProcess() {
  CloseInput();
  CloseOutput();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool CChildProcess::Start(const std::vector<std::string>& arguments, const std::string& outputFile) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int in[2];
  int out[2] = {-1, -1};
  // O_CLOEXEC keeps the child from inheriting the test's ends; with its own copy of the input's
  // write end it would never see CloseInput as end of file.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  const bool piped = outputFile.empty();
  if (piped ? pipe2(out, O_CLOEXEC) != 0
            : (out[1] = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) < 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  if (piped) output_ = fdopen(out[0], "r");
  return pid_ > 0;
}

void CChildProcess::Write(const std::string& text) {
  if (input_ >= 0) (void)!write(input_, text.data(), text.size());
}

void CChildProcess::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

// A blank line also gives an empty string, which is why Finish asks feof and not the text.
std::string CChildProcess::ReadLine() {
  char buffer[16384];
  if (output_ == nullptr || fgets(buffer, sizeof(buffer), output_) == nullptr) return {};
  std::string line = buffer;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

void CChildProcess::CloseOutput() {
  if (output_ != nullptr) fclose(output_);
  output_ = nullptr;
}

void CChildProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

bool CChildProcess::Stopped() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state letter stands two places after the name's closing parenthesis, as in "42 (sh) T 1".
  // The last one is sought because the name may hold parentheses itself.
  const std::size_t name = line.rfind(')');
  return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'T';
}

int CChildProcess::Finish(std::vector<std::string>* lines) {
  CloseInput();
  while (output_ != nullptr && !feof(output_)) {
    const std::string line = ReadLine();
    if (lines != nullptr && !line.empty()) lines->push_back(line);
  }
  CloseOutput();
  if (pid_ <= 0) return -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  // Forgotten once reaped, so the destructor does not kill a process that has since been given the
  // same number.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quarnel::test
