// Item-value costs on the data road: the change test of every cache update, the DA 1.0 stream
// image of a delivered value, and the requested-type conversion of an array.

#include <benchmark/benchmark.h>

#include <vector>

#include "platform/automation/oleauto.h"
#include "runtime/core/values/StreamValue.h"
#include "runtime/core/values/VariantUtils.h"

namespace {

// Times the equality test, the stream writer and the type change on values built before the loop,
// so that only the call itself is measured. The array cases take their input from one builder,
// which fills a vector with half steps (0, 0.5, 1 and so on) while its data is locked, and hands
// it to the caller, who must end it with VariantClear.
VARIANT RealArray(ULONG count) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_ARRAY | VT_R8;
  value.parray = SafeArrayCreateVector(VT_R8, 0, count);
  void* data = nullptr;
  SafeArrayAccessData(value.parray, &data);
  for (ULONG i = 0; i < count; ++i) static_cast<double*>(data)[i] = i * 0.5;
  SafeArrayUnaccessData(value.parray);
  return value;
}

void BM_ValuesEqualScalar(benchmark::State& state) {
  VARIANT a;
  VARIANT b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = b.vt = VT_R8;
  a.dblVal = b.dblVal = 21.5;
  for (auto _ : state) benchmark::DoNotOptimize(VariantValuesEqual(&a, &b));
}
BENCHMARK(BM_ValuesEqualScalar);

void BM_ValuesEqualRealArray(benchmark::State& state) {
  // Two separate arrays with equal content, so neither a shared pointer nor an early difference
  // can settle the comparison.
  VARIANT a = RealArray(static_cast<ULONG>(state.range(0)));
  VARIANT b = RealArray(static_cast<ULONG>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(VariantValuesEqual(&a, &b));
  VariantClear(&a);
  VariantClear(&b);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ValuesEqualRealArray)->Arg(16)->Arg(1024);

void BM_WriteStreamRealArray(benchmark::State& state) {
  VARIANT value = RealArray(static_cast<ULONG>(state.range(0)));
  // Sized once for this value; each pass writes the image again from the start of the buffer.
  std::vector<BYTE> buffer(VariantDataSize(&value));
  for (auto _ : state) benchmark::DoNotOptimize(WriteStreamItemValue(buffer.data(), &value));
  VariantClear(&value);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_WriteStreamRealArray)->Arg(16)->Arg(1024);

void BM_WriteStreamText(benchmark::State& state) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(L"Tank 7 level above high limit");
  std::vector<BYTE> buffer(VariantDataSize(&value));
  for (auto _ : state) benchmark::DoNotOptimize(WriteStreamItemValue(buffer.data(), &value));
  VariantClear(&value);
}
BENCHMARK(BM_WriteStreamText);

void BM_ChangeRealArrayToIntegers(benchmark::State& state) {
  VARIANT source = RealArray(static_cast<ULONG>(state.range(0)));
  VARIANT out;
  VariantInit(&out);
  // out is not cleared between passes, so later calls are handed the previous result. Every second
  // source element has a fraction (0.5, 1.5), so rounding is part of the cost.
  for (auto _ : state) benchmark::DoNotOptimize(ChangeVariantType(&out, &source, 0, VT_ARRAY | VT_I4));
  VariantClear(&out);
  VariantClear(&source);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChangeRealArrayToIntegers)->Arg(16)->Arg(256);

}  // namespace
