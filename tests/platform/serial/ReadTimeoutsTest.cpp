// The read time-out rules of a serial port, on a pseudo-terminal. Lower bounds are exact (a time-out never
// ends a read early). Upper bounds are generous so that a loaded machine cannot make them fail, and the
// time-outs that must not come into play are longer still, so that a read that waits for them shows.

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/system.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/serial.h"
#include "tests/support/Eventually.h"
#include "tests/support/PtyPair.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kGenerous{30000};
constexpr DWORD kLongerStill = 60000;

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
      {"interval shorter than total", {50, 0, kLongerStill, 0, 0}, "abc", 10, "abc", milliseconds(50)},
      {"return at once with what is there", {MAXDWORD, 0, 0, 0, 0}, "ab", 10, "ab", milliseconds(0)},
      {"return at once, nothing there", {MAXDWORD, 0, 0, 0, 0}, "", 10, "", milliseconds(0)},
      {"wait for a first byte, nothing came", {MAXDWORD, MAXDWORD, 100, 0, 0}, "", 10, "", milliseconds(100)},
      {"first byte there ends the read", {MAXDWORD, MAXDWORD, kLongerStill, 0, 0}, "a", 10, "a", milliseconds(0)},
      {"count reached before the time-out", {0, 0, kLongerStill, 0, 0}, "abcd", 4, "abcd", milliseconds(0)},
  };
  // Each also as the first read after a request, which waits before it reads.
  for (const bool afterRequest : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (afterRequest ? ", after a request" : ""));
      ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR));
      if (afterRequest) {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(port_, "?", 1, &written, nullptr));
        ASSERT_EQ(pty_.Receive(1, quarnel::test::kBackstopMs), "?");
      }
      const std::string waiting = c.waiting;
      ASSERT_TRUE(pty_.Send(waiting));
      ASSERT_TRUE(pty_.WaitInput(static_cast<int>(waiting.size()), quarnel::test::kBackstopMs));
      const auto [bytes, elapsed] = Read(c.timeouts, c.count);
      EXPECT_EQ(bytes, c.expected);
      EXPECT_GE(elapsed, c.atLeast);
      EXPECT_LT(elapsed, c.atLeast + kGenerous);
    }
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

// The interval runs from every byte, not only from the first: it is what ends a frame on the line.
// Bytes 30 ms apart under a 200 ms interval are all read. Whatever the load, the read never ends sooner
// than the interval after the last byte it took; the full count is required only of a run whose
// bytes really were sent less than the interval apart, and a loaded machine gets further runs.
TEST_F(ReadTimeouts, IntervalRunsFromEveryByte) {
  const std::string frame = "abcde";
  // Far above the gap, so that a loaded machine's late wake-ups rarely spoil a run.
  constexpr milliseconds kInterval{200};
  bool conclusive = false;
  for (int run = 0; run < 20 && !conclusive; ++run) {
    ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR));
    std::vector<Clock::time_point> sent;
    std::thread device([&] {
      for (const char byte : frame) {
        if (!sent.empty()) std::this_thread::sleep_for(milliseconds(30));
        sent.push_back(Clock::now());  // before the byte can arrive
        pty_.Send(std::string(1, byte));
      }
    });
    const std::string bytes = Read({static_cast<DWORD>(kInterval.count()), 0, 0, 0, 0}, 10).first;
    const Clock::time_point end = Clock::now();
    device.join();
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes, frame.substr(0, bytes.size()));
    EXPECT_GE(end - sent[bytes.size() - 1], kInterval) << "ended before the interval after byte " << bytes.size();
    conclusive = true;
    for (std::size_t i = 1; i < sent.size(); ++i) conclusive = conclusive && sent[i] - sent[i - 1] < kInterval - milliseconds(50);
    if (conclusive) {
      EXPECT_EQ(bytes, frame);
    }
  }
  EXPECT_TRUE(conclusive) << "the device never kept its pace";
}

// A gap longer than the interval ends the read with what came; the next byte is sent only once the
// read has returned, so no time decides the outcome.
TEST_F(ReadTimeouts, LongerGapEndsTheRead) {
  std::promise<void> returned;
  std::future<void> readReturned = returned.get_future();
  std::thread device([&] {
    pty_.Send("ab");
    readReturned.wait_for(std::chrono::seconds(10));  // back-stop for a read that never ends
    pty_.Send("c");
  });
  const auto [bytes, elapsed] = Read({50, 0, 0, 0, 0}, 10);
  returned.set_value();
  EXPECT_EQ(bytes, "ab");
  EXPECT_GE(elapsed, milliseconds(50));
  EXPECT_EQ(Read({50, 0, 0, 0, 0}, 10).first, "c");
  device.join();
}

// The reading thread is held between its empty read and its deadline check while a byte arrives and
// the deadline passes: the byte came in time and is read.
quarnel::test::PtyPair* g_lateLine = nullptr;
bool g_lateByteSent = false;

