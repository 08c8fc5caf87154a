/*
 * Wraps a VARIANT so that its contents are released on destruction and duplicated on copy. The
 * constructors start from an initialized, empty value and then set the type tag with the matching
 * field. Both assignments go through Copy, which builds a duplicate and passes it to Attach;
 * Attach and Detach move the bits and mark the giving side VT_EMPTY, so one owner remains.
 */
#pragma once
// CComVariant: a VARIANT that clears itself.

#include <memory>

#include "platform/automation/oleauto.h"
#include "platform/com/dispatch.h"

class CComVariant : public VARIANT {
 public:
  CComVariant() { VariantInit(this); }
  CComVariant(const VARIANT& other) {  // NOLINT
    // VariantCopy clears its destination first, so vt must already be valid rather than leftover
    // memory.
    VariantInit(this);
    VariantCopy(this, &other);
  }
  CComVariant(const CComVariant& other) : CComVariant(static_cast<const VARIANT&>(other)) {}
  CComVariant(LONG value) : CComVariant() {  // NOLINT
    vt = VT_I4;
    lVal = value;
  }
  CComVariant(DOUBLE value) : CComVariant() {  // NOLINT
    vt = VT_R8;
    dblVal = value;
  }
  CComVariant(bool value) : CComVariant() {  // NOLINT
    vt = VT_BOOL;
    // VARIANT_TRUE is -1, all bits set, so the bool can't be stored directly as 1.
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
  CComVariant(LPCOLESTR text) : CComVariant() {  // NOLINT
    vt = VT_BSTR;
    bstrVal = SysAllocString(text);
  }
  CComVariant(IUnknown* unknown) : CComVariant() {  // NOLINT
    if (unknown != nullptr) unknown->AddRef();
    vt = VT_UNKNOWN;
    punkVal = unknown;
  }
  CComVariant(IDispatch* dispatch) : CComVariant() {  // NOLINT
    if (dispatch != nullptr) dispatch->AddRef();
    vt = VT_DISPATCH;
    pdispVal = dispatch;
  }
  ~CComVariant() { VariantClear(this); }

  CComVariant& operator=(const CComVariant& other) {
    if (this != std::addressof(other)) Copy(&other);
    return *this;
  }
  CComVariant& operator=(const VARIANT& other) {
    Copy(&other);
    return *this;
  }

  HRESULT Clear() { return VariantClear(this); }
  HRESULT Copy(const VARIANT* source) {
    // Copying into a temporary keeps the present value intact if VariantCopy fails. After a
    // successful Attach the temporary is VT_EMPTY, and its destructor frees nothing.
    CComVariant copy;
    const HRESULT hr = VariantCopy(&copy, source);
    if (FAILED(hr)) return hr;
    return Attach(&copy);
  }
  HRESULT CopyTo(VARIANT* target) const {
    if (target == nullptr) return E_POINTER;
    // Target is treated as raw storage: a value already in it is overwritten, not released.
    VariantInit(target);
    return VariantCopy(target, this);
  }
  // Takes the value of source, which is left VT_EMPTY.
  HRESULT Attach(VARIANT* source) {
    if (source == nullptr) return E_POINTER;
    const HRESULT hr = VariantClear(this);
    if (FAILED(hr)) return hr;
    *static_cast<VARIANT*>(this) = *source;
    source->vt = VT_EMPTY;
    return S_OK;
  }
  // Hands the value to target (cleared first); this becomes VT_EMPTY.
  HRESULT Detach(VARIANT* target) {
    if (target == nullptr) return E_POINTER;
    const HRESULT hr = VariantClear(target);
    if (FAILED(hr)) return hr;
    *target = *this;
    vt = VT_EMPTY;
    return S_OK;
  }
  HRESULT ChangeType(VARTYPE type, const VARIANT* source = nullptr) {
    // Without a source the value is converted in place.
    return VariantChangeType(this, source != nullptr ? source : this, 0, type);
  }
};
