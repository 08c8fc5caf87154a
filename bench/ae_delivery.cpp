// A&E delivery across processes: the server program serves a database of 10,000 manual items with
// "TrackingWrites" 1, so that every item a client writes fires one tracking event; this process
// writes all of them in one IOPCSyncIO::Write at a time and receives the events as the subscriber of
// one event subscription, over our RPC. Reported: events delivered per second, events lost (fired
// but never delivered), the latency from each event's time to its OnEvent (p50, p99, max), and the
// CPU time per event of this process (writes and receipt) and of the server's, and how long one
// IOPCSyncIO::Write takes (the first event of a write waits in its batch for the last).
// BM_TrackedWrites: buffer time 50 ms, max size 10,000, at most three writes' events on their way
// (the writer waits for the subscriber, so that it measures delivery, not the outgoing list's
// limit). BM_SingleEvents: max size 1, one write of one item at a time, each event awaited.
// BM_UntrackedWrites, the baseline: the same writes of 10,000 items with no events fired.

#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "bench/ServerProcess.h"
#include "opc/OpcInterfaces.h"
#include "opc/opc_ae.h"
#include "platform/com/ComObject.h"
#include "platform/com/connectionpoint.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/quarnel.h"
#include "tests/runtime/ae/AlarmDatabase.h"
#include "tests/runtime/ae/ItemWriter.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TempRuntimeFolder.h"

namespace {

using namespace quarnel::bench;
using namespace quarnel::test;

constexpr int kItems = 10000;
constexpr int kRunSeconds = 5;
constexpr int kWritesOnTheirWay = 3;
constexpr auto kBackstop = std::chrono::seconds(60);

// Counts the events and keeps each one's latency (ms from its time to its arrival here).
class CLatencySink : public CComObjectRootEx<CComMultiThreadModel>, public IOPCEventSink {
 public:
  BEGIN_COM_MAP(CLatencySink)
  COM_INTERFACE_ENTRY(IOPCEventSink)
  END_COM_MAP()

  STDMETHOD(OnEvent)(OPCHANDLE, BOOL, BOOL, DWORD dwCount, ONEVENTSTRUCT* pEvents) override {
    const ULONGLONG now = GetCurrentFileTimeValue();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (DWORD i = 0; i < dwCount; ++i)
      m_latencies.push_back(static_cast<double>(now - FileTimeValue(pEvents[i].ftTime)) / kFileTimeUnitsPerMs);
    m_events += dwCount;
    m_arrived.notify_all();
    return S_OK;
  }

  // Whether count events arrived in all before the back-stop.
  bool WaitFor(unsigned long long count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, kBackstop, [&] { return m_events >= count; });
  }
  unsigned long long Events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  std::vector<double> TakeLatencies() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::move(m_latencies);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  unsigned long long m_events = 0;
  std::vector<double> m_latencies;
};

// The server program with its database, a writer of the items and one subscription with its sink.
struct SDeliverySetup {
  TempRegistry registry;
  TempRuntimeFolder runtime;
  CItemWriter writer;
  CComPtr<IOPCEventServer> server;
  CComPtr<IOPCEventSubscriptionMgt> subscription;
  CComObject<CLatencySink>* sink = nullptr;
  CComPtr<IUnknown> sinkReference;
  pid_t serverPid = 0;

  ~SDeliverySetup() {
    subscription.Release();
    server.Release();
    if (serverPid != 0) kill(serverPid, SIGKILL);  // its runtime folder goes with this benchmark
  }

  // What failed, or empty.
  std::string Start(DWORD maxSize, DWORD tracking = 1) {
    RegisterOpcInterfaceDescriptions();
    const std::string database = runtime.Path() + "/Alarms.mdb";
    if (!WriteAlarmDatabase(database, kItems).empty() || !UseProductDatabase(database)) return "no database";
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
      return "no settings key";
    RegSetValueExA(key, "TrackingWrites", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&tracking), sizeof tracking);
    RegCloseKey(key);
    if (!RegisterServerProgram()) return "the server program could not be registered";
    std::vector<std::wstring> itemIDs;
    for (int i = 0; i < kItems; ++i) itemIDs.push_back(BulkItemID(i));
    if (FAILED(writer.Connect(itemIDs))) return "the items could not be added";
    serverPid = ServerProcess(runtime.Path());
    DWORD bufferTime = 0, revisedMaxSize = 0;
    HRESULT hr = CoCreateInstance(CLSID_QuarnelEventServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCEventServer,
                                  reinterpret_cast<void**>(&server));
    if (SUCCEEDED(hr))
      hr = server->CreateEventSubscription(TRUE, 50, maxSize, 1, IID_IOPCEventSubscriptionMgt,
                                           reinterpret_cast<IUnknown**>(&subscription), &bufferTime, &revisedMaxSize);
    CComObject<CLatencySink>::CreateInstance(&sink);
    sinkReference = sink->GetUnknown();
    CComQIPtr<IConnectionPointContainer> container(subscription);
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (SUCCEEDED(hr)) hr = container ? container->FindConnectionPoint(IID_IOPCEventSink, &point) : E_NOINTERFACE;
    if (SUCCEEDED(hr)) hr = point->Advise(sinkReference, &cookie);
    return SUCCEEDED(hr) && serverPid != 0 ? "" : "the subscription could not be made";
  }
};

