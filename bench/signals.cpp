// Simulation-signal costs: one read of a sine signal (the tag's every read of a simulated item),
// directly and through the wrapper that tags keep, beside the clock read and sin() it needs.

#include <benchmark/benchmark.h>

#include <cmath>

#include "platform/automation/oleauto.h"
#include "platform/com/ComPtr.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/signals/OPCSignal.h"
#include "runtime/core/signals/SignalFactory.h"

namespace {

CComPtr<IKeldaSignalBaseType> Sine() {
  CComPtr<IKeldaSignalBaseType> signal;
  CreateSignalObject(kSignalSine, &signal);
  CComPtr<IKeldaPeriodicSignal> periodic;
  signal->QueryInterface(&periodic);
  periodic->SetPeriod(10);
  return signal;
}

// Baseline: the clock and the arithmetic of one value.
void BM_ClockAndSine(benchmark::State& state) {
  for (auto _ : state) {
    FILETIME now{};
    GetCurrentFileTime(&now);
    benchmark::DoNotOptimize(std::sin(3.14159 * static_cast<double>(FileTimeValue(now)) / 1e7 / 10));
  }
}
BENCHMARK(BM_ClockAndSine);

void BM_SineGetValue(benchmark::State& state) {
  CComPtr<IKeldaSignalBaseType> signal = Sine();
  FILETIME stamp{};
  WORD quality = 0;
  VARIANT value;
  VariantInit(&value);
  for (auto _ : state) benchmark::DoNotOptimize(signal->GetValue(&stamp, &quality, &value));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SineGetValue);

void BM_SineReadThroughWrapper(benchmark::State& state) {
  static CComPtr<IKeldaSignal> wrapper;
  if (state.thread_index() == 0) {
    CreateComObject<COPCSignal>(&wrapper);
    wrapper->SetSignal(kSignalSine, Sine());
  }
  FILETIME stamp{};
  WORD quality = 0;
  VARIANT value;
  VariantInit(&value);
  for (auto _ : state) benchmark::DoNotOptimize(wrapper->Read(0, &stamp, &quality, &value));
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) wrapper.Release();
}
// One signal row read by several tag threads.
BENCHMARK(BM_SineReadThroughWrapper)->Threads(1)->Threads(4);

}  // namespace
