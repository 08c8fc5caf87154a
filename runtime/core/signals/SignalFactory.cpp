/*
 * Turns a configuration row into a configured signal object inside a wrapper. The row is first
 * read whole into an SSignalRow, then a new object is built and given its parameters, and last the
 * wrapper's SetSignal makes it visible to tags. A failure at an earlier step ends the work before
 * the wrapper is touched. Creating and refreshing share these steps and differ in where the
 * wrapper comes from.
 */
#include "runtime/core/signals/SignalFactory.h"

#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/signals/OPCRampSignal.h"
#include "runtime/core/signals/OPCRandomSignal.h"
#include "runtime/core/signals/OPCReadCountSignal.h"
#include "runtime/core/signals/OPCSignal.h"
#include "runtime/core/signals/OPCSineSignal.h"
#include "runtime/core/signals/OPCSquareSignal.h"
#include "runtime/core/signals/OPCStepSignal.h"
#include "runtime/core/signals/OPCTriangleSignal.h"
#include "runtime/core/signals/OPCWriteCountSignal.h"

namespace {

// The settings of one signal row; which of them a type uses follows from the type.
struct SSignalRow {
  // The zeros stay for settings the type doesn't use; BuildSignal never passes those on.
  LONG type = 0;
  double offset = 0.0;
  double amplitude = 0.0;
  double period = 0.0;
  double phase = 0.0;
  double split = 0.0;
  LONG steps = 0;
};

bool IsCounting(LONG type) { return type == kSignalReadCount || type == kSignalWriteCount; }
// The range test needs ramp to step to be consecutive numbers, 3 to 7; random, 2, falls outside
// and has no period or phase.
bool IsPeriodic(LONG type) { return type >= kSignalRamp && type <= kSignalStep; }
bool IsSplit(LONG type) { return type == kSignalSquare || type == kSignalTriangle; }

// Stops at the first column that fails, leaving s partly filled. An unknown type isn't refused
// here: a row of type 9 has its Position and Amplitude read, and CreateSignalObject then answers
// E_INVALIDARG.
HRESULT ReadSignalRow(const IConfigurationRecord& row, SSignalRow* s) {
  HRESULT hr = row.GetLong(L"Type", &s->type);
  // A counting row needs no column but Type, so hr is a success here.
  if (FAILED(hr) || IsCounting(s->type)) return hr;
  hr = row.GetDouble(L"Position", &s->offset);
  if (SUCCEEDED(hr)) hr = row.GetDouble(L"Amplitude", &s->amplitude);
  if (SUCCEEDED(hr) && IsPeriodic(s->type)) hr = row.GetDouble(L"Period", &s->period);
  if (SUCCEEDED(hr) && IsPeriodic(s->type)) hr = row.GetDouble(L"Phase", &s->phase);
  if (SUCCEEDED(hr) && IsSplit(s->type)) hr = row.GetDouble(L"Ratio", &s->split);
  if (SUCCEEDED(hr) && s->type == kSignalStep) hr = row.GetLong(L"NumSteps", &s->steps);
  return hr;
}

// Sets one parameter through the interface that carries it.
template <class I, class Value>
HRESULT SetParameter(IKeldaSignalBaseType* signal, HRESULT (STDMETHODCALLTYPE I::*setter)(Value), Value value) {
  CComPtr<I> target;
  // The parameter interfaces are separate bases of the signal classes, so they are reached by
  // QueryInterface and not by a cast. The reference it adds ends with target.
  const HRESULT hr = signal->QueryInterface(&target);
  return FAILED(hr) ? hr : (target.p->*setter)(value);
}

// A new signal object of the row's type with the row's parameters, in the order the parameter
// interfaces declare them.
HRESULT BuildSignal(const SSignalRow& s, CComPtr<IKeldaSignalBaseType>& signal) {
  // No reader knows the object yet, so setting its parameters one by one can't show a
  // half-configured signal. On failure the caller must drop what signal holds.
  HRESULT hr = CreateSignalObject(s.type, &signal);
  if (FAILED(hr) || IsCounting(s.type)) return hr;
  hr = SetParameter(signal, &IKeldaLocatedSignal::SetOffset, s.offset);
  if (SUCCEEDED(hr)) hr = SetParameter(signal, &IKeldaLocatedSignal::SetAmplitude, s.amplitude);
  if (SUCCEEDED(hr) && IsPeriodic(s.type)) hr = SetParameter(signal, &IKeldaPeriodicSignal::SetPeriod, s.period);
  if (SUCCEEDED(hr) && IsPeriodic(s.type)) hr = SetParameter(signal, &IKeldaPeriodicSignal::SetPhase, s.phase);
  if (SUCCEEDED(hr) && IsSplit(s.type)) hr = SetParameter(signal, &IKeldaSplitSignal::SetSplit, s.split);
  if (SUCCEEDED(hr) && s.type == kSignalStep) hr = SetParameter(signal, &IKeldaStepSignal::SetSteps, s.steps);
  return hr;
}

HRESULT Publish(const SSignalRow& s, IKeldaSignal* wrapper) {
  CComPtr<IKeldaSignalBaseType> signal;
  const HRESULT hr = BuildSignal(s, signal);
  // If building fails, the unfinished object is released here and SetSignal isn't called.
  return FAILED(hr) ? hr : wrapper->SetSignal(s.type, signal);
}

}  // namespace

