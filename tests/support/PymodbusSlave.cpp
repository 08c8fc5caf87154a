/*
 * Gives tests a Modbus slave by running a pymodbus script as a child process. Start makes a folder
 * and calls Replug, which joins two pseudo-terminals with socat and then starts the script on one
 * of them; StartOn uses a device the caller names and needs no socat. Commands go to the script
 * through a named pipe in the folder, and its answers come back as lines of its captured output,
 * which WaitForLine searches. The starting methods report an error as text and success as an empty
 * string.
 */
#include "tests/support/PymodbusSlave.h"

#include "tests/support/BuildTree.h"
#include "tests/support/Eventually.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;

constexpr char kPython[] = "/usr/bin/python3";
constexpr int kStartMs = quarnel::test::kBackstopMs;  // a loaded machine starts python slowly
// Named by the build: __FILE__ may be relative to the build folder, which tests do not run in.
const fs::path kScript = FromBuildFolder(QUARNEL_PYMODBUS_SLAVE_SCRIPT);

// posix_spawn does not search PATH, so the full path is looked up here. "/usr/bin:/bin" has 13
// characters: the entries run from 0 to 8 and from 9 to 13, then start is 14 and the loop ends.
// Empty when no folder has the program.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

// The slave's own folder (its control pipe, its pair's links); empty when none could be made.
fs::path MakeTempFolder() {
  std::string pattern = (fs::temp_directory_path() / "quarnel-pymodbus-XXXXXX").string();
  return mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
}

}  // namespace

bool ChildProcess::Start(const std::vector<std::string>& argv, bool captureOutput,
                         const std::vector<std::string>& variables) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The caller's variables come first because getenv takes the first match, so they win over an
  // inherited one of the same name.
  std::vector<std::string> environment(variables);
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::vector<char*> envp;
  // Taken only now that the list is complete: a growing vector moves its strings, and earlier
  // pointers would dangle.
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (captureOutput) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  const bool started = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // A restart must not find lines of the run before, such as an old READY.
  text_.clear();
  next_ = 0;
  if (captureOutput) {
    close(pipeFds[1]);
    output_ = pipeFds[0];
  }
  if (!started) pid_ = -1;
  return started;
}

// One poll and at most one read, of up to 256 bytes. False means no pipe, time up, end of output
// or an error.
bool ChildProcess::ReadMore(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  pollfd fd = {output_, POLLIN, 0};
  if (output_ < 0 || left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
  char buffer[256];
  const ssize_t n = read(output_, buffer, sizeof buffer);
  if (n <= 0) return false;
  text_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// Searches what has been read already before waiting for more. Lines passed over are used up,
// since next_ moves beyond them; a line without its newline stays for the next round.
bool ChildProcess::WaitForLine(const std::string& text, int timeoutMs, std::string* line) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (std::size_t stop; (stop = text_.find('\n', next_)) != std::string::npos;) {
      const std::string candidate = text_.substr(next_, stop - next_);
      next_ = stop + 1;
      if (candidate.find(text) == std::string::npos) continue;
      if (line != nullptr) *line = candidate;
      return true;
    }
    if (!ReadMore(end)) return false;
  }
}

