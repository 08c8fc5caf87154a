// A plant at the size of a large one, served by the server program in its own process from a
// generated database: data items under folders of 100, below one simulated line and device, each
// item a real value on one of 360 sine signals (period 10 s) by its phase, so that it changes at
// every read.
//   BM_LoadAtStart: the first client's CoCreateInstance, which starts the program and loads the
//   whole database, and the program's resident memory afterwards, the client holding no group.
//   BM_AddItemsAndSubscribe: AddItems of every item in batches of 10,000, one batch per group at
//   1 s with a counting callback (the time of the AddItems calls, the groups inactive meanwhile),
//   then, the groups active and settled, the item updates delivered per second, the server's CPU
//   per update and this client's, and the fewest updates of one second. The rate counts the data
//   changes that arrive within a window of whole seconds on the arrival clock: a window timed by
//   the sleep around it would be longer by the sleep's overshoot while the deliveries in it come in
//   whole periods, and so read a server that keeps every period a little short.
// 100,000 items by default; QUARNEL_BENCH_MILLION=1 adds 300,000 and 1,000,000, which take
// minutes, a database of 160 MB in the temporary folder and a server of over a gigabyte.

#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/CountingGroup.h"
#include "bench/ProcessMemory.h"
#include "bench/ServerProcess.h"
#include "opc/OpcInterfaces.h"
#include "opc/opcda.h"
#include "platform/com/objbase.h"
#include "runtime/core/signals/IKeldaSignal.h"
#include "runtime/modbus/QuarnelDataItem.h"
#include "tests/runtime/resources/ProductDatabase.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TempRuntimeFolder.h"

namespace {

using namespace quarnel::bench;

constexpr int kItemsPerFolder = 100;
constexpr int kBatch = 10000;
constexpr DWORD kRateMs = 1000;
constexpr int kDeliverySeconds = 10;
constexpr int kFirstSignal = 1000;  // past the template's own signals

// Counts as its base does and notes when each data change arrived, with its number of updates.
class CArrivalSink : public CCountingSink {
 public:
  STDMETHOD(OnDataChange)(DWORD transaction, OPCHANDLE group, HRESULT quality, HRESULT error, DWORD count,
                          OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME* timeStamps,
                          HRESULT* errors) override {
    {
      // Timed under the lock, so that a reader after a moment has every arrival before it.
      std::lock_guard<std::mutex> lock(m_lock);
      m_arrivals.emplace_back(std::chrono::steady_clock::now(), count);
    }
    return CCountingSink::OnDataChange(transaction, group, quality, error, count, handles, values, qualities,
                                       timeStamps, errors);
  }

  // The updates of the data changes that arrived in [from, to); to must have passed.
  unsigned long long UpdatesIn(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    std::lock_guard<std::mutex> lock(m_lock);
    unsigned long long updates = 0;
    for (const auto& [arrived, count] : m_arrivals)
      if (arrived >= from && arrived < to) updates += count;
    return updates;
  }

 private:
  std::mutex m_lock;
  std::vector<std::pair<std::chrono::steady_clock::time_point, DWORD>> m_arrivals;
};

std::wstring ItemID(int index) {
  wchar_t itemID[40];
  std::swprintf(itemID, std::size(itemID), L"Line.Plc.F%05d.I%07d", index / kItemsPerFolder, index);
  return itemID;
}

// The rows of a table from a counter i in [0, count), with IDs from firstID, each row with its change
// number as the configurator hands them out, and the table's counter raised past them.
std::string SequencedRows(const std::string& table, int firstID, const std::string& columns, int count,
                          const std::string& values) {
  const std::string next = "(SELECT ID FROM IDSequences WHERE SeqName = '$" + table + "')";
  return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count - 1) +
         ") INSERT INTO [" + table + "] (ID, Sequence, " + columns + ") SELECT " + std::to_string(firstID) + " + i, " +
         next + " + i, " + values + " FROM n; UPDATE IDSequences SET ID = ID + " + std::to_string(count) +
         " WHERE SeqName = '$" + table + "';";
}

