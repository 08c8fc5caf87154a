// VarCmp: ordering of two scalar values. Numbers compare by value across types, strings by
// code point, and a string is greater than any number. Not-a-number equals itself and is
// greater than every other number, so that a steady NaN does not count as a change.

#include <cmath>

#include "platform/automation/Numeric.h"
#include "platform/automation/VariantTypes.h"

namespace automation {

namespace {

template <class T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Case folding of ASCII and Latin-1 letters; other characters compare as they are.
OLECHAR Fold(OLECHAR c) {
  if ((c >= L'A' && c <= L'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<OLECHAR>(c + 0x20);
  return c;
}

int CompareText(BSTR a, BSTR b, bool ignoreCase) {
  const UINT lengthA = SysStringLen(a), lengthB = SysStringLen(b);
  for (UINT i = 0; i < lengthA && i < lengthB; ++i) {
    const OLECHAR x = ignoreCase ? Fold(a[i]) : a[i];
    const OLECHAR y = ignoreCase ? Fold(b[i]) : b[i];
    if (x != y) return Order(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  }
  return Order(lengthA, lengthB);
}

int CompareExact(const Exact& a, const Exact& b) {
  const bool negativeA = a.negative && a.mantissa != 0;
  const bool negativeB = b.negative && b.mantissa != 0;
  if (negativeA != negativeB) return negativeA ? -1 : 1;
  // Whole parts first, then the fractions brought to the common scale of 28 digits.
  const UInt128 unitA = Pow10(a.scale), unitB = Pow10(b.scale);
  int order = Order(a.mantissa / unitA, b.mantissa / unitB);
  if (order == 0)
    order = Order(a.mantissa % unitA * Pow10(kMaxDecimalScale - a.scale), b.mantissa % unitB * Pow10(kMaxDecimalScale - b.scale));
  return negativeA ? -order : order;
}

int CompareReal(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return Order(std::isnan(a), std::isnan(b));
  return Order(a, b);
}

int CompareNumbers(const Number& a, const Number& b) {
  using Kind = Number::Kind;
  if (a.kind == Kind::Integer && b.kind == Kind::Integer) return Order(a.integer, b.integer);
  if (a.kind == Kind::Real || b.kind == Kind::Real) {
    if (a.kind == Kind::Integer || b.kind == Kind::Integer) {
      // Wide enough to hold every 64-bit integer exactly.
      const long double x = a.kind == Kind::Integer ? static_cast<long double>(a.integer) : ToReal(a);
      const long double y = b.kind == Kind::Integer ? static_cast<long double>(b.integer) : ToReal(b);
      if (std::isnan(x) || std::isnan(y)) return Order(std::isnan(x), std::isnan(y));
      return Order(x, y);
    }
    return CompareReal(ToReal(a), ToReal(b));
  }
  const Exact x = a.kind == Kind::Exact ? a.exact : ExactFromInteger(a.integer);
  const Exact y = b.kind == Kind::Exact ? b.exact : ExactFromInteger(b.integer);
  return CompareExact(x, y);
}

bool IsInterface(VARTYPE vt) { return vt == VT_UNKNOWN || vt == VT_DISPATCH; }

// -1, 0 or 1; an HRESULT failure in *hr when the pair cannot be compared.
int Compare(const VARIANT& a, const VARIANT& b, ULONG flags, HRESULT* hr) {
  *hr = S_OK;
  const bool textA = a.vt == VT_BSTR || (a.vt == VT_EMPTY && b.vt == VT_BSTR);
  const bool textB = b.vt == VT_BSTR || (b.vt == VT_EMPTY && a.vt == VT_BSTR);
  if (textA && textB)
    return CompareText(a.vt == VT_BSTR ? a.bstrVal : nullptr, b.vt == VT_BSTR ? b.bstrVal : nullptr,
                       (flags & NORM_IGNORECASE) != 0);
  if (IsInterface(a.vt) || IsInterface(b.vt)) {
    // Objects have no value here (no default-property lookup); only the same object is equal.
    if (IsInterface(a.vt) && IsInterface(b.vt) && a.punkVal == b.punkVal) return 0;
    *hr = DISP_E_TYPEMISMATCH;
    return 0;
  }
  if (a.vt == VT_ERROR || b.vt == VT_ERROR) {
    if (a.vt == b.vt) return Order(a.scode, b.scode);
    *hr = DISP_E_TYPEMISMATCH;
    return 0;
  }
  Number x, y;
  if (textA || textB) {
    // A string against a number: the string is the greater, whatever it holds.
    *hr = textA ? ReadNumber(b, &y) : ReadNumber(a, &x);
    return textA ? 1 : -1;
  }
  *hr = ReadNumber(a, &x);
  if (SUCCEEDED(*hr)) *hr = ReadNumber(b, &y);
  return SUCCEEDED(*hr) ? CompareNumbers(x, y) : 0;
}

}  // namespace

}  // namespace automation

HRESULT VarCmp(const VARIANT* left, const VARIANT* right, LCID, ULONG flags) {
  using namespace automation;
  if (left == nullptr || right == nullptr) return E_INVALIDARG;
  if (!IsValidVariantType(left->vt) || !IsValidVariantType(right->vt)) return DISP_E_BADVARTYPE;
  VARIANT a, b;
  if (!ValueView(left, &a) || !ValueView(right, &b)) return E_INVALIDARG;
  if (a.vt == VT_NULL || b.vt == VT_NULL) return VARCMP_NULL;
  if (((a.vt | b.vt) & VT_ARRAY) != 0) return DISP_E_TYPEMISMATCH;
  HRESULT hr = S_OK;
  const int order = Compare(a, b, flags, &hr);
  if (FAILED(hr)) return hr;
  return order < 0 ? VARCMP_LT : (order > 0 ? VARCMP_GT : VARCMP_EQ);
}
