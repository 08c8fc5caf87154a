#pragma once
// A thin holder of one SAFEARRAY pointer and the array facts the value utilities need.
//
// The holder never destroys its array by itself: it may be attached to an array that a
// VARIANT owns. Whoever created the array through it calls Destroy or Detach.

#include "platform/automation/types.h"

// The element type: the array's recorded VARTYPE, else VT_VARIANT, VT_BSTR or VT_RECORD by its
// feature flags, else VT_EMPTY (also for a null array).
VARTYPE SafeArrayElementType(SAFEARRAY* array);

// The product of the element counts of all dimensions (0 for a null array).
ULONG SafeArrayElementCount(SAFEARRAY* array);

// Element count times element size.
ULONGLONG SafeArrayByteSize(SAFEARRAY* array);

class CSafeArrayHolder {
 public:
  CSafeArrayHolder() = default;

  // SafeArrayCreateVector into the holder; whether it succeeded.
  bool CreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);

  HRESULT AccessData(void** data);
  HRESULT UnaccessData();
  UINT GetDim();
  UINT GetElemsize();
  HRESULT GetLBound(UINT dim, LONG* bound);
  HRESULT GetUBound(UINT dim, LONG* bound);
  HRESULT PutElement(LONG* indices, void* value);

  VARTYPE ElementType() { return SafeArrayElementType(m_array); }
  ULONG ElementCount() { return SafeArrayElementCount(m_array); }
  ULONGLONG ByteSize() { return SafeArrayByteSize(m_array); }

  // Holds the array; whatever was held before is forgotten, not destroyed.
  void Attach(SAFEARRAY* array) { m_array = array; }
  // Returns the array and empties the holder.
  SAFEARRAY* Detach();
  // SafeArrayDestroy; the holder is emptied only when it succeeds. S_OK when empty.
  HRESULT Destroy();

  SAFEARRAY* Get() const { return m_array; }

 private:
  SAFEARRAY* m_array = nullptr;
};
