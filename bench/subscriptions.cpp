// Data-change delivery at scale: 10 active groups of 10,000 memory data items each at 100 ms, every
// item simulated by a sine signal of its own phase, so that each refresh pass of the channels (at
// the groups' rate) reads a new value for every item, delivered in process to a callback that
// counts the item updates. Reported: item updates delivered per second, and the CPU time of the
// whole process (channel reads, change detection, passes and callbacks) per delivered update.
// The same again with the server in its own process, activated through the registry from a
// database of the same items, and the counting callback in the benchmark process across our RPC:
// updates delivered across the process, the client's CPU per update and the server's (read from
// /proc/<pid>/stat).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMemoryItems.h"
#include "bench/CountingGroup.h"
#include "bench/ServerProcess.h"
#include "opc/OpcInterfaces.h"
#include "opc/opcda.h"
#include "platform/com/objbase.h"
#include "platform/kernel/text.h"
#include "platform/oledb/DatabaseFile.h"
#include "platform/registry/registry.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/core/signals/IKeldaSignal.h"
#include "runtime/core/signals/SignalFactory.h"
#include "runtime/modbus/QuarnelDataItem.h"
#include "runtime/quarnel.h"
#include "tests/runtime/core/interfaces/ConfigurationRecordTestSupport.h"
#include "tests/runtime/da/TypedConfiguration.h"
#include "tests/support/BuildTree.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TempRuntimeFolder.h"

namespace {

using namespace quarnel::bench;

constexpr int kGroups = 10;
constexpr int kItemsPerGroup = 10000;
constexpr DWORD kRateMs = 100;
constexpr int kRunSeconds = 5;

// Group g of the benchmark with its share of the items.
CComPtr<IOPCItemMgt> AddCountingGroup(IOPCServer* server, int g, const std::vector<std::wstring>& itemIDs,
                                      IUnknown* sink) {
  return AddCountingGroup(server, g, kRateMs, &itemIDs[static_cast<size_t>(g * kItemsPerGroup)], kItemsPerGroup, sink);
}

class CBenchServer {
 public:
  CBenchServer() {
    QuarnelStartInProcess();
    quarnel::test::UseTypedConfiguration();
    CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                     reinterpret_cast<void**>(&server));
    itemIDs = AddBenchMemoryItems(L"Bench", L"Sine", kGroups * kItemsPerGroup);
    CComObject<CCountingSink>* created = nullptr;
    CComObject<CCountingSink>::CreateInstance(&created);
    sink = created;
    sinkRef = created->GetUnknown();
    Simulate();
    for (int g = 0; g < kGroups; ++g) groups.push_back(AddCountingGroup(server, g, itemIDs, sinkRef));
  }
  ~CBenchServer() {
    groups.clear();
    server.Release();
    QuarnelStopInProcess();
    quarnel::test::RestoreCreators();
  }

  CComPtr<IOPCServer> server;
  std::vector<CComPtr<IOPCItemMgt>> groups;
  CCountingSink* sink = nullptr;
  CComPtr<IUnknown> sinkRef;
  std::vector<std::wstring> itemIDs;

 private:
  // Every item reads a sine of period 10 s and amplitude 100, each with its own phase.
  void Simulate() {
    CComPtr<IKeldaComponent> component;
    CComPtr<IKeldaConfiguration> configuration;
    CComPtr<IKeldaAddressSpace> space;
    CComPtr<IKeldaMemoryRoot> root;
    CComPtr<IKeldaMemoryBranch> branch;
    _pOPCModule->FindComponent(0, &component);
    component->GetConfiguration(&configuration);
    configuration->GetAddressSpace(&space);
    CComQIPtr<IKeldaMemoryAS>(space)->GetRoot(&root);
    CComQIPtr<IKeldaMemoryBranch>(root)->GetBranch(L"Bench", &branch);
    for (size_t index = 0; index < itemIDs.size(); ++index) {
      CComPtr<IKeldaMemoryLeaf> leaf;
      branch->GetLeaf(itemIDs[index].c_str() + 6, &leaf);  // after "Bench."
      auto* item = dynamic_cast<COPCMemoryDataItem*>(leaf.p);
      quarnel::test::CTestRecord row;
      row.Set(L"Type", kSignalSine).Set(L"Position", 0).Set(L"Amplitude", 100).Set(L"Period", 10);
      row.Set(L"Phase", static_cast<double>(index % 360));
      CComPtr<IKeldaSignal> signal;
      CreateSimulationSignal(row, signal);
      item->SetSimulationSignal(signal);
      item->SetSimulate(1);
    }
  }

};

