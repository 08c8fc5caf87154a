/*
 * Converts, reads, stores and compares VARIANT values and arrays of them. VariantChangeTypeArrays
 * picks a route by whether source and target are arrays; the array routes fetch elements with
 * SafeArrayGetVariant, store them with SafeArrayPutVariant and build their result in temporaries
 * that free themselves. Such a route replaces the destination as its last step, which is why
 * source and destination may be the same VARIANT. Comparison is separate: VariantValuesEqual and
 * SafeArrayEquals call each other for nested values.
 */
#include "runtime/core/values/VariantUtils.h"

#include <cstring>
#include <cwchar>
#include <memory>

#include "platform/automation/oleauto.h"
#include "platform/kernel/system.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/values/SafeArrayHolder.h"

namespace {

// A VARIANT that clears itself.
struct CTempVariant {
  VARIANT v;
  // Starting as VT_EMPTY lets the destructor run on an early return, before anything was stored.
  CTempVariant() { VariantInit(&v); }
  ~CTempVariant() { VariantClear(&v); }
  CTempVariant(const CTempVariant&) = delete;
  CTempVariant& operator=(const CTempVariant&) = delete;
};

// SafeArrayDestroy also releases the strings, interfaces and VARIANTs stored so far, so a
// half-filled array can simply be dropped.
struct CArrayDestroyer {
  void operator()(SAFEARRAY* array) const { SafeArrayDestroy(array); }
};
using CArrayOwner = std::unique_ptr<SAFEARRAY, CArrayDestroyer>;

// Replaces destination's value by value's; value is left empty.
void MoveVariant(VARIANT* destination, VARIANT* value) {
  // The bytes are taken over without a deep copy, so ownership moves with them. The source must
  // then be reset with VariantInit, not VariantClear, or the string or array now in destination
  // would be freed. The two must be different VARIANTs.
  VariantClear(destination);
  *destination = *value;
  VariantInit(value);
}

// Takes ownership of the array. If destination is also the source of a conversion, the clear
// destroys the source array, so callers must have finished reading it.
void SetArray(VARIANT* destination, VARTYPE vtArray, CArrayOwner array) {
  VariantClear(destination);
  destination->vt = vtArray;
  destination->parray = array.release();
}

// The element types that ValueSlot and PutArgument can address; others, such as VT_RECORD, are
// turned away before any element is touched.
bool IsArrayElementType(VARTYPE vt) {
  switch (vt) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR: case VT_DISPATCH:
    case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_UNKNOWN: case VT_DECIMAL: case VT_I1: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

// Where a value of type vt lives inside a VARIANT, as SafeArrayGetElement writes it.
void* ValueSlot(VARIANT* v, VARTYPE vt) {
  // A DECIMAL overlays the VARIANT from its first byte, including vt, and a VARIANT element fills
  // the whole structure; other types use the value field alone.
  switch (vt) {
    case VT_DECIMAL: return &v->decVal;
    case VT_VARIANT: return v;
    default: return &v->llVal;
  }
}

// What SafeArrayPutElement takes for a value of the array's own element type: strings and
// interfaces by themselves, everything else by address.
void* PutArgument(VARIANT* v) {
  // Chosen by the value's own type, so the value must already have the array's element type.
  // Arrays of VARIANT do not come through here.
  switch (v->vt) {
    case VT_BSTR: return v->bstrVal;
    case VT_UNKNOWN: case VT_DISPATCH: return v->punkVal;
    default: return ValueSlot(v, v->vt);
  }
}

// Covers only the integer pairs listed; other combinations are left to the platform's own checks.
// A VT_UI2 of 40000 is refused for VT_I2 because it is at least 0x8000, and a VT_I4 of -1 is
// refused for VT_UI4.
bool WouldOverflow(const VARIANT* source, VARTYPE vt) {
  const VARTYPE from = source->vt;
  switch (vt) {
    case VT_UI1: case VT_UI2: case VT_UI4:
      // Plain char may be unsigned on some compilers, where cVal < 0 would never hold; the cast
      // makes the sign test work on each of them.
      return (from == VT_I1 && static_cast<signed char>(source->cVal) < 0) || (from == VT_I2 && source->iVal < 0) ||
             (from == VT_I4 && source->lVal < 0);
    case VT_I1:
      return (from == VT_UI1 && source->bVal >= 0x80) || (from == VT_UI2 && source->uiVal >= 0x80) ||
             (from == VT_UI4 && source->ulVal >= 0x80);
    case VT_I2:
      return (from == VT_UI2 && source->uiVal >= 0x8000) || (from == VT_UI4 && source->ulVal > 0x7FFF);
    case VT_I4:
      return from == VT_UI4 && source->ulVal >= 0x80000000u;
    default:
      return false;
  }
}

// One element converted to the element type of an array. A VARIANT element is a copy: the
// platform's type change has no VARIANT target, so a VARIANT array, a type items accept as
// requested type, would otherwise fail every conversion.
HRESULT ConvertElement(VARIANT* out, const VARIANT* in, USHORT flags, VARTYPE elementType) {
  if (elementType == VT_VARIANT) return VariantCopy(out, in);
  return VariantChangeTypeChecked(out, in, flags, elementType);
}

bool IsArray(const VARIANT* v) { return (v->vt & VT_ARRAY) != 0; }

// An array held by the VARIANT itself; a by-reference array's parray is not its descriptor.
bool IsDirectArray(const VARIANT* v) { return (v->vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY; }

HRESULT CheckArraySource(const VARIANT* source) {
  // A missing array is a bad argument, while an array of two or more dimensions is a type that
  // cannot be converted.
  if (source->parray == nullptr) return E_INVALIDARG;
  return SafeArrayGetDim(source->parray) == 1 ? S_OK : DISP_E_BADVARTYPE;
}

// SafeArrayGetLBound numbers dimensions from 1, so this is the first one.
HRESULT ElementLowerBound(SAFEARRAY* array, LONG* bound) { return SafeArrayGetLBound(array, 1, bound); }

// Reads both values by a's type, so the caller must have found the types equal first.
bool ScalarValuesEqual(const VARIANT* a, const VARIANT* b) {
  switch (a->vt) {
    // VarCmp answers VARCMP_NULL for two nulls, not VARCMP_EQ, so without this case a null value
    // would always seem changed.
    case VT_NULL:
      return true;
    case VT_EMPTY: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_BSTR: case VT_DISPATCH: case VT_ERROR:
    case VT_BOOL: case VT_UNKNOWN: case VT_UI1:
      return VarCmp(a, b, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
    case VT_CY:
      // Compares the scaled 64-bit integers, which is exact and involves no floating point.
      return a->cyVal.int64 == b->cyVal.int64;
    case VT_DATE:
      return a->date == b->date;
    case VT_I1:
      return a->cVal == b->cVal;
    case VT_UI2:
      return a->uiVal == b->uiVal;
    case VT_UI4:
      return a->ulVal == b->ulVal;
    default:
      // Two separate VT_I8 values of 5 end here and count as different.
      return false;
  }
}

}  // namespace

HRESULT ChangeVariantType(VARIANT* destination, const VARIANT* source, DWORD flags, VARTYPE vt) {
  if (destination == nullptr) return E_INVALIDARG;
  if (source == nullptr) source = destination;
  // Declared outside the block because source may point to it until the return. It holds only a
  // VT_I4, so it needs no clearing.
  VARIANT number;
  // Matches a plain VT_BOOL only: TRUE converted to VT_R8 becomes 1.0, while the elements of a
  // VT_BOOL array keep the platform's rule.
  if ((flags & CHANGETYPE_BOOL_AS_ONE) != 0 && source->vt == VT_BOOL) {
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = VariantBoolToInt(source->boolVal);
    source = &number;
  }
  // LOWORD drops CHANGETYPE_BOOL_AS_ONE, which lies above the 16 flags the platform takes.
  return VariantChangeTypeArrays(destination, source, LOWORD(flags), vt);
}

HRESULT VariantChangeTypeArrays(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vt) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  // VariantCopyInd follows the reference and makes an array of its own, so the nested call sees
  // VT_ARRAY without VT_BYREF and recurses no further. The copy is freed once the result has been
  // built.
  if ((source->vt & (VT_ARRAY | VT_BYREF)) == (VT_ARRAY | VT_BYREF)) {
    CTempVariant direct;
    const HRESULT hr = VariantCopyInd(&direct.v, source);
    if (FAILED(hr)) return hr;
    return VariantChangeTypeArrays(destination, &direct.v, flags, vt);
  }
  if (IsArray(source)) {
    const HRESULT hr = CheckArraySource(source);
    if (FAILED(hr)) return hr;
    return (vt & VT_ARRAY) ? ChangeArrayType(destination, source, flags, vt)
                           : ChangeTypeFromArray(destination, source, flags, vt);
  }
  // Only a scalar source gets this far.
  if (vt & VT_ARRAY) return ChangeTypeToArray(destination, source, flags, vt);
  return VariantChangeTypeChecked(destination, source, flags, vt);
}

HRESULT VariantChangeTypeChecked(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vt) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  // Tested before the platform call, so a refused value leaves the destination as it was, also
  // when both arguments are the same VARIANT.
  if (WouldOverflow(source, vt)) return DISP_E_OVERFLOW;
  return VariantChangeType(destination, source, flags, vt);
}

HRESULT ChangeTypeToArray(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vtArray) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  // Removes VT_ARRAY and other flags: VT_ARRAY | VT_R8 gives VT_R8, so a VT_I4 of 7 ends as a
  // single element 7.0 at index 0.
  const VARTYPE elementType = vtArray & VT_TYPEMASK;
  CTempVariant element;
  HRESULT hr = ConvertElement(&element.v, source, flags, elementType);
  if (FAILED(hr)) return hr;
  CArrayOwner array(SafeArrayCreateVector(elementType, 0, 1));
  if (!array) return DISP_E_BADVARTYPE;
  LONG index = 0;
  hr = SafeArrayPutVariant(array.get(), &index, &element.v);
  if (FAILED(hr)) return hr;
  // The source has been converted and stored by now, so destination may be the same VARIANT.
  SetArray(destination, vtArray, std::move(array));
  return S_OK;
}

