// The node tree under load: finding a child by name in branches of a thousand to a million leaves
// (the cost must grow no faster than the logarithm of the size), and the memory one light leaf
// costs in a branch, its name and its map entry included.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/addressspace/OPCMemoryFolder.h"
#include "runtime/addressspace/OPCMemoryLightLeaf.h"

namespace {

std::wstring LeafName(int64_t index) {
  wchar_t name[32];
  std::swprintf(name, 32, L"Item%07lld", static_cast<long long>(index));
  return name;
}

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::vector<int64_t> ShuffledIndexes(int64_t count) {
  std::vector<int64_t> order(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937_64(1));
  return order;
}

// A folder holding a light leaf for each index, added in the order given (random, as a loader's).
CComPtr<IKeldaMemoryBranch> MakeBranch(const std::vector<int64_t>& order) {
  CComObject<COPCMemoryFolder>* folder = nullptr;
  CComObject<COPCMemoryFolder>::CreateInstance(&folder);
  CComPtr<IKeldaMemoryBranch> branch(folder);
  for (int64_t index : order) {
    CComObject<COPCMemoryLightLeaf>* leaf = nullptr;
    CComObject<COPCMemoryLightLeaf>::CreateInstance(&leaf);
    CComPtr<IKeldaMemoryLeaf> held(leaf);
    leaf->SetName(LeafName(index).c_str());
    leaf->SetTableName(L"DataItems");
    branch->AddLeaf(held);
  }
  return branch;
}

IKeldaMemoryBranch* SharedBranch(int64_t count) {
  static std::map<int64_t, CComPtr<IKeldaMemoryBranch>> branches;
  CComPtr<IKeldaMemoryBranch>& branch = branches[count];
  if (!branch) branch = MakeBranch(ShuffledIndexes(count));
  return branch;
}

void BM_FindChildByName(benchmark::State& state) {
  IKeldaMemoryBranch* branch = SharedBranch(state.range(0));
  std::mt19937_64 random(7);
  std::vector<std::wstring> names;
  for (int i = 0; i < 4096; ++i) names.push_back(LeafName(static_cast<int64_t>(random() % state.range(0))));
  size_t next = 0;
  for (auto _ : state) {
    CComPtr<IKeldaMemoryLeaf> leaf;
    benchmark::DoNotOptimize(branch->GetLeaf(names[next++ & 4095].c_str(), &leaf));
  }
}
BENCHMARK(BM_FindChildByName)->Arg(1000)->Arg(100000)->Arg(1000000);

void BM_LightLeafMemory(benchmark::State& state) {
  const std::vector<int64_t> order = ShuffledIndexes(state.range(0));
  double bytesPerLeaf = 0.0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    CComPtr<IKeldaMemoryBranch> branch = MakeBranch(order);
    bytesPerLeaf = static_cast<double>(HeapInUse() - before) / static_cast<double>(order.size());
    state.PauseTiming();
    branch.Release();
    state.ResumeTiming();
  }
  state.counters["bytes_per_leaf"] = bytesPerLeaf;
}
BENCHMARK(BM_LightLeafMemory)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