// Runs the benchmark's time and reports the updates the sink counted in it, with the CPU of this
// process per update and, when serverCpu reads one, of the server's process.
template <typename ServerCpu>
void MeasureDelivery(benchmark::State& state, const CCountingSink& sink, ServerCpu serverCpu) {
  for (auto _ : state) {
    const unsigned long long before = sink.updates.load();
    const double cpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double serverBefore = serverCpu();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kRunSeconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
    const double serverUsed = serverCpu() - serverBefore;
    const auto delivered = static_cast<double>(sink.updates.load() - before);
    state.SetIterationTime(elapsed);
    state.counters["updates_per_second"] = delivered / elapsed;
    state.counters["cpu_ns_per_update"] = delivered > 0 ? cpu * 1e9 / delivered : 0.0;
    if (serverBefore >= 0) state.counters["server_cpu_ns_per_update"] = delivered > 0 ? serverUsed * 1e9 / delivered : 0.0;
  }
}

void BM_DataChangesInProcess(benchmark::State& state) {
  quarnel::test::TempRegistry registry;
  CBenchServer bench;
  MeasureDelivery(state, *bench.sink, [] { return -1.0; });
}
BENCHMARK(BM_DataChangesInProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The server program's configuration: a simulated line and device holding the benchmark's items
// as real values, each on one of 360 sine signals (period 10 s, amplitude 100) by its phase,
// every row with its change number as the configurator writes them.
bool WriteBenchDatabase(const std::string& path) {
  const std::string templateFile = quarnel::test::FromBuildFolder(QUARNEL_TEMPLATE_DATABASE);
  if (FAILED(platform::oledb::CDatabaseFile::Copy(platform::text::ToWide(templateFile), platform::text::ToWide(path))))
    return false;
  std::ostringstream sql;
  sql << "PRAGMA foreign_keys=ON; BEGIN;"
         "INSERT INTO Ports (ID, ParentID, Name, Sequence, Simulate) VALUES (1, 1, 'Line', 0, -1);"
         "INSERT INTO Devices (ID, ParentID, Name, Sequence, Simulate) VALUES (1, 1, 'Plc', 0, -1);"
         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 359) "
         "INSERT INTO SimulationSignals (ID, ParentID, Name, Sequence, Type, Position, Amplitude, Period, Phase) "
         "SELECT 1000 + i, 1, 'Bench' || i, 0, "
      << kSignalSine
      << ", 0, 100, 10, i FROM n;"
         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
      << kGroups * kItemsPerGroup - 1
      << ") INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence, Simulate, SimulationSignal, ModbusType) "
         "SELECT 1 + i, 1, printf('Sine%06d', i), 0, -1, 1000 + i % 360, "
      << kFormatReal << " FROM n;";
  for (const char* table : {"Ports", "Devices", "SimulationSignals", "DataItemsRoot"}) {
    const std::string seq = std::string("(SELECT ID FROM IDSequences WHERE SeqName = '$") + table + "')";
    sql << "UPDATE [" << table << "] SET Sequence = " << seq << " + ID WHERE Sequence = 0;"
        << "UPDATE IDSequences SET ID = (SELECT MAX(Sequence) + 1 FROM [" << table << "]) WHERE SeqName = '$"
        << table << "';";
  }
  sql << "COMMIT;";
  sqlite3* db = nullptr;
  bool written = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                 sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  if (!written) return false;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis\\Configuration", 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  RegSetValueExA(key, "FileName", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                 static_cast<DWORD>(path.size() + 1));
  RegCloseKey(key);
  return true;
}

void BM_DataChangesAcrossProcesses(benchmark::State& state) {
  quarnel::test::TempRegistry registry;
  quarnel::test::TempRuntimeFolder runtime;
  RegisterOpcInterfaceDescriptions();
  CLSID clsid{};
  if (!RegisterServerProgram() || !WriteBenchDatabase(runtime.Path() + "/Bench.mdb") ||
      FAILED(CLSIDFromProgID(L"Brevant.QuarnelDA.1", &clsid))) {
    state.SkipWithError("the server program could not be registered or configured");
    return;
  }
  CComPtr<IOPCServer> server;
  CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer, reinterpret_cast<void**>(&server));
  const pid_t serverPid = ServerProcess(runtime.Path());
  if (!server || serverPid == 0) {
    state.SkipWithError("the server program did not start");
    return;
  }
  std::vector<std::wstring> itemIDs;
  for (int index = 0; index < kGroups * kItemsPerGroup; ++index) {
    wchar_t itemID[32];
    std::swprintf(itemID, 32, L"Line.Plc.Sine%06d", index);
    itemIDs.emplace_back(itemID);
  }
  CComObject<CCountingSink>* sink = nullptr;
  CComObject<CCountingSink>::CreateInstance(&sink);
  CComPtr<IUnknown> sinkRef = sink->GetUnknown();
  std::vector<CComPtr<IOPCItemMgt>> groups;
  for (int g = 0; g < kGroups; ++g) groups.push_back(AddCountingGroup(server, g, itemIDs, sinkRef));
  MeasureDelivery(state, *sink, [serverPid] { return ProcessCpuSeconds(serverPid); });
  groups.clear();
  server.Release();
  kill(serverPid, SIGKILL);  // its runtime folder goes with this benchmark
}
BENCHMARK(BM_DataChangesAcrossProcesses)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
