// One request and its answer on a pseudo-terminal: what the receive stores by function code and framing,
// the bounds on what a device can make it read, the pause after an RTU answer (kept by the next request,
// on a line clock the tests move by hand), the time-outs set for the device, and the traces.

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/SerialPort.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/modbus/MinimumRTUFrameTimeout.h"
#include "runtime/modbus/ModbusTrace.h"
#include "runtime/modbus/SerialTiming.h"
#include "runtime/modbus/Transaction.h"
#include "tests/runtime/modbus/EngineTestSupport.h"

namespace quarnel::test {
namespace {

std::string Framed(const Bytes& body, LONG mode) {
  CMessageBuffer pdu(kMaxModbusBody, TRUE);
  for (BYTE b : body) pdu.WriteByte(b);
  CMessageBuffer frame(kMaxAsciiFrame, TRUE);
  LONG code = 0;
  EncodeFrame(pdu, mode, frame, code);
  return std::string(reinterpret_cast<const char*>(frame.Data()), frame.Size());
}

std::string Rtu(const Bytes& body) { return Framed(body, kTransmissionModeRtu); }
std::string Ascii(const Bytes& body) { return Framed(body, kTransmissionModeAscii); }

CMessageBuffer Frame(const std::string& bytes) {
  CMessageBuffer frame(static_cast<DWORD>(bytes.size()), TRUE);
  for (char c : bytes) frame.WriteByte(static_cast<BYTE>(c));
  return frame;
}

class Transaction : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_TRUE(pty_.IsOpen());
    nodes_.port->path = pty_.SlavePath();
    ASSERT_EQ(scanner_->GetPortIO(nodes_.port, &io_), S_OK);
  }

  // Receives what the line holds in mode; the bytes stored.
  std::string Receive(LONG mode, HRESULT expected = S_OK) {
    CMessageBuffer answer(kAnswerCapacity, TRUE);
    DWORD ioError = 77;
    EXPECT_EQ(IOReceive(io_, mode, answer, &ioError), expected);
    EXPECT_EQ(ioError, 0u);
    return std::string(reinterpret_cast<const char*>(answer.Data()), answer.Size());
  }

  // What is left on the line after a receive, without waiting for more.
  std::string Left() {
    std::string left;
    BYTE byte = 0;
    DWORD read = 0;
    io_->BeginTimeoutsUpdate();
    io_->SetReadTotalTimeoutConstant(50);
    io_->EndTimeoutsUpdate();
    while (SUCCEEDED(io_->Read(&byte, 1, &read)) && read == 1) left += static_cast<char>(byte);
    return left;
  }

  PtyPair pty_;
  TestNodes nodes_{""};
  CComPtr<CComObject<CTestScanner>> scanner_ = MakeObject<CTestScanner>();
  CComPtr<ISerialIO> io_;
};

TEST_F(Transaction, RtuReceiveAsksForTheBytesTheFunctionCodeAnnounces) {
  Bytes registers = {0x11, 0x03, 20};
  registers.resize(23, 0x42);
  struct Case {
    std::string frame;
    std::size_t stored;
  };
  const Case cases[] = {
      {Rtu(registers), 25},
      {Rtu({0x11, 0x06, 0x00, 0x01, 0x12, 0x34}), 8},
      {Rtu({0x01, 0x83, 0x02}), 5},
      {Rtu({0x11, 0x0F, 0x00, 0x13, 0x00, 0x0A}), 8},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(pty_.Send(c.frame + "TAIL"));
    ASSERT_TRUE(pty_.WaitInput(static_cast<int>(c.frame.size()) + 4, 5000));
    EXPECT_EQ(Receive(kTransmissionModeRtu), c.frame);
    EXPECT_EQ(Left(), "TAIL") << "the receive does not wait for more than the frame";
  }
  CMessageBuffer frame = Frame(Rtu({0x01, 0x83, 0x02}));
  CMessageBuffer body(kMaxModbusBody, TRUE);
  LONG code = -1;
  EXPECT_EQ(DecodeFrame(frame, kTransmissionModeRtu, body, code), S_OK);
  EXPECT_EQ(body.Size(), 3u);
}

