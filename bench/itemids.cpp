// Item IDs resolved to positions in trees of ten thousand to a million items under a thousand
// branches (the cost per ID must not grow with the tree), and Clear of the largest tree.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/addressspace/IKeldaMemoryFolder.h"
#include "runtime/addressspace/OPCMemoryAS.h"
#include "runtime/addressspace/OPCMemoryFolder.h"
#include "runtime/addressspace/OPCMemoryLightLeaf.h"

namespace {

// Item i goes to folder i % kBranches, so 10,000 items put 10 in each folder and 1,000,000 put
// 1,000.
constexpr int kBranches = 1000;

// Pads the index with zeros to seven digits: prefix "Item" and index 42 give "Item0000042".
std::wstring Name(const wchar_t* prefix, int64_t index) {
  wchar_t name[32];
  std::swprintf(name, 32, L"%ls%07lld", prefix, static_cast<long long>(index));
  return name;
}

template <class T, class I>
CComPtr<I> Make(const std::wstring& name) {
  CComObject<T>* node = nullptr;
  CComObject<T>::CreateInstance(&node);
  // CreateInstance hands out an object with no reference counted yet; held takes the first one
  // before the node is used.
  CComPtr<I> held(static_cast<I*>(node));
  node->SetName(name.c_str());
  return held;
}

// An initialised address space with items spread over kBranches folders under the root.
CComPtr<IKeldaMemoryAS> MakeTree(int64_t items) {
  CComObject<COPCMemoryAS>* space = nullptr;
  CComObject<COPCMemoryAS>::CreateInstance(&space);
  CComPtr<IKeldaMemoryAS> held(space);
  space->Initialize();
  CComPtr<IKeldaMemoryRoot> root;
  space->GetRoot(&root);
  CComQIPtr<IKeldaMemoryBranch> rootBranch(root);
  std::vector<CComPtr<IKeldaMemoryBranch>> folders;
  for (int b = 0; b < kBranches; ++b) {
    folders.push_back(Make<COPCMemoryFolder, IKeldaMemoryBranch>(Name(L"Device", b)));
    rootBranch->AddBranch(folders.back());
  }
  for (int64_t i = 0; i < items; ++i)
    folders[static_cast<size_t>(i % kBranches)]->AddLeaf(Make<COPCMemoryLightLeaf, IKeldaMemoryLeaf>(Name(L"Item", i)));
  return held;
}

// Builds the tree of a size on first request and keeps it in the static map, so repeated runs of a
// benchmark skip the build. The map holds the reference; the caller gets a borrowed pointer.
IKeldaMemoryAS* SharedTree(int64_t items) {
  static std::map<int64_t, CComPtr<IKeldaMemoryAS>> trees;
  CComPtr<IKeldaMemoryAS>& tree = trees[items];
  if (!tree) tree = MakeTree(items);
  return tree;
}

void BM_ResolveItemPath(benchmark::State& state) {
  const int64_t items = state.range(0);
  CComQIPtr<IKeldaAddressSpace> space(SharedTree(items));
  std::vector<std::wstring> ids;
  // The fixed seed makes each run look up the same IDs.
  std::mt19937_64 random(1);
  for (int i = 0; i < 4096; ++i) {
    const int64_t index = static_cast<int64_t>(random() % static_cast<uint64_t>(items));
    // Must match the placement in MakeTree: index 12345 gives "Device0000345.Item0012345".
    ids.push_back(Name(L"Device", index % kBranches) + L"." + Name(L"Item", index));
  }
  size_t next = 0;
  for (auto _ : state) {
    DWORD count = 0;
    COPCBranchPos** path = nullptr;
    COPCLeafPos* leaf = nullptr;
    if (space->ResolveItemPath(ids[next++ % ids.size()].c_str(), &count, &path, &leaf) != S_OK) {
      state.SkipWithError("not resolved");
      break;
    }
    space->FreeLeafPos(leaf);
    // The caller frees each branch position, here from the last to the first, and then the array
    // that held them.
    for (DWORD i = count; i > 0; --i) space->FreeBranchPos(path[i - 1]);
    CoTaskMemFree(path);
  }
}
BENCHMARK(BM_ResolveItemPath)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_ClearLargestTree(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    CComPtr<IKeldaMemoryAS> tree = MakeTree(state.range(0));
    CComQIPtr<IKeldaAddressSpace> held(tree);
    // The cast holds because MakeTree creates a COPCMemoryAS; space counts no reference of its
    // own, so tree and held must outlive its use.
    auto* space = static_cast<COPCMemoryAS*>(held.p);
    state.ResumeTiming();
    space->Clear();
    // The last references go while the clock is stopped, so only Clear is timed.
    state.PauseTiming();
    tree.Release();
    held.Release();
    state.ResumeTiming();
  }
}
// The count is fixed because every iteration builds a million items off the clock, which the
// library's own choice of iterations would not take into account.
BENCHMARK(BM_ClearLargestTree)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
