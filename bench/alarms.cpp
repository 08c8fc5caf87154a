// Alarm evaluation at scale: 10,000 simulated items below one device, all on one limit definition
// (HI 50, HI_HI 80, 0.1 s), from a database made from the template.
// BM_EvaluationsInClass: the runtime in this process, the items on "Sine(T)" (amplitude 1), so that
// every value is new and stays in the normal class. A counting DA group on the same items at the
// same rate runs first alone, then beside a second one of another server object, then beside one
// A&E subscriber, whose start gives every item its alarm item in the definition's group on an
// internal server object, which gets as many updates as the counting group. Reported, from the
// process's CPU per update of the counting group: a DA update alone, what the second counting
// group adds, what the alarm group adds per evaluation, and the difference of the two, which is
// the evaluation itself beside a counting callback; and, measured alone on the benchmark's thread,
// the CPU of the alarm side per evaluation when it is handed the group's data changes directly.
// BM_EventsAcrossProcesses: the server program in its own process, the items on "100*Sine(T/10)",
// which crosses HI and HI_HI four times a period; one A&E subscription of this process counts the
// events. Reported: events per second, and the CPU of each process per event.

#include <benchmark/benchmark.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/CountingGroup.h"
#include "bench/ServerProcess.h"
#include "opc/OpcInterfaces.h"
#include "opc/opc_ae.h"
#include "platform/com/ComObject.h"
#include "platform/com/objbase.h"
#include "runtime/ae/OPCAEComponent.h"
#include "runtime/ae/OPCAlarmGroupBase.h"
#include "runtime/ae/StandardEventIds.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/quarnel.h"
#include "tests/runtime/ae/AlarmDefinitionsDatabase.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TempRuntimeFolder.h"

namespace {

using namespace quarnel::bench;
using namespace quarnel::test;

constexpr int kItems = 10000;
constexpr DWORD kRateMs = 100;
constexpr int kRunSeconds = 5;
constexpr int kSignalInClass = 106;  // the template's "Sine(T)"
constexpr int kSignalCrossing = 118;  // the template's "100*Sine(T/10)"

// The alarm side alone: this thread hands the limit group of the definition data changes of all
// its items, in class, as its internal DA group does; the CPU of this thread per evaluation.
double DirectEvaluationCpu() {
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> subcomponent;
  if (FAILED(_pOPCModule->GetSubcomponent(0, &component, kClientKindAE, &subcomponent))) return 0.0;
  auto* alarms = dynamic_cast<COPCAEComponent*>(subcomponent.p);
  const COPCAEComponent::AlarmGroups groups =
      alarms != nullptr ? alarms->GetAlarmGroups(kConditionLimitExceeded) : COPCAEComponent::AlarmGroups();
  const auto found = groups.find(kTankLimitID);
  if (found == groups.end()) return 0.0;
  auto* group = dynamic_cast<COPCAlarmGroupBase*>(found->second.p);
  std::vector<OPCHANDLE> handles = group->GetActiveClientHandles();
  const auto count = static_cast<DWORD>(handles.size());
  std::vector<VARIANT> values(count);
  std::vector<WORD> qualities(count, OPC_QUALITY_GOOD);
  std::vector<FILETIME> times(count);
  std::vector<HRESULT> errors(count, S_OK);
  constexpr int kPasses = 50;
  const double before = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (int pass = 0; pass < kPasses; ++pass) {
    for (VARIANT& value : values) {
      value.vt = VT_R8;
      value.dblVal = pass % 2 == 0 ? 0.25 : 0.5;
    }
    group->OnDataChange(0, 0, S_OK, S_OK, count, handles.data(), values.data(), qualities.data(), times.data(),
                        errors.data());
  }
  const double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
  return count > 0 ? cpu * 1e9 / (kPasses * static_cast<double>(count)) : 0.0;
}

// Counts the events it receives.
class CCountingEventSink : public CComObjectRootEx<CComMultiThreadModel>, public IOPCEventSink {
 public:
  BEGIN_COM_MAP(CCountingEventSink)
  COM_INTERFACE_ENTRY(IOPCEventSink)
  END_COM_MAP()

