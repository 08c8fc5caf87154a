// Our RTU and ASCII frames against an independent Modbus slave: pymodbus on one end of a socat
// pseudo-terminal pair, CSerialIO on the other. Skipped only where socat or pymodbus is missing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComPtr.h"
#include "runtime/modbus/FrameCodec.h"
#include "runtime/modbus/SerialIO.h"
#include "tests/support/Eventually.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

constexpr char kPython[] = "/usr/bin/python3";
constexpr BYTE kSlave = 17;  // the slave the script answers as
// Each byte of an answer is waited for this long: a back-stop only, a byte that comes ends the wait.
constexpr DWORD kAnswerMs = 30000;
constexpr int kStartMs = quarnel::test::kBackstopMs;  // a loaded machine starts python slowly
const fs::path kScript = fs::path(__FILE__).parent_path() / "pymodbus_slave.py";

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

// A child process, ended (and reaped) when the object goes, also when a test fails.
class Child {
 public:
  // Starts argv; with captureOutput the child's standard output can be read through Output().
  bool Start(const std::vector<std::string>& argv, bool captureOutput) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (captureOutput) {
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    const bool started = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (captureOutput) {
      close(pipeFds[1]);
      output_ = pipeFds[0];
    }
    if (!started) pid_ = -1;
    return started;
  }

