/*
 * Packs a VARIANT into a type and 8 bytes, and unpacks it through Value when an Automation call
 * needs one. Values too wide for that go into a heap box whose address takes the place of the
 * data. New values are copied or boxed before the old one is cleared, so a failure can leave the
 * old one in place.
 */
#include "runtime/core/tags/CachedVQT.h"

#include <cstring>
#include <new>

#include "platform/automation/oleauto.h"

CCachedVQT::~CCachedVQT() {
  ClearValue();
  ReleaseBox();
}

bool CCachedVQT::OwnsNothing(VARTYPE type) {
  switch (type) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_ERROR:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

bool CCachedVQT::IsBoxed(VARTYPE type) {
  // A record keeps two pointers even when by reference, so VT_BYREF is masked off; a decimal by
  // reference is one pointer and fits unboxed.
  return type == VT_DECIMAL || (type & ~VT_BYREF) == VT_RECORD;
}

VARIANT* CCachedVQT::Box() const {
  VARIANT* box = nullptr;
  // Copied bytewise because m_data is aligned to 4 only.
  std::memcpy(&box, m_data, sizeof box);
  return box;
}

void CCachedVQT::ReleaseBox() {
  if (!IsBoxed(m_type)) return;
  delete Box();
  m_type = VT_EMPTY;
  std::memset(m_data, 0, sizeof m_data);
}

VARIANT CCachedVQT::Value() const {
  if (IsBoxed(m_type)) return *Box();
  VARIANT value;
  std::memset(&value, 0, sizeof value);
  value.vt = m_type;
  std::memcpy(&value.llVal, m_data, sizeof m_data);
  return value;
}

HRESULT CCachedVQT::CopyValueTo(VARIANT* destination) const {
  const VARIANT value = Value();
  return VariantCopy(destination, &value);
}

HRESULT CCachedVQT::CopyValueFrom(const VARIANT* source) {
  // A value that owns nothing in place of one that owns nothing is its bits: nothing to copy or
  // free, as VariantCopy and VariantClear would find. Most updates are such.
  if (source != nullptr && OwnsNothing(source->vt) && OwnsNothing(m_type)) {
    m_type = source->vt;
    std::memcpy(m_data, &source->llVal, sizeof m_data);
    return S_OK;
  }
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr = VariantCopy(&copy, source);
  if (FAILED(hr)) return hr;
  hr = TakeValue(&copy);
  // A failed TakeValue leaves the copy's contents with this method, which must free them.
  if (FAILED(hr)) VariantClear(&copy);
  return hr;
}

HRESULT CCachedVQT::TakeValue(VARIANT* source) {
  VARIANT* box = nullptr;
  if (IsBoxed(source->vt)) {
    // Allocated before the old value is cleared, so running out of memory changes nothing.
    box = new (std::nothrow) VARIANT(*source);
    if (box == nullptr) return E_OUTOFMEMORY;
  }
  const HRESULT hr = ClearValue();
  if (FAILED(hr)) {
    delete box;
    return hr;
  }
  m_type = source->vt;
  if (box != nullptr)
    std::memcpy(m_data, &box, sizeof box);
  else
    std::memcpy(m_data, &source->llVal, sizeof m_data);
  // Ownership has moved, so source is marked empty without a VariantClear, which would free the
  // data now held here.
  source->vt = VT_EMPTY;
  return S_OK;
}

HRESULT CCachedVQT::ClearValue() {
  VARIANT value = Value();
  const HRESULT hr = VariantClear(&value);
  if (FAILED(hr)) return hr;
  // VariantClear freed the contents through the shared copy; the box itself remains to be deleted.
  ReleaseBox();
  m_type = VT_EMPTY;
  std::memset(m_data, 0, sizeof m_data);
  return S_OK;
}

void CCachedVQT::SetErrorValue(SCODE code) {
  ClearValue();
  // Does nothing after a successful clear; after a failed one it still frees the box before m_data
  // is overwritten.
  ReleaseBox();
  m_type = VT_ERROR;
  std::memset(m_data, 0, sizeof m_data);
  std::memcpy(m_data, &code, sizeof code);
}
