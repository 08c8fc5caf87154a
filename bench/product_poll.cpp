// The product runtime end to end over a line paced like a real one: a configuration database made from
// the template with one port on the relay's near end, one device of model 9 (125 registers per read)
// and 1,000 holding registers as data items, the pymodbus slave on the far end changing every register
// at each read, and an active group at the fastest update rate whose callback counts the registers
// delivered. Reported at 115200 and 9600 baud: registers per second delivered to the client beside the
// wire limit (the read's frames and the engine's pause after each answer), and the runtime's CPU per
// complete 1,000-register poll cycle (the process's, less the relay's thread). The slave's own reply
// time, which the line adds to every transaction, is measured apart on an unpaced terminal.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/DataChangeSink.h"
#include "bench/WireLimit.h"
#include "opc/OpcInterfaces.h"
#include "opc/opcda.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/objbase.h"
#include "runtime/modbus/FrameCodec.h"
#include "runtime/quarnel.h"
#include "tests/runtime/resources/ProductDatabase.h"
#include "tests/support/PacedRelay.h"
#include "tests/support/PtyPair.h"
#include "tests/support/PymodbusSlave.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TempRuntimeFolder.h"

namespace {

using quarnel::test::PacedRelay;
using quarnel::test::PymodbusSlave;
using Clock = std::chrono::steady_clock;

constexpr int kRegisters = 1000;
constexpr WORD kRegistersPerRead = 125;  // model 9
// Measured cycles are as many as fill about this long, and never fewer than three.
constexpr double kMeasuredSeconds = 8.0;

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts the good values delivered per item (client handles 0 to kRegisters - 1); a cycle is complete
// once every item has had one more.
class CCycleSink : public CDataChangeSink {
 public:

  STDMETHOD(OnDataChange)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE* handles, VARIANT*,
                          WORD* qualities, FILETIME*, HRESULT*) override {
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(m_lock);
    for (DWORD i = 0; i < count; ++i) {
      if (handles[i] < kRegisters && (qualities[i] & OPC_QUALITY_MASK) == OPC_QUALITY_GOOD) ++m_perItem[handles[i]];
    }
    const unsigned long long complete = *std::min_element(m_perItem.begin(), m_perItem.end());
    if (complete != m_complete) {
      m_complete = complete;
      m_completedAt = now;
      m_changed.notify_all();
    }
    return S_OK;
  }

  struct SMark {
    unsigned long long complete;
    Clock::time_point at;  // when the last of them completed
  };
  // Waits until cycles are complete; nothing at the back-stop.
  std::optional<SMark> WaitForCycles(unsigned long long cycles, std::chrono::seconds backstop) {
    std::unique_lock lock(m_lock);
    if (!m_changed.wait_for(lock, backstop, [&] { return m_complete >= cycles; })) return std::nullopt;
    return SMark{m_complete, m_completedAt};
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<unsigned long long> m_perItem = std::vector<unsigned long long>(kRegisters);
  unsigned long long m_complete = 0;
  Clock::time_point m_completedAt;
};

// The runtime in this process on the product database, the client's group and its sink.
class CProductRuntime {
 public:
  ~CProductRuntime() {
    if (m_point) m_point->Unadvise(m_cookie);
    m_point.Release();
    m_group.Release();
    m_server.Release();
    if (m_started) QuarnelStopInProcess();
  }

  // Empty when the runtime runs and the group polls every item, else what failed.
  std::string Start(const std::string& databasePath, const std::string& portFile, DWORD baud) {
    quarnel::test::SProductDatabase database;
    database.portFile = portFile;
    database.baudRate = static_cast<long>(baud);
    // INT items on holding registers 1 to 1,000.
    for (int i = 1; i <= kRegisters; ++i) {
      const std::string address = std::to_string(i);
      database.items.push_back({"R" + address, "LocationType = 4, ModbusType = 3, StartingAddress = " + address});
    }
    std::string failed = quarnel::test::WriteProductDatabase(databasePath, database);
    if (!failed.empty()) return failed;
    if (!quarnel::test::UseProductDatabase(databasePath)) return "the database could not be named in the registry";
    if (QuarnelStartInProcess() != S_OK) return "the runtime did not start";
    m_started = true;
    if (CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                         reinterpret_cast<void**>(&m_server)) != S_OK)
      return "no server object";
    return AddGroup(database);
  }

  CCycleSink* Sink() { return m_sink; }
  DWORD UpdateRate() const { return m_updateRate; }

