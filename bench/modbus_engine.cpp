// The Modbus engine on pseudo-terminals: CPU per read of 125 holding registers against an in-process
// slave, beside a libmodbus master doing the same reads against the same slave, apart and in turns on one
// thread (the CPU of each split into user and system time); the merge of 10,000
// addresses into ranges; and, over a relay paced like a real line, registers read per second as a fraction
// of what the line allows with the engine's own pause after each answer, beside libmodbus over the same line,
// with the line's mean turnaround (from an answer's last character to the next request's first), apart and
// in turns on one thread. The same reads in ASCII, which libmodbus does not speak, stand alone.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/WireLimit.h"
#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"
#include "platform/serial/SerialPort.h"
#include "runtime/modbus/FrameCodec.h"
#include "runtime/modbus/QuarnelDeviceState.h"
#include "runtime/modbus/QuarnelOperationQuery.h"
#include "runtime/modbus/SerialIO.h"
#include "runtime/modbus/SerialTiming.h"
#include "tests/support/PacedRelay.h"
#include "tests/support/PtyPair.h"

#ifdef QUARNEL_BENCH_LIBMODBUS
#include <modbus.h>
#endif

namespace {

using quarnel::test::PacedRelay;
using quarnel::test::PtyPair;

constexpr BYTE kSlave = 17;
constexpr WORD kRegisters = 125;

// What one read costs the reading thread: its user and system CPU (the benchmark's CPU column is their sum,
// from the thread's CPU clock) and its wake-ups: the times it went to sleep of its own accord (the kernel
// wakes it once for each, also when it only looks again and sleeps on), and, where counted, the times a
// read of the port found the line empty and waited. Counting those costs the engine one more read per
// wait, so the CPU benchmarks leave it out.
std::atomic<long> g_emptyReads{0};
void CountEmptyRead() { g_emptyReads.fetch_add(1, std::memory_order_relaxed); }

rusage ThreadUsage() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage;
}

double Microseconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e6 + static_cast<double>(time.tv_usec);
}

class ReadCosts {
 public:
  explicit ReadCosts(bool countWaits) : countWaits_(countWaits), start_(ThreadUsage()) {
    g_emptyReads = 0;
    if (countWaits_) platform::serial::SerialPort::SetEmptyReadHook(&CountEmptyRead);
  }
  ~ReadCosts() { platform::serial::SerialPort::SetEmptyReadHook(nullptr); }
  void Report(benchmark::State& state) const {
    const rusage end = ThreadUsage();
    const double reads = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["sleeps_per_answer"] = static_cast<double>(end.ru_nvcsw - start_.ru_nvcsw) / reads;
    state.counters["user_us"] = (Microseconds(end.ru_utime) - Microseconds(start_.ru_utime)) / reads;
    state.counters["system_us"] = (Microseconds(end.ru_stime) - Microseconds(start_.ru_stime)) / reads;
    if (countWaits_) state.counters["waits_per_answer"] = static_cast<double>(g_emptyReads.load()) / reads;
  }

 private:
  bool countWaits_;
  rusage start_;
};

