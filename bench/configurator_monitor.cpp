// The configurator's monitor pane (real widgets, offscreen) on 1,000 monitored items of one folder,
// each a signal that changes at every poll, served at 100 ms by the built runtime program in a
// process of its own: the configurator process's CPU time over 60 s (all its threads, and the UI
// thread alone), and whether it keeps up: every drain ends on an empty queue, and how old the
// newest value of an item is when the pane takes it (aim: at most 300 ms).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "configurator/document/DocumentStrings.h"
#include "configurator/document/QuarnelConfiguratorDoc.h"
#include "configurator/document/TagLevel.h"
#include "configurator/monitor/OPCServerConnect.h"
#include "configurator/ui/app/ConfiguratorStrings.h"
#include "configurator/ui/app/ConfiguratorUIServices.h"
#include "configurator/ui/views/MonitorView.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "tests/configurator/livevalues/ObservedConnection.h"
#include "tests/runtime/activation/ServerProcesses.h"
#include "tests/support/BuildTree.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TempRuntimeFolder.h"

namespace {

// The benchmark registers the runtime program, builds a database with one folder of simulated
// items, makes it active and connects the monitor. CBenchServices wraps the connection, so the
// pane's takes are recorded in STaken as they happen. After a settling time the event loop runs
// for kSeconds, and the counters are worked out from CPU readings around that wait and from the
// recorded takes. The pane is destroyed before the monitor is disconnected, and the serving
// processes are killed last.
constexpr int kItems = 1000;
constexpr int kSeconds = 60;
// The same path is used to register the program and, at the end, to find its processes.
const std::string kProgram = quarnel::test::FromBuildFolder(QUARNEL_PROGRAM_PATH);

QApplication& Application() {
  static int argc = 1;
  static char name[] = "bench_configurator_monitor";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication application(argc, argv);
  return application;
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}
// User and system time are added. RUSAGE_SELF covers the threads of this process but not the
// runtime, which is a process of its own; RUSAGE_THREAD covers the calling thread, here the UI
// thread.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}
// Milliseconds since 1601 on the system clock, as the runtime stamps its values.
double NowFileTimeMs() {
  const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
  // The constant is the 134,774 days from 1601 to 1970 in milliseconds. A double of this size
  // still resolves about 0.002 ms, far finer than the ages measured.
  return std::chrono::duration<double, std::milli>(since1970).count() + 11644473600000.0;
}

// What the pane took from the connection: drains, updates and their ages.
struct STaken {
  long drains = 0;
  long updates = 0;
  // In milliseconds, one entry per update. At ten changes a second, 1,000 items would add about
  // 600,000 entries in 60 s.
  std::vector<double> ages;
};

// The program's services; boxes answered Yes (making the database the runtime's) and counted.
class CBenchServices : public CConfiguratorUIServices {
 public:
  // Answering at once keeps the run from waiting for a click nobody can make. The count is
  // reported as a counter, so unexpected boxes show up.
  int MessageBox(const std::string&, UINT) override {
    ++boxes;
    return IDYES;
  }
  // The callback holds this object's address, so the services must outlive the connection. The
  // benchmark declares them before the document for that reason to hold.
  std::unique_ptr<IMonitorConnection> CreateMonitorConnection() override {
    // The pane's takes measured: a failed take ends a drain.
    return std::make_unique<quarnel::test::CObservedConnection>(
        CConfiguratorUIServices::CreateMonitorConnection(), [this](bool took, const SMonitorUpdate& update) {
          if (!took) {
            ++taken.drains;
            return;
          }
          ++taken.updates;
          // The timestamp comes in two 32-bit halves counting 100 ns steps. Divided by 10,000 it
          // becomes milliseconds: 25,000 steps are 2.5 ms.
          const ULONGLONG stamp = (static_cast<ULONGLONG>(update.timestamp.dwHighDateTime) << 32) |
                                  update.timestamp.dwLowDateTime;
          taken.ages.push_back(NowFileTimeMs() - static_cast<double>(stamp) / 10000.0);
        });
  }
  int boxes = 0;
  STaken taken;
};

// Inserts an item, sets its columns by name in the given order and saves it. Null comes back if
// any of these steps fails, so a non-null result is a saved item.
CTagItem* Add(COPCDocument& document, CTagLevel* parent, int type,
              const std::vector<std::pair<const char*, const wchar_t*>>& values) {
  CTagItem* item = document.InsertNewItem(parent, type);
  if (item == nullptr) return nullptr;
  for (const auto& [column, value] : values)
    if (!document.SetItemValueByName(item, column, CComVariant(value), FALSE)) return nullptr;
  return document.SaveItemEdit(item, nullptr, TRUE) ? item : nullptr;
}

void BM_MonitorThousandChangingItems(benchmark::State& state) {
  Application();
  quarnel::test::TempRegistry registry;
  quarnel::test::TempRuntimeFolder runtime;
  AddDocumentStrings();
  AddConfiguratorStrings();
  CBenchServices services;
  // Set before the document connects, so that the connection is made with the 100 ms rate in
  // place.
  GetSettingsOpt().UpdateRate = 100;
  if (quarnel::test::RunProgram(kProgram, {"-RegServer"}) != 0) {
    state.SkipWithError("the program did not register");
    return;
  }
  const std::filesystem::path path = std::filesystem::path(registry.Path()) / "Plant.mdb";
  std::filesystem::copy_file(quarnel::test::FromBuildFolder(QUARNEL_TEMPLATE_DATABASE), path);
  CQuarnelConfiguratorDoc document;
  if (!document.OnOpenDocument(path.wstring().c_str())) {
    state.SkipWithError("the database did not open");
    return;
  }
  document.SetPathName(path.wstring());
  CTagLevel* space = nullptr;
  for (CTagLevel* level : document.GetRoot()->GetChildLevels())
    if (level->GetTable()->TableName == "AddressSpaceRoot") space = level;
  // Add saves a level before returning it, so port, device and folder are each stored before
  // something is put under them.
  auto* port = dynamic_cast<CTagLevel*>(Add(document, space, 200, {{"Name", L"Line"}, {"Simulate", L"Yes"}}));
  auto* device = dynamic_cast<CTagLevel*>(Add(document, port, 201, {{"Name", L"Plc"}}));
  auto* folder = dynamic_cast<CTagLevel*>(Add(document, device, 40502, {{"Name", L"Tank"}}));
  if (folder == nullptr) {
    state.SkipWithError("no folder");
    return;
  }
  for (int index = 0; index < kItems; ++index) {
    // The string must outlive the call below, which receives a pointer into it.
    const std::wstring name = L"Item" + std::to_wstring(index);
    if (Add(document, folder, 203,
            {{"Name", name.c_str()}, {"ModbusType", L"REAL"}, {"UseConversion", L"No"}, {"Simulate", L"Yes"},
             {"SimulationSignal", L"Random"}, {"Monitor", L"Yes"}}) == nullptr) {
      state.SkipWithError("an item was not saved");
      return;
    }
  }
  document.SetCurrentLevel(folder->GetHandle(), nullptr, TRUE);
  // The order counts: the database is made the active one first, and no connection is tried if
  // that fails.
  if (!document.MakeActive() || !document.ConnectMonitor()) {
    state.SkipWithError("no connection to the program");
    return;
  }
  // Held by pointer so that the pane can be destroyed at a chosen point, ahead of the disconnect.
  auto view = std::make_unique<CMonitorView>();
  view->SetDocument(&document);
  view->resize(1000, 400);
  view->show();
  view->OnInitialUpdate();
  // Settled: every item has sent once.
  QEventLoop loop;
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();

  for (auto _ : state) {
    // Drops what was taken while settling, so the counters cover the measured time alone.
    services.taken = {};
    const double process = CpuSeconds(RUSAGE_SELF);
    const double thread = CpuSeconds(RUSAGE_THREAD);
    QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    // Both CPU readings are taken before the sorting below, which would otherwise be charged to
    // the pane.
    const double processCpu = CpuSeconds(RUSAGE_SELF) - process;
    const double threadCpu = CpuSeconds(RUSAGE_THREAD) - thread;
    STaken& taken = services.taken;
    std::sort(taken.ages.begin(), taken.ages.end());
    // Needs the ages sorted. The index is rounded down: with five ages, 0.5 picks index 2, 0.99
    // gives 3.96 and picks 3, and 1.0 picks the last. Without ages the result is 0, so a zero age
    // has to be read beside updates_per_s.
    const auto percentile = [&](double p) {
      return taken.ages.empty() ? 0.0 : taken.ages[static_cast<size_t>(p * static_cast<double>(taken.ages.size() - 1))];
    };
    // 100 means one core fully busy, so 0.6 s of CPU time over 60 s gives 1. The process figure
    // can pass 100 when several threads work at once.
    state.counters["process_cpu_pct"] = 100.0 * processCpu / kSeconds;
    state.counters["ui_thread_cpu_pct"] = 100.0 * threadCpu / kSeconds;
    state.counters["updates_per_s"] = static_cast<double>(taken.updates) / kSeconds;
    state.counters["drains_per_s"] = static_cast<double>(taken.drains) / kSeconds;
    state.counters["age_p50_ms"] = percentile(0.5);
    state.counters["age_p99_ms"] = percentile(0.99);
    state.counters["age_max_ms"] = percentile(1.0);
    state.counters["over_300ms"] =
        static_cast<double>(std::count_if(taken.ages.begin(), taken.ages.end(), [](double age) { return age > 300; }));
  }
  state.counters["boxes"] = services.boxes;
  // The pane goes first, while the document and its connection still exist. The processes are
  // found through the runtime folder, so they are killed before that folder object is destroyed.
  view.reset();
  document.DisconnectMonitor();
  for (pid_t pid : quarnel::test::ServerProcesses(runtime.Path(), kProgram)) kill(pid, SIGKILL);
}
// One pass already lasts the full 60 s, so it is not repeated. Real time is reported because the
// thread mostly waits in its event loop.
BENCHMARK(BM_MonitorThousandChangingItems)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
