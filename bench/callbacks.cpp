// Data changes from the runtime's side to a client's IOPCDataCallback in another process: over
// DCOM (loopback TCP, NTLMv2 at packet privacy, the sink's reference resolved through the client's
// resolver, one-way calls through the exporter's queue) beside the local transport, in the same
// run. 1,000 double values per OnDataChange, as one group's update. The DCOM calls are queued and
// drained every kBurst calls, so that the queue's bound is never reached and nothing is dropped.
// "cpu ns/value" is this process's CPU time (user and system, every thread) per value sent.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/DataChangeSink.h"
#include "bench/ForkedChild.h"
#include "opc/OpcInterfaces.h"
#include "platform/automation/oleauto.h"
#include "platform/com/objbase.h"
#include "platform/dcom/DcomObjectServices.h"
#include "platform/dcom/DcomRemoteObjects.h"
#include "platform/dcom/DcomServer.h"
#include "platform/dcom/ObjectResolver.h"
#include "platform/kernel/sync.h"
#include "platform/rpc/RpcConnection.h"
#include "platform/rpc/WireLimits.h"

using namespace platform::dcom;

namespace {

// Both benchmarks send exactly this many values per call, and Report divides by it, so the two cpu
// figures compare like with like.
constexpr DWORD kItems = 1000;
constexpr int kBurst = 64;
// The child registers its sink under this id and main asks for the same id, so both sides must
// keep using this one constant.
const CLSID CLSID_CallbackBench = {0x6A1C1B12, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0x1B, 0x12}};
const wchar_t kUser[] = L"bench";
const wchar_t kPassword[] = L"bench password";

// The sink only adds up the count and returns, so the cost of handling an update in the client
// stays small beside that of delivering it.
class CCountingSink : public CDataChangeSink {
 public:
  STDMETHOD(OnDataChange)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                          HRESULT*) override {
    values += count;
    return S_OK;
  }
  ULONGLONG values = 0;
};

// One update's parallel arrays, filled once before the benchmarks run, so the timed loops pay for
// sending and not for building values. Index i describes the same item in every array.
struct SUpdate {
  std::vector<OPCHANDLE> handles = std::vector<OPCHANDLE>(kItems);
  std::vector<VARIANT> values = std::vector<VARIANT>(kItems);
  std::vector<WORD> qualities = std::vector<WORD>(kItems, 0xC0);
  std::vector<FILETIME> times = std::vector<FILETIME>(kItems);
  std::vector<HRESULT> errors = std::vector<HRESULT>(kItems, S_OK);
  SUpdate() {
    for (DWORD i = 0; i < kItems; ++i) {
      // Handles start at 1: item 0 has handle 1 and item 999 has handle 1000.
      handles[i] = i + 1;
      values[i].vt = VT_R8;
      values[i].dblVal = std::sin(i * 0.01);
      // The first member of a FILETIME is its low half, so neighbouring items lie 100 ns apart.
      times[i] = {i, 0x01DB0000};
    }
  }
  HRESULT SendTo(IOPCDataCallback* sink) {
    return sink->OnDataChange(0, 7, S_OK, S_OK, kItems, handles.data(), values.data(), qualities.data(), times.data(),
                              errors.data());
  }
};

// The benchmark functions receive nothing but their state, so main passes the two proxies through
// these globals. It fills them before the run and releases them by hand after it.
CComPtr<IOPCDataCallback> g_remote;
CComPtr<IOPCDataCallback> g_local;
SUpdate g_update;

// User and system time are added, seconds scaled by 1e9 and microseconds by 1e3: 3 s and 500 us
// give 3,000,500,000 ns. RUSAGE_SELF covers all threads of this process but not the running child,
// so the client's work is left out.
double CpuNs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e9 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e3;
}

// Turns the CPU time since cpuStart into a cost per value: 10 iterations are 10,000 values, so
// 5,000,000 ns of CPU time report as 500.
void Report(benchmark::State& state, double cpuStart) {
  const double values = static_cast<double>(state.iterations()) * kItems;
  state.SetItemsProcessed(static_cast<int64_t>(values));
  state.counters["cpu ns/value"] = (CpuNs() - cpuStart) / values;
}

void BM_DcomPrivacyDataChanges(benchmark::State& state) {
  const double cpu = CpuNs();
  int queued = 0;
  for (auto _ : state) {
    g_update.SendTo(g_remote);
    // The count rises before the test, so the drains come after calls 64, 128 and so on, inside
    // the timed loop.
    if (++queued % kBurst == 0) CDcomRemoteObjects::Instance().Drain(60000);
  }
  // Sends what the last partial burst left, at most 63 calls: after 100 iterations, 36 are still
  // undrained. It must precede Report, or their CPU time would be missing from the counter.
  CDcomRemoteObjects::Instance().Drain(60000);
  Report(state, cpu);
}
// Part of the sending happens off the benchmark's own thread, so rates are taken from wall time
// and not from that thread's CPU time.
BENCHMARK(BM_DcomPrivacyDataChanges)->UseRealTime();

void BM_LocalDataChanges(benchmark::State& state) {
  const double cpu = CpuNs();
  for (auto _ : state) g_update.SendTo(g_local);
  Report(state, cpu);
}
BENCHMARK(BM_LocalDataChanges)->UseRealTime();

