/*
 * Converts single values and one-dimensional arrays between raw and engineering units, with
 * settings that may change while other threads convert. Setters of numeric settings go through
 * Update, which edits a copy of m_parameters under the object lock and publishes it as a block of
 * atomic words. Conversions and the getters of those settings take a snapshot of that block with
 * Parameters, without the lock. Arrays and single values end in the same scalar routines, and only
 * the direction from raw to EU clamps.
 */
#include "runtime/core/signals/OPCConversionBase.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

#include "platform/automation/oleauto.h"
#include "platform/com/ComVariant.h"
#include "platform/com/objbase.h"
#include "runtime/core/values/VariantUtils.h"

namespace {

using ScalarConversion = HRESULT (*)(const SConversionParameters& p, const VARIANT* in, VARIANT* out);

// With mode 1 and an EU range of 100 to 0, the limits become 0 and 100, so 120 gives 100 and -5
// gives 0.
double Clamp(const SConversionParameters& p, double x) {
  double lower = 0.0;
  double upper = 0.0;
  if (p.clampMode == kClampToEURange) {
    // Equal ends are stored only from a type-0 row, whose own range then asks for no clamping.
    if (p.euLow == p.euHigh) return x;
    // Ordered: a reversed EU range, which is accepted, would otherwise clamp every value to one end.
    lower = std::min(p.euLow, p.euHigh);
    upper = std::max(p.euLow, p.euHigh);
  } else if (p.clampMode == kClampToLimits) {
    lower = p.clampLow;
    upper = p.clampHigh;
  } else {
    return x;
  }
  if (x < lower) return lower;
  if (x > upper) return upper;
  return x;  // also a value that is not a number
}

void SetDouble(VARIANT* out, double value) {
  VariantClear(out);
  out->vt = VT_R8;
  out->dblVal = value;
}

// With raw 4 to 20 and EU 0 to 100, linear turns 12 into f = 0.5 and so 50; square root turns 8
// into f = 0.25, root 0.5, and also 50. Other types only clamp the number and leave f unused. The
// input is converted into x before out is written, so both may be the same VARIANT and a failed
// conversion leaves out alone.
HRESULT RawToEUScalar(const SConversionParameters& p, const VARIANT* in, VARIANT* out) {
  CComVariant x;
  const HRESULT hr = ChangeVariantType(&x, in, CHANGETYPE_BOOL_AS_ONE, VT_R8);
  if (FAILED(hr)) return hr;
  const double f = (x.dblVal - p.rawLow) / (p.rawHigh - p.rawLow);
  double y = x.dblVal;
  if (p.type == kConversionLinear) y = p.euLow + f * (p.euHigh - p.euLow);
  if (p.type == kConversionSquareRoot) y = p.euLow + std::sqrt(f) * (p.euHigh - p.euLow);
  SetDouble(out, Clamp(p, y));
  return S_OK;
}

// Inverts RawToEUScalar, so the fraction is squared where that takes the root: with the same
// ranges, EU 50 gives g = 0.5, g * g = 0.25 and raw 8. The result is not clamped.
HRESULT EUToRawScalar(const SConversionParameters& p, const VARIANT* in, VARIANT* out) {
  CComVariant x;
  const HRESULT hr = ChangeVariantType(&x, in, 0, VT_R8);
  if (FAILED(hr)) return hr;
  const double g = (x.dblVal - p.euLow) / (p.euHigh - p.euLow);
  double y = x.dblVal;
  if (p.type == kConversionLinear) y = p.rawLow + g * (p.rawHigh - p.rawLow);
  if (p.type == kConversionSquareRoot) y = p.rawLow + g * g * (p.rawHigh - p.rawLow);
  SetDouble(out, y);
  return S_OK;
}

struct CArrayDestroyer {
  void operator()(SAFEARRAY* array) const { SafeArrayDestroy(array); }
};

// Every element through the scalar routine into a new VT_R8 vector with the same lower bound.
// In place (in == out) the input is replaced only when every element converted; into another
// VARIANT a failing element leaves the partly filled vector there.
HRESULT ConvertArray(const SConversionParameters& p, const VARIANT* in, VARIANT* out, ScalarConversion scalar) {
  // A by-reference array's parray is not its descriptor; only vectors have a single index.
  if ((in->vt & VT_BYREF) != 0 || in->parray == nullptr) return E_INVALIDARG;
  if (SafeArrayGetDim(in->parray) != 1) return DISP_E_BADVARTYPE;
  LONG lower = 0;
  LONG upper = 0;
  HRESULT hr = SafeArrayGetLBound(in->parray, 1, &lower);
  if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(in->parray, 1, &upper);
  if (FAILED(hr)) return hr;
  // Computed in 64 bits, since the difference of two LONG bounds can overflow a LONG. Bounds 3 to
  // 7 give 5 elements; an empty array has an upper bound one below the lower and gives 0.
  const LONGLONG count = std::max<LONGLONG>(0, static_cast<LONGLONG>(upper) - lower + 1);
  std::unique_ptr<SAFEARRAY, CArrayDestroyer> array(SafeArrayCreateVector(VT_R8, lower, static_cast<ULONG>(count)));
  if (!array) return DISP_E_BADVARTYPE;
  for (LONGLONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    LONG index = static_cast<LONG>(lower + i);
    CComVariant element;
    CComVariant converted;
    hr = SafeArrayGetVariant(in, &index, &element);
    if (SUCCEEDED(hr)) hr = scalar(p, &element, &converted);
    if (SUCCEEDED(hr)) hr = SafeArrayPutVariant(array.get(), &index, &converted);
  }
  if (FAILED(hr) && in == out) return hr;
  // In place, this destroys the input array, which is why it waits until the last element has been
  // read.
  VariantClear(out);
  out->vt = VT_ARRAY | VT_R8;
  out->parray = array.release();
  return hr;
}

HRESULT Convert(const SConversionParameters& p, const VARIANT* in, VARIANT* out, ScalarConversion scalar) {
  if (in == nullptr || out == nullptr) return E_POINTER;
  return (in->vt & VT_ARRAY) != 0 ? ConvertArray(p, in, out, scalar) : scalar(p, in, out);
}

HRESULT GetPair(double first, double second, double* low, double* high) {
  if (low == nullptr || high == nullptr) return E_POINTER;
  *low = first;
  *high = second;
  return S_OK;
}

// Whether a range may be stored: a reversed range is fine, a range of one point is not.
bool IsRange(double low, double high) { return low != high; }

bool AreClampLimits(double low, double high) { return low < high; }

std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }
// Goes through the unsigned 32-bit type so that a negative LONG is not sign-extended; AsLong gets
// -1 back from 0xFFFFFFFF.
std::uint64_t Bits(LONG value) { return static_cast<std::uint32_t>(value); }
double AsDouble(std::uint64_t bits) { return std::bit_cast<double>(bits); }
LONG AsLong(std::uint64_t bits) { return static_cast<LONG>(static_cast<std::uint32_t>(bits)); }

}  // namespace

