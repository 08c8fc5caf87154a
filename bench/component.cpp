// The component's per-call costs: the traced entry step of a published method when its trace
// level is not written beside the bare level check, counting a call, and a further client's acquisition and release.
#include <benchmark/benchmark.h>

#include "runtime/core/process/CallTrace.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/process/OPCComponent.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/core/process/OPCSubcomponent.h"

namespace {

class CPlainSubcomponent : public COPCSubcomponent {
 public:
  BEGIN_COM_MAP(CPlainSubcomponent)
  COM_INTERFACE_ENTRY(IKeldaSubcomponent)
  END_COM_MAP()
};

// Makes components with plain subcomponents and no configuration (they are never started here).
class CBenchModule : public COPCModule {
 public:
  CBenchModule() {
    SetComponentCreators({[](DWORD, IKeldaSubcomponent** subcomponent) {
                            return CreateComObject<CPlainSubcomponent>(subcomponent);
                          },
                          nullptr});
  }
};

COPCModule& Module() {
  static CBenchModule module;
  return module;
}

// A traced call whose levels are not written (the default level is 800), beside its baseline, the bare
// check of level 100 that it must make at least once.
void BM_TracedCallNotWritten(benchmark::State& state) {
  CComPtr<IKeldaComponent> component;
  Module().CreateComponent(0, &component);
  for (auto _ : state)
    benchmark::DoNotOptimize(TracedCall(component, L"IOPCServer::GetStatus", [] { return S_OK; }));
}
BENCHMARK(BM_TracedCallNotWritten);

void BM_TraceLevelCheck(benchmark::State& state) {
  CComPtr<IKeldaComponent> component;
  Module().CreateComponent(0, &component);
  for (auto _ : state) benchmark::DoNotOptimize(IsTraced(component, kTraceLevelCall));
}
BENCHMARK(BM_TraceLevelCheck);

void BM_CountCall(benchmark::State& state) {
  CComPtr<IKeldaComponent> component;
  Module().CreateComponent(0, &component);
  for (auto _ : state) component->CountCall(44);
}
BENCHMARK(BM_CountCall)->Threads(1)->Threads(4);

}  // namespace