// The lookup gives the same hash whatever name it is asked for. It captures the hash by value
// because the server calls it after this function has returned.
SDcomSecurity Security() {
  const Digest16 hash = NtHash(kPassword);
  return {[hash](const std::wstring&, Digest16* found) {
            *found = hash;
            return true;
          },
          false};
}

// The client: its sink served on the local transport and, through its own resolver, over DCOM.
[[noreturn]] void ServeSink(int calls, int ready) {
  CComObject<CCountingSink>* sink = nullptr;
  if (FAILED(CComObject<CCountingSink>::CreateInstance(&sink)) || sink == nullptr) _exit(1);
  // CreateInstance leaves the count at zero, so this reference keeps the sink alive for as long as
  // the child runs.
  sink->AddRef();
  IOPCDataCallback* callback = sink;
  DWORD cookie = 0;
  // The sink itself is registered in place of a class factory, so main's RemoteGetClassObject
  // yields the callback directly.
  CoRegisterClassObject(CLSID_CallbackBench, callback, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  CoResumeClassObjects();
  auto local = platform::rpc::CRpcConnection::Start(calls, {});
  auto services = std::make_shared<CDcomObjectServices>(CDcomObjectServices::SSettings{});
  std::string error;
  CDcomServer server;
  // Port 0 lets the system pick a free port, which Port() tells once the server has started.
  if (FAILED(server.Start("127.0.0.1", 0, services, Security(), &error))) _exit(1);
  auto resolver = std::make_shared<CObjectResolver>(std::make_shared<CPingSets>(
      CPingSets::kDefaultPeriodMs, [] { return static_cast<ULONGLONG>(GetTickCount64()); },
      [](const std::string&, const std::vector<ULONGLONG>&) {}));
  CDcomServer resolverServer;
  if (FAILED(resolverServer.Start("127.0.0.1", 0, resolver, Security(), &error))) _exit(1);
  // Ties the exporter's id to the object server's port, so this has to follow that server's start.
  // The client's resolver answers with this binding when main resolves the reference.
  resolver->Register(services->Oxid(), {server.Port(), MakeIpid(services->Oxid(), platform::rpc::kRemUnknownIpid),
                                        kAuthLevelPrivacy});
  SStdObjRef std;
  if (FAILED(services->ExportFor("bench@127.0.0.1", callback, IID_IOPCDataCallback, &std))) _exit(1);
  const std::vector<BYTE> objref = StandardObjRef(
      IID_IOPCDataCallback, std, DualStringArray({L"127.0.0.1[" + std::to_wstring(resolverServer.Port()) + L"]"}));
  // The length goes first, as main reads a DWORD and then that many bytes. Nothing is written
  // until both servers and the local connection are up, so the message also tells main that it may
  // connect.
  const DWORD size = static_cast<DWORD>(objref.size());
  (void)!write(ready, &size, sizeof(size));
  (void)!write(ready, objref.data(), size);
  // Keeps this frame, and with it the servers and the connection it owns, alive until main kills
  // the process.
  pause();
  _exit(0);
}

}  // namespace

// Exits with 1 when the setup fails, 2 when the benchmarks ran but calls were dropped, and 0
// otherwise. The fork comes before the connections are made, because a forked child keeps only the
// thread that called fork.
int main(int argc, char** argv) {
  RegisterOpcInterfaceDescriptions();
  SForkedChild child;
  if (!ForkChild(ServeSink, &child)) return 1;
  DWORD size = 0;
  // The size is checked before it is used to allocate the buffer.
  if (read(child.ready, &size, sizeof(size)) != sizeof(size) || size > 4096) return 1;
  std::vector<BYTE> bytes(size);
  if (read(child.ready, bytes.data(), size) != static_cast<ssize_t>(size)) return 1;
  // Has to come before Unmarshal, which needs these credentials to reach the child. The hash is
  // made from the same password as in Security, so the two sides agree.
  CDcomRemoteObjects::Instance().Configure({{kAuthLevelConnect, kUser, L"", NtHash(kPassword)}, {}, 10000, 10000, 0});
  SObjRef objref;
  if (!ParseObjRef(bytes, &objref) ||
      FAILED(CDcomRemoteObjects::Instance().Unmarshal(objref, IID_IOPCDataCallback, "127.0.0.1", kAuthLevelConnect,
                                                      reinterpret_cast<void**>(&g_remote))))
    return 1;
  auto local = platform::rpc::CRpcConnection::Start(child.calls, {});
  void* object = nullptr;
  if (FAILED(local->RemoteGetClassObject(CLSID_CallbackBench, IID_IOPCDataCallback, 5000, &object))) return 1;
  // Attach takes over the reference the call returned without adding one, so the single Release
  // below gives it back.
  g_local.Attach(static_cast<IOPCDataCallback*>(object));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Read before the proxy is released and the connections are closed, while the exporter can still
  // be found by its id.
  const std::size_t dropped = CDcomRemoteObjects::Instance().FindOxid(objref.std.oxid)->Dropped();
  // Both proxies go while the child still lives. Left to the globals' destructors, they would be
  // released after the connections had closed.
  g_remote.Release();
  g_local.Release();
  CDcomRemoteObjects::Instance().CloseAll();
  // The child waits in pause and does not end by itself; waitpid then reaps it.
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  return dropped == 0 ? 0 : 2;
}