// Reads the words without a lock and accepts them only if the sequence was even and unchanged
// around the reads. A reader that started at 4 and met words of a newer Publish finds at least 5
// at the second load and tries again. It spins while a writer is between its two sequence stores.
SConversionParameters COPCConversionBase::Parameters() {
  std::uint64_t words[kParameterWords];
  for (;;) {
    const std::uint32_t before = m_sequence.load(std::memory_order_acquire);
    for (size_t i = 0; i < std::size(words); ++i) words[i] = m_published[i].load(std::memory_order_relaxed);
    // Keeps the word reads from moving below the second sequence load, which would let a torn
    // snapshot pass.
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1) == 0 && m_sequence.load(std::memory_order_relaxed) == before) break;
  }
  // The order of the words must match the list in Publish.
  SConversionParameters p;
  p.type = AsLong(words[0]);
  p.clampMode = AsLong(words[1]);
  p.clampLow = AsDouble(words[2]);
  p.clampHigh = AsDouble(words[3]);
  p.rawLow = AsDouble(words[4]);
  p.rawHigh = AsDouble(words[5]);
  p.euLow = AsDouble(words[6]);
  p.euHigh = AsDouble(words[7]);
  return p;
}

// Readers take only the published words, so the defaults have to be there before the first call;
// no lock is needed while no other thread has the object.
COPCConversionBase::COPCConversionBase() { Publish(m_parameters); }

// Writers must be kept apart, as Update does with the object lock, or two could start from the
// same sequence. An odd value marks the words as changing, the next even one as complete: 4 goes
// to 5 and then 6.
void COPCConversionBase::Publish(const SConversionParameters& p) {
  const std::uint64_t words[] = {Bits(p.type),    Bits(p.clampMode), Bits(p.clampLow), Bits(p.clampHigh),
                                 Bits(p.rawLow),  Bits(p.rawHigh),   Bits(p.euLow),    Bits(p.euHigh)};
  static_assert(std::size(words) == kParameterWords);
  const std::uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
  m_sequence.store(sequence + 1, std::memory_order_relaxed);
  // Orders the odd sequence before the words, so a reader that sees a new word also sees that the
  // sequence moved.
  std::atomic_thread_fence(std::memory_order_release);
  for (size_t i = 0; i < std::size(words); ++i) m_published[i].store(words[i], std::memory_order_relaxed);
  m_sequence.store(sequence + 2, std::memory_order_release);
}

// Copying, changing and publishing under one lock keeps two setters from undoing each other's
// fields. When change fails, neither m_parameters nor the published words are touched.
template <class Change>
HRESULT COPCConversionBase::Update(Change change) {
  ObjectLock lock(this);
  SConversionParameters next = m_parameters;
  const HRESULT hr = change(next);
  if (SUCCEEDED(hr)) {
    m_parameters = next;
    Publish(next);
  }
  return hr;
}

