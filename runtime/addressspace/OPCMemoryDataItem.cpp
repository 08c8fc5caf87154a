/*
 * Holds what a data item has beyond a plain leaf: simulation, conversion, manual value, vector
 * bounds, alarm settings and background polling. Part of this sits in one block behind m_rare,
 * created by the first write that needs it; until then reads answer null, zero or empty. While a
 * conversion is in use, the ranges come from it, otherwise from the base class. Methods ending in
 * Locked expect the caller to hold the address-space lock. Vector bounds must be set before a
 * manual value is given as a list, because they shape the array.
 */
#include "runtime/addressspace/OPCMemoryDataItem.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "runtime/addressspace/IKeldaMemoryBranch.h"
#include "runtime/addressspace/IKeldaMemoryFolder.h"
#include "runtime/addressspace/LeafFields.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/process/SettingsKey.h"
#include "runtime/core/values/VariantUtils.h"

namespace {

constexpr DWORD kPropertyHighEU = 102;
constexpr DWORD kPropertyLowIR = 105;
constexpr DWORD kPropertyBackgroundPoll = 5006;
constexpr DWORD kPropertyBackgroundPollRate = 5007;

// The length test comes first because text[length - 1] would lie before the start of an empty
// text.
bool HasBrackets(const char* text, size_t length) { return length >= 2 && text[0] == '[' && text[length - 1] == ']'; }

}  // namespace

template <class Base>
COPCMemoryDataItemT<Base>::COPCMemoryDataItemT() = default;

template <class Base>
COPCMemoryDataItemT<Base>::~COPCMemoryDataItemT() = default;

// Callers hold the write lock, so the block is created once. The non-throwing new turns lack of
// memory into null, which they have to test.
template <class Base>
typename COPCMemoryDataItemT<Base>::SRareSettings* COPCMemoryDataItemT<Base>::Rare() {
  if (!m_rare) m_rare.reset(new (std::nothrow) SRareSettings);
  return m_rare.get();
}

template <class Base>
template <class I>
HRESULT COPCMemoryDataItemT<Base>::ReadRare(CComPtr<I> SRareSettings::*field, I** value) {
  CReadLock lock(GetAddressSpaceLock());
  return ReadRareLocked(field, value);
}

// Answers S_OK with null both when the block is missing and when the field is unset, so callers
// must test the pointer.
template <class Base>
template <class I>
HRESULT COPCMemoryDataItemT<Base>::ReadRareLocked(CComPtr<I> SRareSettings::*field, I** value) {
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  return m_rare ? (m_rare.get()->*field).CopyTo(value) : S_OK;
}