  STDMETHOD(OnEvent)(OPCHANDLE, BOOL, BOOL, DWORD dwCount, ONEVENTSTRUCT*) override {
    events.fetch_add(dwCount, std::memory_order_relaxed);
    return S_OK;
  }
  std::atomic<unsigned long long> events{0};
};

// One subscription of the server, advised to a new counting sink.
struct SSubscriber {
  CComPtr<IOPCEventServer> server;
  CComPtr<IOPCEventSubscriptionMgt> subscription;
  CComObject<CCountingEventSink>* sink = nullptr;
  CComPtr<IUnknown> sinkReference;

  HRESULT Subscribe() {
    HRESULT hr = CoCreateInstance(CLSID_QuarnelEventServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCEventServer,
                                  reinterpret_cast<void**>(&server));
    DWORD bufferTime = 0, maxSize = 0;
    if (SUCCEEDED(hr))
      hr = server->CreateEventSubscription(TRUE, 50, 10000, 1, IID_IOPCEventSubscriptionMgt,
                                           reinterpret_cast<IUnknown**>(&subscription), &bufferTime, &maxSize);
    if (SUCCEEDED(hr)) hr = CComObject<CCountingEventSink>::CreateInstance(&sink);
    if (FAILED(hr)) return hr;
    sinkReference = sink->GetUnknown();
    CComQIPtr<IConnectionPointContainer> container(subscription);
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    hr = container ? container->FindConnectionPoint(IID_IOPCEventSink, &point) : E_NOINTERFACE;
    return SUCCEEDED(hr) ? point->Advise(sinkReference, &cookie) : hr;
  }
  ~SSubscriber() {
    subscription.Release();
    server.Release();
  }
};

// The database of the items on the signal in the runtime folder, named as the configuration; what
// failed, or empty.
std::string WriteBenchDatabase(const TempRuntimeFolder& runtime, int signal) {
  SAlarmDatabase options;
  options.bulkItems = kItems;
  options.bulkSignal = signal;
  const std::string path = runtime.Path() + "/Alarms.mdb";
  const std::string failed = WriteAlarmDefinitionsDatabase(path, options);
  if (!failed.empty()) return failed;
  return UseProductDatabase(path) ? "" : "the database could not be named";
}

std::vector<std::wstring> BulkItemIDs() {
  std::vector<std::wstring> itemIDs;
  for (int i = 0; i < kItems; ++i) itemIDs.push_back(BulkSource(i));
  return itemIDs;
}

// The updates the sink counts in the benchmark's time, with the process's CPU seconds.
struct SDelivery {
  double updates = 0;
  double cpu = 0;
  double elapsed = 0;
  double CpuPerUpdate() const { return updates > 0 ? cpu * 1e9 / updates : 0.0; }
};
SDelivery Measure(const CCountingSink& sink) {
  const unsigned long long before = sink.updates.load();
  const double cpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(kRunSeconds));
  SDelivery delivery;
  delivery.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  delivery.cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
  delivery.updates = static_cast<double>(sink.updates.load() - before);
  return delivery;
}