// Answers every read request of holding registers on fd, framed in mode, with registers holding
// 0x1000 + address.
class BenchSlave {
 public:
  explicit BenchSlave(int fd, LONG mode = kTransmissionModeRtu) : fd_(fd), mode_(mode), thread_([this] { Run(); }) {}
  ~BenchSlave() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    BYTE bytes[kMaxAsciiFrame];
    std::size_t got = 0;
    while (!stop_) {
      pollfd fd = {fd_, POLLIN, 0};
      if (poll(&fd, 1, 20) <= 0) continue;
      const ssize_t n = read(fd_, bytes + got, sizeof bytes - got);
      if (n <= 0) return;
      got += static_cast<std::size_t>(n);
      const bool whole = mode_ == kTransmissionModeRtu ? got >= 8 : bytes[got - 1] == '\n';
      if (!whole && got < sizeof bytes) continue;
      CMessageBuffer frame(static_cast<DWORD>(got), TRUE);
      frame.WriteBytes(std::span<const BYTE>(bytes, got));
      got = 0;
      CMessageBuffer request(kMaxModbusBody, TRUE);
      LONG code = 0;
      if (DecodeFrame(frame, mode_, request, code) != S_OK || request.Size() < 6) continue;
      const WORD first = request.PeekWord(2);
      const WORD count = request.PeekWord(4);
      CMessageBuffer pdu(kMaxModbusBody, TRUE);
      pdu.WriteByte(request.PeekByte(0));
      pdu.WriteByte(request.PeekByte(1));
      pdu.WriteByte(static_cast<BYTE>(2 * count));
      for (WORD i = 0; i < count; ++i) pdu.WriteWord(static_cast<WORD>(0x1000 + first + i));
      CMessageBuffer answer(kMaxAsciiFrame, TRUE);
      EncodeFrame(pdu, mode_, answer, code);
      if (write(fd_, answer.Data(), answer.Size()) < 0) return;
    }
  }

  int fd_;
  LONG mode_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class CBenchPort : public CComObjectRootEx<CComMultiThreadModel>, public IQuarnelPort {
 public:
  BEGIN_COM_MAP(CBenchPort)
  COM_INTERFACE_ENTRY(IQuarnelPort)
  END_COM_MAP()
  STDMETHOD(GetTransmissionMode)(LONG* mode) override {
    *mode = m_mode;
    return S_OK;
  }
  LONG m_mode = kTransmissionModeRtu;
};

class CBenchDevice : public CComObjectRootEx<CComMultiThreadModel>, public IQuarnelDevice {
 public:
  BEGIN_COM_MAP(CBenchDevice)
  COM_INTERFACE_ENTRY(IQuarnelDevice)
  END_COM_MAP()
  STDMETHOD(GetPort)(IQuarnelPort** port) override { return m_port.CopyTo(port); }
  STDMETHOD(GetReadLimits)(LONG, WORD* maxCount, WORD* maxGap, WORD* blockSize) override {
    *maxCount = kRegisters;
    *maxGap = 4;
    *blockSize = 0;
    return S_OK;
  }
  STDMETHOD(GetWriteLimits)(LONG type, WORD* maxCount, WORD* maxGap, WORD* blockSize) override {
    return GetReadLimits(type, maxCount, maxGap, blockSize);
  }
  STDMETHOD(GetSlaveAddress)(BYTE* address) override {
    *address = kSlave;
    return S_OK;
  }
  STDMETHOD(GetReadTimeout)(LONG* ms) override {
    *ms = 2000;
    return S_OK;
  }
  STDMETHOD(GetWriteTimeout)(LONG* ms) override { return GetReadTimeout(ms); }
  STDMETHOD(GetWordSwap)(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  STDMETHOD(GetSwapBits)(BOOL* value) override { return GetWordSwap(value); }
  STDMETHOD(GetTimeoutsToSuspend)(LONG* count) override {
    *count = 3;
    return S_OK;
  }
  STDMETHOD(GetSuspendPeriod)(DWORD* ms) override {
    *ms = 0;
    return S_OK;
  }
  CComPtr<IQuarnelPort> m_port;
};

// One open port and one device state, as the product scanner hands them out.
class CBenchScanner : public CComObjectRootEx<CComMultiThreadModel>, public IQuarnelScanner {
 public:
  BEGIN_COM_MAP(CBenchScanner)
  COM_INTERFACE_ENTRY(IQuarnelScanner)
  END_COM_MAP()
  STDMETHOD(GetDeviceState)(IQuarnelDevice*, IQuarnelDeviceState** state) override { return m_state.CopyTo(state); }
  STDMETHOD(ReleaseDeviceState)(IQuarnelDevice*) override { return E_NOTIMPL; }
  STDMETHOD(GetPortIO)(IQuarnelPort*, ISerialIO** io) override { return m_io.CopyTo(io); }
  STDMETHOD(ClosePort)(IQuarnelPort*) override { return E_NOTIMPL; }
  CComPtr<IQuarnelDeviceState> m_state;
  CComPtr<ISerialIO> m_io;
};

template <class T>
CComPtr<CComObject<T>> Make() {
  CComObject<T>* object = nullptr;
  CComObject<T>::CreateInstance(&object);
  return CComPtr<CComObject<T>>(object);
}

// The engine's side of one line: port and device nodes, a scanner with the port opened at baud on path
// in mode, and a read tree of holding registers 1 to 125.
struct EngineMaster {
  EngineMaster(const std::string& path, DWORD baud, LONG mode = kTransmissionModeRtu) : tree(kRangeRead) {
    port->m_mode = mode;
    device->m_port = static_cast<IQuarnelPort*>(port.p);
    CSerialIO::Create(&scanner->m_io);
    scanner->m_io->Open(std::wstring(path.begin(), path.end()).c_str());
    scanner->m_io->BeginCommStateUpdate();
    scanner->m_io->SetBaudRate(baud);
    scanner->m_io->EndCommStateUpdate();
    scanner->m_io->BeginTimeoutsUpdate();
    const float character = CharacterTime(baud, 11);
    const float interval =
        mode == kTransmissionModeRtu ? FrameGapPlusCharacter(character, 256) : AddTimes(character, 1.0f);
    scanner->m_io->SetReadIntervalTimeout(static_cast<DWORD>(interval * 1000) + 1);
    scanner->m_io->EndTimeoutsUpdate();
    auto state = Make<CQuarnelDeviceState>();
    state->Attach(device);
    scanner->m_state = static_cast<IQuarnelDeviceState*>(state.p);
    std::set<WORD> addresses;
    for (WORD a = 1; a <= kRegisters; ++a) addresses.insert(a);
    tree.AddRegisterType(kRegisterHoldingRegisters, {{CComPtr<IQuarnelDevice>(device), addresses}});
  }

