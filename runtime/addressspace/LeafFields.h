#pragma once
// Reading and writing leaf fields under the address-space lock, for the leaf getters and setters.

#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/core/util/NodeName.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

template <class T>
HRESULT ReadLeafField(const T& field, T* value) {
  if (value == nullptr) return E_POINTER;
  CReadLock lock(GetAddressSpaceLock());
  *value = field;
  return S_OK;
}

inline HRESULT ReadLeafText(const CNodeName& field, LPWSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  CReadLock lock(GetAddressSpaceLock());
  return field.CopyTo(text);
}

// The same for a value computed under the lock.
template <class T, class Compute>
HRESULT ReadLeafValue(Compute&& compute, T* value) {
  if (value == nullptr) return E_POINTER;
  CReadLock lock(GetAddressSpaceLock());
  *value = compute();
  return S_OK;
}

template <class T>
void WriteLeafField(T* field, T value) {
  CWriteLock lock(GetAddressSpaceLock());
  *field = value;
}

// A text property value; E_OUTOFMEMORY when the string cannot be allocated.
HRESULT TextPropertyValue(const CNodeName& field, VARIANT* value);