// Answers end the receive when their last byte comes, whatever their length: none waits for the interval
// time-out, here far beyond the test's patience, though the line then stays silent.
TEST_F(Transaction, EveryAnswerEndsTheReceiveAtItsLastByte) {
  Bytes three = {0x11, 0x03, 6};
  three.resize(9, 0x42);
  Bytes ten = {0x11, 0x03, 20};
  ten.resize(23, 0x42);
  const std::string cases[] = {Rtu({0x11, 0x83, 0x02}), Rtu(three), Rtu(ten)};
  nodes_.device->readTimeout = kBackstopMs;
  ASSERT_EQ(io_->BeginTimeoutsUpdate(), S_OK);
  ASSERT_EQ(io_->SetReadIntervalTimeout(kBackstopMs), S_OK);
  ASSERT_EQ(io_->EndTimeoutsUpdate(), S_OK);
  const std::string request = Rtu({0x11, 0x03, 0x00, 0x00, 0x00, 0x0A});
  for (const std::string& frame : cases) {
    SCOPED_TRACE(frame.size());
    std::thread device([&] {
      EXPECT_EQ(pty_.Receive(request.size(), kBackstopMs), request);
      EXPECT_TRUE(pty_.Send(frame));
    });
    CMessageBuffer answer(kAnswerCapacity, TRUE);
    DWORD ioError = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Transact(io_, kTransmissionModeRtu, nodes_.device, Frame(request), answer, &ioError), S_OK);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    device.join();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.Data()), answer.Size()), frame);
    EXPECT_LT(elapsed, std::chrono::milliseconds(kBackstopMs / 2)) << "the receive waited for the interval";
  }
}

TEST_F(Transaction, AsciiReceiveDropsNoiseAndStopsAtTheLineFeed) {
  ASSERT_TRUE(pty_.Send("\r\nxx:0103\r\n:11030000000AE2\r\nTAIL"));
  ASSERT_TRUE(pty_.WaitInput(32, 5000));
  EXPECT_EQ(Receive(kTransmissionModeAscii), ":0103\r\n");
  EXPECT_EQ(Receive(kTransmissionModeAscii), ":11030000000AE2\r\n");
  EXPECT_EQ(Left(), "TAIL");
}

TEST_F(Transaction, AsciiReceiveIsBoundedWhateverTheLineDelivers) {
  const std::string endless = ":" + std::string(600, 'A');
  ASSERT_TRUE(pty_.Send(endless));
  ASSERT_TRUE(pty_.WaitInput(static_cast<int>(endless.size()), 5000));
  EXPECT_EQ(Receive(kTransmissionModeAscii).size(), kAsciiReceiveLimit);
  Left();
  const std::string noise = std::string(kAsciiReceiveLimit + 1, 'n') + ":0103\r\n";
  ASSERT_TRUE(pty_.Send(noise));
  ASSERT_TRUE(pty_.WaitInput(static_cast<int>(noise.size()), 5000));
  EXPECT_EQ(Receive(kTransmissionModeAscii, S_FALSE), "") << "no frame is hunted for through endless noise";
}

// The device of the ASCII receive tests: each time the reader finds the line empty, the next piece goes on
// it and is in the driver's queue before the reader looks again; with late set, the piece then waits until
// the reader's deadline has passed. The pieces follow the reader, never the clock.
struct AsciiDevice {
  PtyPair* line = nullptr;
  std::vector<std::string> pieces;
  std::size_t next = 0;
  bool late = false;
  std::chrono::milliseconds deadline{0};
};
AsciiDevice* g_asciiDevice = nullptr;

