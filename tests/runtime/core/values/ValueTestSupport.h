#pragma once
// Array values for the runtime's value-utility tests, beside the scalar helpers of the
// automation tests.

#include <string>
#include <vector>

#include "platform/com/ComVariant.h"
#include "tests/platform/automation/AutomationTestSupport.h"

namespace quarnel::test {

// A vector of a numeric element type holding values (copied byte for byte).
template <class T>
Var NumericArray(VARTYPE elementType, const std::vector<T>& values, LONG lowerBound = 0) {
  Var array;
  SAFEARRAY* data = SafeArrayCreateVector(elementType, lowerBound, static_cast<ULONG>(values.size()));
  void* elements = nullptr;
  if (data != nullptr && SUCCEEDED(SafeArrayAccessData(data, &elements))) {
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
    LONG index = lowerBound + static_cast<LONG>(i);
    BSTR text = SysAllocString(texts[i].c_str());
    SafeArrayPutElement(data, &index, text);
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
  for (BSTR text : Elements<BSTR>(array)) texts.push_back(Text(text));
  return texts;
}

// One value of each kind a compact cache keeps its own way: 4- and 8-byte scalars, a text, an
// array and a currency in the cache itself, and a decimal, which fills 16 bytes, apart.
inline std::vector<CComVariant> ValuesOfEveryKind() {
  std::vector<CComVariant> values(6);
  values[0] = CComVariant(LONG{-7});
  values[1] = CComVariant(2.5);
  values[2].vt = VT_BSTR;
  values[2].bstrVal = SysAllocString(L"text");
  values[3].decVal = DECIMAL{0, 2, DECIMAL_NEG, 0x12345678u, 0x1122334455667788ull};
  values[3].vt = VT_DECIMAL;
  values[4].vt = VT_ARRAY | VT_R8;
  values[4].parray = SafeArrayCreateVector(VT_R8, 0, 3);
  values[5].vt = VT_CY;
  values[5].cyVal.int64 = -123456789012345LL;
  return values;
}

}  // namespace quarnel::test
