#pragma once
// Makes a new object of class T (its FinalConstruct run) and answers its interface I. A failure
// for lack of memory is counted.

#include "platform/com/ComObject.h"
#include "runtime/core/util/CoreUtils.h"

template <class T, class I>
HRESULT CreateComObject(I** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  CComObject<T>* created = nullptr;
  const HRESULT hr = TrackOutOfMemory(CComObject<T>::CreateInstance(&created));
  if (FAILED(hr)) return hr;
  created->AddRef();
  const HRESULT query = created->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(result));
  created->Release();
  return query;
}
