/*
 * Gives the automation tests values that clean up after themselves, plus ways to compare, print
 * and name them. The factories pass a setter to Make, which fills the VARIANT inside a Var and
 * tags it with its type; from then on the Var owns the content and releases it through
 * VariantClear. Because Var overloads the address operator, it can be passed directly wherever the
 * API expects a VARIANT pointer. CountingUnknown stands in for a real object when a test has to
 * show that references are taken and given back in balance.
 */
#pragma once
// Helpers of the automation tests: an owning, copyable VARIANT, value factories, and an object
// that counts its references.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "platform/automation/oleauto.h"

namespace quarnel::test {

// Owns its VARIANT: copies with VariantCopy, clears on destruction.
class Var {
 public:
  Var() { VariantInit(&v_); }
  explicit Var(const VARIANT& value) {
    // VariantCopy clears its destination first, so v_ needs a valid type before the call;
    // otherwise stray bytes could be taken for a pointer to free.
    VariantInit(&v_);
    VariantCopy(&v_, &value);
  }
  Var(const Var& other) : Var(other.v_) {}
  Var& operator=(const Var& other) {
    // VariantCopy releases what v_ held before, so no separate clear is needed.
    VariantCopy(&v_, &other.v_);
    return *this;
  }
  ~Var() { VariantClear(&v_); }

  // Yields the inner VARIANT, not the Var. It also works on a temporary, as in &R8(1.5), where the
  // pointer holds until the end of the full expression. An API that overwrites its output without
  // clearing it must be given an empty Var.
  VARIANT* operator&() { return &v_; }
  const VARIANT* operator&() const { return &v_; }
  VARIANT* operator->() { return &v_; }
  const VARIANT* operator->() const { return &v_; }
  const VARIANT& Get() const { return v_; }

 private:
  VARIANT v_;
};

template <class Setter>
Var Make(VARTYPE vt, Setter set) {
  // The Var takes over whatever the setter stores, so a setter must supply a string of its own or
  // a reference it has already added.
  Var value;
  set(&value);
  // A DECIMAL covers the whole VARIANT, with its first two bytes lying over vt, so its setter
  // writes the tag itself after the other fields.
  if (vt != VT_DECIMAL) value->vt = vt;
  return value;
}

inline Var Empty() { return Var(); }
inline Var Null() { return Make(VT_NULL, [](VARIANT*) {}); }
inline Var I1(int v) { return Make(VT_I1, [v](VARIANT* x) { x->cVal = static_cast<CHAR>(v); }); }
inline Var UI1(unsigned v) { return Make(VT_UI1, [v](VARIANT* x) { x->bVal = static_cast<BYTE>(v); }); }
inline Var I2(int v) { return Make(VT_I2, [v](VARIANT* x) { x->iVal = static_cast<SHORT>(v); }); }
inline Var UI2(unsigned v) { return Make(VT_UI2, [v](VARIANT* x) { x->uiVal = static_cast<USHORT>(v); }); }
inline Var I4(LONG v) { return Make(VT_I4, [v](VARIANT* x) { x->lVal = v; }); }
inline Var UI4(ULONG v) { return Make(VT_UI4, [v](VARIANT* x) { x->ulVal = v; }); }
inline Var I8(LONGLONG v) { return Make(VT_I8, [v](VARIANT* x) { x->llVal = v; }); }
inline Var UI8(ULONGLONG v) { return Make(VT_UI8, [v](VARIANT* x) { x->ullVal = v; }); }
inline Var Int(INT v) { return Make(VT_INT, [v](VARIANT* x) { x->intVal = v; }); }
inline Var UInt(UINT v) { return Make(VT_UINT, [v](VARIANT* x) { x->uintVal = v; }); }
inline Var R4(float v) { return Make(VT_R4, [v](VARIANT* x) { x->fltVal = v; }); }
inline Var R8(double v) { return Make(VT_R8, [v](VARIANT* x) { x->dblVal = v; }); }
inline Var Date(double v) { return Make(VT_DATE, [v](VARIANT* x) { x->date = v; }); }
// A CY counts ten-thousandths, so Cy(15000) is 1.5.
inline Var Cy(LONGLONG scaled) { return Make(VT_CY, [scaled](VARIANT* x) { x->cyVal.int64 = scaled; }); }
// VARIANT_TRUE is -1 with all 16 bits set, so a bool cast to a number would give a different
// value.
inline Var Bool(bool v) { return Make(VT_BOOL, [v](VARIANT* x) { x->boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }); }
inline Var Error(SCODE v) { return Make(VT_ERROR, [v](VARIANT* x) { x->scode = v; }); }
inline Var Bstr(const std::wstring& text) {
  // Capturing by reference works because Make runs the setter before it returns. Passing the
  // length keeps embedded zeros.
  return Make(VT_BSTR, [&text](VARIANT* x) { x->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); });
}
// mantissa / 10^scale; the mantissa's high 32 bits in hi.
inline Var Dec(bool negative, ULONGLONG lo, BYTE scale, ULONG hi = 0) {
  // For example, Dec(true, 12345, 2) is -123.45.
  return Make(VT_DECIMAL, [=](VARIANT* x) {
    x->decVal.scale = scale;
    x->decVal.sign = negative ? DECIMAL_NEG : 0;
    x->decVal.Hi32 = hi;
    x->decVal.Lo64 = lo;
    x->vt = VT_DECIMAL;
  });
}

