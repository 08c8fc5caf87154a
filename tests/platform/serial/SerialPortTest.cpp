// Serial ports on a pseudo-terminal pair: opening, exclusivity, settings, transfers, purge and closing.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "platform/serial/serial.h"
#include "tests/support/Eventually.h"
#include "tests/support/PtyPair.h"

namespace {

// Opens the slave end of a pseudo-terminal through the Win32 serial calls, while the test plays
// the device at the other end through pty_. Where bytes must already be waiting, a test sends them
// and then calls WaitInput, so that the next call on the port finds them in the driver's queue.
// Outcomes are read from the return value and from GetLastError, which has to be asked before
// another call can change it. A test that closes the port itself leaves port_ either invalid or
// freshly reopened, because TearDown closes whatever handle it finds there.
HANDLE OpenPort(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// GoogleTest builds a new fixture for each test, so no test inherits another's terminal, settings
// or unread bytes.
class SerialPort : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.IsOpen());
    port_ = OpenPort(pty_.SlavePath());
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
  }
  // Runs even when SetUp failed, in which case port_ may still be invalid. The port is closed
  // here, before the members and with them the terminal pair are destroyed.
  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
  }

  // Sets the read time-outs and puts both write time-outs back to zero. A failing ASSERT leaves
  // only this helper: the failure is recorded, but the calling test runs on.
  void SetTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
    COMMTIMEOUTS timeouts = {interval, multiplier, constant, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port_, &timeouts));
  }

  quarnel::test::PtyPair pty_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

TEST(SerialPortOpen, OnlyTerminalDevicesOpen) {
  // A name of its own: another run of this test may be making and removing its file at the same time.
  std::string file = (std::filesystem::temp_directory_path() / "quarnel-serial-regular-file-XXXXXX").string();
  // mkstemp replaces the X's inside the string itself, so file holds the real name from here on.
  // Only the name is needed, hence the descriptor is closed at once and the file written through a
  // stream.
  const int descriptor = mkstemp(file.data());
  ASSERT_GE(descriptor, 0);
  close(descriptor);
  std::ofstream(file) << "not a port";
  // A path that exists but is no terminal, be it a file, a device or a directory, gives
  // ERROR_BAD_UNIT; a name that leads to no device gives ERROR_FILE_NOT_FOUND.
  const std::pair<std::string, DWORD> cases[] = {
      {file, ERROR_BAD_UNIT},
      {"/dev/null", ERROR_BAD_UNIT},
      {"/tmp", ERROR_BAD_UNIT},
      {"/dev/quarnel-no-such-port", ERROR_FILE_NOT_FOUND},
      {"LPT1", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& [path, error] : cases) {
    // Neighbouring cases expect the same code, so one left over from the case before could
    // otherwise pass for this one's.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(OpenPort(path), INVALID_HANDLE_VALUE) << path;
    EXPECT_EQ(GetLastError(), error) << path;
  }
  std::remove(file.c_str());
}

TEST(SerialPortOpen, RefusesWhatThePortCannotDo) {
  quarnel::test::PtyPair pty;
  ASSERT_TRUE(pty.IsOpen());
  const char* path = pty.SlavePath().c_str();
  // This call and the next each ask for one thing a port cannot do, first creation and then
  // overlapped transfers, and the two refusals have different error codes.
  EXPECT_EQ(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SerialPort, OpenIsExclusiveWithinAndAcrossProcesses) {
  EXPECT_EQ(OpenPort(pty_.SlavePath()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // The child reports by exit status, 0 for a refusal with ERROR_ACCESS_DENIED, because a failed
  // EXPECT there would be recorded only in the child's own copy of the test state.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const HANDLE other = OpenPort(pty_.SlavePath());
    // _exit skips the exit handlers and does not flush the output buffers copied from the parent,
    // whose text would otherwise appear twice.
    _exit(other == INVALID_HANDLE_VALUE && GetLastError() == static_cast<DWORD>(ERROR_ACCESS_DENIED) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process opened the port";

  ASSERT_TRUE(CloseHandle(port_));
  port_ = OpenPort(pty_.SlavePath());
  EXPECT_NE(port_, INVALID_HANDLE_VALUE) << "closing must release the port";
}

TEST_F(SerialPort, SettingsReachTheDriverAndReadBack) {
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port_, &dcb));
  EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
  dcb.BaudRate = CBR_19200;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fOutxCtsFlow = 1;
  // XonLim and EvtChar have no counterpart in the terminal driver's settings, so they can read
  // back only if the port itself remembers them.
  dcb.XonLim = 100;
  dcb.EvtChar = 0x7E;
  ASSERT_TRUE(SetCommState(port_, &dcb)) << GetLastError();
  // Asked of the terminal pair rather than of the port, so a rate that was merely remembered and
  // never handed to the driver would fail here.
  EXPECT_EQ(pty_.Speed(), 19200u);

  DCB back{};
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.BaudRate, static_cast<DWORD>(CBR_19200));
  EXPECT_EQ(back.StopBits, TWOSTOPBITS);
  EXPECT_EQ(back.fOutxCtsFlow, 1u);
  EXPECT_EQ(back.XonLim, 100);
  EXPECT_EQ(back.EvtChar, 0x7E);

  dcb.BaudRate = CBR_56000;  // no standard code: set through the driver's free rate
  dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  ASSERT_TRUE(SetCommState(port_, &dcb)) << GetLastError();
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.BaudRate, static_cast<DWORD>(CBR_56000));

  // The port was last told 56000, so an answer of 38400 proves that GetCommState asks the driver
  // for the rate instead of repeating the remembered block.
  pty_.SetSpeed(38400);  // a change made behind the port is what it reports
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.BaudRate, 38400u);
}

