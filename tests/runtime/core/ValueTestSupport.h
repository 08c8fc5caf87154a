/*
 * Builds one-dimensional SAFEARRAY variants from standard vectors and reads them back into
 * vectors, so that a test can compare a whole array in one expectation. Numeric elements are
 * written through the locked data pointer, while strings go in one at a time because the array
 * keeps its own copy of each. The readers copy the elements out and leave the array with its
 * variant.
 */
#pragma once
// Array values for the runtime's value-utility tests, beside the scalar helpers of the
// automation tests.

#include <string>
#include <vector>

#include "tests/platform/automation/AutomationTestSupport.h"

namespace quarnel::test {

// A vector of a numeric element type holding values (copied byte for byte).
template <class T>
Var NumericArray(VARTYPE elementType, const std::vector<T>& values, LONG lowerBound = 0) {
  Var array;
  SAFEARRAY* data = SafeArrayCreateVector(elementType, lowerBound, static_cast<ULONG>(values.size()));
  void* elements = nullptr;
  if (data != nullptr && SUCCEEDED(SafeArrayAccessData(data, &elements))) {
    // The index steps by sizeof(T), so T must be as wide as elementType, as double is for VT_R8.
    for (size_t i = 0; i < values.size(); ++i) static_cast<T*>(elements)[i] = values[i];
    SafeArrayUnaccessData(data);
  }
  array->vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
  array->parray = data;
  return array;
}

inline Var R8Array(const std::vector<double>& values, LONG lowerBound = 0) {
  return NumericArray(VT_R8, values, lowerBound);
}

inline Var BstrArray(const std::vector<std::wstring>& texts, LONG lowerBound = 0) {
  Var array;
  SAFEARRAY* data = SafeArrayCreateVector(VT_BSTR, lowerBound, static_cast<ULONG>(texts.size()));
  for (size_t i = 0; data != nullptr && i < texts.size(); ++i) {
    // Indices count from the lower bound: with lowerBound 5 the third text goes to index 7.
    LONG index = lowerBound + static_cast<LONG>(i);
    BSTR text = SysAllocString(texts[i].c_str());
    SafeArrayPutElement(data, &index, text);
    // SafeArrayPutElement stored a copy, so this string is still ours to free.
    SysFreeString(text);
  }
  array->vt = VT_ARRAY | VT_BSTR;
  array->parray = data;
  return array;
}

// The elements of a one-dimensional numeric array.
template <class T>
std::vector<T> Elements(const VARIANT* array) {
  std::vector<T> values;
  void* elements = nullptr;
  if (FAILED(SafeArrayAccessData(array->parray, &elements))) return values;
  const T* typed = static_cast<const T*>(elements);
  values.assign(typed, typed + array->parray->rgsabound[0].cElements);
  SafeArrayUnaccessData(array->parray);
  return values;
}

inline std::vector<std::wstring> Texts(const VARIANT* array) {
  std::vector<std::wstring> texts;
  // The BSTRs still belong to the array and must not be freed here.
  for (BSTR text : Elements<BSTR>(array)) texts.push_back(Text(text));
  return texts;
}

}  // namespace quarnel::test
