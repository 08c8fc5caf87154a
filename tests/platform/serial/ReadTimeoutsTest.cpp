// The read time-out rules of a serial port, on a pseudo-terminal. Lower bounds are exact (a time-out never
// ends a read early); upper bounds are generous so that a loaded machine cannot make them fail.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/kernel/system.h"
#include "platform/serial/serial.h"
#include "tests/support/PtyPair.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kGenerous{3000};

class ReadTimeouts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.IsOpen());
    port_ = CreateFileA(pty_.SlavePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override { CloseHandle(port_); }

  // Reads count bytes under the time-outs; answers the bytes and the time taken.
  std::pair<std::string, milliseconds> Read(COMMTIMEOUTS timeouts, DWORD count) {
    EXPECT_TRUE(SetCommTimeouts(port_, &timeouts));
    std::string buffer(count, '\0');
    DWORD read = 0;
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(ReadFile(port_, buffer.data(), count, &read, nullptr)) << GetLastError();
    const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    buffer.resize(read);
    return {buffer, elapsed};
  }

  quarnel::test::PtyPair pty_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

TEST_F(ReadTimeouts, TimeoutIsSuccessWithTheBytesThatCame) {
  struct Case {
    const char* name;
    COMMTIMEOUTS timeouts;
    const char* waiting;  // sent before the read
    DWORD count;
    const char* expected;
    milliseconds atLeast;
  };
  const Case cases[] = {
      {"total constant, nothing came", {0, 0, 100, 0, 0}, "", 4, "", milliseconds(100)},
      {"total multiplier x bytes", {0, 20, 0, 0, 0}, "", 5, "", milliseconds(100)},
      {"total, part came", {0, 0, 100, 0, 0}, "ab", 4, "ab", milliseconds(100)},
      {"interval after the first byte", {50, 0, 0, 0, 0}, "abc", 10, "abc", milliseconds(50)},
      {"interval shorter than total", {50, 0, 2000, 0, 0}, "abc", 10, "abc", milliseconds(50)},
      {"return at once with what is there", {MAXDWORD, 0, 0, 0, 0}, "ab", 10, "ab", milliseconds(0)},
      {"return at once, nothing there", {MAXDWORD, 0, 0, 0, 0}, "", 10, "", milliseconds(0)},
      {"wait for a first byte, nothing came", {MAXDWORD, MAXDWORD, 100, 0, 0}, "", 10, "", milliseconds(100)},
      {"first byte there ends the read", {MAXDWORD, MAXDWORD, 2000, 0, 0}, "a", 10, "a", milliseconds(0)},
      {"count reached before the time-out", {0, 0, 2000, 0, 0}, "abcd", 4, "abcd", milliseconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR));
    const std::string waiting = c.waiting;
    ASSERT_TRUE(pty_.Send(waiting));
    ASSERT_TRUE(pty_.WaitInput(static_cast<int>(waiting.size()), 5000));
    const auto [bytes, elapsed] = Read(c.timeouts, c.count);
    EXPECT_EQ(bytes, c.expected);
    EXPECT_GE(elapsed, c.atLeast);
    EXPECT_LT(elapsed, c.atLeast + kGenerous);
  }
}

TEST_F(ReadTimeouts, IntervalStartsOnlyWithTheFirstByte) {
  Clock::time_point sending;
  std::thread device([&] {
    std::this_thread::sleep_for(milliseconds(150));
    sending = Clock::now();
    pty_.Send("xy");
  });
  const std::string bytes = Read({50, 0, 0, 0, 0}, 10).first;
  const Clock::time_point end = Clock::now();
  device.join();
  EXPECT_EQ(bytes, "xy") << "the interval must not end the read before a first byte";
  EXPECT_GE(end - sending, milliseconds(50));
}

TEST_F(ReadTimeouts, HugeTotalsWaitInsteadOfEndingAtOnce) {
  // MAXDWORD x bytes overflows naive arithmetic into a deadline in the past.
  std::thread device([this] {
    std::this_thread::sleep_for(milliseconds(100));
    pty_.Send("abcd");
  });
  const std::string bytes = Read({50, MAXDWORD, 0, 0, 0}, 4000).first;
  device.join();
  EXPECT_EQ(bytes, "abcd");
}

TEST_F(ReadTimeouts, NoTimeoutsWaitUntilTheCountIsRead) {
  std::thread device([this] {
    pty_.Send("ab");
    std::this_thread::sleep_for(milliseconds(100));
    pty_.Send("cd");
  });
  const std::string bytes = Read({0, 0, 0, 0, 0}, 4).first;
  device.join();
  EXPECT_EQ(bytes, "abcd");
}

}  // namespace
