/*
 * Holds a length-prefixed string and frees it on destruction. Assignment and Append build the new
 * string first and hand it to Attach, which frees the old one. Copy, CopyTo and Detach give out
 * strings that the caller must free.
 */
#pragma once
// CComBSTR: owns one BSTR.

#include <cwchar>
#include <memory>
#include <utility>

#include "platform/automation/oleauto.h"

class CComBSTR {
 public:
  CComBSTR() = default;
  CComBSTR(LPCOLESTR text) : m_str(text != nullptr ? SysAllocString(text) : nullptr) {}  // NOLINT
  CComBSTR(UINT chars, LPCOLESTR text) : m_str(SysAllocStringLen(text, chars)) {}
  CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}
  CComBSTR(CComBSTR&& other) noexcept : m_str(std::exchange(other.m_str, nullptr)) {}
  ~CComBSTR() { SysFreeString(m_str); }

  CComBSTR& operator=(const CComBSTR& other) {
    if (this != std::addressof(other)) Attach(other.Copy());
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& other) noexcept {
    // A plain &other would call operator& below and free the string about to be taken.
    if (this != std::addressof(other)) Attach(std::exchange(other.m_str, nullptr));
    return *this;
  }
  CComBSTR& operator=(LPCOLESTR text) {
    Attach(text != nullptr ? SysAllocString(text) : nullptr);
    return *this;
  }

  operator BSTR() const { return m_str; }  // NOLINT
  // For out-parameters: the string held so far is freed first.
  BSTR* operator&() {
    Empty();
    return &m_str;
  }
  bool operator!() const { return m_str == nullptr; }
  // Null equals the empty string. The comparison stops at the first null character, although Copy
  // and Length cover the whole string.
  bool operator==(LPCOLESTR text) const {
    return std::wcscmp(m_str != nullptr ? m_str : L"", text != nullptr ? text : L"") == 0;
  }

  UINT Length() const { return SysStringLen(m_str); }
  BSTR Copy() const { return m_str != nullptr ? SysAllocStringLen(m_str, SysStringLen(m_str)) : nullptr; }
  HRESULT CopyTo(BSTR* target) const {
    if (target == nullptr) return E_POINTER;
    *target = Copy();
    // A null copy is a failure only if there was a string to copy.
    return (*target == nullptr && m_str != nullptr) ? E_OUTOFMEMORY : S_OK;
  }
  void Attach(BSTR text) {
    BSTR old = std::exchange(m_str, text);
    // Attaching the string already held must not free it.
    if (old != text) SysFreeString(old);
  }
  BSTR Detach() { return std::exchange(m_str, nullptr); }
  void Empty() { Attach(nullptr); }
  HRESULT Append(LPCOLESTR text) {
    if (text == nullptr) return S_OK;
    const UINT length = Length();
    const auto extra = static_cast<UINT>(std::wcslen(text));
    // The old string lives until Attach, so text may point into it, and a failed allocation leaves
    // it unchanged.
    BSTR joined = SysAllocStringLen(nullptr, length + extra);
    if (joined == nullptr) return E_OUTOFMEMORY;
    if (length != 0) std::wmemcpy(joined, m_str, length);
    std::wmemcpy(joined + length, text, extra);
    Attach(joined);
    return S_OK;
  }

  BSTR m_str = nullptr;
};