  // Waits (bounded) for a line of the child's output that begins with text.
  bool WaitForLine(const std::string& text, int timeoutMs) {
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (seen.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd fd = {output_, POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[256];
      const ssize_t n = read(output_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Exit status of a child that has ended within timeoutMs, else -1.
  int Wait(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      if (Wait(2000) < 0 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (output_ >= 0) close(output_);
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "quarnel-pymodbus-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// What stops the peer test; empty when everything is there.
std::string MissingPrerequisite() {
  if (FindProgram("socat").empty()) return "socat is not installed (Debian package socat)";
  if (access(kPython, X_OK) != 0) return std::string(kPython) + " is missing";
  Child probe;
  if (!probe.Start({kPython, "-c",
                    "import pymodbus.framer.rtu_framer, pymodbus.framer.ascii_framer, pymodbus.factory, "
                    "pymodbus.datastore"},
                   false) ||
      probe.Wait(kStartMs) != 0) {
    return std::string(kPython) + " cannot import pymodbus (Debian package python3-pymodbus)";
  }
  return {};
}

class PymodbusPeer : public ::testing::TestWithParam<LONG> {
 protected:
  void SetUp() override {
    const std::string missing = MissingPrerequisite();
    if (!missing.empty()) GTEST_SKIP() << "independent peer not available: " << missing;
    ASSERT_FALSE(folder_.Path().empty());
    const fs::path slaveEnd = folder_.Path() / "slave";
    const fs::path masterEnd = folder_.Path() / "master";
    ASSERT_TRUE(socat_.Start({FindProgram("socat"), "pty,raw,echo=0,link=" + slaveEnd.string(),
                              "pty,raw,echo=0,link=" + masterEnd.string()},
                             false));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    while (!(fs::exists(slaveEnd) && fs::exists(masterEnd))) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "socat made no pseudo-terminals";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(slave_.Start({kPython, kScript.string(), slaveEnd.string(),
                              GetParam() == kTransmissionModeRtu ? "rtu" : "ascii"},
                             true));
    ASSERT_TRUE(slave_.WaitForLine("READY", kStartMs)) << "the pymodbus slave did not start";

    ASSERT_EQ(CSerialIO::Create(&port_), S_OK);
    const std::string path = masterEnd.string();
    ASSERT_EQ(port_->Open(std::wstring(path.begin(), path.end()).c_str()), S_OK);
    SetReadTimeout(kAnswerMs);
  }

  void SetReadTimeout(DWORD ms) {
    ASSERT_EQ(port_->BeginTimeoutsUpdate(), S_OK);
    port_->SetReadIntervalTimeout(0);
    port_->SetReadTotalTimeoutMultiplier(0);
    port_->SetReadTotalTimeoutConstant(ms);
    port_->SetWriteTotalTimeoutConstant(1000);
    ASSERT_EQ(port_->EndTimeoutsUpdate(), S_OK);
  }

  // Reads one more byte of the answer into frame; false when none came.
  bool ReadByte(CMessageBuffer& frame) {
    BYTE byte = 0;
    DWORD read = 0;
    if (FAILED(port_->Read(&byte, 1, &read)) || read == 0) return false;
    frame.WriteByte(byte);
    return true;
  }

  // Sends the body framed for the mode and answers the decoded answer body (empty when nothing came).
  Bytes Exchange(const Bytes& request) {
    const LONG mode = GetParam();
    CMessageBuffer pdu(static_cast<DWORD>(request.size()), TRUE);
    for (BYTE b : request) pdu.WriteByte(b);
    CMessageBuffer frame(2 * static_cast<DWORD>(request.size()) + 5, TRUE);
    LONG code = -1;
    EXPECT_EQ(EncodeFrame(pdu, mode, frame, code), S_OK);
    DWORD written = 0;
    EXPECT_EQ(port_->Purge(PURGE_RXCLEAR), S_OK);
    EXPECT_EQ(port_->Write(frame.Size(), frame.Data(), &written), S_OK);
    EXPECT_EQ(written, frame.Size());

    CMessageBuffer answer(kMaxAsciiFrame, TRUE);
    if (mode == kTransmissionModeAscii) {
      while (answer.Size() < kMaxAsciiFrame && ReadByte(answer) && answer.PeekByte(answer.GetPosition() - 1) != '\n') {
      }
    } else {
      while (answer.Size() < 3 && ReadByte(answer)) {
      }
      if (answer.Size() == 3) {
        const BYTE function = answer.PeekByte(1);
        const DWORD rest = (function & 0x80) != 0 ? 2 : answer.PeekByte(2) + 2u;
        for (DWORD i = 0; i < rest && ReadByte(answer); ++i) {
        }
      }
    }
    if (answer.Size() == 0) return {};
    CMessageBuffer body(kMaxModbusBody, TRUE);
    EXPECT_EQ(DecodeFrame(answer, mode, body, code), S_OK) << "frame error " << code;
    return Bytes(body.Data(), body.Data() + body.Size());
  }

  static Bytes Registers(BYTE function, WORD first, WORD count) {
    Bytes answer = {kSlave, function, static_cast<BYTE>(2 * count)};
    for (WORD i = 0; i < count; ++i) {
      answer.push_back(HIBYTE(0x1000 + first + i));
      answer.push_back(LOBYTE(0x1000 + first + i));
    }
    return answer;
  }

  TempFolder folder_;
  Child socat_;
  Child slave_;
  CComPtr<ISerialIO> port_;
};

TEST_P(PymodbusPeer, ReadsHoldingAndInputRegisters) {
  EXPECT_EQ(Exchange({kSlave, 0x03, 0x00, 0x00, 0x00, 0x0A}), Registers(0x03, 0, 10));
  EXPECT_EQ(Exchange({kSlave, 0x04, 0x00, 0x64, 0x00, 0x03}), Registers(0x04, 100, 3));
  EXPECT_EQ(Exchange({kSlave, 0x03, 0x00, 0x00, 0x00, 0x7D}), Registers(0x03, 0, 125));
}

TEST_P(PymodbusPeer, ExceptionAnswerAndSilenceForAnotherSlave) {
  EXPECT_EQ(Exchange({kSlave, 0x03, 0x00, 0xC3, 0x00, 0x0A}), (Bytes{kSlave, 0x83, 0x02}));
  SetReadTimeout(300);
  EXPECT_EQ(Exchange({5, 0x03, 0x00, 0x00, 0x00, 0x01}), Bytes{});
  SetReadTimeout(kAnswerMs);
  EXPECT_EQ(Exchange({kSlave, 0x03, 0x00, 0x05, 0x00, 0x01}), Registers(0x03, 5, 1));
}

INSTANTIATE_TEST_SUITE_P(Modes, PymodbusPeer, ::testing::Values(kTransmissionModeRtu, kTransmissionModeAscii),
                         [](const ::testing::TestParamInfo<LONG>& info) {
                           return info.param == kTransmissionModeRtu ? std::string("Rtu") : std::string("Ascii");
                         });

}  // namespace