HRESULT ChangeTypeFromArray(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vt) {
  if (destination == nullptr || source == nullptr || !IsDirectArray(source) || source->parray == nullptr) {
    return E_INVALIDARG;
  }
  // An array with bounds 5 to 9 is read at index 5. An empty array has no element at its lower
  // bound, so the fetch fails and the destination keeps its value.
  LONG first = 0;
  HRESULT hr = ElementLowerBound(source->parray, &first);
  if (FAILED(hr)) return hr;
  CTempVariant element;
  hr = SafeArrayGetVariant(source, &first, &element.v);
  if (FAILED(hr)) return hr;
  // A second temporary keeps the source array alive while its element is converted; in place,
  // MoveVariant is what finally frees that array.
  CTempVariant converted;
  hr = VariantChangeTypeChecked(&converted.v, &element.v, flags, vt);
  if (FAILED(hr)) return hr;
  MoveVariant(destination, &converted.v);
  return S_OK;
}

HRESULT ChangeArrayType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vtArray) {
  if (destination == nullptr || source == nullptr || !IsDirectArray(source) || !(vtArray & VT_ARRAY)) {
    return E_INVALIDARG;
  }
  // Repeated here because this function can also be called directly; the code below relies on a
  // single dimension when it takes the count from rgsabound[0].
  HRESULT hr = CheckArraySource(source);
  if (FAILED(hr)) return hr;
  // In place with the type already right, there is nothing to convert and the array stays the same
  // object.
  if (destination == source && source->vt == vtArray) return S_OK;

  SAFEARRAY* from = source->parray;
  LONG lowerBound = 0;
  hr = ElementLowerBound(from, &lowerBound);
  if (FAILED(hr)) return hr;
  const ULONG count = from->rgsabound[0].cElements;
  const VARTYPE elementType = vtArray & VT_TYPEMASK;
  CArrayOwner array(SafeArrayCreateVector(elementType, lowerBound, count));
  if (!array) return DISP_E_BADVARTYPE;

  for (ULONG i = 0; i < count; ++i) {
    // The sum is made in 64 bits because adding the unsigned i to a negative bound in 32 bits
    // would go through unsigned arithmetic; a lower bound of -2 and i = 1 give -1.
    LONG index = static_cast<LONG>(static_cast<LONGLONG>(lowerBound) + i);
    // Declared inside the loop, so each element's strings or interfaces are released before the
    // next one is fetched.
    CTempVariant element;
    CTempVariant converted;
    hr = SafeArrayGetVariant(source, &index, &element.v);
    if (SUCCEEDED(hr)) hr = ConvertElement(&converted.v, &element.v, flags, elementType);
    if (SUCCEEDED(hr)) hr = SafeArrayPutVariant(array.get(), &index, &converted.v);
    // Returning here destroys the partly filled array and leaves the destination untouched.
    if (FAILED(hr)) return hr;
  }
  SetArray(destination, vtArray, std::move(array));
  return S_OK;
}