TEST_F(SerialPort, RefusedSettingsLeaveTheDriverAlone) {
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port_, &dcb));
  const DWORD before = dcb.BaudRate;
  dcb.BaudRate = 0;
  EXPECT_FALSE(SetCommState(port_, &dcb));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetCommState(port_, nullptr));
  // This overwrites the refused 0 in dcb with the rate now in force, which is why the earlier rate
  // was kept in a variable of its own.
  ASSERT_TRUE(GetCommState(port_, &dcb));
  EXPECT_EQ(dcb.BaudRate, before);
}

TEST_F(SerialPort, TimeoutsReadBackAsSet) {
  // Five different values, so that two fields swapped on the way in or out would show.
  COMMTIMEOUTS set = {5, 6, 7, 8, 9};
  ASSERT_TRUE(SetCommTimeouts(port_, &set));
  COMMTIMEOUTS back{};
  ASSERT_TRUE(GetCommTimeouts(port_, &back));
  EXPECT_EQ(back.ReadIntervalTimeout, 5u);
  EXPECT_EQ(back.ReadTotalTimeoutMultiplier, 6u);
  EXPECT_EQ(back.ReadTotalTimeoutConstant, 7u);
  EXPECT_EQ(back.WriteTotalTimeoutMultiplier, 8u);
  EXPECT_EQ(back.WriteTotalTimeoutConstant, 9u);
}

TEST_F(SerialPort, WriteAndReadCarryBytesBothWays) {
  const std::string request = "\x11\x03\x00\x00\x00\x0A\xC7\x5D";
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port_, request.data(), static_cast<DWORD>(request.size()), &written, nullptr));
  EXPECT_EQ(written, request.size());
  EXPECT_EQ(pty_.Receive(request.size(), quarnel::test::kBackstopMs), request);

  // The read ends as soon as its six bytes are there; the total time-out only stops a lost answer
  // from blocking the test for ever.
  SetTimeouts(0, 0, quarnel::test::kBackstopMs);
  ASSERT_TRUE(pty_.Send("answer"));
  char buffer[6] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "answer");
}