void SendNextAsciiPiece() {
  AsciiDevice& device = *g_asciiDevice;
  if (device.next == device.pieces.size()) return;
  const auto held = std::chrono::steady_clock::now();  // after the read began, so past its start
  const std::string& piece = device.pieces[device.next++];
  ASSERT_TRUE(device.line->Send(piece));
  ASSERT_TRUE(device.line->WaitInput(static_cast<int>(piece.size()), kBackstopMs));
  if (device.late) std::this_thread::sleep_until(held + device.deadline + std::chrono::milliseconds(5));
}

// Reads of an ASCII answer ask for what the answer still needs, never for more: they end at its line feed
// without waiting for the interval time-out (far beyond the test's patience) and leave what follows on
// the line, however the answer is split, also when its pieces come only at the reads' deadlines.
TEST_F(Transaction, AsciiAnswersAreReadToTheirLineFeedAndNoFurther) {
  Bytes registers = {0x11, 0x03, 6};
  registers.resize(9, 0x42);
  const std::string three = Ascii(registers);
  const std::string exception = Ascii({0x11, 0x83, 0x02});
  const std::string echo = Ascii({0x11, 0x06, 0x00, 0x01, 0x12, 0x34});
  const std::string unknown = Ascii({0x11, 0x41, 0x07, 0x01});
  std::vector<std::string> single;
  for (char c : three) single.emplace_back(1, c);
  single.back() += "TAIL";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string stored;
    DWORD readTimeout;
    bool late;
    HRESULT result;
  };
  const DWORD patient = kBackstopMs;
  const Case cases[] = {
      {"the shortest answer", {exception + "TAIL"}, exception, patient, false, S_OK},
      {"a write's echo", {echo + "TAIL"}, echo, patient, false, S_OK},
      {"noise, then an answer", {"\r\n\x7fx" + three + "TAIL"}, three, patient, false, S_OK},
      {"an answer in two bursts", {three.substr(0, 9), three.substr(9) + "TAIL"}, three, patient, false, S_OK},
      {"a burst ending inside the header", {three.substr(0, 4), three.substr(4) + "TAIL"}, three, patient, false,
       S_OK},
      {"one character at a time", single, three, patient, false, S_OK},
      {"an unknown function code", {unknown + "TAIL"}, unknown, patient, false, S_OK},
      {"each burst at the deadline", {three.substr(0, 2), three.substr(2, 10), three.substr(12) + "TAIL"}, three,
       200, true, S_OK},
      {"an answer cut short", {three.substr(0, 15)}, three.substr(0, 15), 200, false, S_OK},
      {"a silent line", {}, "", 200, false, S_FALSE},
  };
  ASSERT_EQ(io_->BeginTimeoutsUpdate(), S_OK);
  ASSERT_EQ(io_->SetReadIntervalTimeout(kBackstopMs), S_OK);
  ASSERT_EQ(io_->EndTimeoutsUpdate(), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(io_->BeginTimeoutsUpdate(), S_OK);
    ASSERT_EQ(io_->SetReadTotalTimeoutConstant(c.readTimeout), S_OK);
    ASSERT_EQ(io_->EndTimeoutsUpdate(), S_OK);
    AsciiDevice device{&pty_, c.pieces, 0, c.late, std::chrono::milliseconds(c.readTimeout)};
    g_asciiDevice = &device;
    platform::serial::SerialPort::SetEmptyReadHook(&SendNextAsciiPiece);
    const auto start = std::chrono::steady_clock::now();
    const std::string stored = Receive(kTransmissionModeAscii, c.result);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    platform::serial::SerialPort::SetEmptyReadHook(nullptr);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(device.next, c.pieces.size()) << "the receive ended before the answer's last piece";
    EXPECT_EQ(Left(), c.stored.empty() || c.stored.back() != '\n' ? "" : "TAIL");
    EXPECT_LT(elapsed, std::chrono::milliseconds(kBackstopMs / 2)) << "the receive waited for the interval";
  }
}