// An element of a VARIANT array comes as a copy of that VARIANT, not as a VT_VARIANT referring to
// a heap copy: VariantClear cannot free such a copy (a leak per element), and no type change or
// comparison would take it.
HRESULT SafeArrayGetVariant(const VARIANT* array, LONG* indices, VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  // Done before the other checks, so that after any later failure the caller holds a VT_EMPTY it
  // can clear.
  VariantInit(value);
  if (array == nullptr || indices == nullptr || !IsDirectArray(array) || array->parray == nullptr) {
    return E_INVALIDARG;
  }
  const VARTYPE elementType = SafeArrayElementType(array->parray);
  if (!IsArrayElementType(elementType)) return DISP_E_BADVARTYPE;
  VARIANT element;
  VariantInit(&element);
  const HRESULT hr = SafeArrayGetElement(array->parray, indices, ValueSlot(&element, elementType));
  if (FAILED(hr)) return hr;
  // Set after the fetch because a DECIMAL element has just been written over the place of vt. A
  // VARIANT element brought its own type along.
  if (elementType != VT_VARIANT) element.vt = elementType;
  *value = element;
  return S_OK;
}

// A value of another type is converted to the array's element type, not stored as it stands or
// as a string: its bytes would be read with the element's size, and a string pointer would land
// in a numeric array (corrupted elements).
HRESULT SafeArrayPutVariant(SAFEARRAY* array, LONG* indices, const VARIANT* value) {
  if (array == nullptr || indices == nullptr || value == nullptr) return E_INVALIDARG;
  // Also catches by-reference arrays, since only the VT_ARRAY bit is tested.
  if (IsArray(value)) return DISP_E_BADVARTYPE;
  const VARTYPE elementType = SafeArrayElementType(array);
  if (!IsArrayElementType(elementType)) return DISP_E_BADVARTYPE;
  // Takes any scalar as it stands; the element keeps the value's own type.
  if (elementType == VT_VARIANT) return SafeArrayPutElement(array, indices, const_cast<VARIANT*>(value));
  // Flags count in this test, so a by-reference value goes on to the conversion below and never
  // reaches PutArgument with an address.
  if (value->vt == elementType) {
    // It must not be cleared, since its string or interface still belongs to the caller's value.
    VARIANT view = *value;  // a shallow view: SafeArrayPutElement copies what it stores
    return SafeArrayPutElement(array, indices, PutArgument(&view));
  }
  // Holds the converted value until the array has its own copy, then frees it.
  CTempVariant converted;
  const HRESULT hr = VariantChangeTypeChecked(&converted.v, value, 0, elementType);
  if (FAILED(hr)) return hr;
  return SafeArrayPutElement(array, indices, PutArgument(&converted.v));
}

