#pragma once
// An immutable wide text shared by reference count: a tag and the scanner's cache entry of it
// hold one copy of the item ID between them. Empty texts hold nothing.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/kernel/types.h"

class CSharedText {
 public:
  CSharedText() = default;
  CSharedText(const CSharedText& other) noexcept;
  CSharedText(CSharedText&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
  CSharedText& operator=(CSharedText other) noexcept;
  ~CSharedText();

  // E_OUTOFMEMORY when the copy cannot be made; a null or empty text makes the empty one.
  static HRESULT Make(std::wstring_view text, CSharedText* made);

  LPCWSTR c_str() const { return m_block != nullptr ? m_block->text : L""; }
  std::wstring_view View() const {
    return m_block != nullptr ? std::wstring_view(m_block->text, m_block->length) : std::wstring_view();
  }

  // Orders by the text; also against a view, so that a map of them is looked up without a copy.
  struct Less {
    using is_transparent = void;
    bool operator()(const CSharedText& a, const CSharedText& b) const { return a.View() < b.View(); }
    bool operator()(const CSharedText& a, std::wstring_view b) const { return a.View() < b; }
    bool operator()(std::wstring_view a, const CSharedText& b) const { return a < b.View(); }
  };

 private:
  struct SBlock {
    std::atomic<std::uint32_t> references;
    std::uint32_t length;
    wchar_t text[1];  // length characters and a terminating null
  };

  SBlock* m_block = nullptr;
};
