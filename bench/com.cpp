// Cost of the object model's hot paths: references, queries, sink snapshots, HGLOBAL blocks.

#include <benchmark/benchmark.h>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/global.h"

namespace {

struct IPing : IUnknown {
  QUARNEL_INTERFACE_ID(0x6A1C0901, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x01);
  STDMETHOD(Ping)() PURE;

 protected:
  // Not virtual and not public, so nobody can delete an object through this interface; its
  // lifetime is ended by Release.
  ~IPing() = default;
};

// Serves as both ends of a connection: its connection point hands out IPing, which it also
// implements, so one CPing can be advised on another.
class CPing : public CComObjectRootEx<CComMultiThreadModel>,
              public IConnectionPointContainerImpl<CPing>,
              public IConnectionPointImpl<CPing, &IPing::kIid>,
              public IPing {
 public:
  BEGIN_COM_MAP(CPing)
  COM_INTERFACE_ENTRY(IPing)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()
  BEGIN_CONNECTION_POINT_MAP(CPing)
  CONNECTION_POINT_ENTRY(IPing::kIid)
  END_CONNECTION_POINT_MAP()

  STDMETHOD(Ping)() override { return S_OK; }
};

// The new object has no reference yet; the returned pointer takes the first one and is its sole
// owner.
CComPtr<IPing> MakePing() {
  CComObject<CPing>* object = nullptr;
  CComObject<CPing>::CreateInstance(&object);
  return CComPtr<IPing>(object);
}

void BM_AddRefRelease(benchmark::State& state) {
  static CComPtr<IPing> shared;
  // Thread 0 alone sets and clears the shared pointer. The library holds all threads at the start
  // and end of the loop, so none uses it before it is set or after it is released.
  if (state.thread_index() == 0) shared = MakePing();
  for (auto _ : state) {
    shared->AddRef();
    shared->Release();
  }
  if (state.thread_index() == 0) shared.Release();
}
BENCHMARK(BM_AddRefRelease)->Threads(1)->Threads(4);

void BM_QueryInterface(benchmark::State& state) {
  CComPtr<IPing> ping = MakePing();
  for (auto _ : state) {
    CComPtr<IConnectionPointContainer> container;
    benchmark::DoNotOptimize(ping.QueryInterface(&container));
  }
}
BENCHMARK(BM_QueryInterface);

void BM_SinkSnapshot(benchmark::State& state) {
  CComPtr<IPing> ping = MakePing();
  CComQIPtr<IConnectionPointContainer> container(ping.p);
  CComPtr<IConnectionPoint> point;
  container->FindConnectionPoint(IPing::kIid, &point);
  std::vector<CComPtr<IPing>> sinks;
  for (int64_t i = 0; i < state.range(0); ++i) {
    sinks.push_back(MakePing());
    DWORD cookie = 0;
    point->Advise(sinks.back(), &cookie);
  }
  // GetConnections belongs to the class and not to an interface. The downcast holds because
  // MakePing creates nothing but CComObject<CPing>.
  auto* source = static_cast<CComObject<CPing>*>(ping.p);
  for (auto _ : state) {
    // The static cast relies on Advise having stored the sink's IPing pointer as its IUnknown.
    for (const auto& connection : source->GetConnections()) static_cast<IPing*>(connection.pUnk.p)->Ping();
  }
}
BENCHMARK(BM_SinkSnapshot)->Arg(1)->Arg(16);

void BM_GlobalBlock(benchmark::State& state) {
  for (auto _ : state) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, 256);
    benchmark::DoNotOptimize(GlobalLock(block));
    GlobalUnlock(block);
    GlobalFree(block);
  }
}
BENCHMARK(BM_GlobalBlock);

}  // namespace