TEST_F(Transaction, SilentDeviceIsTracedWithTheRequestAndAnEmptyAnswer) {
  nodes_.device->readTimeout = 50;
  const std::string request = Rtu({0x11, 0x03, 0x00, 0x00, 0x00, 0x01});
  CMessageBuffer answer(kAnswerCapacity, TRUE);
  DWORD ioError = 77;
  EXPECT_EQ(Transact(io_, kTransmissionModeRtu, nodes_.device, Frame(request), answer, &ioError), S_FALSE);
  EXPECT_EQ(ioError, 0u);
  EXPECT_EQ(pty_.Receive(request.size(), 5000), request);
  CMessageBuffer sent = Frame(request);
  const std::wstring dump = sent.HexDump();
  const std::string text =
      pty_.SlavePath() + ": \nQuery: [" + std::string(dump.begin(), dump.end()) + "], \nResponse: [0: ].";
  EXPECT_TRUE(Traced(text, 400)) << text;
}

// A trace level that is not written: the engine's trace text is not even built.
class QuietEngine : public EngineFixture {
 protected:
  void SetUp() override {
    SetDword("Level", kModbusTraceFailure, "Trace");
    ASSERT_EQ(Acquire(kClientKindDA, &component_, &subcomponent_), S_OK);
  }
};

TEST_F(QuietEngine, TraceTextIsBuiltOnlyForAWrittenLevel) {
  int built = 0;
  ModbusTraceBuilt(kModbusTraceTransaction, [&] {
    ++built;
    return std::wstring(L"a transaction");
  });
  EXPECT_EQ(built, 0);
  ModbusTraceBuilt(kModbusTraceFailure, [&] {
    ++built;
    return std::wstring(L"a failure");
  });
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(Traced("a failure", kModbusTraceFailure));
}

// A slave that answers every request it hears, in turn, as one that queues requests does (the
// pymodbus slave behind a paced line). Its bytes go out only while the master reads: each time a read
// of the master finds the line empty, the next piece of what the slave still has to say is put on it.
// Its first answer stops after kCut bytes until the master has sent another request, as a loaded line
// stalls in the middle of a frame. The steps follow the master's reads, never the clock.
class CQueueingSlave {
 public:
  static constexpr std::size_t kCut = 100;
  static constexpr std::size_t kPiece = 16;

  explicit CQueueingSlave(PtyPair& line) : line_(line) {
    current_ = this;
    platform::serial::SerialPort::SetEmptyReadHook(&OnEmptyRead);
  }
  ~CQueueingSlave() {
    platform::serial::SerialPort::SetEmptyReadHook(nullptr);
    current_ = nullptr;
  }

  // The answer to a read of count holding registers from start: each register holds its address.
  static std::string Answer(WORD start, WORD count) {
    Bytes body = {0x11, 0x03, static_cast<BYTE>(2 * count)};
    for (WORD i = 0; i < count; ++i) {
      body.push_back(static_cast<BYTE>((start + i) >> 8));
      body.push_back(static_cast<BYTE>(start + i));
    }
    return Rtu(body);
  }

 private:
  static void OnEmptyRead() { current_->Step(); }

  void Step() {
    heard_ += line_.Receive(512, 0);
    while (heard_.size() >= 8) {
      const auto word = [this](std::size_t at) {
        return static_cast<WORD>(static_cast<BYTE>(heard_[at]) << 8 | static_cast<BYTE>(heard_[at + 1]));
      };
      pending_ += Answer(word(2), word(4));
      heard_.erase(0, 8);
      ++requests_;
    }
    if (requests_ == 1 && sent_ == kCut) return;  // held until a second request comes
    std::string piece = pending_.substr(0, std::min(kPiece, requests_ == 1 ? kCut - sent_ : pending_.size()));
    if (piece.empty()) return;
    pending_.erase(0, piece.size());
    sent_ += piece.size();
    ASSERT_TRUE(line_.Send(piece));
    ASSERT_TRUE(line_.WaitInput(static_cast<int>(piece.size()), kBackstopMs));
  }