// Takes the length from the BSTR, not from a terminator, so embedded zeros count. A null BSTR has
// length 0 and reads as empty.
inline std::wstring Text(BSTR text) { return std::wstring(text, SysStringLen(text)); }

// Same type and same value (bit for bit for numbers, characters for strings).
inline bool SameValue(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    case VT_BSTR: return Text(a.bstrVal) == Text(b.bstrVal);
    case VT_DECIMAL:
      // Compares the stored form, so 10 with scale 1 differs from 1 with scale 0 although both
      // amount to one.
      return a.decVal.scale == b.decVal.scale && a.decVal.sign == b.decVal.sign && a.decVal.Hi32 == b.decVal.Hi32 &&
             a.decVal.Lo64 == b.decVal.Lo64;
    case VT_R4: return a.fltVal == b.fltVal;
    case VT_R8:
    case VT_DATE: return a.dblVal == b.dblVal;
    // The types are already known to match, so signed values can be compared through the unsigned
    // member that shares their bytes.
    case VT_I1:
    case VT_UI1: return a.bVal == b.bVal;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return a.uiVal == b.uiVal;
    case VT_I8:
    case VT_UI8:
    case VT_CY: return a.ullVal == b.ullVal;
    // Of the types made by the factories above, VT_I4, VT_UI4, VT_INT, VT_UINT and VT_ERROR arrive
    // here, all 32 bits wide.
    default: return a.ulVal == b.ulVal;
  }
}

// GoogleTest finds this by argument lookup when it reports a Var in a failed check. If the value
// has no text form, only its type number is printed.
inline void PrintTo(const Var& value, std::ostream* out) {
  Var text;
  *out << "vt " << value->vt;
  // Printing the raw fields keeps apart decimals that are equal in amount but differ in scale.
  if (value->vt == VT_DECIMAL)
    *out << " decimal sign " << int(value->decVal.sign) << " scale " << int(value->decVal.scale) << " hi "
         << value->decVal.Hi32 << " lo " << value->decVal.Lo64;
  else if (VariantChangeType(&text, &value, 0, VT_BSTR) == S_OK)
    for (wchar_t c : Text(text->bstrVal)) *out << static_cast<char>(c);
}

// Test names from the cases' `name` texts, letters and digits kept, with the case index.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  // GoogleTest accepts only letters, digits and underscores here. The cast is needed because
  // isalnum is undefined for negative char values.
  for (const char* p = info.param.name; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  // The index keeps names unique when two texts become equal after replacement: "a-b" and "a b"
  // both give "a_b".
  return name + "_" + std::to_string(info.index);
}

// A COM object that only counts its references.
class CountingUnknown final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  // Reaching zero does not delete the object, so tests can keep it on the stack and read the count
  // afterwards.
  ULONG Release() override { return --references; }

  // Starts with the creator's own reference; a count back at 1 means that every other holder has
  // let go.
  ULONG references = 1;
};

}  // namespace quarnel::test
