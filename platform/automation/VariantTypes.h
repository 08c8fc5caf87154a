#pragma once
// Internal helpers of the automation layer: which VARTYPEs a VARIANT or SAFEARRAY may carry,
// element sizes, and interface reference counting.

#include "platform/automation/oleauto.h"

namespace automation {

// Types that a VARIANT may hold by value, by reference or as an array. Records are not supported
// (no record type information exists on this platform), nor VT_VECTOR and VT_RESERVED.
bool IsValidVariantType(VARTYPE vt);

// Element types a SAFEARRAY may be created with.
bool IsValidArrayElementType(VARTYPE vt);

// Size in bytes of one SAFEARRAY element of the type, 0 for a type that cannot be an element.
ULONG ArrayElementSize(VARTYPE vt);

// IDispatch derives from IUnknown alone, so both pointers have the same value.
inline IUnknown* AsUnknown(IDispatch* dispatch) { return reinterpret_cast<IUnknown*>(dispatch); }

inline void AddRefInterface(IUnknown* unknown) {
  if (unknown != nullptr) unknown->AddRef();
}
inline void ReleaseInterface(IUnknown* unknown) {
  if (unknown != nullptr) unknown->Release();
}

// A shallow, non-owning view of the value a VARIANT holds or refers to: VT_BYREF is followed,
// through at most one VT_VARIANT level. False for a null or malformed reference.
bool ValueView(const VARIANT* source, VARIANT* view);

// Copies a BSTR with its exact byte length; a null BSTR copies as null. False when out of memory.
bool CopyBstr(BSTR source, BSTR* copy);

}  // namespace automation
