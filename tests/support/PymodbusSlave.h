#pragma once
// An independent Modbus slave for tests: pymodbus (tests/runtime/modbus/pymodbus_slave.py) on one end
// of a socat pseudo-terminal pair; the code under test opens the other end. Skipped only where socat or
// pymodbus is missing.

#include <sys/types.h>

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

  // Starts argv; with captureOutput the child's standard output can be waited on with WaitForLine.
  bool Start(const std::vector<std::string>& argv, bool captureOutput);
  // Waits (bounded) for a line of the child's output that contains text.
  bool WaitForLine(const std::string& text, int timeoutMs);
  // Exit status of a child that has ended within timeoutMs, else -1.
  int Wait(int timeoutMs);
  // Ends (and reaps) the child, if any; it may be started again.
  void Stop();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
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
  // The slave stops answering; the line stays.
  void StopSlave();
  std::string StartSlave();
  // Both pseudo-terminals go, as an adapter pulled out; Replug makes them again under the same names
  // and starts the slave.
  void Unplug();
  std::string Replug();

 private:
  std::filesystem::path folder_;
  std::filesystem::path device_;
  std::string framing_;
  std::vector<std::string> options_;
  ChildProcess socat_;
  ChildProcess slave_;
};

}  // namespace quarnel::test