bool VariantValuesEqual(const VARIANT* a, const VARIANT* b) {
  // One and the same VARIANT is equal to itself, even for types that have no comparison; two null
  // pointers are equal as well.
  if (a == b) return true;
  if (a == nullptr || b == nullptr || a->vt != b->vt) return false;
  if (a->vt & VT_BYREF) return false;
  if (a->vt & VT_ARRAY) return SafeArrayEquals(a->parray, b->parray);
  return ScalarValuesEqual(a, b);
}

bool SafeArrayEquals(SAFEARRAY* a, SAFEARRAY* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  const VARTYPE elementType = SafeArrayElementType(a);
  // cbElements must agree because the byte comparison at the end uses a's size for both arrays.
  if (elementType != SafeArrayElementType(b) || a->cDims != b->cDims || a->cbElements != b->cbElements) return false;
  for (USHORT dim = 0; dim < a->cDims; ++dim) {
    if (a->rgsabound[dim].cElements != b->rgsabound[dim].cElements ||
        a->rgsabound[dim].lLbound != b->rgsabound[dim].lLbound) {
      return false;
    }
  }
  const ULONG count = SafeArrayElementCount(a);
  // Stands before the data test, so empty arrays of the same shape are equal whether or not they
  // have a data pointer.
  if (count == 0) return true;
  if (a->pvData == nullptr || b->pvData == nullptr) return false;

  // The data is only read, so the arrays are not locked: two threads may compare one value.
  switch (elementType) {
    case VT_BSTR: {
      const BSTR* x = static_cast<const BSTR*>(a->pvData);
      const BSTR* y = static_cast<const BSTR*>(b->pvData);
      for (ULONG i = 0; i < count; ++i) {
        // Lengths come from the BSTR itself, so embedded null characters are compared too. A null
        // BSTR has length 0 and equals an empty one; wmemcmp is then skipped, as it must not get a
        // null pointer.
        const UINT length = SysStringLen(x[i]);
        if (length != SysStringLen(y[i])) return false;
        if (length != 0 && std::wmemcmp(x[i], y[i], length) != 0) return false;
      }
      return true;
    }
    case VT_VARIANT: {
      const VARIANT* x = static_cast<const VARIANT*>(a->pvData);
      const VARIANT* y = static_cast<const VARIANT*>(b->pvData);
      for (ULONG i = 0; i < count; ++i) {
        // Elements follow the scalar rules here, so a VARIANT array holding a VT_I8 does not equal
        // a separate copy of itself.
        if (!VariantValuesEqual(&x[i], &y[i])) return false;
      }
      return true;
    }
    default:
      // Compares raw bytes, so arrays of VT_I8 or VT_DECIMAL can be equal although separate
      // scalars of those types are not. Floating-point elements must match bit for bit: 0.0 and
      // -0.0 differ here. The product is widened to size_t before multiplying.
      return std::memcmp(a->pvData, b->pvData, static_cast<size_t>(count) * a->cbElements) == 0;
  }
}

