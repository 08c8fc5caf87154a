#pragma once
// Task-memory arrays of per-item results: allocated zeroed (a zeroed VARIANT is VT_EMPTY) and
// owned until they are handed to the caller, who frees them with CoTaskMemFree.

#include <cstring>
#include <type_traits>

#include "platform/automation/oleauto.h"
#include "platform/com/objbase.h"

// A zeroed array of count entries; its failure is the caller's alone (no out-of-memory count,
// which would mark the whole server failed).
template <class T>
T* AllocateClientArray(DWORD count) {
  auto* array = static_cast<T*>(CoTaskMemAlloc(static_cast<size_t>(count) * sizeof(T)));
  if (array != nullptr) std::memset(array, 0, static_cast<size_t>(count) * sizeof(T));
  return array;
}

// Frees the array when it is not handed out; a VARIANT array has its values cleared first.
template <class T>
class CClientArray {
 public:
  explicit CClientArray(DWORD count) : m_count(count), m_array(AllocateClientArray<T>(count)) {}
  // Takes over an array of count entries that a callee handed out.
  CClientArray(T* array, DWORD count) : m_count(count), m_array(array) {}
  ~CClientArray() { Free(); }
  CClientArray(const CClientArray&) = delete;
  CClientArray& operator=(const CClientArray&) = delete;

  T* Get() const { return m_array; }
  T& operator[](DWORD index) const { return m_array[index]; }
  explicit operator bool() const { return m_array != nullptr; }
  T* Detach() {
    T* array = m_array;
    m_array = nullptr;
    return array;
  }
  void Free() {
    if (m_array == nullptr) return;
    if constexpr (std::is_same_v<T, VARIANT>)
      for (DWORD i = 0; i < m_count; ++i) VariantClear(&m_array[i]);
    CoTaskMemFree(m_array);
    m_array = nullptr;
  }

 private:
  DWORD m_count;
  T* m_array;
};