  static inline CQueueingSlave* current_ = nullptr;
  PtyPair& line_;
  std::string heard_;
  std::string pending_;
  int requests_ = 0;
  std::size_t sent_ = 0;
};

// An answer cut short leaves the rest of it, and the answers queued behind it, to come after the
// next request: the exchange that follows a broken one waits for the line to fall silent, so that
// from the third request on every answer is the one asked for, never an earlier request's.
TEST_F(Transaction, ABrokenAnswerIsWaitedOutSoTheLineComesBackInStep) {
  nodes_.device->readTimeout = 200;
  CQueueingSlave slave(pty_);
  for (WORD round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const WORD start = static_cast<WORD>(125 * round);
    const std::string request = Rtu({0x11, 0x03, static_cast<BYTE>(start >> 8), static_cast<BYTE>(start), 0x00, 0x7D});
    CMessageBuffer answer(kAnswerCapacity, TRUE);
    DWORD ioError = 0;
    Transact(io_, kTransmissionModeRtu, nodes_.device, Frame(request), answer, &ioError);
    const std::string received(reinterpret_cast<const char*>(answer.Data()), answer.Size());
    if (round == 0) {
      EXPECT_EQ(received, CQueueingSlave::Answer(start, 125).substr(0, CQueueingSlave::kCut));
    } else if (round >= 2) {
      EXPECT_EQ(received, CQueueingSlave::Answer(start, 125));
    }
  }
}

// What the transaction found of the answer's CRC, which the decoder takes instead of checking again.
TEST_F(Transaction, TellsWhetherTheAnswerIsOneWholeFrame) {
  nodes_.device->readTimeout = 100;
  const std::string request = Rtu({0x11, 0x03, 0x00, 0x00, 0x00, 0x01});
  std::string garbled = Rtu({0x11, 0x03, 0x02, 0x12, 0x34});
  garbled.back() ^= 0x01;
  struct Case {
    std::string answer;
    bool whole;
  };
  const Case cases[] = {{Rtu({0x11, 0x03, 0x02, 0x12, 0x34}), true}, {garbled, false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.size());
    std::thread device([&] {
      EXPECT_EQ(pty_.Receive(request.size(), kBackstopMs), request);
      if (!c.answer.empty()) {
        EXPECT_TRUE(pty_.Send(c.answer));
      }
    });
    CMessageBuffer answer(kAnswerCapacity, TRUE);
    DWORD ioError = 0;
    bool whole = !c.whole;
    Transact(io_, kTransmissionModeRtu, nodes_.device, Frame(request), answer, &ioError, &whole);
    device.join();
    EXPECT_EQ(whole, c.whole);
  }
}

TEST_F(Transaction, DeviceWithoutTimeoutsSendsNothing) {
  nodes_.device->readTimeoutResult = E_ACCESSDENIED;
  CMessageBuffer answer(kAnswerCapacity, TRUE);
  DWORD ioError = 0;
  EXPECT_EQ(Transact(io_, kTransmissionModeRtu, nodes_.device, Frame(Rtu({0x11, 0x03, 0, 0, 0, 1})), answer, &ioError),
            E_ACCESSDENIED);
  EXPECT_EQ(pty_.Receive(1, 0), "");
  EXPECT_TRUE(Traced("IOPrepare call FAILED!", 800));
}

TEST_F(Transaction, ZeroTimeoutsAreBoundedNotEndless) {
  nodes_.device->readTimeout = 0;
  nodes_.device->writeTimeout = -5;
  auto done = std::async(std::launch::async, [&] {
    CMessageBuffer answer(kAnswerCapacity, TRUE);
    DWORD ioError = 0;
    return Transact(io_, kTransmissionModeRtu, nodes_.device, Frame(Rtu({0x11, 0x03, 0, 0, 0, 1})), answer, &ioError);
  });
  // A back-stop far beyond the default time-out: a receive that waits for ever never ends.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(done.get(), S_FALSE);
}