// The plant of count items, written once per size into a folder that goes when the program ends.
class CPlantDatabases {
 public:
  CPlantDatabases() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-plant-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
  }
  ~CPlantDatabases() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The database's path; empty when it could not be written.
  const std::string& Path(int count) {
    auto [entry, added] = paths_.try_emplace(count);
    if (!added) return entry->second;
    const std::string path = folder_ + "/Plant" + std::to_string(count) + ".mdb";
    const std::string sql =
        "BEGIN;" + SequencedRows("Ports", 1, "ParentID, Name, Simulate", 1, "1, 'Line', -1") +
        SequencedRows("Devices", 1, "ParentID, Name, Simulate", 1, "1, 'Plc', -1") +
        SequencedRows("SimulationSignals", kFirstSignal, "ParentID, Name, Type, Position, Amplitude, Period, Phase",
                      360, "1, 'Bench' || i, " + std::to_string(kSignalSine) + ", 0, 100, 10, i") +
        SequencedRows("Folders", 1, "ParentID, Name, Simulate", count / kItemsPerFolder, "1, printf('F%05d', i), -1") +
        SequencedRows("DataItems", 1, "ParentID, Name, Simulate, SimulationSignal, ModbusType", count,
                      "1 + i / " + std::to_string(kItemsPerFolder) + ", printf('I%07d', i), -1, " +
                          std::to_string(kFirstSignal) + " + i % 360, " + std::to_string(kFormatReal)) +
        "COMMIT;";
    const std::string failed = quarnel::test::WriteTemplateCopy(path, sql);
    if (!failed.empty()) std::fprintf(stderr, "%s\n", failed.c_str());
    entry->second = failed.empty() ? path : std::string();
    return entry->second;
  }

 private:
  std::string folder_;
  std::map<int, std::string> paths_;
};

CPlantDatabases& Databases() {
  static CPlantDatabases databases;
  return databases;
}

// The program registered once in a registry and runtime folder of this process's own.
bool Registered() {
  static quarnel::test::TempRegistry registry;
  static quarnel::test::TempRuntimeFolder runtime;
  static const bool registered = [] {
    RegisterOpcInterfaceDescriptions();
    return RegisterServerProgram();
  }();
  return registered;
}