template <class Base>
template <class I>
HRESULT COPCMemoryDataItemT<Base>::WriteRare(CComPtr<I> SRareSettings::*field, I* value) {
  CComPtr<I> previous;  // released after the lock is left
  CWriteLock lock(GetAddressSpaceLock());
  // Clearing a field that was never set needs no block.
  if (!m_rare && value == nullptr) return S_OK;
  SRareSettings* rare = Rare();
  if (rare == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  // Moved out first, because the assignment would otherwise release the old object, and run its
  // code, under the lock.
  previous = std::move(rare->*field);
  rare->*field = value;
  return S_OK;
}

// T{} stands in for a missing block, so an item never given a poll rate answers 0 with S_OK.
template <class Base>
template <class T>
HRESULT COPCMemoryDataItemT<Base>::ReadRareField(T SRareSettings::*field, T* value) {
  if (value == nullptr) return E_POINTER;
  CReadLock lock(GetAddressSpaceLock());
  *value = m_rare ? m_rare.get()->*field : T{};
  return S_OK;
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetSimulationSignal(IKeldaSignal** signal) {
  return ReadRare(&SRareSettings::signal, signal);
}

template <class Base>
HRESULT COPCMemoryDataItemT<Base>::GetSimulationSignalLocked(IKeldaSignal** signal) {
  return ReadRareLocked(&SRareSettings::signal, signal);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetConversion(IKeldaConversion** conversion) {
  CReadLock lock(GetAddressSpaceLock());
  return GetConversionLocked(conversion);
}

template <class Base>
HRESULT COPCMemoryDataItemT<Base>::GetConversionLocked(IKeldaConversion** conversion) {
  if (conversion == nullptr) return E_POINTER;
  *conversion = nullptr;
  return m_conversion.CopyTo(conversion);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetSimulate(LONG* simulate) {
  return ReadLeafField(m_simulate, simulate);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetUseConversion(LONG* useConversion) {
  return ReadLeafField(m_useConversion, useConversion);
}

// The item's own flag decides first, then the parent folder. An item without a parent, or whose
// parent is no folder, is not simulated. S_FALSE is a success code, so callers compare with S_OK
// instead of testing SUCCEEDED.
template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::IsSimulated() {
  CComPtr<IKeldaMemoryBranch> parent;
  {
    CReadLock lock(GetAddressSpaceLock());
    if (m_simulate != 0) return S_OK;
    this->GetParent(&parent);
  }
  // The folder asks its own parents without the lock held here.
  CComQIPtr<IKeldaMemoryFolder> folder(parent);
  return folder ? folder->IsSimulated() : S_FALSE;
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::SetConversion(IKeldaConversion* conversion) {
  CComPtr<IKeldaConversion> previous;  // released after the lock is left
  CWriteLock lock(GetAddressSpaceLock());
  previous = std::move(m_conversion);
  m_conversion = conversion;
  return S_OK;
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::SetSimulationSignal(IKeldaSignal* signal) {
  return WriteRare(&SRareSettings::signal, signal);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::SetDigitalAlarmDefinition(IUnknown* definition) {
  return WriteRare(&SRareSettings::digitalAlarmDefinition, definition);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::SetLimitAlarmDefinition(IUnknown* definition) {
  return WriteRare(&SRareSettings::limitAlarmDefinition, definition);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::IsGeneratingAlarms() {
  CReadLock lock(GetAddressSpaceLock());
  return m_rare && m_rare->generateAlarms != 0 ? S_OK : S_FALSE;
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetMessagePrefix(LPWSTR* prefix) {
  if (prefix == nullptr) return E_POINTER;
  *prefix = nullptr;
  CReadLock lock(GetAddressSpaceLock());
  return m_rare ? m_rare->messagePrefix.CopyTo(prefix) : CNodeName().CopyTo(prefix);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetDigitalAlarmDefinition(IUnknown** definition) {
  return ReadRare(&SRareSettings::digitalAlarmDefinition, definition);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetLimitAlarmDefinition(IUnknown** definition) {
  return ReadRare(&SRareSettings::limitAlarmDefinition, definition);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetManual(LONG* manual) {
  return ReadLeafField(m_manual, manual);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetManualValue(VARIANT* value) {
  CReadLock lock(GetAddressSpaceLock());
  return GetManualValueLocked(value);
}

template <class Base>
HRESULT COPCMemoryDataItemT<Base>::GetManualValueLocked(VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  // Overwrites without freeing, so the caller must not pass a VARIANT that still owns something.
  // Without a block the answer stays VT_EMPTY.
  VariantInit(value);
  return m_rare ? VariantCopy(value, &m_rare->manualValue) : S_OK;
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetVector(LONG* vector) {
  return ReadLeafField(m_vector, vector);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetVectorBounds(LONG* lowerBound, LONG* elementCount) {
  if (lowerBound == nullptr || elementCount == nullptr) return E_POINTER;
  *lowerBound = 0;
  *elementCount = 0;
  CReadLock lock(GetAddressSpaceLock());
  if (m_vector == 0) return E_FAIL;
  *lowerBound = m_vectorLowerBound;
  *elementCount = m_vectorElementCount;
  return S_OK;
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetAlarmAttachment(IUnknown** attachment) {
  return ReadRare(&SRareSettings::alarmAttachment, attachment);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::SetAlarmAttachment(IUnknown* attachment) {
  return WriteRare(&SRareSettings::alarmAttachment, attachment);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::IsBackgroundPoll() {
  CReadLock lock(GetAddressSpaceLock());
  return m_rare && m_rare->backgroundPoll != 0 ? S_OK : S_FALSE;
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetBackgroundPollRate(LONG* rate) {
  return ReadRareField(&SRareSettings::backgroundPollRate, rate);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::SetManual(LONG manual) {
  WriteLeafField(&m_manual, manual);
  return S_OK;
}

// Converts the text to the item's canonical type and stores the result. For VT_ARRAY | VT_I4,
// "[1;2;3]" first becomes an array of strings, which is then converted as a whole; a text without
// brackets is converted as one string even for an array type. A failed conversion also drops the
// previous value, leaving VT_EMPTY, and returns the error.
template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::SetManualValue(LPCSTR text) {
  if (text == nullptr) return E_POINTER;
  // Held throughout, so no reader sees the list while it is still an array of strings.
  CWriteLock lock(GetAddressSpaceLock());
  VARTYPE canonical = VT_EMPTY;
  HRESULT hr = this->GetDataType(FALSE, &canonical);
  if (FAILED(hr)) return hr;
  if ((canonical & VT_ARRAY) != 0 && HasBrackets(text, std::strlen(text))) {
    hr = SetValueFromList(text);
    if (m_rare) {
      if (SUCCEEDED(hr)) hr = ChangeVariantType(&m_rare->manualValue, nullptr, 0, canonical);
      // A text that did not convert (in any of its elements) is no value to serve.
      if (FAILED(hr)) VariantClear(&m_rare->manualValue);
    }
    return hr;
  }
  VARIANT value;
  VariantInit(&value);
  const std::wstring wide = AnsiToWide(text, std::strlen(text));
  value.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  // An empty text still gives a valid BSTR of length zero, so null here means lack of memory.
  value.vt = value.bstrVal != nullptr ? VT_BSTR : VT_EMPTY;
  if (value.bstrVal == nullptr) hr = TrackOutOfMemory(E_OUTOFMEMORY);
  if (SUCCEEDED(hr)) hr = ChangeVariantType(&value, nullptr, 0, canonical);
  // Kept unconverted, the text would be served with good quality as the value of an item of
  // another type.
  if (FAILED(hr)) VariantClear(&value);
  // There is nothing to store and no old value to clear, so no block is created.
  if (!m_rare && value.vt == VT_EMPTY) return hr;
  SRareSettings* rare = Rare();
  if (rare == nullptr) {
    VariantClear(&value);
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  // Frees the old value. The plain assignment that follows hands the new contents to the block, so
  // value must not be cleared afterwards.
  VariantClear(&rare->manualValue);
  rare->manualValue = value;  // taken over
  return hr;
}

// Builds an array of strings from the parts between semicolons. For "[1;2;3]" with an element
// count of 2 and a lower bound of 5, two semicolons give 3, the cap makes it 2, and "1" and "2"
// land at indexes 5 and 6. A shorter list gives a shorter array, without padding.
template <class Base>
HRESULT COPCMemoryDataItemT<Base>::SetValueFromList(LPCSTR text) {
  if (text == nullptr) return E_POINTER;
  const std::wstring wide = AnsiToWide(text, std::strlen(text));
  if (wide.size() < 2 || wide.front() != L'[' || wide.back() != L']') return E_INVALIDARG;
  CWriteLock lock(GetAddressSpaceLock());
  SRareSettings* rare = Rare();
  if (rare == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  // From here on, a failure leaves the item without a manual value.
  VariantClear(&rare->manualValue);
  LONG count = 1;
  for (size_t i = 1; i < wide.size(); ++i)
    if (wide[i] == L';') ++count;
  if (m_vectorElementCount < count) count = m_vectorElementCount;
  // A negative count would become a huge size in the cast to ULONG.
  if (count < 0) count = 0;
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, m_vectorLowerBound, static_cast<ULONG>(count));
  if (array == nullptr) return DISP_E_BADVARTYPE;
  const size_t close = wide.size() - 1;
  size_t position = 0;  // the opening bracket
  for (LONG j = 0; j < count; ++j) {
    // position is the delimiter before the element. In "[1;2;3]" the first pass finds end at 2 and
    // takes the one character at 1; the last element has no semicolon after it and ends at the
    // bracket.
    size_t end = wide.find(L';', position + 1);
    if (end == std::wstring::npos || end > close) end = close;
    BSTR element = SysAllocStringLen(wide.data() + position + 1, static_cast<UINT>(end - position - 1));
    LONG index = m_vectorLowerBound + j;
    HRESULT hr = element != nullptr ? SafeArrayPutElement(array, &index, element) : TrackOutOfMemory(E_OUTOFMEMORY);
    // SafeArrayPutElement stores its own copy of the string, so this one is freed on success and
    // failure alike.
    SysFreeString(element);
    if (FAILED(hr)) {
      SafeArrayDestroy(array);
      return hr;
    }
    position = end;
  }
  rare->manualValue.vt = VT_ARRAY | VT_BSTR;
  rare->manualValue.parray = array;
  return S_OK;
}

// Has three outcomes: S_FALSE with inUse false leaves the answer to the base class; E_FAIL with
// inUse true means the conversion is missing or has no range; S_OK passes a reference on each
// interface to the caller.
template <class Base>
HRESULT COPCMemoryDataItemT<Base>::RangeInUse(IKeldaRangeConversion** range, IKeldaConversion** conversion,
                                              bool* inUse) {
  *range = nullptr;
  *conversion = nullptr;
  CComPtr<IKeldaConversion> held;
  {
    CReadLock lock(GetAddressSpaceLock());
    *inUse = m_useConversion != 0;
    if (!*inUse) return S_FALSE;
    held = m_conversion;
  }
  // The reference kept keeps the conversion to ask outside the lock.
  CComQIPtr<IKeldaRangeConversion> ranged(held);
  if (!ranged) return E_FAIL;
  *range = ranged.Detach();
  *conversion = held.Detach();
  return S_OK;
}

// Serves the four range getters: eu chooses between the two ranges, high picks the end. With an EU
// range of 0 to 100, true and true give 100. A conversion in use that offers no range gives
// E_FAIL, without falling back to the base.
template <class Base>
HRESULT COPCMemoryDataItemT<Base>::ReadRangeEnd(bool eu, bool high, double* value) {
  if (value == nullptr) return E_POINTER;
  *value = 0.0;
  CReadLock lock(GetAddressSpaceLock());
  if (m_useConversion == 0) {
    // Base is named explicitly because a virtual call would come back to this class's getters and
    // recurse without end.
    if (eu) return high ? Base::GetHighEU(value) : Base::GetLowEU(value);
    return high ? Base::GetHighIR(value) : Base::GetLowIR(value);
  }
  CComQIPtr<IKeldaRangeConversion> conversion(m_conversion);
  if (!conversion) return E_FAIL;
  double low = 0.0;
  double highEnd = 0.0;
  const HRESULT hr = eu ? conversion->GetEURange(&low, &highEnd) : conversion->GetRawRange(&low, &highEnd);
  if (SUCCEEDED(hr)) *value = high ? highEnd : low;
  return hr;
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetHighEU(double* value) {
  return ReadRangeEnd(true, true, value);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetLowEU(double* value) {
  return ReadRangeEnd(true, false, value);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetHighIR(double* value) {
  return ReadRangeEnd(false, true, value);
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetLowIR(double* value) {
  return ReadRangeEnd(false, false, value);
}

// The two bits added here are the ones a parent branch gathers from its leaves.
template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetStateFlags(DWORD* flags) {
  const HRESULT hr = Base::GetStateFlags(flags);
  if (FAILED(hr)) return hr;
  CReadLock lock(GetAddressSpaceLock());
  if (m_rare && m_rare->generateAlarms != 0) *flags |= kStateGeneratesAlarms;
  if (m_rare && m_rare->backgroundPoll != 0) *flags |= kStateBackgroundPolling;
  return hr;
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::SupportsProperty(DWORD propertyId) {
  const HRESULT hr = Base::SupportsProperty(propertyId);
  // Only S_FALSE, the base's plain no, leads on; a yes or an error is returned as it is.
  if (hr != S_FALSE) return hr;
  // Covers IDs 102 to 105, which this class adds only while a conversion with a range is in use.
  // So the answer for 104 can differ between items, while 5006 is supported regardless of the
  // settings.
  if (propertyId >= kPropertyHighEU && propertyId <= kPropertyLowIR) {
    CReadLock lock(GetAddressSpaceLock());
    return m_useConversion != 0 && CComQIPtr<IKeldaRangeConversion>(m_conversion) ? S_OK : S_FALSE;
  }
  return propertyId == kPropertyBackgroundPoll || propertyId == kPropertyBackgroundPollRate ? S_OK : S_FALSE;
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::ReadPropertyValue(DWORD propertyId, LCID unused, VARIANT* value) {
  HRESULT hr = Base::ReadPropertyValue(propertyId, unused, value);
  // Only an ID the base does not know is handled below; any other result, good or bad, is final.
  if (hr != OPC_E_INVALID_PID) return hr;
  if (propertyId == kPropertyBackgroundPoll) {
    hr = IsBackgroundPoll();
    if (FAILED(hr)) return hr;
    value->vt = VT_BOOL;
    value->boolVal = hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  if (propertyId == kPropertyBackgroundPollRate) {
    value->vt = VT_I4;
    return GetBackgroundPollRate(&value->lVal);
  }
  return OPC_E_INVALID_PID;
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetEUType(LONG* type) {
  if (type == nullptr) return E_POINTER;
  *type = 0;
  CComPtr<IKeldaRangeConversion> range;
  CComPtr<IKeldaConversion> conversion;
  bool inUse = false;
  const HRESULT hr = RangeInUse(&range, &conversion, &inUse);
  if (!inUse) return Base::GetEUType(type);
  bool numeric = false;
  // With a conversion in use the result is S_OK even when its range or type cannot be had; the
  // type then stays 0. A numeric conversion gives 1, which goes with the low and high pair from
  // GetEUInfo.
  if (SUCCEEDED(hr) && SUCCEEDED(ConvertsToNumber(conversion, &numeric)) && numeric) *type = 1;
  return S_OK;
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetEUInfo(VARIANT* info) {
  if (info == nullptr) return E_POINTER;
  CComPtr<IKeldaRangeConversion> range;
  CComPtr<IKeldaConversion> conversion;
  bool inUse = false;
  HRESULT hr = RangeInUse(&range, &conversion, &inUse);
  // Unlike in GetEUType, a conversion without a range leaves the answer to the base here.
  if (!inUse || FAILED(hr)) return Base::GetEUInfo(info);
  bool numeric = false;
  hr = ConvertsToNumber(conversion, &numeric);
  if (FAILED(hr)) return hr;
  // Frees what the caller's VARIANT held, so it must arrive initialised. For a non-numeric
  // conversion it then stays VT_EMPTY, with S_OK.
  VariantClear(info);
  if (!numeric) return S_OK;
  double low = 0.0;
  double high = 0.0;
  hr = range->GetEURange(&low, &high);
  if (FAILED(hr)) return hr;
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 2);
  if (array == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  // The array is new and not yet shared, so its data is written directly. Low comes first: a range
  // of 0 to 100 is stored as 0.0, 100.0.
  static_cast<double*>(array->pvData)[0] = low;
  static_cast<double*>(array->pvData)[1] = high;
  info->vt = VT_ARRAY | VT_R8;
  info->parray = array;
  return S_OK;
}

template <class Base>
STDMETHODIMP COPCMemoryDataItemT<Base>::GetEURange(double* low, double* high) {
  if (low == nullptr || high == nullptr) return E_POINTER;
  CComPtr<IKeldaRangeConversion> range;
  CComPtr<IKeldaConversion> conversion;
  bool inUse = false;
  const HRESULT hr = RangeInUse(&range, &conversion, &inUse);
  if (!inUse || FAILED(hr)) return Base::GetEURange(low, high);
  *low = 0.0;
  *high = 0.0;
  bool numeric = false;
  // The range is read into locals, so a call that fails halfway leaves both outputs at the zeros
  // that go with S_FALSE.
  double limits[2] = {};
  if (FAILED(ConvertsToNumber(conversion, &numeric)) || !numeric || FAILED(range->GetEURange(&limits[0], &limits[1])))
    return S_FALSE;
  *low = limits[0];
  *high = limits[1];
  return S_OK;
}

// The flag is cleared before anything can fail, so it is defined whatever the result. A null
// conversion gives E_FAIL.
template <class Base>
HRESULT COPCMemoryDataItemT<Base>::ConvertsToNumber(IKeldaConversion* conversion, bool* numeric) {
  *numeric = false;
  VARTYPE euType = VT_EMPTY;
  const HRESULT hr = conversion != nullptr ? conversion->GetCanonicalType(&euType) : E_FAIL;
  if (FAILED(hr)) return hr;
  *numeric = IsNumericVarType(euType);
  return S_OK;
}

// All three values change under one lock, so GetVectorBounds does not mix old and new. A manual
// value already stored keeps its shape.
template <class Base>
void COPCMemoryDataItemT<Base>::SetVector(LONG vector, LONG lowerBound, LONG elementCount) {
  CWriteLock lock(GetAddressSpaceLock());
  m_vector = vector;
  m_vectorLowerBound = lowerBound;
  m_vectorElementCount = elementCount;
}

template <class Base>
void COPCMemoryDataItemT<Base>::SetUseConversion(LONG useConversion) {
  WriteLeafField(&m_useConversion, useConversion);
}

template <class Base>
void COPCMemoryDataItemT<Base>::SetSimulate(LONG simulate) {
  WriteLeafField(&m_simulate, simulate);
}

template <class Base>
void COPCMemoryDataItemT<Base>::SetGenerateAlarms(LONG generateAlarms) {
  CWriteLock lock(GetAddressSpaceLock());
  // A missing block already means no alarms, so switching them off creates none.
  if (!m_rare && generateAlarms == 0) return;
  if (SRareSettings* rare = Rare()) rare->generateAlarms = generateAlarms;
}

// The name is built before the lock is taken, so a failure there keeps the old prefix. An empty
// prefix is stored only when a block exists, where it may replace an earlier one.
template <class Base>
HRESULT COPCMemoryDataItemT<Base>::SetMessagePrefix(LPCWSTR prefix) {
  CNodeName created;
  const HRESULT hr = CNodeName::Create(prefix, &created);
  if (FAILED(hr)) return hr;
  CWriteLock lock(GetAddressSpaceLock());
  if (!m_rare && created.Empty()) return S_OK;
  SRareSettings* rare = Rare();
  if (rare == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  rare->messagePrefix = std::move(created);
  return S_OK;
}

// The member bodies are defined in this source file, so another base class would need its own
// instantiation line here.
template class COPCMemoryDataItemT<COPCMemoryLightLeaf>;