constexpr LONGLONG kMs = 1000000;

// A line clock that moves only when the test moves it or a pause is waited for, which leaves it at the
// pause's end. Each wait records its end and what the slave had heard by then.
class CManualClock final : public CLineClock {
 public:
  explicit CManualClock(PtyPair& line) : line_(line) { SetLineClock(this); }
  ~CManualClock() { SetLineClock(nullptr); }

  LONGLONG Now() override { return now; }
  void WaitUntil(LONGLONG until) override {
    waits.push_back(until);
    heardWhileWaiting += line_.Receive(512, 0);
    now = std::max(now, until);
  }

  LONGLONG now = 1000 * kMs;
  std::vector<LONGLONG> waits;
  std::string heardWhileWaiting;

 private:
  PtyPair& line_;
};

class PauseDeadline : public Transaction {
 protected:
  void SetUp() override {
    Transaction::SetUp();
    SetMinimumRTUFrameTimeout(0);
    SetBaud(9600);  // a pause of 5 ms
  }
  void SetBaud(DWORD baud) {
    ASSERT_EQ(io_->BeginCommStateUpdate(), S_OK);
    ASSERT_EQ(io_->SetBaudRate(baud), S_OK);
    ASSERT_EQ(io_->EndCommStateUpdate(), S_OK);
  }
  // Sends request in mode; the request is on the line afterwards.
  void Transmit(LONG mode, const std::string& request) {
    DWORD ioError = 77;
    EXPECT_EQ(IOTransmit(io_, mode, Frame(request), &ioError), S_OK);
    EXPECT_EQ(ioError, 0u);
    EXPECT_EQ(pty_.Receive(request.size(), kBackstopMs), request);
  }

  CManualClock clock_{pty_};
};

// The pause after an RTU answer runs while the answer is dealt with: the next request waits for what is
// left of it, from the end of the receive, and only then goes on the line.
TEST_F(PauseDeadline, TheNextRequestWaitsWhatIsLeftOfThePause) {
  const std::string rtu = Rtu({0x11, 0x06, 0x00, 0x01, 0x12, 0x34});
  const std::string ascii = Ascii({0x11, 0x06, 0x00, 0x01, 0x12, 0x34});
  struct Case {
    const char* name;
    LONG mode;
    std::string answer;  // none: the read times out with nothing heard
    DWORD baudAfter;     // a baud rate set between answer and request, or 0
    LONGLONG later;      // from the end of the receive to the request
    LONGLONG waited;     // 0: no wait
  };
  const Case cases[] = {
      {"a request at once", kTransmissionModeRtu, rtu, 0, 0, 5 * kMs},
      {"a request within the pause", kTransmissionModeRtu, rtu, 0, 2 * kMs, 3 * kMs},
      {"a request at the pause's end", kTransmissionModeRtu, rtu, 0, 5 * kMs, 0},
      {"a request after the pause", kTransmissionModeRtu, rtu, 0, 40 * kMs, 0},
      {"a time-out with nothing heard", kTransmissionModeRtu, "", 0, 1 * kMs, 4 * kMs},
      {"ASCII", kTransmissionModeAscii, ascii, 0, 0, 0},
      {"a baud rate changed after the answer", kTransmissionModeRtu, rtu, 115200, 0, 5 * kMs},
  };
  nodes_.device->readTimeout = 50;
  ASSERT_EQ(IOPrepare(io_, kTransmissionModeRtu, nodes_.device), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock_.now += 1000 * kMs;
    clock_.waits.clear();
    clock_.heardWhileWaiting.clear();
    if (!c.answer.empty()) {
      ASSERT_TRUE(pty_.Send(c.answer));
      ASSERT_TRUE(pty_.WaitInput(static_cast<int>(c.answer.size()), kBackstopMs));
    }
    EXPECT_EQ(Receive(c.mode, c.answer.empty() ? S_FALSE : S_OK), c.answer);
    const LONGLONG received = clock_.now;
    if (c.baudAfter != 0) SetBaud(c.baudAfter);
    clock_.now += c.later;
    Transmit(c.mode, c.mode == kTransmissionModeRtu ? Rtu({0x11, 0x03, 0, 0, 0, 1}) : Ascii({0x11, 0x03, 0, 0, 0, 1}));
    if (c.waited == 0) {
      EXPECT_TRUE(clock_.waits.empty());
    } else {
      EXPECT_EQ(clock_.waits, std::vector<LONGLONG>{received + c.later + c.waited});
      EXPECT_EQ(clock_.heardWhileWaiting, "") << "the request went out before the pause had ended";
    }
    if (c.baudAfter != 0) SetBaud(9600);
  }
}