// A server program serving the plant of count items to this client; ended with the object.
class CServedPlant {
 public:
  // What failed, or empty; seconds is the time the first client waited for the program.
  std::string Start(int count, double* seconds) {
    const std::string& database = Databases().Path(count);
    if (database.empty()) return "the database could not be written";
    if (!Registered() || !quarnel::test::UseProductDatabase(database)) return "the program could not be registered";
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(L"Brevant.QuarnelDA.1", &clsid))) return "the program has no class";
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                                        reinterpret_cast<void**>(&server));
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pid_ = ServerProcess(std::getenv("QUARNEL_RUNTIME_DIR"));
    if (FAILED(hr) || pid_ == 0) return "the program did not start";
    return Knows(ItemID(count - 1)) ? "" : "the program did not load the last item";
  }

  ~CServedPlant() {
    groups.clear();
    check_.Release();
    server.Release();
    if (pid_ == 0) return;
    // The next start must find no program serving the runtime folder.
    kill(pid_, SIGKILL);
    while (kill(pid_, 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  double ResidentMiB() const { return StatusMiB("VmRSS:", std::to_string(pid_)); }
  double CpuSeconds() const { return ProcessCpuSeconds(pid_); }

  CComPtr<IOPCServer> server;
  std::vector<CComPtr<IOPCItemMgt>> groups;

 private:
  // Through a group of its own, which stays: removing it would only add a call to every start.
  bool Knows(const std::wstring& itemID) {
    check_ = AddAdvisedGroup(server, -1, kRateMs, nullptr);
    return check_ && AddGroupItems(check_, &itemID, 1) == 1;
  }

  CComPtr<IOPCItemMgt> check_;
  pid_t pid_ = 0;
};

bool Activate(const std::vector<CComPtr<IOPCItemMgt>>& groups) {
  for (const CComPtr<IOPCItemMgt>& group : groups) {
    CComQIPtr<IOPCGroupStateMgt> state(group);
    DWORD revised = 0;
    BOOL active = TRUE;
    if (!state || FAILED(state->SetState(nullptr, &revised, &active, nullptr, nullptr, nullptr, nullptr))) return false;
  }
  return true;
}

bool Started(benchmark::State& state, CServedPlant& plant, int count, double* seconds) {
  const std::string failed = plant.Start(count, seconds);
  if (!failed.empty()) state.SkipWithError(failed.c_str());
  return failed.empty();
}

void BM_LoadAtStart(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    CServedPlant plant;
    double seconds = 0;
    if (!Started(state, plant, count, &seconds)) break;
    state.SetIterationTime(seconds);
    // The program's CPU from its start: on a busy machine the time alone says little.
    state.counters["server_cpu_ns_per_item"] = plant.CpuSeconds() * 1e9 / count;
    state.counters["resident_MiB"] = plant.ResidentMiB();
  }
}

void BM_AddItemsAndSubscribe(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  std::vector<std::wstring> itemIDs;
  for (int index = 0; index < count; ++index) itemIDs.push_back(ItemID(index));
  for (auto _ : state) {
    CServedPlant plant;
    double loadSeconds = 0;
    if (!Started(state, plant, count, &loadSeconds)) break;
    CComObject<CArrivalSink>* sink = nullptr;
    CComObject<CArrivalSink>::CreateInstance(&sink);
    CComPtr<IUnknown> sinkRef = sink->GetUnknown();
    // Inactive while the items are added, so that the updates of the groups already filled do not
    // share the server with the later AddItems calls.
    for (int g = 0; g < count / kBatch; ++g)
      plant.groups.push_back(AddAdvisedGroup(plant.server, g, kRateMs, sinkRef, FALSE));
    int added = 0;
    const double serverAtAdd = plant.CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int g = 0; g < count / kBatch; ++g)
      added += AddGroupItems(plant.groups[static_cast<size_t>(g)], &itemIDs[static_cast<size_t>(g * kBatch)], kBatch);
    const double addSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (added != count) {
      state.SkipWithError("AddItems refused items");
      break;
    }
    state.SetIterationTime(addSeconds);
    state.counters["add_server_cpu_ns_per_item"] = (plant.CpuSeconds() - serverAtAdd) * 1e9 / count;
    state.counters["resident_MiB"] = plant.ResidentMiB();
    if (!Activate(plant.groups)) {
      state.SkipWithError("the groups could not be activated");
      break;
    }
    // Past the first values, and past any catching up of passes that came late meanwhile: until a
    // second brings about one update per item or fewer (timers that land twice in one second add a
    // few).
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (unsigned long long last = 0; std::chrono::steady_clock::now() < settled;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kRateMs));
      const unsigned long long now = sink->updates.load();
      const unsigned long long second = now - last;
      last = now;
      if (now > static_cast<unsigned long long>(count) && second > 0 && second * 10 <= count * 11ULL)
        break;
    }
    const double clientBefore = quarnel::bench::CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double serverBefore = plant.CpuSeconds();
    const auto window = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kDeliverySeconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - window).count();
    const double serverUsed = plant.CpuSeconds() - serverBefore;
    const double clientUsed = quarnel::bench::CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - clientBefore;
    const double perSecond =
        static_cast<double>(sink->UpdatesIn(window, window + std::chrono::seconds(kDeliverySeconds))) /
        kDeliverySeconds;
    state.counters["updates_per_second"] = perSecond;
    // A pass that comes late for many items at once shows as one short second.
    unsigned long long fewest = ~0ULL;
    for (int second = 0; second < kDeliverySeconds; ++second)
      fewest = std::min(fewest, sink->UpdatesIn(window + std::chrono::seconds(second),
                                                window + std::chrono::seconds(second + 1)));
    state.counters["fewest_in_a_second"] = static_cast<double>(fewest);
    // CPU per second over updates per second: the CPU is read over the sleep, not the window.
    state.counters["server_cpu_ns_per_update"] = perSecond > 0 ? serverUsed / elapsed * 1e9 / perSecond : 0.0;
    state.counters["client_cpu_ns_per_update"] = perSecond > 0 ? clientUsed / elapsed * 1e9 / perSecond : 0.0;
  }
}

// Each size's three runs are reported apart and as their median; the machine's load moves them.
void Sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(100000);
  const char* million = std::getenv("QUARNEL_BENCH_MILLION");
  if (million != nullptr && std::string(million) == "1") benchmark->Arg(300000)->Arg(1000000);
  benchmark->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_LoadAtStart)->Apply(Sizes);
BENCHMARK(BM_AddItemsAndSubscribe)->Apply(Sizes);

}  // namespace
