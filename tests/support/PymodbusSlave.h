#pragma once
// An independent Modbus slave for tests: pymodbus (tests/runtime/modbus/pymodbus_slave.py) on one end
// of a socat pseudo-terminal pair; the code under test opens the other end. Where socat or pymodbus
// is missing, the tests that need it are skipped, except under CI (tests/support/RequiredTools.h).

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace quarnel::test {

// A child process, ended (and reaped) when the object goes, also when a test fails.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv with the environment and the variables given ("NAME=value"); with captureOutput the
  // child's standard output and error can be waited on with WaitForLine and read with Output.
  bool Start(const std::vector<std::string>& argv, bool captureOutput, const std::vector<std::string>& variables = {});
  // Waits (bounded) for the next line of the child's output that contains text; lines before it are
  // passed over, each line is found once. The line, without its end, in *line when asked.
  bool WaitForLine(const std::string& text, int timeoutMs, std::string* line = nullptr);
  // Exit status of a child that has ended within timeoutMs, else -1; its output is read to the end first.
  int Wait(int timeoutMs);
  // Asks the child to end (SIGTERM) and waits for its exit status, else kills it and answers -1.
  int End(int timeoutMs);
  // Kills the child at once (SIGKILL), as a crash ends it, and reaps it; whether it was killed so.
  bool Kill();
  // Ends (and reaps) the child, if any; it may be started again.
  void Stop();
  // What the child has written so far, as far as it was read.
  const std::string& Output() const { return text_; }

 private:
  bool ReadMore(std::chrono::steady_clock::time_point end);

  pid_t pid_ = -1;
  int output_ = -1;
  std::string text_;
  std::size_t next_ = 0;  // where WaitForLine looks for the next line
};

class PymodbusSlave {
 public:
  static constexpr int kSlaveAddress = 17;

  PymodbusSlave() = default;
  ~PymodbusSlave();
  PymodbusSlave(const PymodbusSlave&) = delete;
  PymodbusSlave& operator=(const PymodbusSlave&) = delete;

  // What stops the peer from running; empty when everything is there.
  static std::string MissingPrerequisite();
  // Starts the pair and the slave in "rtu" or "ascii" framing; an explanation when it failed, else empty.
  std::string Start(const std::string& framing);
  // Starts the slave alone on a terminal made elsewhere (a relay's far end), with options of the script
  // (tests/runtime/modbus/pymodbus_slave.py); Unplug and Replug do not apply.
  std::string StartOn(const std::string& device, const std::string& framing, const std::vector<std::string>& options);
  // The end the code under test opens.
  std::string MasterPath() const { return (folder_ / "master").string(); }

  // Sets a holding register (by its wire address) as the device's own logic would; true once it holds.
  bool SetHoldingRegister(int wireAddress, int value);
  // A holding register's or a coil's value (by its wire address) as the slave holds it; -1 when it
  // did not answer.
  int HoldingRegister(int wireAddress) { return Value("hr", wireAddress); }
  int Coil(int wireAddress) { return Value("co", wireAddress); }
  // The slave stops answering; the line stays.
  void StopSlave();
  std::string StartSlave();
  // Both pseudo-terminals go, as an adapter pulled out; Replug makes them again under the same names
  // and starts the slave.
  void Unplug();
  std::string Replug();

 private:
  // Writes a line to the slave's control pipe and waits for its answer; the answer's line, else empty.
  std::string Control(const std::string& line, const std::string& answer);
  int Value(const char* table, int wireAddress);

  std::filesystem::path folder_;
  std::filesystem::path device_;
  std::string framing_;
  std::vector<std::string> options_;
  ChildProcess socat_;
  ChildProcess slave_;
};

}  // namespace quarnel::test