// An answer cut short is waited out: what still comes of it is heard, and the pause runs from the last of
// it, not from the end of the receive. Each time a read finds the line empty the next piece (if any) goes
// on the line and the clock moves 2 ms; an empty piece leaves the line silent and the clock as it is. (A
// read finds the line empty once more after its interval has run out, hence two empty pieces to end one.)
struct CutAnswer {
  PtyPair* line = nullptr;
  CManualClock* clock = nullptr;
  std::vector<std::string> pieces;
  std::size_t next = 0;
  LONGLONG lastSentAt = 0;
};
CutAnswer* g_cutAnswer = nullptr;

void SendNextCutPiece() {
  CutAnswer& cut = *g_cutAnswer;
  if (cut.next == cut.pieces.size()) return;
  const std::string& piece = cut.pieces[cut.next++];
  if (piece.empty()) return;
  cut.clock->now += 2 * kMs;
  ASSERT_TRUE(cut.line->Send(piece));
  ASSERT_TRUE(cut.line->WaitInput(static_cast<int>(piece.size()), kBackstopMs));
  cut.lastSentAt = cut.clock->now;
}

TEST_F(PauseDeadline, ThePauseRunsFromTheLastCharacterOfAnAnswerWaitedOut) {
  Bytes registers = {0x11, 0x03, 20};
  registers.resize(23, 0x42);
  const std::string frame = Rtu(registers);
  const std::string request = Rtu({0x11, 0x03, 0x00, 0x00, 0x00, 0x0A});
  nodes_.device->readTimeout = 200;
  ASSERT_EQ(io_->BeginTimeoutsUpdate(), S_OK);
  ASSERT_EQ(io_->SetReadIntervalTimeout(30), S_OK);
  ASSERT_EQ(io_->EndTimeoutsUpdate(), S_OK);
  CutAnswer cut{&pty_, &clock_, {frame.substr(0, 10), "", "", frame.substr(10)}};
  g_cutAnswer = &cut;
  platform::serial::SerialPort::SetEmptyReadHook(&SendNextCutPiece);
  CMessageBuffer answer(kAnswerCapacity, TRUE);
  DWORD ioError = 0;
  EXPECT_EQ(Transact(io_, kTransmissionModeRtu, nodes_.device, Frame(request), answer, &ioError), S_OK);
  platform::serial::SerialPort::SetEmptyReadHook(nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.Data()), answer.Size()), frame.substr(0, 10));
  ASSERT_EQ(cut.next, cut.pieces.size()) << "the tail came after the wait for silence";
  EXPECT_EQ(pty_.Receive(request.size(), kBackstopMs), request);
  clock_.now = cut.lastSentAt;
  clock_.waits.clear();
  Transmit(kTransmissionModeRtu, request);
  EXPECT_EQ(clock_.waits, std::vector<LONGLONG>{cut.lastSentAt + 5 * kMs});
}