// Bytes a read took from the driver beyond its count are dropped as well.
TEST_F(SerialPort, PurgeDropsReceivedBytes) {
  // With 0 all five bytes are still unread when the purge comes; with 2 the read has taken "st"
  // and the purge must drop "ale", wherever those bytes are held by then.
  for (DWORD readFirst : {0u, 2u}) {
    SCOPED_TRACE(readFirst);
    ASSERT_TRUE(pty_.Send("stale"));
    ASSERT_TRUE(pty_.WaitInput(5, quarnel::test::kBackstopMs));
    // These time-outs make a read return at once with what is there, so the read after the purge
    // answers 0 bytes instead of waiting.
    SetTimeouts(MAXDWORD, 0, 0);
    char buffer[8];
    // The odd start value shows that even a read of 0 bytes stores its count.
    DWORD read = 99;
    ASSERT_TRUE(ReadFile(port_, buffer, readFirst, &read, nullptr));
    ASSERT_EQ(std::string(buffer, read), std::string("stale", readFirst));
    ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR));
    ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);
  }
  EXPECT_FALSE(PurgeComm(port_, 0x100));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The monotonic clock in nanoseconds: 2 s and 5 ns give 2000000005. WaitCommSilence takes its
// deadline as an absolute time on this clock, not as a duration.
LONGLONG MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<LONGLONG>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A wait for silence runs to its deadline, never less, on a line that stays empty, and ends before it,
// not silent, when characters are there or come; while the driver wakes only at several characters, one
// waiting would go unseen, so it answers at once, not silent.
TEST_F(SerialPort, WaitForSilenceTellsWhetherTheLineStayedEmpty) {
  constexpr LONGLONG kMs = 1000000;
  BOOL silent = FALSE;
  const LONGLONG deadline = MonotonicNow() + 20 * kMs;
  ASSERT_TRUE(WaitCommSilence(port_, deadline, &silent));
  EXPECT_TRUE(silent);
  EXPECT_GE(MonotonicNow(), deadline);

  // A wait for silence that ends long before its deadline, not silent; the line purged afterwards.
  const auto endsHeard = [&](const char* what) {
    SCOPED_TRACE(what);
    const LONGLONG far = MonotonicNow() + quarnel::test::kBackstopMs * kMs;
    // Starts from the opposite of the expected answer, so the call has to store FALSE itself.
    silent = TRUE;
    EXPECT_TRUE(WaitCommSilence(port_, far, &silent));
    EXPECT_FALSE(silent);
    EXPECT_LT(MonotonicNow(), far);
    EXPECT_TRUE(PurgeComm(port_, PURGE_RXCLEAR));
  };
  ASSERT_TRUE(pty_.Send("stale"));
  ASSERT_TRUE(pty_.WaitInput(5, quarnel::test::kBackstopMs));
  endsHeard("characters already there");
  ASSERT_TRUE(pty_.Send("abc"));
  ASSERT_TRUE(pty_.WaitInput(3, quarnel::test::kBackstopMs));
  SetTimeouts(MAXDWORD, 0, 0);
  char first = 0;
  DWORD one = 0;
  // Takes "a" and leaves "bc" unread. Bytes that the port already holds must count as heard just
  // like bytes still in the driver.
  ASSERT_TRUE(ReadFile(port_, &first, 1, &one, nullptr));
  ASSERT_EQ(one, 1u);
  endsHeard("characters a read took beyond its count");
  // The character comes before or during the wait: either way it ends the wait.
  std::thread device([&] { EXPECT_TRUE(pty_.Send("x")); });
  endsHeard("a character that comes");
  device.join();
  // A read that waits for all of its count without an interval time-out has the driver wake it at eight.
  SetTimeouts(0, 0, 20);
  char buffer[8];
  DWORD read = 0;
  // Times out empty after 20 ms; it is made for the wake-up count it leaves set in the driver,
  // which the lone "y" below does not reach.
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  ASSERT_EQ(read, 0u);
  ASSERT_TRUE(pty_.Send("y"));
  ASSERT_TRUE(pty_.WaitInput(1, quarnel::test::kBackstopMs));
  endsHeard("one character where the driver wakes at eight");

  EXPECT_FALSE(WaitCommSilence(port_, deadline, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SerialPort, WriteTimeoutEndsAWriteNobodyReads) {
  COMMTIMEOUTS timeouts = {0, 0, 0, 0, 100};
  ASSERT_TRUE(SetCommTimeouts(port_, &timeouts));
  // 1048576 bytes are more than the line takes while nobody reads the other end. After 100 ms the
  // write still answers TRUE, and only the smaller count in written tells that it was cut short.
  const std::string flood(1 << 20, 'x');
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(port_, flood.data(), static_cast<DWORD>(flood.size()), &written, nullptr));
  EXPECT_LT(written, flood.size());
}

TEST_F(SerialPort, CallsOnAClosedOrForeignHandleFail) {
  HANDLE closed = port_;
  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, nullptr);
  // One handle already closed, one that never was a handle, and one that is valid but of another
  // kind. The values set before the calls, 7 and TRUE, show that a failing call still clears its
  // results.
  for (HANDLE handle : {closed, INVALID_HANDLE_VALUE, semaphore}) {
    char buffer[4];
    DWORD read = 7;
    EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(read, 0u);
    DCB dcb{};
    EXPECT_FALSE(GetCommState(handle, &dcb));
    EXPECT_FALSE(PurgeComm(handle, PURGE_RXCLEAR));
    BOOL silent = TRUE;
    EXPECT_FALSE(WaitCommSilence(handle, 0, &silent));
    EXPECT_FALSE(silent);
  }
  CloseHandle(semaphore);
}

