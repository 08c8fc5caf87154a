#pragma once
// Owns an array from the task allocator until it is handed out: every early return frees it, and
// text or VARIANT elements with it. Allocation failures are counted.

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/com/objbase.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/values/OPCStructUtils.h"

template <class T>
class CTaskMemArray {
 public:
  CTaskMemArray() = default;
  ~CTaskMemArray() { Free(); }
  CTaskMemArray(const CTaskMemArray&) = delete;
  CTaskMemArray& operator=(const CTaskMemArray&) = delete;

  // count zeroed elements (VARIANTs empty); count 0 stays null. E_OUTOFMEMORY counted.
  HRESULT Allocate(size_t count) {
    Free();
    if (count == 0) return S_OK;
    m_items = static_cast<T*>(CoTaskMemAlloc(count * sizeof(T)));
    if (m_items == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
    std::memset(static_cast<void*>(m_items), 0, count * sizeof(T));
    m_count = count;
    return S_OK;
  }

  // Takes over an array of count elements that another call handed out.
  void Adopt(T* items, size_t count) {
    Free();
    m_items = items;
    m_count = items != nullptr ? count : 0;
  }

  T* Get() const { return m_items; }
  T& operator[](size_t index) { return m_items[index]; }
  T* Detach() {
    T* items = m_items;
    m_items = nullptr;
    m_count = 0;
    return items;
  }

 private:
  void Free() {
    if constexpr (std::is_same_v<T, LPWSTR>) {
      for (size_t i = 0; i < m_count; ++i) CoTaskMemFree(m_items[i]);
    } else if constexpr (std::is_same_v<T, VARIANT>) {
      for (size_t i = 0; i < m_count; ++i) VariantClear(&m_items[i]);
    }
    CoTaskMemFree(m_items);
    m_items = nullptr;
    m_count = 0;
  }

  T* m_items = nullptr;
  size_t m_count = 0;
};

// Copies of the texts in a task-allocator array of task-allocator texts; none: null.
inline HRESULT CopyToTaskMemStrings(const std::vector<std::wstring>& texts, LPWSTR** array) {
  CTaskMemArray<LPWSTR> copies;
  HRESULT hr = copies.Allocate(texts.size());
  for (size_t i = 0; i < texts.size() && SUCCEEDED(hr); ++i)
    hr = CopyToTaskMemString(texts[i].c_str(), &copies[i], FALSE);
  if (FAILED(hr)) return hr;
  *array = copies.Detach();
  return S_OK;
}
