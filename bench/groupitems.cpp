// A group's item management at scale: AddItems of 100,000 memory data items into one active group
// and RemoveItems of the same, through a server object of a runtime started inside the process;
// time per item, and the memory one added item costs (its item object, its handle, its place in
// the group and the subscription, and its tag in the scanner's cache). Then a client's property
// reads through the same server. Where no sanitizer owns the allocator, the program counts its
// heap allocations too, by allocation functions of its own in front of the C library's.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchMemoryItems.h"
#include "opc/opcda.h"
#include "platform/com/objbase.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/quarnel.h"
#include "tests/runtime/da/TypedConfiguration.h"
#include "tests/support/TempRegistry.h"

// A build may leave the counting out (-DQUARNEL_BENCH_COUNTS_ALLOCATIONS=0), for a heap profiler.
#ifndef QUARNEL_BENCH_COUNTS_ALLOCATIONS
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUARNEL_BENCH_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUARNEL_BENCH_COUNTS_ALLOCATIONS 0
#endif
#endif
#endif
#ifndef QUARNEL_BENCH_COUNTS_ALLOCATIONS
#define QUARNEL_BENCH_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

#if QUARNEL_BENCH_COUNTS_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);

void* malloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
void free(void* block) { __libc_free(block); }
}
#endif

namespace {

constexpr int kItems = 100000;

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A running runtime with kItems memory data items "Bench.Item<n>" and a client's active group.
class CBenchServer {
 public:
  CBenchServer() {
    QuarnelStartInProcess();
    quarnel::test::UseTypedConfiguration();
    CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                     reinterpret_cast<void**>(&server));
    itemIDs = AddBenchMemoryItems(L"Bench", L"Item", kItems);
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    server->AddGroup(L"Bench", TRUE, 1000, 1, nullptr, nullptr, 0, &handle, &revised, IID_IOPCItemMgt,
                     reinterpret_cast<IUnknown**>(&group));
    for (int index = 0; index < kItems; ++index) {
      OPCITEMDEF definition{};
      definition.szAccessPath = const_cast<LPWSTR>(L"");
      definition.szItemID = const_cast<LPWSTR>(itemIDs[static_cast<size_t>(index)].c_str());
      definition.bActive = TRUE;
      definition.hClient = static_cast<OPCHANDLE>(index);
      definitions.push_back(definition);
    }
  }
  ~CBenchServer() {
    group.Release();
    server.Release();
    QuarnelStopInProcess();
    quarnel::test::RestoreCreators();
  }

  // Adds every item; the server handles, or an empty list when any was refused.
  std::vector<OPCHANDLE> AddAll() {
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    std::vector<OPCHANDLE> handles;
    if (group->AddItems(kItems, definitions.data(), &results, &errors) == S_OK)
      for (int index = 0; index < kItems; ++index) handles.push_back(results[index].hServer);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    return handles;
  }

  bool RemoveAll(std::vector<OPCHANDLE>& handles) {
    HRESULT* errors = nullptr;
    const HRESULT hr = group->RemoveItems(static_cast<DWORD>(handles.size()), handles.data(), &errors);
    CoTaskMemFree(errors);
    return hr == S_OK;
  }

  CComPtr<IOPCServer> server;
  CComPtr<IOPCItemMgt> group;
  std::vector<std::wstring> itemIDs;
  std::vector<OPCITEMDEF> definitions;
};

void BM_AddItems100k(benchmark::State& state) {
  quarnel::test::TempRegistry registry;
  CBenchServer bench;
  double bytesPerItem = 0.0;
  double allocationsPerItem = 0.0;
  double laterAllocationsPerItem = 0.0;
  bool first = true;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    const std::uint64_t allocationsBefore = g_allocations.load();
    std::vector<OPCHANDLE> handles = bench.AddAll();
    const auto allocations = static_cast<double>(g_allocations.load() - allocationsBefore) / kItems;
    if (handles.size() != static_cast<size_t>(kItems)) state.SkipWithError("AddItems refused items");
    // Only the first addition makes every tag; later ones find them dormant in the scanner's cache,
    // and their heap figure moves by the transient memory of the group's update passes beside them.
    if (first) {
      bytesPerItem = static_cast<double>(HeapInUse() - before - handles.capacity() * sizeof(OPCHANDLE)) / kItems;
      allocationsPerItem = allocations;
    } else {
      laterAllocationsPerItem = allocations;
    }
    first = false;
    state.PauseTiming();
    bench.RemoveAll(handles);
    state.ResumeTiming();
  }
  state.counters["bytes_per_item"] = bytesPerItem;
  if (QUARNEL_BENCH_COUNTS_ALLOCATIONS) {
    // Of the whole process meanwhile: the scanner and the group's update task included.
    state.counters["allocs_per_item"] = allocationsPerItem;
    state.counters["later_allocs_per_item"] = laterAllocationsPerItem;
  }
  state.counters["seconds_per_item"] = benchmark::Counter(kItems, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddItems100k)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RemoveItems100k(benchmark::State& state) {
  quarnel::test::TempRegistry registry;
  CBenchServer bench;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<OPCHANDLE> handles = bench.AddAll();
    if (handles.size() != static_cast<size_t>(kItems)) state.SkipWithError("AddItems refused items");
    state.ResumeTiming();
    if (!bench.RemoveAll(handles)) state.SkipWithError("RemoveItems failed");
  }
  state.counters["seconds_per_item"] = benchmark::Counter(kItems, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_RemoveItems100k)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A client's GetItemProperties of 6 properties (with their values, so each call reads through a
// hidden group of its own) for 10,000 of the items, one call per item.
void BM_ServerGetItemProperties10k(benchmark::State& state) {
  quarnel::test::TempRegistry registry;
  CBenchServer bench;
  CComQIPtr<IOPCItemProperties> properties(bench.server);
  if (!properties) state.SkipWithError("no IOPCItemProperties");
  constexpr int kCalls = 10000;
  DWORD ids[] = {1, 2, 3, 4, 5, 6};
  for (auto _ : state) {
    for (int call = 0; call < kCalls && properties; ++call) {
      const std::wstring& itemID = bench.itemIDs[static_cast<size_t>(call) * (kItems / kCalls)];
      VARIANT* values = nullptr;
      HRESULT* errors = nullptr;
      const HRESULT hr = properties->GetItemProperties(const_cast<LPWSTR>(itemID.c_str()), 6, ids, &values, &errors);
      if (FAILED(hr)) state.SkipWithError("GetItemProperties failed");
      for (int i = 0; i < 6 && values != nullptr; ++i) VariantClear(&values[i]);
      CoTaskMemFree(values);
      CoTaskMemFree(errors);
    }
  }
  state.counters["seconds_per_call"] = benchmark::Counter(kCalls, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_ServerGetItemProperties10k)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
