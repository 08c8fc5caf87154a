/*
 * Serves a leaf's data types, access rights, engineering units and ranges, both through getters
 * and as OPC item properties. The EU type is not stored but derived on each call from the enum
 * labels, the canonical type and the EU range, and GetEURange and GetEUInfo build on that answer.
 * ReadPropertyValue goes through the virtual getters, so an override in a derived leaf also
 * changes the property. Units, ranges and labels sit in an optional record that the range setters
 * create on demand, guarded by the address-space lock.
 */
#include "runtime/addressspace/OPCMemoryLightLeaf.h"

#include <cmath>
#include <new>

#include "runtime/addressspace/LeafFields.h"

namespace {

constexpr DWORD kPropertyEUType = 7;
constexpr DWORD kPropertyEUInfo = 8;
constexpr DWORD kPropertyEUUnits = 100;
constexpr DWORD kPropertyHighEU = 102;
constexpr DWORD kPropertyLowEU = 103;
constexpr DWORD kPropertyHighIR = 104;
constexpr DWORD kPropertyLowIR = 105;

// Booleans, strings and dates do not count as numbers, nor does an array of numbers: VT_ARRAY |
// VT_R8 matches no case.
bool IsNumericType(VARTYPE type) {
  switch (type) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DECIMAL: case VT_I1: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

// The array is zero-based and belongs to value on success; on failure value is untouched, so the
// caller can still clear it.
HRESULT NewArrayValue(VARTYPE type, ULONG count, VARIANT* value) {
  SAFEARRAY* array = SafeArrayCreateVector(type, 0, count);
  if (array == nullptr) return E_OUTOFMEMORY;
  value->vt = static_cast<VARTYPE>(VT_ARRAY | type);
  value->parray = array;
  return S_OK;
}

// Through the getter, so that a leaf that takes its ranges elsewhere (a converted data item)
// answers the same value here as there.
template <class Get>
HRESULT DoublePropertyValue(Get&& get, VARIANT* value) {
  // Read into a local first, so that a failed getter leaves the VARIANT empty rather than half
  // filled.
  double read = 0.0;
  const HRESULT hr = get(&read);
  if (FAILED(hr)) return hr;
  value->vt = VT_R8;
  value->dblVal = read;
  return S_OK;
}

}  // namespace

HRESULT TextPropertyValue(const CNodeName& field, VARIANT* value) {
  std::wstring text;
  {
    CReadLock lock(GetAddressSpaceLock());
    text = field.ToWide();
  }
  // The string is allocated after the lock is released, to keep the hold short. An empty text
  // gives an empty BSTR, so null here means out of memory.
  BSTR copy = SysAllocString(text.c_str());
  if (copy == nullptr) return E_OUTOFMEMORY;
  value->vt = VT_BSTR;
  value->bstrVal = copy;
  return S_OK;
}

COPCMemoryLightLeaf::COPCMemoryLightLeaf() { Count().Raise(); }

COPCMemoryLightLeaf::~COPCMemoryLightLeaf() { Count().Lower(); }

// A function-local static is built on first use, so leaves created during static initialisation of
// another source file still find a constructed counter.
CInstanceCount& COPCMemoryLightLeaf::Count() {
  static CInstanceCount count;
  return count;
}

STDMETHODIMP COPCMemoryLightLeaf::GetItemID(COPCTreePos* parentPosition, COPCTreePos* basePosition, LPWSTR* itemID) {
  return BuildItemID(parentPosition, basePosition, false, itemID);
}

STDMETHODIMP COPCMemoryLightLeaf::CreateLeafTag(DWORD, COPCBranchPos**, IKeldaTag** tag) {
  if (tag != nullptr) *tag = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP COPCMemoryLightLeaf::GetAccessRights(LONG* rights) { return ReadLeafField(m_accessRights, rights); }

STDMETHODIMP COPCMemoryLightLeaf::GetDataType(BOOL device, VARTYPE* type) {
  return ReadLeafField(device ? m_deviceType : m_canonicalType, type);
}

STDMETHODIMP COPCMemoryLightLeaf::GetEUUnits(LPWSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  CReadLock lock(GetAddressSpaceLock());
  // A leaf without a units record answers like one whose units text is empty.
  return m_units ? m_units->units.CopyTo(text) : CNodeName().CopyTo(text);
}

STDMETHODIMP COPCMemoryLightLeaf::GetHighEU(double* value) {
  return ReadLeafValue([this] { return RangeEnd(&SEngineeringUnits::highEU); }, value);
}

STDMETHODIMP COPCMemoryLightLeaf::GetLowEU(double* value) {
  return ReadLeafValue([this] { return RangeEnd(&SEngineeringUnits::lowEU); }, value);
}

STDMETHODIMP COPCMemoryLightLeaf::GetHighIR(double* value) {
  return ReadLeafValue([this] { return RangeEnd(&SEngineeringUnits::highIR); }, value);
}

STDMETHODIMP COPCMemoryLightLeaf::GetLowIR(double* value) {
  return ReadLeafValue([this] { return RangeEnd(&SEngineeringUnits::lowIR); }, value);
}

// The display texts and colours belong to the full leaf.
STDMETHODIMP COPCMemoryLightLeaf::GetCloseLabel(LPWSTR*) { return E_NOTIMPL; }
STDMETHODIMP COPCMemoryLightLeaf::GetDescription(LPWSTR*) { return E_NOTIMPL; }
STDMETHODIMP COPCMemoryLightLeaf::GetOpenLabel(LPWSTR*) { return E_NOTIMPL; }
STDMETHODIMP COPCMemoryLightLeaf::GetDefaultDisplay(LPWSTR*) { return E_NOTIMPL; }
STDMETHODIMP COPCMemoryLightLeaf::GetForegroundColor(LONG*) { return E_NOTIMPL; }
STDMETHODIMP COPCMemoryLightLeaf::GetBackgroundColor(LONG*) { return E_NOTIMPL; }
STDMETHODIMP COPCMemoryLightLeaf::GetBlink(LONG*) { return E_NOTIMPL; }
STDMETHODIMP COPCMemoryLightLeaf::GetBmpFile(LPWSTR*) { return E_NOTIMPL; }
STDMETHODIMP COPCMemoryLightLeaf::GetSoundFile(LPWSTR*) { return E_NOTIMPL; }
STDMETHODIMP COPCMemoryLightLeaf::GetHtmlFile(LPWSTR*) { return E_NOTIMPL; }
STDMETHODIMP COPCMemoryLightLeaf::GetAviFile(LPWSTR*) { return E_NOTIMPL; }
STDMETHODIMP COPCMemoryLightLeaf::GetTimeZone(LONG*) { return E_NOTIMPL; }

STDMETHODIMP COPCMemoryLightLeaf::GetStateFlags(DWORD* flags) {
  // A removed leaf loses the item flag and gains the removed and hidden ones; the computed flag is
  // set in both states.
  if (flags == nullptr) return E_POINTER;
  *flags = IsRemoved() ? kStateComputed | kStateRemoved | kStateHidden : kStateComputed | kStateItem;
  return S_OK;
}

STDMETHODIMP COPCMemoryLightLeaf::SetDataType(BOOL device, VARTYPE type) {
  WriteLeafField(device ? &m_deviceType : &m_canonicalType, type);
  return S_OK;
}

STDMETHODIMP COPCMemoryLightLeaf::SetAccessRights(LONG rights) {
  WriteLeafField(&m_accessRights, rights);
  return S_OK;
}

STDMETHODIMP COPCMemoryLightLeaf::GetScanRate(float* rate) {
  if (rate == nullptr) return E_POINTER;
  *rate = 0.0F;
  return S_OK;
}

STDMETHODIMP COPCMemoryLightLeaf::GetItemFlags(DWORD, DWORD* flags) { return GetStateFlags(flags); }

STDMETHODIMP COPCMemoryLightLeaf::SupportsProperty(DWORD propertyId) {
  // One hold covers the type and both range ends, so the answer cannot mix values from before and
  // after a change.
  CReadLock lock(GetAddressSpaceLock());
  const bool numeric = IsNumericType(m_canonicalType);
  switch (propertyId) {
    case kPropertyEUType:
    case kPropertyEUInfo:
    case kPropertyEUUnits:
      return S_OK;
    case kPropertyHighEU:
    case kPropertyLowEU:
      // A range counts only when low is strictly below high, and both ends are then supported
      // together: 0 to 100 gives S_OK, while the default 0 to 0 gives S_FALSE.
      return numeric && RangeEnd(&SEngineeringUnits::lowEU) < RangeEnd(&SEngineeringUnits::highEU) ? S_OK : S_FALSE;
    case kPropertyHighIR:
    case kPropertyLowIR:
      return numeric && RangeEnd(&SEngineeringUnits::lowIR) < RangeEnd(&SEngineeringUnits::highIR) ? S_OK : S_FALSE;
    default:
      return S_FALSE;
  }
}

STDMETHODIMP COPCMemoryLightLeaf::ReadPropertyValue(DWORD propertyId, LCID, VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  // Initialises without clearing, so whatever the VARIANT held before is not freed; the caller
  // must not pass one that still owns data.
  VariantInit(value);
  switch (propertyId) {
    case kPropertyEUType: {
      LONG type = 0;
      const HRESULT hr = GetEUType(&type);
      if (FAILED(hr)) return hr;
      value->vt = VT_I4;
      value->lVal = type;
      return S_OK;
    }
    case kPropertyEUInfo:
      return GetEUInfo(value);
    case kPropertyEUUnits: {
      // The record may be absent, so it is tested and copied under the lock. The inner scope ends
      // that hold before TextPropertyValue takes its own.
      CNodeName units;
      {
        CReadLock lock(GetAddressSpaceLock());
        if (m_units) units = m_units->units;
      }
      return TextPropertyValue(units, value);
    }
    case kPropertyHighEU:
      return DoublePropertyValue([this](double* read) { return GetHighEU(read); }, value);
    case kPropertyLowEU:
      return DoublePropertyValue([this](double* read) { return GetLowEU(read); }, value);
    case kPropertyHighIR:
      return DoublePropertyValue([this](double* read) { return GetHighIR(read); }, value);
    case kPropertyLowIR:
      return DoublePropertyValue([this](double* read) { return GetLowIR(read); }, value);
    default:
      return OPC_E_INVALID_PID;
  }
}

STDMETHODIMP COPCMemoryLightLeaf::Invalidate(LONG, LONG) {
  MarkRemoved();
  return S_OK;
}

STDMETHODIMP COPCMemoryLightLeaf::GetEUType(LONG* type) {
  if (type == nullptr) return E_POINTER;
  CReadLock lock(GetAddressSpaceLock());
  // Labels win over a range: a numeric leaf with labels and a range of 0 to 100 is type 2. Without
  // labels it would be type 1, and with equal ends type 0.
  if (m_units && !m_units->enumLabels.empty()) {
    *type = 2;
  } else {
    const bool range = RangeEnd(&SEngineeringUnits::lowEU) < RangeEnd(&SEngineeringUnits::highEU);
    *type = IsNumericType(m_canonicalType) && range ? 1 : 0;
  }
  return S_OK;
}

STDMETHODIMP COPCMemoryLightLeaf::GetEURange(double* low, double* high) {
  if (low == nullptr || high == nullptr) return E_POINTER;
  *low = 0.0;
  *high = 0.0;
  CReadLock lock(GetAddressSpaceLock());
  // GetEUType takes the read lock again inside this hold, so the lock must allow nested reads. The
  // outer hold keeps the type and the two ends consistent.
  LONG type = 0;
  if (FAILED(GetEUType(&type)) || type != 1) return S_FALSE;
  *low = RangeEnd(&SEngineeringUnits::lowEU);
  *high = RangeEnd(&SEngineeringUnits::highEU);
  return S_OK;
}

STDMETHODIMP COPCMemoryLightLeaf::GetEUInfo(VARIANT* info) {
  if (info == nullptr) return E_POINTER;
  CReadLock lock(GetAddressSpaceLock());
  LONG type = 0;
  HRESULT hr = GetEUType(&type);
  if (FAILED(hr)) return hr;
  // The result is built in a local, so a failure leaves the caller's VARIANT as it was.
  VARIANT filled;
  VariantInit(&filled);
  switch (type) {
    // Without EU information the call succeeds and info keeps its content; ReadPropertyValue
    // passes an initialised one, which stays VT_EMPTY.
    case 0:
      return S_OK;
    case 1: {
      hr = NewArrayValue(VT_R8, 2, &filled);
      if (FAILED(hr)) return hr;
      // Element 0 is the low end and element 1 the high end.
      const double range[2] = {RangeEnd(&SEngineeringUnits::lowEU), RangeEnd(&SEngineeringUnits::highEU)};
      for (LONG i = 0; i < 2 && SUCCEEDED(hr); ++i)
        hr = SafeArrayPutElement(filled.parray, &i, const_cast<double*>(&range[i]));
      break;
    }
    case 2: {
      const std::map<DWORD, CNodeName>& labels = m_units->enumLabels;
      const auto count = static_cast<ULONG>(labels.size());
      hr = NewArrayValue(VT_BSTR, count, &filled);
      for (LONG i = 0; static_cast<ULONG>(i) < count && SUCCEEDED(hr); ++i) {
        // The element index is the label's key: keys 0, 1 and 2 fill three elements in order, and
        // an index without a label gets an empty string.
        const auto label = labels.find(static_cast<DWORD>(i));
        const std::wstring text = label == labels.end() ? std::wstring() : label->second.ToWide();
        BSTR element = SysAllocString(text.c_str());
        hr = element == nullptr ? E_OUTOFMEMORY : SafeArrayPutElement(filled.parray, &i, element);
        // SafeArrayPutElement stores its own copy of the string, so this one is freed whether or
        // not the call succeeded; freeing null does nothing.
        SysFreeString(element);
      }
      break;
    }
    default:
      return E_INVALIDARG;
  }
  if (FAILED(hr)) {
    // Destroys the partly filled array together with the strings already in it.
    VariantClear(&filled);
    return hr;
  }
  // Frees the old content, so info must arrive initialised. The assignment after it hands the
  // array over, and filled must not be cleared from then on.
  VariantClear(info);
  *info = filled;
  return S_OK;
}

void COPCMemoryLightLeaf::SetCanonicalDataType(VARTYPE type) { WriteLeafField(&m_canonicalType, type); }
void COPCMemoryLightLeaf::SetDeviceDataType(VARTYPE type) { WriteLeafField(&m_deviceType, type); }
void COPCMemoryLightLeaf::SetHighEU(double value) { SetRangeEnd(&SEngineeringUnits::highEU, value); }
void COPCMemoryLightLeaf::SetLowEU(double value) { SetRangeEnd(&SEngineeringUnits::lowEU, value); }
void COPCMemoryLightLeaf::SetHighIR(double value) { SetRangeEnd(&SEngineeringUnits::highIR, value); }
void COPCMemoryLightLeaf::SetLowIR(double value) { SetRangeEnd(&SEngineeringUnits::lowIR, value); }

// Creates the record on first need and returns null when memory runs out. The caller must hold the
// write lock, because m_units may change.
COPCMemoryLightLeaf::SEngineeringUnits* COPCMemoryLightLeaf::Units() {
  if (!m_units) m_units.reset(new (std::nothrow) SEngineeringUnits);
  return m_units.get();
}

void COPCMemoryLightLeaf::SetRangeEnd(double SEngineeringUnits::*field, double value) {
  CWriteLock lock(GetAddressSpaceLock());
  // A leaf without units reads 0 already (a negative zero is kept as given).
  if (!m_units && value == 0.0 && !std::signbit(value)) return;
  // A zero does get here once the record exists, so setting 0 over an earlier 50 takes effect.
  if (SEngineeringUnits* units = Units()) units->*field = value;
}