template <class T>
HRESULT COPCConversionBase::Store(T SConversionParameters::*field, T value) {
  return Update([field, value](SConversionParameters& p) {
    p.*field = value;
    return S_OK;
  });
}

// One Publish carries both ends, so a reader never pairs a new low with an old high. The values
// are stored unchecked; callers test them first.
HRESULT COPCConversionBase::StorePair(double SConversionParameters::*low, double SConversionParameters::*high,
                                      double lowValue, double highValue) {
  return Update([=](SConversionParameters& p) {
    p.*low = lowValue;
    p.*high = highValue;
    return S_OK;
  });
}

STDMETHODIMP COPCConversionBase::GetName(LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  // The name is not among the published words, so reading it needs the lock.
  ObjectLock lock(this);
  const size_t bytes = (m_name.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, m_name.c_str(), bytes);
  *name = copy;
  return S_OK;
}

STDMETHODIMP COPCConversionBase::SetName(LPCWSTR name) {
  if (name == nullptr) return E_POINTER;
  ObjectLock lock(this);
  m_name = name;
  return S_OK;
}

STDMETHODIMP COPCConversionBase::EUToRaw(const VARIANT* in, VARIANT* out) {
  return Convert(Parameters(), in, out, EUToRawScalar);
}

STDMETHODIMP COPCConversionBase::RawToEU(const VARIANT* in, VARIANT* out) {
  return Convert(Parameters(), in, out, RawToEUScalar);
}

STDMETHODIMP COPCConversionBase::GetCanonicalType(VARTYPE* type) {
  if (type == nullptr) return E_POINTER;
  *type = VT_R8;
  return S_OK;
}

STDMETHODIMP COPCConversionBase::SetClampMode(LONG mode) { return Store(&SConversionParameters::clampMode, mode); }

STDMETHODIMP COPCConversionBase::GetClampMode(LONG* mode) {
  if (mode == nullptr) return E_POINTER;
  *mode = Parameters().clampMode;
  return S_OK;
}

STDMETHODIMP COPCConversionBase::SetType(LONG type) { return Store(&SConversionParameters::type, type); }

STDMETHODIMP COPCConversionBase::GetType(LONG* type) {
  if (type == nullptr) return E_POINTER;
  *type = Parameters().type;
  return S_OK;
}

STDMETHODIMP COPCConversionBase::GetClampLimits(double* low, double* high) {
  const SConversionParameters p = Parameters();
  return GetPair(p.clampLow, p.clampHigh, low, high);
}

STDMETHODIMP COPCConversionBase::SetClampLimits(double low, double high) {
  if (!AreClampLimits(low, high)) return E_INVALIDARG;
  return StorePair(&SConversionParameters::clampLow, &SConversionParameters::clampHigh, low, high);
}

STDMETHODIMP COPCConversionBase::GetEURange(double* low, double* high) {
  const SConversionParameters p = Parameters();
  return GetPair(p.euLow, p.euHigh, low, high);
}

STDMETHODIMP COPCConversionBase::GetRawRange(double* low, double* high) {
  const SConversionParameters p = Parameters();
  return GetPair(p.rawLow, p.rawHigh, low, high);
}

// Equal ends are refused because EUToRawScalar divides by their difference.
STDMETHODIMP COPCConversionBase::SetEURange(double low, double high) {
  if (!IsRange(low, high)) return E_INVALIDARG;
  return StorePair(&SConversionParameters::euLow, &SConversionParameters::euHigh, low, high);
}

STDMETHODIMP COPCConversionBase::SetRawRange(double low, double high) {
  if (!IsRange(low, high)) return E_INVALIDARG;
  return StorePair(&SConversionParameters::rawLow, &SConversionParameters::rawHigh, low, high);
}

// Checks the row before taking the lock, then makes all changes in one Update. Settings the row
// does not carry keep their earlier values: a reload from type 1 to type 0 with mode 0 leaves both
// ranges stored but without effect.
STDMETHODIMP COPCConversionBase::ApplyRow(const SConversionRow* row) {
  if (row == nullptr) return E_POINTER;
  if (ConversionRowProblem(*row) != nullptr) return E_INVALIDARG;
  return Update([row](SConversionParameters& p) {
    p.type = row->type;
    p.clampMode = row->clampMode;
    if (RowScales(row->type)) {
      p.rawLow = row->rawLow;
      p.rawHigh = row->rawHigh;
    }
    if (RowSetsEURange(row->type, row->clampMode)) {
      // A type-0 row that clamps to its EU range is clamped to the row's range, not to the default
      // 0..1 that no row shows; with equal ends Clamp leaves values alone.
      p.euLow = row->euLow;
      p.euHigh = row->euHigh;
    }
    if (RowSetsClampLimits(row->type, row->clampMode)) {
      p.clampLow = row->clampLow;
      p.clampHigh = row->clampHigh;
    }
    return S_OK;
  });
}