void BM_EvaluationsInClass(benchmark::State& state) {
  TempRegistry registry;
  TempRuntimeFolder runtime;
  const std::string failed = WriteBenchDatabase(runtime, kSignalInClass);
  if (!failed.empty() || FAILED(QuarnelStartInProcess())) {
    state.SkipWithError(failed.empty() ? "the runtime did not start" : failed.c_str());
    return;
  }
  {
    CComPtr<IOPCServer> server;
    CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                     reinterpret_cast<void**>(&server));
    const std::vector<std::wstring> itemIDs = BulkItemIDs();
    CComObject<CCountingSink>* sink = nullptr;
    CComObject<CCountingSink>::CreateInstance(&sink);
    CComPtr<IUnknown> sinkReference = sink->GetUnknown();
    CComObject<CCountingSink>* second = nullptr;
    CComObject<CCountingSink>::CreateInstance(&second);
    CComPtr<IUnknown> secondReference = second->GetUnknown();
    CComPtr<IOPCItemMgt> group =
        server ? AddCountingGroup(server, 0, kRateMs, itemIDs.data(), kItems, sinkReference) : nullptr;
    if (!group) {
      state.SkipWithError("the counting group could not be made");
    } else {
      for (auto _ : state) {
        const SDelivery alone = Measure(*sink);
        SDelivery twoGroups;
        {
          // On a server object of its own, as the alarm group's internal one is.
          CComPtr<IOPCServer> secondServer;
          CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                           reinterpret_cast<void**>(&secondServer));
          CComPtr<IOPCItemMgt> secondGroup =
              secondServer ? AddCountingGroup(secondServer, 1, kRateMs, itemIDs.data(), kItems, secondReference)
                           : nullptr;
          twoGroups = Measure(*sink);
        }
        SSubscriber subscriber;
        if (FAILED(subscriber.Subscribe())) {
          state.SkipWithError("the A&E subscriber could not be made");
          break;
        }
        // Every item's first value fires its one event; the evaluations after it stay in class.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const unsigned long long eventsBefore = subscriber.sink->events.load();
        const SDelivery withAlarms = Measure(*sink);
        state.counters["events_in_class"] = static_cast<double>(subscriber.sink->events.load() - eventsBefore);
        state.counters["alarm_side_cpu_ns_per_direct_evaluation"] = DirectEvaluationCpu();
        state.SetIterationTime(alone.elapsed + twoGroups.elapsed + withAlarms.elapsed);
        const double perUpdate = alone.CpuPerUpdate();
        state.counters["da_updates_per_second"] = alone.updates / alone.elapsed;
        state.counters["cpu_ns_per_da_update"] = perUpdate;
        state.counters["second_da_group_cpu_ns_per_update"] = twoGroups.CpuPerUpdate() - perUpdate;
        state.counters["evaluations_per_second"] = withAlarms.updates / withAlarms.elapsed;
        state.counters["alarm_group_cpu_ns_per_evaluation"] = withAlarms.CpuPerUpdate() - perUpdate;
        state.counters["evaluation_cpu_ns"] = withAlarms.CpuPerUpdate() - twoGroups.CpuPerUpdate();
      }
    }
  }
  QuarnelStopInProcess();
}
BENCHMARK(BM_EvaluationsInClass)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EventsAcrossProcesses(benchmark::State& state) {
  TempRegistry registry;
  TempRuntimeFolder runtime;
  RegisterOpcInterfaceDescriptions();
  const std::string failed = WriteBenchDatabase(runtime, kSignalCrossing);
  if (!failed.empty() || !RegisterServerProgram()) {
    state.SkipWithError(failed.empty() ? "the server program could not be registered" : failed.c_str());
    return;
  }
  pid_t serverPid = 0;
  {
    SSubscriber subscriber;
    const HRESULT hr = subscriber.Subscribe();
    serverPid = ServerProcess(runtime.Path());
    if (FAILED(hr) || serverPid == 0) {
      state.SkipWithError("the server program did not start or refused the subscriber");
    } else {
      for (auto _ : state) {
        const unsigned long long before = subscriber.sink->events.load();
        const double cpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double serverBefore = ProcessCpuSeconds(serverPid);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2 * kRunSeconds));  // one period of the signal
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
        const double serverCpu = ProcessCpuSeconds(serverPid) - serverBefore;
        const auto events = static_cast<double>(subscriber.sink->events.load() - before);
        state.SetIterationTime(elapsed);
        state.counters["events_per_second"] = events / elapsed;
        state.counters["client_cpu_ns_per_event"] = events > 0 ? cpu * 1e9 / events : 0.0;
        state.counters["server_cpu_ns_per_event"] = events > 0 ? serverCpu * 1e9 / events : 0.0;
      }
    }
  }
  if (serverPid != 0) kill(serverPid, SIGKILL);  // its runtime folder goes with this benchmark
}
BENCHMARK(BM_EventsAcrossProcesses)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
