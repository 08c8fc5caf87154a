// Conversion costs on the data road: RawToEU of one value through a linear conversion (the tag's
// every read of a scaled item), beside the VT_R8 type change that each conversion starts with.

#include <benchmark/benchmark.h>

#include "platform/automation/oleauto.h"
#include "platform/com/ComPtr.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/signals/OPCConversionBase.h"
#include "runtime/core/values/VariantUtils.h"

namespace {

CComPtr<IKeldaConversion> LinearConversion() {
  CComPtr<IKeldaConversion> conversion;
  CreateComObject<COPCConversionBase>(&conversion);
  conversion->SetType(kConversionLinear);
  CComPtr<IKeldaRangeConversion> ranges;
  conversion->QueryInterface(&ranges);
  ranges->SetEURange(0, 100);
  ranges->SetRawRange(0, 32767);
  return conversion;
}

VARIANT Value(VARTYPE vt) {
  VARIANT value;
  VariantInit(&value);
  value.vt = vt;
  if (vt == VT_I2) value.iVal = 12345;
  if (vt == VT_R8) value.dblVal = 12345.0;
  return value;
}

// Baseline: the type change alone.
void BM_ChangeTypeToR8(benchmark::State& state) {
  const VARIANT in = Value(static_cast<VARTYPE>(state.range(0)));
  VARIANT out;
  VariantInit(&out);
  for (auto _ : state) benchmark::DoNotOptimize(ChangeVariantType(&out, &in, CHANGETYPE_BOOL_AS_ONE, VT_R8));
}
BENCHMARK(BM_ChangeTypeToR8)->Arg(VT_I2)->Arg(VT_R8);

void BM_RawToEULinear(benchmark::State& state) {
  static CComPtr<IKeldaConversion> conversion;
  if (state.thread_index() == 0) conversion = LinearConversion();
  const VARIANT in = Value(static_cast<VARTYPE>(state.range(0)));
  VARIANT out;
  VariantInit(&out);
  for (auto _ : state) benchmark::DoNotOptimize(conversion->RawToEU(&in, &out));
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) conversion.Release();
}
// One conversion shared by several tag threads, as a conversion row shared by many items is.
BENCHMARK(BM_RawToEULinear)->Arg(VT_I2)->Arg(VT_R8)->Threads(1)->Threads(4);

void BM_RawToEULinearArray(benchmark::State& state) {
  CComPtr<IKeldaConversion> conversion = LinearConversion();
  const auto count = static_cast<ULONG>(state.range(0));
  VARIANT in;
  VariantInit(&in);
  in.vt = VT_ARRAY | VT_I2;
  in.parray = SafeArrayCreateVector(VT_I2, 0, count);
  VARIANT out;
  VariantInit(&out);
  for (auto _ : state) benchmark::DoNotOptimize(conversion->RawToEU(&in, &out));
  VariantClear(&in);
  VariantClear(&out);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RawToEULinearArray)->Arg(1024);

}  // namespace
