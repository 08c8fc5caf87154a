// Channel refresh costs: one pass of a channel over 10,000 tags, and one round of ten channels
// over 100,000 tags as a 100 ms rate runs it (its CPU share of one core is time / 100 ms). The
// passes are driven here, without the scheduler; the tags serve a manual value, as memory items
// do, and carry no registered items, so a pass is the read, the cache update and the channel.

#include <benchmark/benchmark.h>

#include <vector>

#include "platform/automation/oleauto.h"
#include "runtime/addressspace/AddressSpacePos.h"
#include "runtime/addressspace/OPCAddressSpace.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/tags/OPCChannel.h"
#include "runtime/core/tags/OPCScanner.h"
#include "runtime/core/tags/OPCTag.h"

namespace {

class CBenchSpace : public COPCAddressSpace {
 public:
  STDMETHOD(GetLeafPosAccessRights)(COPCLeafPos*, DWORD* rights) override {
    *rights = OPC_READABLE | OPC_WRITEABLE;
    return S_OK;
  }
  STDMETHOD(GetLeafPosDataType)(COPCLeafPos*, BOOL, VARTYPE* type) override {
    *type = VT_R8;
    return S_OK;
  }
};

// Scheduled without a scheduler: the benchmark runs the passes.
class CBenchChannel : public COPCChannel {
 public:
  bool ScheduleRefresh() override {
    m_running = true;
    return true;
  }
  bool CancelRefresh() override { return true; }
};

class CBenchScanner : public COPCScanner {
 public:
  HRESULT CreateChannel(IKeldaChannel** channel) override { return CreateComObject<CBenchChannel>(channel); }
};

template <class T>
CComPtr<CComObject<T>> Make() {
  CComObject<T>* created = nullptr;
  CComObject<T>::CreateInstance(&created);
  return CComPtr<CComObject<T>>(created);
}

struct SChannels {
  SChannels(int channels, int tagsPerChannel) {
    scanner = Make<CBenchScanner>();
    scanner->AddScanClient();
    space = Make<CBenchSpace>();
    VARIANT manual;
    VariantInit(&manual);
    manual.vt = VT_R8;
    manual.dblVal = 1.5;
    for (int c = 0; c < channels; ++c) {
      const std::wstring name = L"Area" + std::to_wstring(c) + L"@100";
      CComPtr<IKeldaChannel> channel;
      scanner->GetChannel(name.c_str(), 100, &channel);
      for (int t = 0; t < tagsPerChannel; ++t) {
        auto tag = Make<COPCTag>();
        tag->SetScanner(scanner);
        tag->SetItemID((name + L"." + std::to_wstring(t)).c_str());
        tag->BindLeaf(space, 0, nullptr, new COPCLeafPos(nullptr, TRUE, nullptr, 0));
        tag->SetManualFlag(TRUE);
        tag->SetCachedValue(&manual);
        channel->AddItem(tag, 0);
        tags.push_back(tag);
      }
      auto* driven = static_cast<CBenchChannel*>(channel.p);
      driven->RefreshPass();  // applies the entries and hands them to the read operation
      this->channels.push_back(driven);
    }
  }
  ~SChannels() {
    for (CBenchChannel* channel : channels)
      for (auto& tag : tags) channel->RemoveItem(tag, 0);
    for (CBenchChannel* channel : channels) channel->RefreshPass();
    scanner->Stop();
  }

  CComPtr<CComObject<CBenchScanner>> scanner;
  CComPtr<CComObject<CBenchSpace>> space;
  std::vector<CComPtr<CComObject<COPCTag>>> tags;
  std::vector<CBenchChannel*> channels;  // each held by the scanner's map while it runs
};

void BM_RefreshPass10000Tags(benchmark::State& state) {
  SChannels setup(1, 10000);
  for (auto _ : state) benchmark::DoNotOptimize(setup.channels[0]->RefreshPass());
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_RefreshPass10000Tags)->Unit(benchmark::kMillisecond);

void BM_RefreshRound100000TagsOn10Channels(benchmark::State& state) {
  SChannels setup(10, 10000);
  for (auto _ : state)
    for (CBenchChannel* channel : setup.channels) benchmark::DoNotOptimize(channel->RefreshPass());
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_RefreshRound100000TagsOn10Channels)->Unit(benchmark::kMillisecond);

}  // namespace
