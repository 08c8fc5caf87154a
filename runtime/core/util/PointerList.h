#pragma once
// Pointers in address order, repeats allowed, in one word. A list of one, by far the most common,
// is the pointer itself: a tag per item ID in use holds two such lists per client key, so they
// cost no heap block. Several are kept in a vector whose address, marked by its lowest bit, takes
// the word's place (the pointers stored are at least 2-aligned, so the bit is free).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

template <class T>
class CPointerList {
 public:
  CPointerList() = default;
  CPointerList(CPointerList&& other) noexcept : m_word(std::exchange(other.m_word, nullptr)) {}
  CPointerList& operator=(CPointerList&& other) noexcept {
    if (this != &other) {
      delete Many();
      m_word = std::exchange(other.m_word, nullptr);
    }
    return *this;
  }
  ~CPointerList() { delete Many(); }

  std::span<T* const> View() const {
    if (const std::vector<T*>* many = Many()) return {many->data(), many->size()};
    if (m_word != nullptr) return {&m_word, 1};
    return {};
  }
  bool Empty() const { return m_word == nullptr; }
  size_t Count(T* pointer) const {
    const std::span<T* const> all = View();
    const auto [first, last] = std::equal_range(all.begin(), all.end(), pointer, std::less<T*>());
    return static_cast<size_t>(last - first);
  }
  // After the equal ones; a null pointer is never stored.
  void Insert(T* pointer) {
    static_assert(alignof(T) >= 2, "the lowest bit of a stored pointer marks the vector");
    if (pointer == nullptr) return;
    std::vector<T*>* many = Many();
    if (many == nullptr) {
      if (m_word == nullptr) {
        m_word = pointer;
        return;
      }
      many = new std::vector<T*>{m_word};
      m_word = Mark(many);
    }
    many->insert(std::upper_bound(many->begin(), many->end(), pointer, std::less<T*>()), pointer);
  }
  // One of the equal ones; false when there is none.
  bool Erase(T* pointer) {
    std::vector<T*>* const many = Many();
    if (many == nullptr) {
      if (pointer == nullptr || m_word != pointer) return false;
      m_word = nullptr;
      return true;
    }
    const auto found = std::lower_bound(many->begin(), many->end(), pointer, std::less<T*>());
    if (found == many->end() || *found != pointer) return false;
    many->erase(found);
    if (many->size() <= 1) {
      m_word = many->empty() ? nullptr : many->front();
      delete many;
    }
    return true;
  }

 private:
  static T* Mark(std::vector<T*>* many) { return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(many) | 1); }
  std::vector<T*>* Many() const {
    const auto word = reinterpret_cast<std::uintptr_t>(m_word);
    return (word & 1) != 0 ? reinterpret_cast<std::vector<T*>*>(word & ~std::uintptr_t{1}) : nullptr;
  }

  T* m_word = nullptr;  // the only pointer, or the marked address of the vector of several
};
