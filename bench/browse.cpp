// Browsing and item properties over a large branch: a DA 3.0 Browse page of 1,000 items must cost
// the same at the start of a branch of 100,000 items as at its end (the continuation point is
// found by name, not by walking), and the property lists of 10,000 items with 6 properties each.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/addressspace/OPCMemoryAS.h"
#include "runtime/addressspace/OPCMemoryFolder.h"
#include "runtime/addressspace/OPCMemoryLightLeaf.h"

namespace {

constexpr int64_t kBranchItems = 100000;
constexpr DWORD kPageSize = 1000;

std::wstring ItemName(int64_t index) {
  wchar_t name[32];
  std::swprintf(name, 32, L"Item%07lld", static_cast<long long>(index));
  return name;
}

// One address space whose branch "Big" holds kBranchItems VT_R8 items, made once.
COPCMemoryAS* SharedAddressSpace() {
  static CComPtr<IKeldaAddressSpace> hold;
  static COPCMemoryAS* space = nullptr;
  if (space != nullptr) return space;
  CComObject<COPCMemoryAS>* created = nullptr;
  CComObject<COPCMemoryAS>::CreateInstance(&created);
  hold = static_cast<IKeldaAddressSpace*>(created);
  created->Initialize();
  CComPtr<IKeldaMemoryRoot> root;
  created->GetRoot(&root);
  CComObject<COPCMemoryFolder>* folder = nullptr;
  CComObject<COPCMemoryFolder>::CreateInstance(&folder);
  CComPtr<IKeldaMemoryBranch> big(folder);
  folder->SetName(L"Big");
  CComQIPtr<IKeldaMemoryBranch>(root)->AddBranch(big);
  for (int64_t i = 0; i < kBranchItems; ++i) {
    CComObject<COPCMemoryLightLeaf>* leaf = nullptr;
    CComObject<COPCMemoryLightLeaf>::CreateInstance(&leaf);
    CComPtr<IKeldaMemoryLeaf> held(leaf);
    leaf->SetName(ItemName(i).c_str());
    leaf->SetDataType(FALSE, VT_R8);
    big->AddLeaf(held);
  }
  space = created;
  return space;
}

// One page of items starting at the page's first item, as a client resuming with its point.
void BM_BrowsePage(benchmark::State& state) {
  COPCMemoryAS* space = SharedAddressSpace();
  const int64_t page = state.range(0);
  const std::wstring start = L"." + ItemName(page * kPageSize);
  std::wstring itemID = L"Big";
  for (auto _ : state) {
    LPWSTR point = static_cast<LPWSTR>(CoTaskMemAlloc((start.size() + 1) * sizeof(wchar_t)));
    std::wmemcpy(point, start.c_str(), start.size() + 1);
    BOOL more = FALSE;
    DWORD count = 0;
    OPCBROWSEELEMENT* elements = nullptr;
    const HRESULT hr = space->Browse(itemID.data(), &point, kPageSize, OPC_BROWSE_FILTER_ITEMS, nullptr, nullptr,
                                     FALSE, FALSE, 0, nullptr, &more, &count, &elements);
    if (FAILED(hr) || count != kPageSize) state.SkipWithError("the page is not full");
    COPCAddressSpace::FreeBrowseElements(count, elements);
    CoTaskMemFree(point);
  }
  state.SetItemsProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_BrowsePage)->Arg(0)->Arg(50)->Arg(kBranchItems / kPageSize - 1)->Unit(benchmark::kMillisecond);

// The property lists of 10,000 items, 6 properties each, with their values.
void BM_GetProperties(benchmark::State& state) {
  COPCMemoryAS* space = SharedAddressSpace();
  constexpr DWORD kItems = 10000;
  std::vector<std::wstring> texts;
  for (DWORD i = 0; i < kItems; ++i) texts.push_back(L"Big." + ItemName(i * (kBranchItems / kItems)));
  std::vector<LPWSTR> itemIDs;
  for (std::wstring& text : texts) itemIDs.push_back(text.data());
  DWORD ids[] = {1, 5, 6, 5000, 5001, 5003};
  for (auto _ : state) {
    OPCITEMPROPERTIES* lists = nullptr;
    const HRESULT hr = space->GetProperties(kItems, itemIDs.data(), TRUE, 6, ids, &lists);
    if (hr != S_OK) state.SkipWithError("a property failed");
    for (DWORD i = 0; i < kItems && lists != nullptr; ++i) COPCAddressSpace::FreeItemProperties(&lists[i]);
    CoTaskMemFree(lists);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_GetProperties)->Unit(benchmark::kMillisecond);

}  // namespace