  // One read into the last read's result tree, as an operation runs its tree; false when the answer was
  // not good.
  bool Read() {
    if (tree.Perform(scanner, result) != S_OK) return false;
    CQuarnelRangeData* range = nullptr;
    WORD remaining = 0;
    if (FAILED(result->FindRange(device, kRegisterHoldingRegisters, kRegisters, &range, &remaining))) return false;
    FILETIME stamp;
    WORD quality = 0;
    WORD value = 0;
    static_cast<CQuarnelRangeResponse*>(range)->GetRegisters(kRegisters, 1, FALSE, &stamp, &quality, &value);
    return quality == 0xC0 && value == 0x1000 + kRegisters - 1;
  }

  CComPtr<CComObject<CBenchPort>> port = Make<CBenchPort>();
  CComPtr<CComObject<CBenchDevice>> device = Make<CBenchDevice>();
  CComPtr<CComObject<CBenchScanner>> scanner = Make<CBenchScanner>();
  CQuarnelOperationQuery tree;
  std::unique_ptr<CQuarnelOperationQuery> result;
};

// Reads over an unpaced line: the CPU the engine uses per read, beside its wake-ups.
void EngineReads(benchmark::State& state, LONG mode) {
  PtyPair pty;
  BenchSlave slave(pty.Master(), mode);
  EngineMaster master(pty.SlavePath(), 115200, mode);
  ReadCosts costs(false);
  for (auto _ : state) {
    if (!master.Read()) state.SkipWithError("bad answer");
  }
  costs.Report(state);
  state.SetItemsProcessed(state.iterations() * kRegisters);
}
void EngineRead125(benchmark::State& state) { EngineReads(state, kTransmissionModeRtu); }
BENCHMARK(EngineRead125)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(4);
void EngineRead125Ascii(benchmark::State& state) { EngineReads(state, kTransmissionModeAscii); }
BENCHMARK(EngineRead125Ascii)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

#ifdef QUARNEL_BENCH_LIBMODBUS
// libmodbus's side of one line: an RTU master, at 115200 baud unless told. libmodbus keeps no silence after an answer;
// with pause set a read sleeps the engine's pause after it, so that the two differ only in what the engine
// does beyond the pause its line discipline asks for.
struct LibmodbusMaster {
  explicit LibmodbusMaster(const std::string& path, DWORD baud = 115200)
      : baud(baud), ctx(modbus_new_rtu(path.c_str(), static_cast<int>(baud), 'N', 8, 1)) {
    modbus_set_slave(ctx, kSlave);
    connected = modbus_connect(ctx) == 0;
  }
  ~LibmodbusMaster() {
    modbus_close(ctx);
    modbus_free(ctx);
  }
  bool Read(bool pause) {
    const bool good = modbus_read_registers(ctx, 0, kRegisters, values) == kRegisters &&
                      values[kRegisters - 1] == 0x1000 + kRegisters - 1;
    if (pause) Sleep(RtuPauseMilliseconds(baud));
    return good;
  }

