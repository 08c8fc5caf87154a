#pragma once
// Pointers in address order, repeats allowed. A list of one, by far the most common, is kept
// inline: a tag per item ID in use holds one such list per client key, so it costs no heap block.

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

template <class T>
class CPointerList {
 public:
  CPointerList() = default;
  CPointerList(CPointerList&& other) noexcept
      : m_one(std::exchange(other.m_one, nullptr)), m_many(std::move(other.m_many)) {}
  CPointerList& operator=(CPointerList&& other) noexcept {
    m_one = std::exchange(other.m_one, nullptr);
    m_many = std::move(other.m_many);
    return *this;
  }

  std::span<T* const> View() const {
    if (m_many) return {m_many->data(), m_many->size()};
    if (m_one != nullptr) return {&m_one, 1};
    return {};
  }
  bool Empty() const { return m_one == nullptr && !m_many; }
  size_t Count(T* pointer) const {
    const std::span<T* const> all = View();
    const auto [first, last] = std::equal_range(all.begin(), all.end(), pointer, std::less<T*>());
    return static_cast<size_t>(last - first);
  }
  // After the equal ones; a null pointer is never stored.
  void Insert(T* pointer) {
    if (pointer == nullptr) return;
    if (!m_many) {
      if (m_one == nullptr) {
        m_one = pointer;
        return;
      }
      m_many = std::make_unique<std::vector<T*>>(1, std::exchange(m_one, nullptr));
    }
    m_many->insert(std::upper_bound(m_many->begin(), m_many->end(), pointer, std::less<T*>()), pointer);
  }
  // One of the equal ones; false when there is none.
  bool Erase(T* pointer) {
    if (!m_many) {
      if (pointer == nullptr || m_one != pointer) return false;
      m_one = nullptr;
      return true;
    }
    const auto found = std::lower_bound(m_many->begin(), m_many->end(), pointer, std::less<T*>());
    if (found == m_many->end() || *found != pointer) return false;
    m_many->erase(found);
    if (m_many->size() <= 1) {
      m_one = m_many->empty() ? nullptr : m_many->front();
      m_many.reset();
    }
    return true;
  }

 private:
  T* m_one = nullptr;  // the only pointer while m_many is null
  std::unique_ptr<std::vector<T*>> m_many;
};
