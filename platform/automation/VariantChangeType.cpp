// VariantChangeType: conversions between the scalar automation types.
// Integers are reached by rounding half to even; values out of the target's range give
// DISP_E_OVERFLOW, impossible pairs and unreadable text DISP_E_TYPEMISMATCH. The locale is
// ignored: texts are English with "." as the decimal point.

#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/automation/DateTime.h"
#include "platform/automation/Numeric.h"
#include "platform/automation/VariantTypes.h"

namespace automation {

namespace {

constexpr LONGLONG kCurrencyScale = 10000;
// Doubles from here on round to infinity as floats; below it they round to FLT_MAX at most.
constexpr double kFloatOverflow = static_cast<double>(FLT_MAX) + 0x1p103;

Int128 Signed(const Exact& exact, UInt128 magnitude) {
  return exact.negative ? -static_cast<Int128>(magnitude) : static_cast<Int128>(magnitude);
}

// The nearest integer, ties to even (the default rounding mode); false for values far beyond
// every integer type, infinities and NaN.
bool RoundReal(double value, Int128* rounded) {
  const double nearest = std::nearbyint(value);
  if (!std::isfinite(nearest) || std::fabs(nearest) >= 0x1p100) return false;
  *rounded = static_cast<Int128>(nearest);
  return true;
}

HRESULT ToInteger(const Number& number, Int128 minimum, Int128 maximum, Int128* value) {
  switch (number.kind) {
    case Number::Kind::Integer:
      *value = number.integer;
      break;
    case Number::Kind::Real:
      if (!RoundReal(number.real, value)) return DISP_E_OVERFLOW;
      break;
    case Number::Kind::Exact:
      *value = Signed(number.exact, DivideRounded(number.exact.mantissa, number.exact.scale));
      break;
  }
  return *value < minimum || *value > maximum ? DISP_E_OVERFLOW : S_OK;
}

HRESULT ToExact(const Number& number, Exact* exact) {
  switch (number.kind) {
    case Number::Kind::Integer:
      *exact = ExactFromInteger(number.integer);
      return exact->mantissa > kMaxDecimalMantissa ? DISP_E_OVERFLOW : S_OK;
    case Number::Kind::Real:
      // The value as its type shows it (0.1 stays 0.1), not the binary fraction behind it.
      if (!std::isfinite(number.real)) return DISP_E_OVERFLOW;
      return ExactFromText(RoundedDigits(number.real, number.realDigits), kMaxDecimalScale, exact);
    case Number::Kind::Exact:
      *exact = number.exact;
      return S_OK;
  }
  return E_UNEXPECTED;
}

HRESULT ToCurrency(const Number& number, LONGLONG* value) {
  constexpr Int128 kMin = std::numeric_limits<LONGLONG>::min();
  constexpr Int128 kMax = std::numeric_limits<LONGLONG>::max();
  Int128 scaled = 0;
  switch (number.kind) {
    case Number::Kind::Integer:
      scaled = number.integer * kCurrencyScale;
      break;
    case Number::Kind::Real:
      if (!RoundReal(number.real * static_cast<double>(kCurrencyScale), &scaled)) return DISP_E_OVERFLOW;
      break;
    case Number::Kind::Exact: {
      UInt128 magnitude = 0;
      if (!Rescale(number.exact, 4, &magnitude) || magnitude > (UInt128(1) << 64)) return DISP_E_OVERFLOW;
      scaled = Signed(number.exact, magnitude);
      break;
    }
  }
  if (scaled < kMin || scaled > kMax) return DISP_E_OVERFLOW;
  *value = static_cast<LONGLONG>(scaled);
  return S_OK;
}

std::string IntegerText(Int128 value) {
  return value < 0 ? std::to_string(static_cast<long long>(value)) : std::to_string(static_cast<unsigned long long>(value));
}

std::string TextOf(const Number& number) {
  switch (number.kind) {
    case Number::Kind::Integer: return IntegerText(number.integer);
    case Number::Kind::Real: return FormatReal(number.real, number.realDigits);
    case Number::Kind::Exact: return FormatExact(number.exact);
  }
  return {};
}

bool IsZero(const Number& number) {
  switch (number.kind) {
    case Number::Kind::Integer: return number.integer == 0;
    case Number::Kind::Real: return number.real == 0;
    case Number::Kind::Exact: return number.exact.mantissa == 0;
  }
  return true;
}

struct IntegerTarget {
  VARTYPE vt;
  Int128 minimum;
  Int128 maximum;
};

template <class T>
constexpr IntegerTarget Target(VARTYPE vt) {
  return {vt, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()};
}

constexpr IntegerTarget kIntegerTargets[] = {
    Target<std::int8_t>(VT_I1),   Target<std::uint8_t>(VT_UI1),  Target<SHORT>(VT_I2),     Target<USHORT>(VT_UI2),
    Target<LONG>(VT_I4),          Target<ULONG>(VT_UI4),         Target<LONGLONG>(VT_I8),  Target<ULONGLONG>(VT_UI8),
    Target<INT>(VT_INT),          Target<UINT>(VT_UINT),
};

const IntegerTarget* FindIntegerTarget(VARTYPE vt) {
  for (const IntegerTarget& target : kIntegerTargets)
    if (target.vt == vt) return &target;
  return nullptr;
}

// Stores an integer already known to fit the target type (or, for booleans, its bit pattern).
void StoreInteger(Int128 value, VARTYPE vt, VARIANT* result) {
  switch (vt) {
    case VT_I1: result->cVal = static_cast<CHAR>(value); break;
    case VT_UI1: result->bVal = static_cast<BYTE>(value); break;
    case VT_I2: result->iVal = static_cast<SHORT>(value); break;
    case VT_UI2: result->uiVal = static_cast<USHORT>(value); break;
    case VT_I4: result->lVal = static_cast<LONG>(value); break;
    case VT_UI4: result->ulVal = static_cast<ULONG>(value); break;
    case VT_I8: result->llVal = static_cast<LONGLONG>(value); break;
    case VT_UI8: result->ullVal = static_cast<ULONGLONG>(value); break;
    case VT_INT: result->intVal = static_cast<INT>(value); break;
    case VT_UINT: result->uintVal = static_cast<UINT>(value); break;
    default: break;
  }
  result->vt = vt;
}

HRESULT StoreText(const std::string& text, VARIANT* result) {
  result->bstrVal = BstrFromAscii(text);
  if (result->bstrVal == nullptr) return E_OUTOFMEMORY;
  result->vt = VT_BSTR;
  return S_OK;
}

HRESULT ConvertNumber(const Number& number, VARTYPE vt, VARIANT* result) {
  if (const IntegerTarget* target = FindIntegerTarget(vt)) {
    Int128 value = 0;
    const HRESULT hr = ToInteger(number, target->minimum, target->maximum, &value);
    if (SUCCEEDED(hr)) StoreInteger(value, vt, result);
    return hr;
  }
  switch (vt) {
    case VT_R4: {
      const double value = ToReal(number);
      if (std::isfinite(value) && std::fabs(value) >= kFloatOverflow) return DISP_E_OVERFLOW;
      result->fltVal = static_cast<FLOAT>(value);
      break;
    }
    case VT_R8:
      result->dblVal = ToReal(number);
      break;
    case VT_DATE: {
      const double value = ToReal(number);
      if (!(value >= kMinDate && value < kMaxDateExclusive)) return DISP_E_OVERFLOW;
      result->date = value;
      break;
    }
    case VT_CY: {
      const HRESULT hr = ToCurrency(number, &result->cyVal.int64);
      if (FAILED(hr)) return hr;
      break;
    }
    case VT_DECIMAL: {
      Exact exact;
      const HRESULT hr = ToExact(number, &exact);
      if (FAILED(hr)) return hr;
      DecimalFromExact(exact, &result->decVal);
      break;
    }
    case VT_BOOL:
      result->boolVal = IsZero(number) ? VARIANT_FALSE : VARIANT_TRUE;
      break;
    case VT_BSTR:
      return StoreText(TextOf(number), result);
    default:
      return DISP_E_TYPEMISMATCH;
  }
  result->vt = vt;
  return S_OK;
}

bool EqualsIgnoringCase(const OLECHAR* text, std::size_t length, const char* word) {
  std::size_t i = 0;
  for (; i < length && word[i] != '\0'; ++i) {
    OLECHAR c = text[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<OLECHAR>(c + (L'a' - L'A'));
    if (c != static_cast<OLECHAR>(word[i])) return false;
  }
  return i == length && word[i] == '\0';
}

HRESULT ConvertText(BSTR text, VARTYPE vt, VARIANT* result) {
  std::size_t length = SysStringLen(text);
  if (vt == VT_DATE) {
    if (!ParseDate(text, length, &result->date)) return DISP_E_TYPEMISMATCH;
    result->vt = VT_DATE;
    return S_OK;
  }
  if (vt == VT_BOOL) {
    const OLECHAR* begin = text;
    while (length > 0 && (*begin == L' ' || *begin == L'\t')) ++begin, --length;
    while (length > 0 && (begin[length - 1] == L' ' || begin[length - 1] == L'\t')) --length;
    if (EqualsIgnoringCase(begin, length, "true") || EqualsIgnoringCase(begin, length, "false")) {
      result->boolVal = (begin[0] | 0x20) == L't' ? VARIANT_TRUE : VARIANT_FALSE;
      result->vt = VT_BOOL;
      return S_OK;
    }
  }
  NumberText parsed;
  if (!ParseNumberText(text, length, &parsed)) return DISP_E_TYPEMISMATCH;
  if (vt == VT_BOOL) {
    result->boolVal = parsed.digits.empty() ? VARIANT_FALSE : VARIANT_TRUE;
    result->vt = VT_BOOL;
    return S_OK;
  }
  if (vt == VT_R4 || vt == VT_R8) {
    double value = 0;
    const HRESULT hr = RealFromText(parsed, &value);
    return FAILED(hr) ? hr : ConvertNumber(RealNumber(value, kR8Digits), vt, result);
  }
  if (FindIntegerTarget(vt) == nullptr && vt != VT_CY && vt != VT_DECIMAL) return DISP_E_TYPEMISMATCH;
  // Rounded once, straight to the decimals the target keeps.
  Exact exact;
  const HRESULT hr = ExactFromText(parsed, vt == VT_DECIMAL ? kMaxDecimalScale : (vt == VT_CY ? 4 : 0), &exact);
  return FAILED(hr) ? hr : ConvertNumber(ExactNumber(exact), vt, result);
}

HRESULT ToText(const VARIANT& source, USHORT flags, VARIANT* result) {
  switch (source.vt) {
    case VT_EMPTY:
      return StoreText("", result);
    case VT_BOOL:
      if ((flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) != 0) return StoreText(source.boolVal ? "True" : "False", result);
      return StoreText(source.boolVal ? "-1" : "0", result);
    case VT_DATE: {
      std::string text;
      if (!FormatDate(source.date, &text)) return DISP_E_OVERFLOW;
      return StoreText(text, result);
    }
    default: {
      Number number;
      const HRESULT hr = ReadNumber(source, &number);
      return FAILED(hr) ? hr : ConvertNumber(number, VT_BSTR, result);
    }
  }
}

bool IsUnsignedTarget(VARTYPE vt) {
  return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UI8 || vt == VT_UINT;
}

// Conversion of a value (not a reference) into a fresh result.
HRESULT Convert(const VARIANT& source, USHORT flags, VARTYPE vt, VARIANT* result) {
  if (source.vt == vt) return VariantCopy(result, &source);
  if ((vt & (VT_ARRAY | VT_BYREF)) != 0 || (source.vt & VT_ARRAY) != 0) return DISP_E_TYPEMISMATCH;
  switch (vt) {
    case VT_EMPTY:
      return S_OK;
    case VT_NULL:
      if (source.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
      result->vt = VT_NULL;
      return S_OK;
    case VT_UNKNOWN:
      if (source.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
      result->punkVal = AsUnknown(source.pdispVal);
      AddRefInterface(result->punkVal);
      result->vt = VT_UNKNOWN;
      return S_OK;
    case VT_ERROR:
      if (source.vt != VT_I4 && source.vt != VT_INT) return DISP_E_TYPEMISMATCH;
      result->scode = source.lVal;
      result->vt = VT_ERROR;
      return S_OK;
    default:
      break;
  }
  switch (source.vt) {
    case VT_NULL:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return DISP_E_TYPEMISMATCH;
    case VT_ERROR:
      if (vt != VT_I4 && vt != VT_INT) return DISP_E_TYPEMISMATCH;
      StoreInteger(source.scode, vt, result);
      return S_OK;
    case VT_BSTR:
      return ConvertText(source.bstrVal, vt, result);
    case VT_BOOL:
      // A boolean keeps its bit pattern in unsigned types: TRUE becomes all ones.
      if (IsUnsignedTarget(vt)) {
        StoreInteger(source.boolVal, vt, result);
        return S_OK;
      }
      break;
    default:
      break;
  }
  if (vt == VT_BSTR) return ToText(source, flags, result);
  Number number;
  const HRESULT hr = ReadNumber(source, &number);
  return FAILED(hr) ? hr : ConvertNumber(number, vt, result);
}

}  // namespace

}  // namespace automation

HRESULT VariantChangeTypeEx(VARIANTARG* destination, const VARIANTARG* source, LCID, USHORT flags, VARTYPE vt) {
  using namespace automation;
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (!IsValidVariantType(source->vt) || !IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
  if (source->vt == vt) return VariantCopy(destination, source);
  VARIANT value;
  if (!ValueView(source, &value)) return E_INVALIDARG;
  // The result is complete before the destination is cleared: source and destination may be one.
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = Convert(value, flags, vt, &result);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  hr = VariantClear(destination);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *destination = result;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags, VARTYPE vt) {
  return VariantChangeTypeEx(destination, source, 0, flags, vt);
}