bool IsSupportedVarType(VARTYPE vt) {
  // The flag lies outside VT_TYPEMASK, so it must be tested before the mask removes it.
  if (vt & VT_VECTOR) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  // The ranges leave out the unassigned code 15 as well as VT_I8 and VT_UI8.
  return base <= VT_DECIMAL || (base >= VT_I1 && base <= VT_UI4) || base == VT_INT || base == VT_UINT ||
         base == VT_RECORD;
}

bool IsNumericVarType(VARTYPE vt) {
  // Flags are not masked off, so VT_ARRAY | VT_I4 is not numeric.
  return (vt >= VT_I2 && vt <= VT_CY) || vt == VT_DECIMAL || (vt >= VT_I1 && vt <= VT_UINT);
}

std::wstring VarTypeName(VARTYPE vt) {
  // Must come first: masked, 0xFFFF would match VT_BSTR_BLOB and carry every flag name.
  if (vt == VT_ILLEGAL) return L"VT_ILLEGAL";
  struct Name {
    VARTYPE vt;
    const wchar_t* text;
  };
  static constexpr Name kNames[] = {
      {VT_EMPTY, L"VT_EMPTY"}, {VT_NULL, L"VT_NULL"}, {VT_I2, L"VT_I2"}, {VT_I4, L"VT_I4"}, {VT_R4, L"VT_R4"},
      {VT_R8, L"VT_R8"}, {VT_CY, L"VT_CY"}, {VT_DATE, L"VT_DATE"}, {VT_BSTR, L"VT_BSTR"},
      {VT_DISPATCH, L"VT_DISPATCH"}, {VT_ERROR, L"VT_ERROR"}, {VT_BOOL, L"VT_BOOL"}, {VT_VARIANT, L"VT_VARIANT"},
      {VT_UNKNOWN, L"VT_UNKNOWN"}, {VT_DECIMAL, L"VT_DECIMAL"}, {VT_I1, L"VT_I1"}, {VT_UI1, L"VT_UI1"},
      {VT_UI2, L"VT_UI2"}, {VT_UI4, L"VT_UI4"}, {VT_I8, L"VT_I8"}, {VT_UI8, L"VT_UI8"}, {VT_INT, L"VT_INT"},
      {VT_UINT, L"VT_UINT"}, {VT_VOID, L"VT_VOID"}, {VT_HRESULT, L"VT_HRESULT"}, {VT_PTR, L"VT_PTR"},
      {VT_SAFEARRAY, L"VT_SAFEARRAY"}, {VT_CARRAY, L"VT_CARRAY"}, {VT_USERDEFINED, L"VT_USERDEFINED"},
      {VT_LPSTR, L"VT_LPSTR"}, {VT_LPWSTR, L"VT_LPWSTR"}, {VT_RECORD, L"VT_RECORD"}, {VT_FILETIME, L"VT_FILETIME"},
      {VT_BLOB, L"VT_BLOB"}, {VT_STREAM, L"VT_STREAM"}, {VT_STORAGE, L"VT_STORAGE"},
      {VT_STREAMED_OBJECT, L"VT_STREAMED_OBJECT"}, {VT_STORED_OBJECT, L"VT_STORED_OBJECT"},
      {VT_BLOB_OBJECT, L"VT_BLOB_OBJECT"}, {VT_CF, L"VT_CF"}, {VT_CLSID, L"VT_CLSID"},
      {VT_BSTR_BLOB, L"VT_BSTR_BLOB"},
  };
  static constexpr Name kFlags[] = {
      {VT_VECTOR, L"VT_VECTOR | "}, {VT_ARRAY, L"VT_ARRAY | "}, {VT_BYREF, L"VT_BYREF | "},
      {VT_RESERVED, L"VT_RESERVED | "},
  };
  std::wstring name = L"(Invalid type)";
  for (const Name& entry : kNames) {
    if (entry.vt == (vt & VT_TYPEMASK)) name = entry.text;
  }
  // Each flag goes in front of what is there already, so the last flag listed comes first.
  for (const Name& flag : kFlags) {
    // For VT_BYREF | VT_ARRAY | VT_I4, VT_ARRAY is put in front first and VT_BYREF after it,
    // giving "VT_BYREF | VT_ARRAY | VT_I4".
    if (vt & flag.vt) name.insert(0, flag.text);
  }
  return name;
}
