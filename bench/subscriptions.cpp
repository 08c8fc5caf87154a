// Data-change delivery at scale: 10 active groups of 10,000 memory data items each at 100 ms,
// every item changing every 100 ms from a sine signal, delivered in process to a callback that
// counts the item updates. The values are stored in the tags' caches by one driver thread, as a
// device read would store them. Reported: item updates delivered per second, and the CPU time
// per delivered update of the whole process without the driver thread.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMemoryItems.h"
#include "platform/com/ComVariant.h"
#include "platform/com/objbase.h"
#include "runtime/core/FileTimeClock.h"
#include "runtime/core/IKeldaScanner.h"
#include "runtime/core/IKeldaTag.h"
#include "runtime/core/OPCModule.h"
#include "runtime/opc/opcda.h"
#include "runtime/quarnel.h"
#include "tests/runtime/da/TypedConfiguration.h"
#include "tests/support/TempRegistry.h"

namespace {

constexpr int kGroups = 10;
constexpr int kItemsPerGroup = 10000;
constexpr DWORD kRateMs = 100;
constexpr int kRunSeconds = 5;

double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Counts the item updates of every data change; keep-alives carry none.
class CCountingSink : public CComObjectRootEx<CComMultiThreadModel>, public IOPCDataCallback {
 public:
  BEGIN_COM_MAP(CCountingSink)
  COM_INTERFACE_ENTRY(IOPCDataCallback)
  END_COM_MAP()
  STDMETHOD(OnDataChange)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                          HRESULT*) override {
    updates.fetch_add(count, std::memory_order_relaxed);
    return S_OK;
  }
  STDMETHOD(OnReadComplete)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                            HRESULT*) override {
    return S_OK;
  }
  STDMETHOD(OnWriteComplete)(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override { return S_OK; }
  STDMETHOD(OnCancelComplete)(DWORD, OPCHANDLE) override { return S_OK; }
  std::atomic<unsigned long long> updates{0};
};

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
    for (int g = 0; g < kGroups; ++g) AddGroup(g);
    CComPtr<IKeldaComponent> component;
    CComPtr<IKeldaScanner> scanner;
    _pOPCModule->FindComponent(0, &component);
    component->GetScanner(&scanner);
    for (const std::wstring& id : itemIDs) {
      CComPtr<IKeldaTag> tag;
      scanner->LookupTag(L"", id.c_str(), &tag);
      tags.push_back(tag);
    }
  }
  ~CBenchServer() {
    groups.clear();
    server.Release();
    QuarnelStopInProcess();
    quarnel::test::RestoreCreators();
  }

  // One new value per tag: each item's own phase on a sine of period 10 s.
  void Drive(double seconds) {
    FILETIME now{};
    GetCurrentFileTime(&now);
    for (size_t index = 0; index < tags.size(); ++index) {
      const CComVariant value(std::sin(seconds * 0.6283185307 + static_cast<double>(index)) * 100.0);
      tags[index]->UpdateCacheEntry(0, now, now, 0xC0, &value, S_OK);
    }
  }

  CComPtr<IOPCServer> server;
  std::vector<CComPtr<IOPCItemMgt>> groups;
  CCountingSink* sink = nullptr;
  CComPtr<IUnknown> sinkRef;
  std::vector<std::wstring> itemIDs;
  std::vector<CComPtr<IKeldaTag>> tags;

 private:
  void AddGroup(int g) {
    wchar_t name[16];
    std::swprintf(name, 16, L"G%d", g);
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    CComPtr<IOPCItemMgt> group;
    server->AddGroup(name, TRUE, kRateMs, static_cast<OPCHANDLE>(g), nullptr, nullptr, 0, &handle, &revised,
                     IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(&group));
    CComPtr<IConnectionPoint> point;
    CComQIPtr<IConnectionPointContainer>(group)->FindConnectionPoint(IID_IOPCDataCallback, &point);
    DWORD cookie = 0;
    point->Advise(sinkRef, &cookie);
    std::vector<OPCITEMDEF> definitions;
    for (int i = 0; i < kItemsPerGroup; ++i) {
      OPCITEMDEF definition{};
      definition.szAccessPath = const_cast<LPWSTR>(L"");
      definition.szItemID = const_cast<LPWSTR>(itemIDs[static_cast<size_t>(g * kItemsPerGroup + i)].c_str());
      definition.bActive = TRUE;
      definition.hClient = static_cast<OPCHANDLE>(i);
      definitions.push_back(definition);
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    group->AddItems(kItemsPerGroup, definitions.data(), &results, &errors);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    groups.push_back(group);
  }

};

void BM_DataChangesInProcess(benchmark::State& state) {
  quarnel::test::TempRegistry registry;
  CBenchServer bench;
  for (auto _ : state) {
    std::atomic<bool> running{true};
    std::atomic<double> driverCpu{0.0};
    const unsigned long long before = bench.sink->updates.load();
    const double processBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    std::thread driver([&] {
      const double ownBefore = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      auto next = std::chrono::steady_clock::now();
      while (running.load()) {
        bench.Drive(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        next += std::chrono::milliseconds(kRateMs);
        std::this_thread::sleep_until(next);
      }
      driverCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - ownBefore;
    });
    std::this_thread::sleep_for(std::chrono::seconds(kRunSeconds));
    running = false;
    driver.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double deliveryCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore - driverCpu.load();
    const auto delivered = static_cast<double>(bench.sink->updates.load() - before);
    state.SetIterationTime(elapsed);
    state.counters["updates_per_second"] = delivered / elapsed;
    state.counters["cpu_ns_per_update"] = delivered > 0 ? deliveryCpu * 1e9 / delivered : 0.0;
    // The driver's share: the tags' caches and the items' change detection.
    state.counters["driver_cpu_ns_per_update"] = delivered > 0 ? driverCpu.load() * 1e9 / delivered : 0.0;
  }
}
BENCHMARK(BM_DataChangesInProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