// Closing from another thread ends a blocked transfer and releases the port at once.
TEST_F(SerialPort, CloseEndsABlockedRead) {
  // All zero means no time limit, so with nothing sent only the close can end this read.
  SetTimeouts(0, 0, 0);
  BOOL result = TRUE;
  DWORD error = ERROR_SUCCESS;
  std::thread reader([&] {
    char buffer[16];
    DWORD read = 0;
    result = ReadFile(port_, buffer, sizeof buffer, &read, nullptr);
    // The last error belongs to the thread that made the call, so it is fetched here and not after
    // the join.
    error = GetLastError();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(CloseHandle(port_));
  reader.join();
  EXPECT_FALSE(result);
  // Which code comes depends on whether the read was already waiting when the handle closed or
  // started only afterwards.
  EXPECT_TRUE(error == static_cast<DWORD>(ERROR_OPERATION_ABORTED) || error == static_cast<DWORD>(ERROR_INVALID_HANDLE))
      << error;
  port_ = OpenPort(pty_.SlavePath());
  EXPECT_NE(port_, INVALID_HANDLE_VALUE);
}

TEST_F(SerialPort, CloseEndsABlockedWrite) {
  BOOL result = TRUE;
  // This also leaves port_ invalid, so TearDown does not close the handle a second time.
  const HANDLE port = std::exchange(port_, INVALID_HANDLE_VALUE);  // the writer must not read the member
  std::thread writer([&] {
    const std::string flood(1 << 20, 'x');
    DWORD written = 0;
    result = WriteFile(port, flood.data(), static_cast<DWORD>(flood.size()), &written, nullptr);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a write not yet begun fails as well
  ASSERT_TRUE(CloseHandle(port));
  writer.join();
  EXPECT_FALSE(result);
}

TEST_F(SerialPort, HangUpFailsAWaitingReadInsteadOfSpinning) {
  // Without time-outs no deadline can end the read, so the error must come from the hang-up
  // itself.
  SetTimeouts(0, 0, 0);
  pty_.HangUp();
  char buffer[4];
  DWORD read = 0;
  EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
}

TEST_F(SerialPort, PropertiesDescribeASerialPort) {
  COMMPROP properties{};
  ASSERT_TRUE(GetCommProperties(port_, &properties));
  EXPECT_EQ(properties.dwServiceMask, SP_SERIALCOMM);
  EXPECT_NE(properties.dwSettableParams & SP_BAUD, 0u);
}

}  // namespace