 private:
  // An active group at rate 0 (the server's minimum), advised to the sink, holding every item.
  std::string AddGroup(const quarnel::test::SProductDatabase& database) {
    OPCHANDLE handle = 0;
    // Answered OPC_S_UNSUPPORTEDRATE, as the rate is revised.
    if (FAILED(m_server->AddGroup(L"Poll", TRUE, 0, 1, nullptr, nullptr, 0x409, &handle, &m_updateRate,
                                  IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(&m_group))))
      return "the group was not added";
    CComObject<CCycleSink>* sink = nullptr;
    CComObject<CCycleSink>::CreateInstance(&sink);
    m_sinkRef = sink->GetUnknown();
    m_sink = sink;
    CComQIPtr<IConnectionPointContainer> container(m_group);
    if (!container || container->FindConnectionPoint(IID_IOPCDataCallback, &m_point) != S_OK ||
        m_point->Advise(m_sinkRef, &m_cookie) != S_OK)
      return "the sink was not advised";
    std::vector<std::wstring> ids;
    for (const auto& item : database.items) ids.push_back(quarnel::test::ProductItemID(item.name));
    std::vector<OPCITEMDEF> definitions(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      definitions[i].szAccessPath = const_cast<LPWSTR>(L"");
      definitions[i].szItemID = ids[i].data();
      definitions[i].bActive = TRUE;
      definitions[i].hClient = static_cast<OPCHANDLE>(i);
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    const HRESULT hr = m_group->AddItems(static_cast<DWORD>(ids.size()), definitions.data(), &results, &errors);
    for (size_t i = 0; results != nullptr && i < ids.size(); ++i) CoTaskMemFree(results[i].pBlob);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    return hr == S_OK ? "" : "not every item was added";
  }

  bool m_started = false;
  CComPtr<IOPCServer> m_server;
  CComPtr<IOPCItemMgt> m_group;
  CComPtr<IUnknown> m_sinkRef;
  CCycleSink* m_sink = nullptr;
  CComPtr<IConnectionPoint> m_point;
  DWORD m_cookie = 0;
  DWORD m_updateRate = 0;
};

void ProductPoll(benchmark::State& state) {
  const std::string missing = PymodbusSlave::MissingPrerequisite();
  if (!missing.empty()) {
    state.SkipWithError(("independent peer not available: " + missing).c_str());
    return;
  }
  const DWORD baud = static_cast<DWORD>(state.range(0));
  quarnel::test::TempRegistry registry;
  quarnel::test::TempRuntimeFolder folder;
  PacedRelay relay(baud);
  PymodbusSlave slave;
  std::string failed = slave.StartOn(relay.FarPath(), "rtu",
                                     {"--holding-registers", std::to_string(kRegisters), "--changing"});
  CProductRuntime runtime;
  if (failed.empty()) failed = runtime.Start(folder.Path() + "/Config.mdb", relay.NearPath(), baud);
  const double wireLimit = WireLimitPerSecond(relay, baud, kRegistersPerRead);
  const double cycleSeconds = kRegisters / wireLimit;
  const auto cycles = static_cast<unsigned long long>(std::max(3.0, kMeasuredSeconds / cycleSeconds));
  // Far beyond any cycle the line can carry: only a runtime that stopped polling reaches it.
  const auto backstop = std::chrono::seconds(60 + static_cast<int>(20 * cycleSeconds * cycles));
  for (auto _ : state) {
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      break;
    }
    // The first cycle opens the port; measured are whole cycles after it.
    const auto first = runtime.Sink()->WaitForCycles(1, backstop);
    const double cpuBefore = ProcessCpuSeconds() - relay.CpuSeconds();
    const long long turnaroundsBefore = relay.Turnarounds();
    const double turnaroundBefore = relay.TurnaroundSeconds();
    const auto last = first ? runtime.Sink()->WaitForCycles(first->complete + cycles, backstop) : std::nullopt;
    const double cpu = ProcessCpuSeconds() - relay.CpuSeconds() - cpuBefore;
    if (!last) {
      state.SkipWithError("the device was not polled");
      break;
    }
    const double measured = static_cast<double>(last->complete - first->complete);
    const double seconds = std::chrono::duration<double>(last->at - first->at).count();
    state.SetIterationTime(seconds);
    state.counters["cycles"] = measured;
    state.counters["update_rate_ms"] = runtime.UpdateRate();
    state.counters["registers_per_s"] = measured * kRegisters / seconds;
    state.counters["wire_limit_per_s"] = wireLimit;
    state.counters["fraction"] = measured * kRegisters / seconds / wireLimit;
    state.counters["cpu_ms_per_cycle"] = cpu * 1000 / measured;
    // From an answer's last character to the next request's first, over the measured cycles.
    state.counters["turnaround_us"] = (relay.TurnaroundSeconds() - turnaroundBefore) * 1e6 /
                                      static_cast<double>(std::max(relay.Turnarounds() - turnaroundsBefore, 1LL));
  }
}
BENCHMARK(ProductPoll)->Arg(115200)->Arg(9600)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The pymodbus slave's reply to a read of 125 holding registers on an unpaced terminal: the time from
// the request's last byte to the answer's last, which a paced line adds to every transaction.
void PymodbusReply125(benchmark::State& state) {
  const std::string missing = PymodbusSlave::MissingPrerequisite();
  if (!missing.empty()) {
    state.SkipWithError(("independent peer not available: " + missing).c_str());
    return;
  }
  quarnel::test::PtyPair pty;
  PymodbusSlave slave;
  const std::string failed = slave.StartOn(pty.SlavePath(), "rtu", {"--holding-registers", std::to_string(kRegisters)});
  if (!failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  CMessageBuffer pdu(kMaxModbusBody, TRUE);
  pdu.WriteByte(static_cast<BYTE>(PymodbusSlave::kSlaveAddress));
  pdu.WriteByte(3);
  pdu.WriteWord(0);
  pdu.WriteWord(kRegistersPerRead);
  CMessageBuffer frame(kMaxRtuFrame, TRUE);
  LONG code = 0;
  EncodeFrame(pdu, kTransmissionModeRtu, frame, code);
  const std::string request(reinterpret_cast<const char*>(frame.Data()), frame.Size());
  const std::size_t answer = 5 + 2 * kRegistersPerRead;
  for (auto _ : state) {
    if (!pty.Send(request) || pty.Receive(answer, 2000).size() != answer) {
      state.SkipWithError("no whole answer");
      break;
    }
  }
}
BENCHMARK(PymodbusReply125)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
