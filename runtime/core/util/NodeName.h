#pragma once
// A node name (or another short text of a node): immutable UTF-16 text shared by reference, so that
// a node and the map entry that holds it keep one copy of the characters, and an empty text costs
// no allocation. Names compare as UTF-16 code units; CNameOrder applies the process-wide case rule.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/types.h"

class CNodeName {
 public:
  CNodeName() = default;
  CNodeName(const CNodeName& other);
  CNodeName(CNodeName&& other) noexcept;
  CNodeName& operator=(const CNodeName& other);
  CNodeName& operator=(CNodeName&& other) noexcept;
  ~CNodeName();

  // E_OUTOFMEMORY when the text cannot be allocated; a null text is empty.
  static HRESULT Create(LPCWSTR text, CNodeName* name);
  // The same for UTF-16 text (names looked up by a client).
  static HRESULT Create(std::u16string_view text, CNodeName* name);

  std::u16string_view View() const {
    return m_buffer != nullptr ? std::u16string_view(m_buffer->characters, m_buffer->length) : std::u16string_view();
  }
  bool Empty() const { return m_buffer == nullptr; }
  std::wstring ToWide() const;
  // The same appended to text, without a string of its own.
  void AppendTo(std::wstring* text) const;
  // A task-allocator copy; E_OUTOFMEMORY (counted) when it cannot be made.
  HRESULT CopyTo(LPWSTR* text) const;

 private:
  struct Buffer {
    std::atomic<uint32_t> references;
    uint32_t length;
    char16_t characters[1];
  };
  void Drop();

  Buffer* m_buffer = nullptr;
};

// Wide text as UTF-16 code units (characters beyond the basic plane become surrogate pairs;
// values that are no Unicode scalar value become U+FFFD).
std::u16string ToUtf16(LPCWSTR text);

// A name to look up, as UTF-16 code units; names of usual length need no allocation.
class CLookupName {
 public:
  explicit CLookupName(LPCWSTR text);
  CLookupName(const CLookupName&) = delete;
  CLookupName& operator=(const CLookupName&) = delete;

  std::u16string_view View() const { return m_long.empty() ? std::u16string_view(m_short, m_length) : m_long; }

 private:
  static constexpr size_t kShortLength = 64;
  char16_t m_short[kShortLength];
  size_t m_length = 0;
  std::u16string m_long;
};

// The order of child names. Without case sensitivity the letters A-Z of both names turn into a-z
// before the code units are compared (other letters keep their case, so "_" sorts before every
// letter). A map keeps the rule it was made with.
class CNameOrder {
 public:
  using is_transparent = void;
  explicit CNameOrder(bool caseSensitive) : m_caseSensitive(caseSensitive) {}

  int Compare(std::u16string_view a, std::u16string_view b) const;
  // The first code units of text under the rule, packed so that prefixes of different texts
  // compare as the texts do; equal prefixes leave the order to Compare.
  using Prefix = std::array<uint64_t, 4>;
  Prefix MakePrefix(std::u16string_view text) const;
  // A hash of text under the rule: texts that compare equal hash equal.
  uint64_t Hash(std::u16string_view text) const;
  bool operator()(const CNodeName& a, const CNodeName& b) const { return Compare(a.View(), b.View()) < 0; }
  bool operator()(const CNodeName& a, std::u16string_view b) const { return Compare(a.View(), b) < 0; }
  bool operator()(std::u16string_view a, const CNodeName& b) const { return Compare(a, b.View()) < 0; }

 private:
  char16_t Fold(char16_t unit) const {
    if (!m_caseSensitive && unit >= u'A' && unit <= u'Z') return static_cast<char16_t>(unit + (u'a' - u'A'));
    return unit;
  }

  bool m_caseSensitive;
};