double Percentile(std::vector<double>* values, double fraction) {
  if (values->empty()) return 0.0;
  const auto rank = static_cast<size_t>(fraction * static_cast<double>(values->size()));
  const size_t index = std::min(values->size() - 1, rank);
  std::nth_element(values->begin(), values->begin() + static_cast<std::ptrdiff_t>(index), values->end());
  return (*values)[index];
}

// Runs writes for the benchmark's time: each write of count items from first; waits after each
// until at most `ahead` writes' events are still on their way, and at the end for all of them.
void MeasureDelivery(benchmark::State& state, SDeliverySetup& setup, size_t count, int ahead) {
  for (auto _ : state) {
    setup.sink->TakeLatencies();
    const unsigned long long before = setup.sink->Events();
    const double cpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double serverBefore = ProcessCpuSeconds(setup.serverPid);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(kRunSeconds);
    unsigned long long fired = 0;
    LONG value = 0;
    double writing = 0.0;
    while (std::chrono::steady_clock::now() < end) {
      ++value;
      const size_t first = static_cast<size_t>(value) % (kItems / count) * count;
      const auto written = std::chrono::steady_clock::now();
      if (FAILED(setup.writer.Write(value, first, count))) {
        state.SkipWithError("a write failed");
        return;
      }
      writing += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - written).count();
      fired += count;
      if (fired > static_cast<unsigned long long>(ahead) * count) setup.sink->WaitFor(before + fired - ahead * count);
    }
    setup.sink->WaitFor(before + fired);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
    const double serverCpu = ProcessCpuSeconds(setup.serverPid) - serverBefore;
    const auto delivered = static_cast<double>(setup.sink->Events() - before);
    std::vector<double> latencies = setup.sink->TakeLatencies();
    state.SetIterationTime(elapsed);
    state.counters["events_per_second"] = delivered / elapsed;
    state.counters["events_lost"] = static_cast<double>(fired) - delivered;
    state.counters["write_ms"] = writing / value;
    state.counters["latency_p50_ms"] = Percentile(&latencies, 0.50);
    state.counters["latency_p99_ms"] = Percentile(&latencies, 0.99);
    state.counters["latency_max_ms"] = latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end());
    state.counters["client_cpu_ns_per_event"] = delivered > 0 ? cpu * 1e9 / delivered : 0.0;
    state.counters["server_cpu_ns_per_event"] = delivered > 0 ? serverCpu * 1e9 / delivered : 0.0;
  }
}

// Starts the setup; false, with the benchmark skipped, when that failed.
bool StartOrSkip(benchmark::State& state, SDeliverySetup& setup, DWORD maxSize, DWORD tracking = 1) {
  const std::string failed = setup.Start(maxSize, tracking);
  if (!failed.empty()) state.SkipWithError(failed.c_str());
  return failed.empty();
}

void BM_TrackedWrites(benchmark::State& state) {
  SDeliverySetup setup;
  if (!StartOrSkip(state, setup, 10000)) return;
  MeasureDelivery(state, setup, kItems, kWritesOnTheirWay);
}
BENCHMARK(BM_TrackedWrites)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SingleEvents(benchmark::State& state) {
  SDeliverySetup setup;
  if (!StartOrSkip(state, setup, 1)) return;
  MeasureDelivery(state, setup, 1, 0);
}
BENCHMARK(BM_SingleEvents)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The baseline: the same writes without "TrackingWrites", so without events.
void BM_UntrackedWrites(benchmark::State& state) {
  SDeliverySetup setup;
  if (!StartOrSkip(state, setup, 10000, 0)) return;
  for (auto _ : state) {
    const double serverBefore = ProcessCpuSeconds(setup.serverPid);
    const auto start = std::chrono::steady_clock::now();
    LONG value = 0;
    while (std::chrono::steady_clock::now() < start + std::chrono::seconds(kRunSeconds)) {
      if (FAILED(setup.writer.Write(++value))) {
        state.SkipWithError("a write failed");
        return;
      }
    }
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed / 1000);
    state.counters["write_ms"] = elapsed / value;
    state.counters["server_cpu_ns_per_item"] =
        (ProcessCpuSeconds(setup.serverPid) - serverBefore) * 1e9 / (static_cast<double>(value) * kItems);
  }
}
BENCHMARK(BM_UntrackedWrites)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
