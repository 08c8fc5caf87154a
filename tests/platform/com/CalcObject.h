/*
 * Each ICalc method is described twice: as a vtable entry and as a row of ICALC_MEMBERS with its
 * name, dispatch id and arguments. QUARNEL_DUAL_INTERFACE binds the rows to ICalc, and
 * CalcLibDescription puts the resulting type description into a library. CCalc writes the methods
 * once and takes IDispatch from IDispatchImpl, so the same code can serve vtable and dispatch
 * callers. Its one piece of state is value_, which put_Value sets and get_Value reads.
 */
#pragma once
// A small dual interface, its object and its one-interface type library, shared by the dispatch
// and type information tests.

#include "platform/com/ComBstr.h"
#include "platform/com/ComObject.h"
#include "platform/com/DispatchImpl.h"

namespace com_test {

// Declared ahead of its definition because interface and library refer to each other: the macro
// below names this function, and its body asks for ICalc's type description.
const platform::automation::STypeLibDescription& CalcLibDescription();
inline constexpr GUID kCalcLibId = {0x6A1C0300, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00}};

struct ICalc : IDispatch {
  QUARNEL_INTERFACE_ID(0x6A1C0301, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01);
  STDMETHOD(get_Value)(LONG* pVal) PURE;
  STDMETHOD(put_Value)(LONG value) PURE;
  STDMETHOD(Add)(LONG a, DOUBLE b, DOUBLE* sum) PURE;
  STDMETHOD(Describe)(BSTR prefix, BSTR* text) PURE;
  STDMETHOD(Status)(LONG* state, BSTR* vendor) PURE;
  STDMETHOD(Twice)(ICalc* other, LONG* value) PURE;
  STDMETHOD(Self)(ICalc** self) PURE;
  STDMETHOD(Stamp)(DATE when, VARIANT_BOOL* later) PURE;

 protected:
  // Protected and not virtual, so delete through an ICalc pointer does not compile; clients end
  // their use with Release.
  ~ICalc() = default;
};

// A row gives the C++ method, the name seen by dispatch clients, the dispatch id, the kind of
// call, a help text and the arguments. get_Value and put_Value share the name Value and id 1 and
// differ only in PropGet and PropPut. A changed signature in ICalc has to be changed here too.
#define ICALC_MEMBERS(X, C)                                                                                 \
  X(C, get_Value, Value, 1, PropGet, L"The value", QUARNEL_ARG(Retval, VT_I4, pVal))                      \
  X(C, put_Value, Value, 1, PropPut, L"The value", QUARNEL_ARG(In, VT_I4, value))                         \
  X(C, Add, Add, 2, Method, L"The sum of a and b", QUARNEL_ARG(In, VT_I4, a), QUARNEL_ARG(In, VT_R8, b),  \
    QUARNEL_ARG(Retval, VT_R8, sum))                                                                       \
  X(C, Describe, Describe, 3, Method, L"The prefix, then -calc", QUARNEL_ARG(In, VT_BSTR, prefix),        \
    QUARNEL_ARG(Retval, VT_BSTR, text))                                                                    \
  X(C, Status, Status, 4, Method, L"A state and a vendor", QUARNEL_ARG(Out, VT_I4, state),                \
    QUARNEL_ARG(Out, VT_BSTR, vendor))                                                                     \
  X(C, Twice, Twice, 5, Method, L"Twice the other's value", QUARNEL_ARG_INTERFACE(In, ICalc, other),      \
    QUARNEL_ARG(Retval, VT_I4, value))                                                                     \
  X(C, Self, Self, 6, Method, L"This object", QUARNEL_ARG_INTERFACE(Retval, ICalc, self))                 \
  X(C, Stamp, Stamp, 7, Method, L"Whether the time is after 2000", QUARNEL_ARG(In, VT_DATE, when),        \
    QUARNEL_ARG(Retval, VT_BOOL, later))
QUARNEL_DUAL_INTERFACE(ICalc, ICALC_MEMBERS, L"A calculator", CalcLibDescription)

inline const platform::automation::STypeLibDescription& CalcLibDescription() {
  // Static, because library keeps a pointer to this array after the function returns. The null
  // ICalc pointer only selects the type; there is no object behind it.
  static const platform::automation::STypeDescription* const types[] = {
      &TypeDescriptionOf(static_cast<ICalc*>(nullptr))};
  static const platform::automation::STypeLibDescription library = {
      &kCalcLibId, 2, 1, L"CalcLib", L"Calc 2.1 Type Library", types, 1, nullptr, 0};
  return library;
}

class CCalc : public CComObjectRootEx<CComMultiThreadModel>, public IDispatchImpl<CCalc, ICalc> {
 public:
  // A query for IDispatch is answered through the ICalc base, so both interfaces lead to the same
  // vtable.
  BEGIN_COM_MAP(CCalc)
  COM_INTERFACE_ENTRY(ICalc)
  COM_INTERFACE_ENTRY2(IDispatch, ICalc)
  END_COM_MAP()

  STDMETHOD(get_Value)(LONG* pVal) override {
    if (pVal == nullptr) return E_INVALIDARG;
    *pVal = value_;
    return S_OK;
  }
  STDMETHOD(put_Value)(LONG value) override {
    value_ = value;
    return S_OK;
  }
  STDMETHOD(Add)(LONG a, DOUBLE b, DOUBLE* sum) override {
    *sum = a + b;
    return S_OK;
  }
  STDMETHOD(Describe)(BSTR prefix, BSTR* text) override {
    // The prefix is copied and stays the caller's. Detach then hands over the joined string, which
    // the destructor would otherwise free; the caller must free it. The prefix "ab" gives
    // "ab-calc".
    CComBSTR joined(prefix);
    joined.Append(L"-calc");
    *text = joined.Detach();
    return S_OK;
  }
  STDMETHOD(Status)(LONG* state, BSTR* vendor) override {
    *state = 3;
    *vendor = SysAllocString(L"Brevant");
    return S_OK;
  }
  STDMETHOD(Twice)(ICalc* other, LONG* value) override {
    // Starts at 0 so that a failed get_Value, if it writes nothing, yields 0 along with its error
    // code.
    LONG single = 0;
    const HRESULT hr = other->get_Value(&single);
    *value = 2 * single;
    return hr;
  }
  STDMETHOD(Self)(ICalc** self) override {
    // The pointer handed out carries its own reference, which the caller must release.
    AddRef();
    *self = this;
    return S_OK;
  }
  // A DATE counts days from 30 December 1899, and 36526.0 is midnight on 1 January 2000. The
  // comparison is strict: that midnight gives VARIANT_FALSE, noon of the same day (36526.5) gives
  // VARIANT_TRUE.
  STDMETHOD(Stamp)(DATE when, VARIANT_BOOL* later) override {
    *later = when > 36526.0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  LONG value_ = 0;
};

}  // namespace com_test
