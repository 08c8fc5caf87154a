#pragma once
// Type change, element access and value comparison of item values: VARIANT scalars and
// one-dimensional SAFEARRAYs.

#include <string>

#include "platform/automation/types.h"

// ChangeVariantType flag (above the platform's 16 VariantChangeType flags): a VT_BOOL source
// converts as the integer 1 or 0, so that TRUE becomes 1 and not -1.
inline constexpr DWORD CHANGETYPE_BOOL_AS_ONE = 0x10000;

// Whether a client may write a value of this type: references, interfaces and records are refused,
// since a write keeps or converts the value after the call and must never reach into the client.
inline bool IsWritableValueType(VARTYPE vt) {
  const VARTYPE base = vt & VT_TYPEMASK;
  return (vt & VT_BYREF) == 0 && base != VT_UNKNOWN && base != VT_DISPATCH && base != VT_RECORD;
}

// Changes the type of an item value. A null source converts the destination in place.
// The low 16 bits of flags go to the platform's VariantChangeType.
HRESULT ChangeVariantType(VARIANT* destination, const VARIANT* source, DWORD flags, VARTYPE vt);

// Scalar or array to scalar or array: DISP_E_BADVARTYPE for a source array of more than one
// dimension, E_INVALIDARG for a null argument.
HRESULT VariantChangeTypeArrays(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vt);

// The platform's VariantChangeType, refusing with DISP_E_OVERFLOW the signed/unsigned integer
// changes that would change the value's sign or magnitude.
HRESULT VariantChangeTypeChecked(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vt);

// A scalar as a one-element vector with lower bound 0 of the array type vtArray.
HRESULT ChangeTypeToArray(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vtArray);

// The first element (at the lower bound) of an array, converted to the scalar type vt.
HRESULT ChangeTypeFromArray(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vt);

// Every element converted to the element type of vtArray, in a new vector with the same lower
// bound and count. The destination changes only when every element converted, so a failure
// in place leaves the source as it was. The first failing element's error is returned.
HRESULT ChangeArrayType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vtArray);

// The element at indices of an array VARIANT into value, which is overwritten without being
// cleared and belongs to the caller. An element of a VARIANT array comes as a copy of that
// VARIANT (its own type and value).
HRESULT SafeArrayGetVariant(const VARIANT* array, LONG* indices, VARIANT* value);

// Stores a scalar at indices: a value of another type than the array's elements is first
// converted (into a temporary; value is not changed). DISP_E_BADVARTYPE for an array value.
HRESULT SafeArrayPutVariant(SAFEARRAY* array, LONG* indices, const VARIANT* value);

// Whether an item value changed: types must be equal; scalars by value, strings by text
// (case-sensitive), arrays element by element. Types without a defined comparison (VT_DECIMAL,
// VT_I8, VT_UI8, VT_INT, VT_UINT, VT_RECORD, by-reference values) never compare equal.
bool VariantValuesEqual(const VARIANT* a, const VARIANT* b);
inline bool VariantValuesDiffer(const VARIANT* a, const VARIANT* b) { return !VariantValuesEqual(a, b); }

// Equal element types, shapes (dimensions, element size, counts and lower bounds) and contents.
bool SafeArrayEquals(SAFEARRAY* a, SAFEARRAY* b);

// Types accepted for item values: VT_EMPTY..VT_DECIMAL, VT_I1..VT_UI4, VT_INT, VT_UINT and
// VT_RECORD, each with any of VT_ARRAY, VT_BYREF and VT_RESERVED, never with VT_VECTOR.
bool IsSupportedVarType(VARTYPE vt);

// VT_I2..VT_CY, VT_DECIMAL and VT_I1..VT_UINT (VT_DATE and VT_BOOL are not numeric).
bool IsNumericVarType(VARTYPE vt);

// "VT_ARRAY | VT_I4" style names; "VT_ILLEGAL" for 0xFFFF, "(Invalid type)" for an unknown base.
std::wstring VarTypeName(VARTYPE vt);
