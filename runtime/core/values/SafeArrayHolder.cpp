/*
 * Reads type and size facts from a SAFEARRAY and forwards a holder's calls to the automation
 * library. The pointer stays the same from CreateVector or Attach until Detach or a successful
 * Destroy.
 */
#include "runtime/core/values/SafeArrayHolder.h"

#include "platform/automation/oleauto.h"

VARTYPE SafeArrayElementType(SAFEARRAY* array) {
  if (array == nullptr) return VT_EMPTY;
  VARTYPE vt = VT_EMPTY;
  if (SUCCEEDED(SafeArrayGetVartype(array, &vt))) return vt;
  if (array->fFeatures & FADF_VARIANT) return VT_VARIANT;
  if (array->fFeatures & FADF_BSTR) return VT_BSTR;
  if (array->fFeatures & FADF_RECORD) return VT_RECORD;
  return VT_EMPTY;
}

ULONG SafeArrayElementCount(SAFEARRAY* array) {
  if (array == nullptr) return 0;
  ULONG count = 1;
  // A 3 by 4 array gives 12, and one empty dimension makes it 0. The product wraps at 32 bits.
  for (USHORT dim = 0; dim < array->cDims; ++dim) count *= array->rgsabound[dim].cElements;
  return array->cDims == 0 ? 0 : count;
}

ULONGLONG SafeArrayByteSize(SAFEARRAY* array) {
  if (array == nullptr) return 0;
  // Widening before multiplying keeps large sizes whole: 600,000,000 elements of 8 bytes give
  // 4,800,000,000.
  return static_cast<ULONGLONG>(SafeArrayElementCount(array)) * SafeArrayGetElemsize(array);
}

bool CSafeArrayHolder::CreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  // An array held before is forgotten, not destroyed, and a failure leaves the holder empty.
  m_array = SafeArrayCreateVector(vt, lowerBound, elements);
  return m_array != nullptr;
}

// Success locks the array until UnaccessData; SafeArrayDestroy fails on a locked array.
HRESULT CSafeArrayHolder::AccessData(void** data) { return SafeArrayAccessData(m_array, data); }

HRESULT CSafeArrayHolder::UnaccessData() { return SafeArrayUnaccessData(m_array); }

UINT CSafeArrayHolder::GetDim() { return SafeArrayGetDim(m_array); }

UINT CSafeArrayHolder::GetElemsize() { return SafeArrayGetElemsize(m_array); }

// Dimensions count from 1 here and in GetUBound.
HRESULT CSafeArrayHolder::GetLBound(UINT dim, LONG* bound) { return SafeArrayGetLBound(m_array, dim, bound); }

HRESULT CSafeArrayHolder::GetUBound(UINT dim, LONG* bound) { return SafeArrayGetUBound(m_array, dim, bound); }

HRESULT CSafeArrayHolder::PutElement(LONG* indices, void* value) {
  return SafeArrayPutElement(m_array, indices, value);
}

SAFEARRAY* CSafeArrayHolder::Detach() {
  SAFEARRAY* array = m_array;
  m_array = nullptr;
  return array;
}

HRESULT CSafeArrayHolder::Destroy() {
  if (m_array == nullptr) return S_OK;
  const HRESULT hr = SafeArrayDestroy(m_array);
  // After a failure the pointer stays, so Destroy can be called again.
  if (SUCCEEDED(hr)) m_array = nullptr;
  return hr;
}