int ChildProcess::Wait(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Draining first keeps a child with much output from blocking on a full pipe; without a pipe
  // ReadMore returns false at once.
  while (ReadMore(end)) {
  }
  while (pid_ > 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    // pid_ is kept on a timeout, which is how End knows that it must still use SIGKILL.
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

int ChildProcess::End(int timeoutMs) {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  const int status = Wait(timeoutMs);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  return status;
}

// True only when SIGKILL ended the child, not when it had already exited by itself. The output
// stays open, so lines it left can still be read.
bool ChildProcess::Kill() {
  if (pid_ <= 0) return false;
  kill(pid_, SIGKILL);
  int status = 0;
  const bool reaped = waitpid(pid_, &status, 0) == pid_;
  pid_ = -1;
  return reaped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void ChildProcess::Stop() {
  // End comes before the close, because Wait still reads the output. A second call finds no child
  // and no descriptor and does nothing.
  End(2000);
  if (output_ >= 0) close(output_);
  output_ = -1;
}

ChildProcess::~ChildProcess() { Stop(); }

PymodbusSlave::~PymodbusSlave() {
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

std::string PymodbusSlave::MissingPrerequisite() {
  if (FindProgram("socat").empty()) return "socat is not installed (Debian package socat)";
  if (access(kPython, X_OK) != 0) return std::string(kPython) + " is missing";
  ChildProcess probe;
  if (!probe.Start({kPython, "-c",
                    "import pymodbus.framer.rtu_framer, pymodbus.framer.ascii_framer, pymodbus.factory, "
                    "pymodbus.datastore"},
                   false) ||
      probe.Wait(kStartMs) != 0) {
    return std::string(kPython) + " cannot import pymodbus (Debian package python3-pymodbus)";
  }
  return {};
}

std::string PymodbusSlave::Start(const std::string& framing) {
  folder_ = MakeTempFolder();
  if (folder_.empty()) return "no temporary folder";
  framing_ = framing;
  device_ = folder_ / "slave";
  return Replug();
}

std::string PymodbusSlave::StartOn(const std::string& device, const std::string& framing,
                                   const std::vector<std::string>& options) {
  folder_ = MakeTempFolder();
  if (folder_.empty()) return "no temporary folder";
  framing_ = framing;
  device_ = device;
  options_ = options;
  return StartSlave();
}

std::string PymodbusSlave::StartSlave() {
  const fs::path control = folder_ / "control";
  // A restart in the same folder reuses the pipe; mkfifo would fail on an existing one.
  if (!fs::exists(control) && mkfifo(control.c_str(), 0600) != 0) return "no control pipe";
  std::vector<std::string> argv = {kPython, kScript.string(), device_.string(), framing_, control.string()};
  argv.insert(argv.end(), options_.begin(), options_.end());
  if (!slave_.Start(argv, true) || !slave_.WaitForLine("READY", kStartMs)) {
    return "the pymodbus slave did not start";
  }
  return {};
}

void PymodbusSlave::StopSlave() { slave_.Stop(); }

std::string PymodbusSlave::Control(const std::string& line, const std::string& answer) {
  // With O_NONBLOCK, opening a pipe nobody reads fails at once instead of hanging when the slave
  // is gone.
  const int control = open((folder_ / "control").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (control < 0) return {};
  const bool sent = write(control, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(control);
  std::string answered;
  if (!sent || !slave_.WaitForLine(answer, kStartMs, &answered)) return {};
  return answered;
}

bool PymodbusSlave::SetHoldingRegister(int wireAddress, int value) {
  return !Control("hr " + std::to_string(wireAddress) + " " + std::to_string(value) + "\n", "SET").empty();
}

int PymodbusSlave::Value(const char* table, int wireAddress) {
  const std::string answer = Control(std::string("get ") + table + " " + std::to_string(wireAddress) + "\n", "VALUE ");
  // "VALUE " has six characters, so the number starts six after its beginning: "VALUE 42" gives
  // 42. No answer gives -1.
  return answer.empty() ? -1 : std::atoi(answer.c_str() + answer.find("VALUE ") + 6);
}

void PymodbusSlave::Unplug() {
  slave_.Stop();
  socat_.Stop();
}

std::string PymodbusSlave::Replug() {
  const fs::path& slaveEnd = device_;
  const fs::path masterEnd = folder_ / "master";
  if (!socat_.Start({FindProgram("socat"), "pty,raw,echo=0,link=" + slaveEnd.string(),
                     "pty,raw,echo=0,link=" + masterEnd.string()},
                    false)) {
    return "socat did not start";
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
  // Start returns without waiting for socat to make its links. exists follows a link, so one left
  // pointing to a vanished terminal does not count.
  while (!(fs::exists(slaveEnd) && fs::exists(masterEnd))) {
    if (std::chrono::steady_clock::now() >= end) return "socat made no pseudo-terminals";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return StartSlave();
}

}  // namespace quarnel::test
