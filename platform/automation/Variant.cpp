// VARIANT life cycle: initialise, clear, deep copy.

#include <cstring>

#include "platform/automation/VariantTypes.h"

namespace automation {

namespace {

bool IsScalarBase(VARTYPE base) {
  return (base >= VT_I2 && base <= VT_DECIMAL && base != VT_VARIANT) || (base >= VT_I1 && base <= VT_UINT);
}

}  // namespace

bool IsValidVariantType(VARTYPE vt) {
  const VARTYPE base = vt & VT_TYPEMASK;
  const VARTYPE flags = vt & ~VT_TYPEMASK;
  if ((flags & ~(VT_ARRAY | VT_BYREF)) != 0) return false;
  if (flags == 0) return base == VT_EMPTY || base == VT_NULL || IsScalarBase(base);
  return IsScalarBase(base) || base == VT_VARIANT;
}

bool IsValidArrayElementType(VARTYPE vt) { return ArrayElementSize(vt) != 0; }

ULONG ArrayElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_INT_PTR:
    case VT_UINT_PTR:
      return sizeof(INT_PTR);
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(void*);
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

bool CopyBstr(BSTR source, BSTR* copy) {
  *copy = nullptr;
  if (source == nullptr) return true;
  *copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source), SysStringByteLen(source));
  return *copy != nullptr;
}

bool ValueView(const VARIANT* source, VARIANT* view) {
  if ((source->vt & VT_BYREF) == 0) {
    *view = *source;
    return true;
  }
  if (source->byref == nullptr) return false;
  if (source->vt == (VT_BYREF | VT_VARIANT)) {
    const VARIANT* inner = source->pvarVal;
    if (inner->vt == (VT_BYREF | VT_VARIANT) || !IsValidVariantType(inner->vt)) return false;
    return ValueView(inner, view);
  }
  VariantInit(view);
  const VARTYPE vt = source->vt & ~VT_BYREF;
  if (vt == VT_DECIMAL) {
    view->decVal = *source->pdecVal;
  } else if ((vt & VT_ARRAY) != 0) {
    view->parray = *source->pparray;
  } else {
    std::memcpy(&view->llVal, source->byref, ArrayElementSize(vt));
  }
  view->vt = vt;
  return true;
}

}  // namespace automation

using automation::IsValidVariantType;

void VariantInit(VARIANTARG* v) {
  if (v == nullptr) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* v) {
  if (v == nullptr) return E_INVALIDARG;
  if (!IsValidVariantType(v->vt)) return DISP_E_BADVARTYPE;
  if ((v->vt & VT_ARRAY) != 0 && (v->vt & VT_BYREF) == 0) {
    const HRESULT hr = SafeArrayDestroy(v->parray);
    if (FAILED(hr)) return hr;
  } else if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if (v->vt == VT_UNKNOWN) {
    automation::ReleaseInterface(v->punkVal);
  } else if (v->vt == VT_DISPATCH) {
    automation::ReleaseInterface(automation::AsUnknown(v->pdispVal));
  }
  std::memset(static_cast<void*>(v), 0, sizeof(VARIANT));
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (destination == source) return S_OK;
  if (!IsValidVariantType(source->vt)) return DISP_E_BADVARTYPE;
  // The copy is made before the destination is cleared: the source may live inside it.
  VARIANT copy = *source;
  if ((source->vt & VT_ARRAY) != 0 && (source->vt & VT_BYREF) == 0) {
    const HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
    if (FAILED(hr)) return hr;
  } else if (source->vt == VT_BSTR) {
    if (!automation::CopyBstr(source->bstrVal, &copy.bstrVal)) return E_OUTOFMEMORY;
  } else if (source->vt == VT_UNKNOWN) {
    automation::AddRefInterface(copy.punkVal);
  } else if (source->vt == VT_DISPATCH) {
    automation::AddRefInterface(automation::AsUnknown(copy.pdispVal));
  }
  const HRESULT hr = VariantClear(destination);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *destination = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* destination, const VARIANTARG* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if ((source->vt & VT_BYREF) == 0) return VariantCopy(destination, source);
  if (!IsValidVariantType(source->vt)) return DISP_E_BADVARTYPE;
  VARIANT view;
  if (!automation::ValueView(source, &view)) return E_INVALIDARG;
  return VariantCopy(destination, &view);
}
