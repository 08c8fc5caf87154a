/*
 * Turns VARIANT values and their type codes into display text. GetVariantText handles arrays and
 * booleans itself and leaves the rest to the system's conversion to a string. For a
 * one-dimensional array, GetArrayText wraps each element in a VARIANT and passes it back to
 * GetVariantText, so elements follow the same rules as single values.
 */
#include "configurator/ui/views/MonitorCellTexts.h"

#include <algorithm>
#include <iterator>

#include "configurator/database/DatabaseStrings.h"
#include "platform/com/ComVariant.h"
#include "platform/kernel/text.h"

namespace {

constexpr UINT kLowerBound = 50293;
constexpr UINT kMultidimensional = 50294;

constexpr struct {
  VARTYPE type;
  const char* name;
} kTypeNames[] = {
    {VT_EMPTY, "VT_EMPTY"}, {VT_NULL, "VT_NULL"},       {VT_I2, "VT_I2"},           {VT_I4, "VT_I4"},
    {VT_R4, "VT_R4"},       {VT_R8, "VT_R8"},           {VT_CY, "VT_CY"},           {VT_DATE, "VT_DATE"},
    {VT_BSTR, "VT_BSTR"},   {VT_DISPATCH, "VT_DISPATCH"}, {VT_ERROR, "VT_ERROR"},   {VT_BOOL, "VT_BOOL"},
    {VT_VARIANT, "VT_VARIANT"}, {VT_UNKNOWN, "VT_UNKNOWN"}, {VT_DECIMAL, "VT_DECIMAL"}, {VT_I1, "VT_I1"},
    {VT_UI1, "VT_UI1"},     {VT_UI2, "VT_UI2"},         {VT_UI4, "VT_UI4"},         {VT_INT, "VT_INT"},
    {VT_UINT, "VT_UINT"},
};

// One element of an array as a VARIANT of its own.
BOOL GetElementText(SAFEARRAY* array, VARTYPE elementType, LONG index, std::string& text) {
  CComVariant element;
  if (elementType == VT_VARIANT) {
    if (FAILED(SafeArrayGetElement(array, &index, &element))) return FALSE;
  } else if (elementType == VT_DECIMAL) {
    // A DECIMAL covers the whole VARIANT, including the bytes of its type field. It is therefore
    // read separately, and vt is set after decVal, which would otherwise overwrite it.
    DECIMAL decimal{};
    if (FAILED(SafeArrayGetElement(array, &index, &decimal))) return FALSE;
    element.decVal = decimal;
    element.vt = VT_DECIMAL;
  } else {
    // The element is read into the VARIANT's own storage, which the VARIANT then owns.
    element.vt = elementType;
    if (FAILED(SafeArrayGetElement(array, &index, &element.llVal))) {
      // Without this reset the destructor would try to release a value that was not read, such as
      // a string pointer.
      element.vt = VT_EMPTY;
      return FALSE;
    }
  }
  return GetVariantText(element, text);
}

BOOL GetArrayText(const VARIANT& value, std::string& text) {
  // A by-reference array holds a pointer to the array pointer, so it takes one more step to reach.
  SAFEARRAY* array = (value.vt & VT_BYREF) != 0 ? *value.pparray : value.parray;
  if (array == nullptr) return FALSE;
  if (SafeArrayGetDim(array) != 1) {
    text = DatabaseString(kMultidimensional);
    return TRUE;
  }
  LONG lower = 0;
  // Bounds of 0 and -1 describe an empty range.
  LONG upper = -1;
  VARTYPE elementType = VT_EMPTY;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)) ||
      FAILED(SafeArrayGetVartype(array, &elementType)))
    return FALSE;
  text = "[ ";
  for (LONG index = lower; index <= upper; ++index) {
    std::string element;
    // An element that does not convert leaves its place blank and does not fail the array: 1, a
    // failed element and 3 read "[ 1; ; 3 ]".
    GetElementText(array, elementType, index, element);
    text += (index == lower ? "" : "; ") + element;
  }
  text += " ]";
  if (lower != 0) {
    // The bound goes in by text: a catalog's translation is never used as a printf format.
    std::string bound = DatabaseString(kLowerBound);
    const size_t at = bound.find("%ld");
    if (at != std::string::npos) bound.replace(at, 3, std::to_string(lower));
    text += " " + bound;
  }
  return TRUE;
}

}  // namespace

BOOL GetVariantText(const VARIANT& value, std::string& text) {
  text.clear();
  // Arrays are split off first because VariantChangeType does not turn them into strings.
  if ((value.vt & VT_ARRAY) != 0) return GetArrayText(value, text);
  if (value.vt == VT_BOOL) {
    text = value.boolVal != VARIANT_FALSE ? "1" : "0";
    return TRUE;
  }
  CComVariant converted;
  if (FAILED(VariantChangeType(&converted, &value, 0, VT_BSTR)) || converted.vt != VT_BSTR) return FALSE;
  text = converted.bstrVal != nullptr ? platform::text::ToUtf8(converted.bstrVal) : std::string();
  // The quotes depend on the source type, so the string "5" can be told from the number 5.
  if (value.vt == VT_BSTR) text = "\"" + text + "\"";
  return TRUE;
}

std::string GetVarTypeText(VARTYPE type) {
  // The mask drops the array and by-reference flags before the lookup. VT_ARRAY with VT_I4 gives
  // "VT_ARRAY | VT_I4", and a by-reference VT_I4 gives plain "VT_I4".
  const VARTYPE base = type & VT_TYPEMASK;
  const auto named = std::find_if(std::begin(kTypeNames), std::end(kTypeNames),
                                  [base](const auto& entry) { return entry.type == base; });
  // The fallback prints the full code with its flags: VT_I8, which the table lacks, reads "20".
  std::string text = named != std::end(kTypeNames) ? named->name : std::to_string(type);
  return (type & VT_ARRAY) != 0 ? "VT_ARRAY | " + text : text;
}