// On the monotonic clock a transacting thread watches the line through the pause: characters that come in
// it are still dropped before the request, which goes out no earlier than the pause's end.
TEST_F(Transaction, CharactersHeardInThePauseAreDroppedBeforeTheRequest) {
  SetMinimumRTUFrameTimeout(0);
  ASSERT_EQ(io_->BeginCommStateUpdate(), S_OK);
  ASSERT_EQ(io_->SetBaudRate(9600), S_OK);  // a pause of 5 ms
  ASSERT_EQ(io_->EndCommStateUpdate(), S_OK);
  const std::string answer = Rtu({0x11, 0x06, 0x00, 0x01, 0x12, 0x34});
  const std::string request = Rtu({0x11, 0x03, 0, 0, 0, 1});
  for (const std::string stray : {"", "NOISE"}) {
    SCOPED_TRACE(stray);
    ASSERT_TRUE(pty_.Send(answer));
    ASSERT_TRUE(pty_.WaitInput(static_cast<int>(answer.size()), kBackstopMs));
    std::thread([&] {
      NarrowTimerSlack();
      EXPECT_EQ(Receive(kTransmissionModeRtu), answer);
      if (!stray.empty()) {
        ASSERT_TRUE(pty_.Send(stray));
        ASSERT_TRUE(pty_.WaitInput(static_cast<int>(stray.size()), kBackstopMs));
      }
      LONGLONG deadline = 0;
      ASSERT_EQ(io_->GetPauseDeadline(&deadline), S_OK);
      DWORD ioError = 77;
      EXPECT_EQ(IOTransmit(io_, kTransmissionModeRtu, Frame(request), &ioError), S_OK);
      EXPECT_GE(LineClock().Now(), deadline);
    }).join();
    EXPECT_EQ(pty_.Receive(request.size(), kBackstopMs), request);
    EXPECT_EQ(Left(), "");
  }
}

// The monotonic clock waits to the deadline, never less, and leaves the thread's timer slack as it was.
TEST(LineClock, WaitsToTheDeadlineAndKeepsTheTimerSlack) {
  CLineClock& clock = LineClock();
  const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  const LONGLONG until = clock.Now() + 2 * kMs;
  clock.WaitUntil(until);
  EXPECT_GE(clock.Now(), until);
  clock.WaitUntil(until - 1000 * kMs);  // passed long ago: returns at once
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), slack);
}

// A thread that transacts keeps its slack narrow: the line clock's waits there neither make timer-slack
// calls nor widen it again.
TEST(LineClock, NarrowedSlackStaysNarrowAcrossWaits) {
  std::thread([] {
    CLineClock& clock = LineClock();
    clock.WaitUntil(clock.Now() + kMs);  // remembers the slack the thread started with
    NarrowTimerSlack();
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
    clock.WaitUntil(clock.Now() + kMs);
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
  }).join();
}

TEST(SerialTiming, PausesAndGaps) {
  struct Case {
    double minimum;
    DWORD baud;
    DWORD pause;
  };
  const Case cases[] = {{0, 9600, 5}, {0, 19200, 3}, {0, 115200, 1}, {0.02, 9600, 21}, {50, 9600, 10001},
                        {4294967.295, 9600, 10001}, {0, 0, 1}};
  for (const Case& c : cases) {
    SetMinimumRTUFrameTimeout(c.minimum);
    EXPECT_EQ(RtuPauseMilliseconds(c.baud), c.pause) << c.minimum << " s at " << c.baud;
  }
  SetMinimumRTUFrameTimeout(0.01);
  EXPECT_FLOAT_EQ(FrameGap(0.001f, 2.0f), 0.01f);
  EXPECT_FLOAT_EQ(FrameGap(0.001f, 20.0f), 0.02f);
  EXPECT_FLOAT_EQ(FrameGapPlusCharacter(0.001f, 20.0f), 0.021f);
  SetMinimumRTUFrameTimeout(0);
  EXPECT_FLOAT_EQ(CharacterTime(9600, 10), 10.0f / 9600);
  EXPECT_FLOAT_EQ(CharacterTime(0, 10), 0.0f);
  EXPECT_FLOAT_EQ(AddTimes(0.5f, 1.0f), 1.5f);
}

}  // namespace
}  // namespace quarnel::test