  DWORD baud;
  modbus_t* ctx;
  bool connected = false;
  uint16_t values[kRegisters] = {};
};

void LibmodbusRead125(benchmark::State& state, bool pause) {
  PtyPair pty;
  BenchSlave slave(pty.Master());
  LibmodbusMaster master(pty.SlavePath());
  if (!master.connected) state.SkipWithError("libmodbus cannot open the terminal");
  ReadCosts costs(false);
  for (auto _ : state) {
    if (!master.Read(pause)) state.SkipWithError("bad answer");
  }
  costs.Report(state);
  state.SetItemsProcessed(state.iterations() * kRegisters);
}
BENCHMARK_CAPTURE(LibmodbusRead125, NoPause, false)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);
BENCHMARK_CAPTURE(LibmodbusRead125, EnginePause, true)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(4);
#endif

void Merge10000Addresses(benchmark::State& state) {
  auto port = Make<CBenchPort>();
  auto device = Make<CBenchDevice>();
  device->m_port = static_cast<IQuarnelPort*>(port.p);
  std::set<WORD> addresses;
  // Needed addresses with gaps of 0 to 6: some merge over their gap, some do not.
  for (LONG a = 1; addresses.size() < 10000; a += 1 + (a * 7919) % 7) addresses.insert(static_cast<WORD>(a));
  const CQuarnelAddressMap map = {{CComPtr<IQuarnelDevice>(device), addresses}};
  for (auto _ : state) {
    CQuarnelOperationQuery tree(kRangeRead);
    tree.AddRegisterType(kRegisterHoldingRegisters, map);
    benchmark::DoNotOptimize(&tree);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(Merge10000Addresses)->Unit(benchmark::kMicrosecond);

// Registers per second over a paced line, and that as a fraction of the wire limit; the mean turnaround.
void ReportPacedLine(benchmark::State& state, const PacedRelay& relay, double wireLimit, int64_t bad) {
  state.counters["bad_answers"] = static_cast<double>(bad);
  state.counters["registers_per_s"] =
      benchmark::Counter(static_cast<double>((state.iterations() - bad) * kRegisters), benchmark::Counter::kIsRate);
  state.counters["wire_limit_per_s"] = wireLimit;
  const double turnarounds = static_cast<double>(std::max(relay.Turnarounds(), 1LL));
  state.counters["turnaround_us"] = relay.TurnaroundSeconds() * 1e6 / turnarounds;
  state.SetLabel("fraction of the wire limit = registers_per_s / wire_limit_per_s");
}

void PacedLine(benchmark::State& state) {
  const DWORD baud = static_cast<DWORD>(state.range(0));
  PacedRelay relay(baud);
  const int far = open(relay.FarPath().c_str(), O_RDWR | O_NOCTTY);
  BenchSlave slave(far);
  EngineMaster master(relay.NearPath(), baud);
  // A relay thread held up longer than the read interval time-out by a loaded machine cuts an answer; such
  // reads are counted, not taken as registers read.
  int64_t bad = 0;
  ReadCosts costs(true);
  for (auto _ : state) {
    if (!master.Read()) ++bad;
  }
  costs.Report(state);
  ReportPacedLine(state, relay, WireLimitPerSecond(relay, baud, kRegisters), bad);
  close(far);
}
BENCHMARK(PacedLine)->Arg(115200)->Arg(9600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void PacedLineAscii(benchmark::State& state) {
  const DWORD baud = static_cast<DWORD>(state.range(0));
  PacedRelay relay(baud);
  const int far = open(relay.FarPath().c_str(), O_RDWR | O_NOCTTY);
  BenchSlave slave(far, kTransmissionModeAscii);
  EngineMaster master(relay.NearPath(), baud, kTransmissionModeAscii);
  int64_t bad = 0;
  ReadCosts costs(true);
  for (auto _ : state) {
    if (!master.Read()) ++bad;
  }
  costs.Report(state);
  ReportPacedLine(state, relay, AsciiWireLimitPerSecond(relay, kRegisters), bad);
  close(far);
}
BENCHMARK(PacedLineAscii)->Arg(115200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

#ifdef QUARNEL_BENCH_LIBMODBUS
// The same reads over the same paced line by libmodbus with the engine's pause: what a master outside the
// engine reaches on this machine at this moment, the share of the wire limit that scheduling leaves.
void LibmodbusPacedLine(benchmark::State& state) {
  const DWORD baud = static_cast<DWORD>(state.range(0));
  PacedRelay relay(baud);
  const int far = open(relay.FarPath().c_str(), O_RDWR | O_NOCTTY);
  BenchSlave slave(far);
  modbus_t* ctx = modbus_new_rtu(relay.NearPath().c_str(), static_cast<int>(baud), 'N', 8, 1);
  modbus_set_slave(ctx, kSlave);
  if (modbus_connect(ctx) != 0) state.SkipWithError("libmodbus cannot open the terminal");
  uint16_t values[kRegisters];
  int64_t bad = 0;
  ReadCosts costs(false);
  for (auto _ : state) {
    if (modbus_read_registers(ctx, 0, kRegisters, values) != kRegisters ||
        values[kRegisters - 1] != 0x1000 + kRegisters - 1)
      ++bad;
    Sleep(RtuPauseMilliseconds(baud));
  }
  costs.Report(state);
  modbus_close(ctx);
  modbus_free(ctx);
  ReportPacedLine(state, relay, WireLimitPerSecond(relay, baud, kRegisters), bad);
  close(far);
}
BENCHMARK(LibmodbusPacedLine)->Arg(115200)->Arg(9600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The middle of values (not empty), which it reorders.
double Median(std::vector<double>& values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The engine and libmodbus with the engine's pause, each over a paced line and slave of its own, in turns
// of kTurn reads on this one thread, who goes first changing every turn: on a loaded machine the paced
// lines of separate benchmarks differ by more from run to run than the masters differ. Per master: the
// fraction of the wire limit over its own turns and its mean turnaround; and the median of the per-turn
// differences of the fractions (engine minus libmodbus).
void PacedLineBesideLibmodbus(benchmark::State& state) {
  constexpr int kTurn = 8;
  const DWORD baud = static_cast<DWORD>(state.range(0));
  PacedRelay engineRelay(baud);
  const int engineFar = open(engineRelay.FarPath().c_str(), O_RDWR | O_NOCTTY);
  PacedRelay libmodbusRelay(baud);
  const int libmodbusFar = open(libmodbusRelay.FarPath().c_str(), O_RDWR | O_NOCTTY);
  {
    BenchSlave engineSlave(engineFar);
    BenchSlave libmodbusSlave(libmodbusFar);
    EngineMaster engine(engineRelay.NearPath(), baud);
    LibmodbusMaster libmodbus(libmodbusRelay.NearPath(), baud);
    if (!libmodbus.connected) state.SkipWithError("libmodbus cannot open the terminal");
    const double wireLimit = WireLimitPerSecond(engineRelay, baud, kRegisters);
    const PacedRelay* relays[2] = {&engineRelay, &libmodbusRelay};
    double seconds[2] = {0, 0};  // engine, libmodbus
    int64_t good[2] = {0, 0};
    long long turnaroundCount[2] = {0, 0};
    double turnaroundTotal[2] = {0, 0};
    std::vector<double> turnDifferences;
    bool engineFirst = true;
    for (auto _ : state) {
      double fraction[2] = {0, 0};
      for (int side : {engineFirst ? 0 : 1, engineFirst ? 1 : 0}) {
        // Timed from the end of the turn's first read to the end of its last: each read in between carries
        // one pause, whether its master keeps the pause after the answer or before the next request. The
        // first turnaround of a turn spans the other master's turn and is left out with it.
        int64_t answered = 0;
        timespec start{};
        long long turnarounds = 0;
        double turnaroundSeconds = 0;
        for (int i = 0; i < kTurn; ++i) {
          const bool right = side == 0 ? engine.Read() : libmodbus.Read(true);
          if (i == 0) {
            clock_gettime(CLOCK_MONOTONIC, &start);
            turnarounds = relays[side]->Turnarounds();
            turnaroundSeconds = relays[side]->TurnaroundSeconds();
          } else if (right) {
            ++answered;
          }
        }
        timespec end{};
        clock_gettime(CLOCK_MONOTONIC, &end);
        const double spent =
            static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
        turnaroundCount[side] += relays[side]->Turnarounds() - turnarounds;
        turnaroundTotal[side] += relays[side]->TurnaroundSeconds() - turnaroundSeconds;
        seconds[side] += spent;
        good[side] += answered;
        fraction[side] = static_cast<double>(answered * kRegisters) / spent / wireLimit;
      }
      engineFirst = !engineFirst;
      turnDifferences.push_back(fraction[0] - fraction[1]);
    }
    const char* names[2] = {"engine", "libmodbus"};
    for (int side : {0, 1}) {
      const std::string name = names[side];
      state.counters[name + "_fraction"] =
          seconds[side] > 0 ? static_cast<double>(good[side] * kRegisters) / seconds[side] / wireLimit : 0;
      state.counters[name + "_turnaround_us"] =
          turnaroundTotal[side] * 1e6 / static_cast<double>(std::max(turnaroundCount[side], 1LL));
    }
    if (!turnDifferences.empty()) state.counters["median_turn_difference"] = Median(turnDifferences);
    state.SetLabel("fraction of the wire limit per master, read in turns");
  }
  close(engineFar);
  close(libmodbusFar);
}
BENCHMARK(PacedLineBesideLibmodbus)->Arg(115200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6);

// The CPU of the reading thread, from its CPU clock.
double ThreadCpuMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The engine and libmodbus with the engine's pause, each on a line and slave of its own, reading in turns
// of kTurn reads on this one thread, who goes first changing every turn: a loaded machine that slows the
// one slows the other in the same stretch, which separate benchmarks seconds apart cannot promise. Per
// read: the CPU of each, their ratio over the whole run, and the median of the ratios of single turns.
// Registered last, so that the paced lines run after what they always ran after.
void EngineBesideLibmodbus(benchmark::State& state) {
  constexpr int kTurn = 16;
  PtyPair enginePty;
  BenchSlave engineSlave(enginePty.Master());
  EngineMaster engine(enginePty.SlavePath(), 115200);
  PtyPair libmodbusPty;
  BenchSlave libmodbusSlave(libmodbusPty.Master());
  LibmodbusMaster libmodbus(libmodbusPty.SlavePath());
  if (!libmodbus.connected) state.SkipWithError("libmodbus cannot open the terminal");
  double engineCpu = 0;
  double libmodbusCpu = 0;
  double userTime[2] = {0, 0};  // engine, libmodbus
  double systemTime[2] = {0, 0};
  std::vector<double> turnRatios;
  bool engineFirst = true;
  for (auto _ : state) {
    double spent[2] = {0, 0};
    for (int side : {engineFirst ? 0 : 1, engineFirst ? 1 : 0}) {
      const rusage usage = ThreadUsage();
      const double before = ThreadCpuMicroseconds();
      for (int i = 0; i < kTurn; ++i) {
        if (!(side == 0 ? engine.Read() : libmodbus.Read(true))) state.SkipWithError("bad answer");
      }
      spent[side] = ThreadCpuMicroseconds() - before;
      const rusage after = ThreadUsage();
      userTime[side] += Microseconds(after.ru_utime) - Microseconds(usage.ru_utime);
      systemTime[side] += Microseconds(after.ru_stime) - Microseconds(usage.ru_stime);
    }
    engineFirst = !engineFirst;
    engineCpu += spent[0];
    libmodbusCpu += spent[1];
    if (spent[1] > 0) turnRatios.push_back(spent[0] / spent[1]);
  }
  const double reads = static_cast<double>(std::max<int64_t>(state.iterations(), 1)) * kTurn;
  state.counters["engine_cpu_us"] = engineCpu / reads;
  state.counters["engine_user_us"] = userTime[0] / reads;
  state.counters["engine_system_us"] = systemTime[0] / reads;
  state.counters["libmodbus_cpu_us"] = libmodbusCpu / reads;
  state.counters["libmodbus_user_us"] = userTime[1] / reads;
  state.counters["libmodbus_system_us"] = systemTime[1] / reads;
  state.counters["ratio"] = libmodbusCpu > 0 ? engineCpu / libmodbusCpu : 0;
  if (!turnRatios.empty()) state.counters["median_turn_ratio"] = Median(turnRatios);
  state.SetLabel("CPU per read, engine / libmodbus with the engine's pause = ratio");
}
BENCHMARK(EngineBesideLibmodbus)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(8);
#endif

}  // namespace
