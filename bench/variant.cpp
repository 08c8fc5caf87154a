// Cost of the common VARIANT conversions and copies on the item value path.

#include <benchmark/benchmark.h>

#include "platform/automation/oleauto.h"

namespace {

// Times VariantChangeType, VariantCopy and VarCmp on single values. A holder initialises and
// clears each VARIANT, so strings are freed when a benchmark returns; it cannot be copied, since
// two holders would free the same string. The conversion cases share one driver, which takes both
// types and a function that fills the source.
class Holder {
 public:
  Holder() { VariantInit(&value_); }
  ~Holder() { VariantClear(&value_); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  VARIANT* operator->() { return &value_; }
  VARIANT* get() { return &value_; }

 private:
  VARIANT value_;
};

void ChangeType(benchmark::State& state, VARTYPE from, VARTYPE to, void (*fill)(VARIANT*)) {
  Holder source, result;
  fill(source.get());
  // The fillers set only the payload, so from must name the member they wrote; with VT_BSTR it
  // also makes the holder free the string.
  source->vt = from;
  for (auto _ : state) {
    benchmark::DoNotOptimize(VariantChangeType(result.get(), source.get(), 0, to));
    benchmark::ClobberMemory();
  }
}

void FillI4(VARIANT* v) { v->lVal = 123456; }
// The fraction makes the conversion to VT_I4 round, here to 1235.
void FillR8(VARIANT* v) { v->dblVal = 1234.5678; }
void FillBstr(VARIANT* v) { v->bstrVal = SysAllocString(L" 1234.5678 "); }

void BM_ChangeType_I4_R8(benchmark::State& state) { ChangeType(state, VT_I4, VT_R8, FillI4); }
void BM_ChangeType_R8_I4(benchmark::State& state) { ChangeType(state, VT_R8, VT_I4, FillR8); }
void BM_ChangeType_I4_BSTR(benchmark::State& state) { ChangeType(state, VT_I4, VT_BSTR, FillI4); }
void BM_ChangeType_R8_BSTR(benchmark::State& state) { ChangeType(state, VT_R8, VT_BSTR, FillR8); }
void BM_ChangeType_BSTR_R8(benchmark::State& state) { ChangeType(state, VT_BSTR, VT_R8, FillBstr); }
void BM_ChangeType_BSTR_I4(benchmark::State& state) { ChangeType(state, VT_BSTR, VT_I4, FillBstr); }

void BM_Copy_R8(benchmark::State& state) {
  Holder source, copy;
  FillR8(source.get());
  source->vt = VT_R8;
  for (auto _ : state) benchmark::DoNotOptimize(VariantCopy(copy.get(), source.get()));
}

void BM_Copy_BSTR(benchmark::State& state) {
  Holder source, copy;
  // A null source leaves the characters unset; only the length matters for the copy.
  source->bstrVal = SysAllocStringLen(nullptr, static_cast<UINT>(state.range(0)));
  source->vt = VT_BSTR;
  // The target is reused, so from the second pass on the cost includes freeing the previous copy.
  for (auto _ : state) benchmark::DoNotOptimize(VariantCopy(copy.get(), source.get()));
}

void BM_Compare_R8(benchmark::State& state) {
  Holder a, b;
  FillR8(a.get());
  FillR8(b.get());
  a->vt = b->vt = VT_R8;
  for (auto _ : state) benchmark::DoNotOptimize(VarCmp(a.get(), b.get(), 0, 0));
}

}  // namespace

BENCHMARK(BM_ChangeType_I4_R8);
BENCHMARK(BM_ChangeType_R8_I4);
BENCHMARK(BM_ChangeType_I4_BSTR);
BENCHMARK(BM_ChangeType_R8_BSTR);
BENCHMARK(BM_ChangeType_BSTR_R8);
BENCHMARK(BM_ChangeType_BSTR_I4);
BENCHMARK(BM_Copy_R8);
BENCHMARK(BM_Copy_BSTR)->Arg(8)->Arg(256);
BENCHMARK(BM_Compare_R8);