void ByteArrivesWhileTheReaderWaits() {
  if (g_lateByteSent) return;
  g_lateByteSent = true;
  const Clock::time_point held = Clock::now();  // after the read began, so past its start
  ASSERT_TRUE(g_lateLine->Send("z"));
  ASSERT_TRUE(g_lateLine->WaitInput(1, quarnel::test::kBackstopMs));
  std::this_thread::sleep_until(held + milliseconds(5));  // the 1 ms deadline is behind us
}

TEST_F(ReadTimeouts, AByteThatCameBeforeTheDeadlineIsReadWhateverTheScheduling) {
  g_lateLine = &pty_;
  g_lateByteSent = false;
  platform::serial::SerialPort::SetEmptyReadHook(&ByteArrivesWhileTheReaderWaits);
  const std::string bytes = Read({0, 0, 1, 0, 0}, 4).first;
  platform::serial::SerialPort::SetEmptyReadHook(nullptr);
  EXPECT_TRUE(g_lateByteSent);
  EXPECT_EQ(bytes, "z");
}

// The device of the answer tests: its first byte goes on the line at the reader's first empty read; once
// the reader has it, has found the line empty again and sleeps in its wait, the rest is sent, piece by
// piece, each piece let into the driver's queue before the next. The steps follow the reader, never the
// clock.
quarnel::test::PtyPair* g_answerLine = nullptr;
std::atomic<int> g_emptyReads{0};
std::atomic<long> g_reader{0};
std::promise<void>* g_restWanted = nullptr;

// Whether the reading thread sleeps: between its empty read and its wait it does nothing that sleeps.
bool ReaderSleeps() {
  std::ifstream stat("/proc/self/task/" + std::to_string(g_reader.load()) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto end = line.rfind(") ");
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

void AnswerStep() {
  g_reader = syscall(SYS_gettid);
  const int reads = ++g_emptyReads;
  if (reads == 1) {
    ASSERT_TRUE(g_answerLine->Send("a"));
    ASSERT_TRUE(g_answerLine->WaitInput(1, quarnel::test::kBackstopMs));
  } else if (reads == 2) {
    g_restWanted->set_value();
  }
}

// Once the first byte has come, the reader waits in the driver for all the bytes still wanted: an answer
// that comes one byte at a time brings it back from its wait no more often than one in a single burst
// does, while the interval still ends an answer that stops short, from its last byte.
TEST_F(ReadTimeouts, AfterTheFirstByteTheReaderWaitsForTheRestInTheDriver) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    DWORD interval;
    const char* expected;
    bool waitsCounted;  // a short answer is waited for again after its last piece
  };
  const Case cases[] = {
      {"the rest in one burst", {"bcdefghij"}, static_cast<DWORD>(kGenerous.count()), "abcdefghij", true},
      {"the rest one byte at a time", {"b", "c", "d", "e", "f", "g", "h", "i", "j"},
       static_cast<DWORD>(kGenerous.count()), "abcdefghij", true},
      {"a short answer in two bursts", {"bc", "d"}, 200, "abcd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR));
    std::promise<void> restWanted;
    g_answerLine = &pty_;
    g_emptyReads = 0;
    g_restWanted = &restWanted;
    Clock::time_point lastSent;
    bool queued = true;
    std::thread device([&] {
      restWanted.get_future().wait();
      ASSERT_TRUE(quarnel::test::Eventually(ReaderSleeps));
      int bytes = 0;  // queued behind the first, which the reader has taken
      for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        lastSent = Clock::now();  // before the piece can arrive
        bytes += static_cast<int>(c.pieces[i].size());
        ASSERT_TRUE(pty_.Send(c.pieces[i]));
        // A reader that takes the bytes as they come leaves the queue short of them. (The last piece
        // completes the answer and is taken at once; bytes of a short answer are taken at the interval's
        // end, which a loaded machine may reach before they are seen.)
        if (c.waitsCounted && queued && i + 1 < c.pieces.size()) {
          queued = pty_.WaitInput(bytes, quarnel::test::kBackstopMs);
        }
      }
    });
    platform::serial::SerialPort::SetEmptyReadHook(&AnswerStep);
    const auto [bytes, elapsed] = Read({c.interval, 0, kLongerStill, 0, 0}, 10);
    const Clock::time_point end = Clock::now();
    platform::serial::SerialPort::SetEmptyReadHook(nullptr);
    device.join();
    EXPECT_EQ(bytes, c.expected);
    EXPECT_TRUE(queued) << "the reader took bytes before all it wanted were there";
    if (c.waitsCounted) {
      EXPECT_EQ(g_emptyReads.load(), 2) << "the reader came back from a wait before the rest was there";
    } else {
      EXPECT_GE(end - lastSent, milliseconds(c.interval)) << "ended before the interval after the last byte";
      EXPECT_LT(elapsed, milliseconds(c.interval) + kGenerous) << "the interval did not end the read";
    }
  }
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
