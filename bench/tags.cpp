// The tag cache at 100,000 tags: the cost of one cache update of a tag that no item has registered
// with (what every refresh of an unsubscribed tag pays), and the heap bytes that one cached tag
// costs (the tag, its value entry and its entry in the scanner's cache). And the scanner's own
// part of adding a million items: new IDs requested in batches, the cache growing as they come.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <vector>

#include "platform/com/ComVariant.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/tags/OPCScanner.h"
#include "runtime/core/tags/OPCTag.h"

namespace {

constexpr int kTags = 100000;

// Makes plain tags itself: the address space is not what is measured.
class CBenchScanner : public COPCScanner {
 public:
  HRESULT CreateTag(LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag) override {
    const HRESULT hr = CreateComObject<COPCTag>(tag);
    if (FAILED(hr)) return hr;
    (*tag)->SetScanner(this);
    (*tag)->SetItemID(itemID);
    return (*tag)->SetAccessPath(accessPath);
  }
};

// Item IDs as a configuration of 10 ports of 100 devices of 100 items names them.
std::wstring ItemID(int index) {
  return L"COM" + std::to_wstring(index % 10) + L".Device" + std::to_wstring(index / 10 % 100) + L".Item" +
         std::to_wstring(index / 1000);
}

// Large blocks (the cache's slots, the vector of references) are mapped apart from the heap's arena.
size_t HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

CComPtr<IKeldaScanner> MakeScanner() {
  CComPtr<IKeldaScanner> scanner;
  CreateComObject<CBenchScanner>(&scanner);
  return scanner;
}

std::vector<CComPtr<IKeldaTag>> RequestAll(IKeldaScanner* scanner) {
  std::vector<CComPtr<IKeldaTag>> tags(kTags);
  for (int i = 0; i < kTags; ++i) scanner->RequestTagPublic(L"", ItemID(i).c_str(), &tags[i]);
  return tags;
}

void BM_CacheUpdateWithoutItems(benchmark::State& state) {
  CComPtr<IKeldaScanner> scanner = MakeScanner();
  std::vector<CComPtr<IKeldaTag>> tags = RequestAll(scanner);
  const FILETIME now = FileTimeFromValue(GetCurrentFileTimeValue());
  CComVariant value(0.0);
  size_t next = 0;
  for (auto _ : state) {
    value.dblVal += 1.0;
    benchmark::DoNotOptimize(tags[next]->UpdateCacheEntry(0, now, now, 0xC0, &value, S_OK));
    next = next + 1 == tags.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
  for (CComPtr<IKeldaTag>& tag : tags) scanner->ReleaseTagPublic(tag);
  scanner->Stop();
}
BENCHMARK(BM_CacheUpdateWithoutItems);

void BM_BytesPerCachedTag(benchmark::State& state) {
  for (auto _ : state) {
    CComPtr<IKeldaScanner> scanner = MakeScanner();
    const size_t before = HeapBytes();
    std::vector<CComPtr<IKeldaTag>> tags = RequestAll(scanner);
    const FILETIME now = FileTimeFromValue(GetCurrentFileTimeValue());
    const CComVariant value(1.5);
    for (CComPtr<IKeldaTag>& tag : tags) tag->UpdateCacheEntry(0, now, now, 0xC0, &value, S_OK);
    // The vector of the benchmark's own references is not the tags' cost.
    const size_t bytes = HeapBytes() - before - tags.capacity() * sizeof(tags[0]);
    state.counters["bytes_per_tag"] = static_cast<double>(bytes) / kTags;
    for (CComPtr<IKeldaTag>& tag : tags) scanner->ReleaseTagPublic(tag);
    scanner->Stop();
  }
}
BENCHMARK(BM_BytesPerCachedTag)->Iterations(1)->Unit(benchmark::kMillisecond);

// Hands out tags made beforehand, so that only the scanner's cache path is measured.
class CPremadeTagScanner : public COPCScanner {
 public:
  HRESULT CreateTag(LPCWSTR, LPCWSTR, IKeldaTag** tag) override { return m_premade[m_next++].CopyTo(tag); }

  std::vector<CComPtr<IKeldaTag>> m_premade;
  size_t m_next = 0;
};

// New IDs requested in batches of 10,000 with room reserved before each, as AddItems does: the
// search that finds nothing, the insert and the growth of the cache, per tag.
void BM_RequestNewTags(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  constexpr int kBatch = 10000;
  std::vector<std::wstring> itemIDs;
  for (int i = 0; i < count; ++i) itemIDs.push_back(ItemID(i));
  for (auto _ : state) {
    state.PauseTiming();
    CComPtr<IKeldaScanner> scanner;
    CPremadeTagScanner* const premade = CreateComObject<CPremadeTagScanner>(&scanner) == S_OK
                                            ? static_cast<CPremadeTagScanner*>(scanner.p)
                                            : nullptr;
    if (premade == nullptr) return state.SkipWithError("no scanner");
    premade->m_premade.resize(count);
    for (int i = 0; i < count; ++i) {
      CreateComObject<COPCTag>(&premade->m_premade[i]);
      premade->m_premade[i]->SetScanner(scanner);
      premade->m_premade[i]->SetItemID(itemIDs[i].c_str());
    }
    std::vector<CComPtr<IKeldaTag>> tags(count);
    state.ResumeTiming();
    for (int first = 0; first < count; first += kBatch) {
      scanner->ReserveTags(kBatch);
      for (int i = first; i < first + kBatch && i < count; ++i)
        scanner->RequestTagPublic(L"", itemIDs[i].c_str(), &tags[i]);
    }
    state.PauseTiming();
    for (CComPtr<IKeldaTag>& tag : tags) scanner->ReleaseTagPublic(tag);
    scanner->Stop();
    premade->m_premade.clear();
    tags.clear();
    scanner.Release();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RequestNewTags)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