HRESULT CreateSignalObject(LONG type, IKeldaSignalBaseType** signal) {
  switch (type) {
    case kSignalReadCount: return CreateComObject<COPCReadCountSignal>(signal);
    case kSignalWriteCount: return CreateComObject<COPCWriteCountSignal>(signal);
    case kSignalRandom: return CreateComObject<COPCRandomSignal>(signal);
    case kSignalRamp: return CreateComObject<COPCRampSignal>(signal);
    case kSignalSine: return CreateComObject<COPCSineSignal>(signal);
    case kSignalSquare: return CreateComObject<COPCSquareSignal>(signal);
    case kSignalTriangle: return CreateComObject<COPCTriangleSignal>(signal);
    case kSignalStep: return CreateComObject<COPCStepSignal>(signal);
    default:
      // The caller's pointer is cleared for an unknown type, so it never keeps an old value.
      if (signal != nullptr) *signal = nullptr;
      return signal != nullptr ? E_INVALIDARG : E_POINTER;
  }
}

HRESULT ConfigureSignal(const IConfigurationRecord& row, IKeldaSignal* wrapper) {
  if (wrapper == nullptr) return E_POINTER;
  SSignalRow s;
  HRESULT hr = ReadSignalRow(row, &s);
  if (FAILED(hr)) return hr;
  LONG type = 0;
  CComPtr<IKeldaSignalBaseType> current;
  // Also fails for a COPCSignal that holds no object yet, so a refresh can't fill an empty
  // wrapper.
  hr = wrapper->GetSignal(&type, &current);
  if (FAILED(hr)) return hr;
  // Type 0 staying 0 keeps its count; a change from 0 to 1 builds a new object that counts from 0.
  if (type == s.type && IsCounting(type)) return S_OK;
  return Publish(s, wrapper);
}

HRESULT CreateSimulationSignal(const IConfigurationRecord& row, CComPtr<IKeldaSignal>& signal) {
  if (signal) return ConfigureSignal(row, signal);
  SSignalRow s;
  HRESULT hr = ReadSignalRow(row, &s);
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaSignal> wrapper;
  hr = CreateComObject<COPCSignal>(&wrapper);
  if (SUCCEEDED(hr)) hr = Publish(s, wrapper);
  // Assigned last, so a failed row leaves the caller's pointer empty.
  if (SUCCEEDED(hr)) signal = wrapper;
  return hr;
}
