#pragma once
// Immutable texts shared by reference count. CSharedText holds an item ID, of which a tag, its
// items and the scanner's cache entry share one copy: a tag is kept per item ID in use, so the
// text is stored compactly, one byte a character when every character is between 0 and 255 and
// the full wide characters otherwise. Its callers read it through CTextView (or CItemIDView, where
// an ID may be kept in two pieces), which compare, order and hash by the characters whatever the
// form. CSharedWideText keeps the wide form, for texts handed out as wide views. Empty texts hold
// nothing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/kernel/types.h"

// A text's characters in one of three forms, valid while the text it reads lives: one byte a
// character, wide characters, or UTF-16 code units read one a character (a node's name, whose
// units are characters wherever it matches an ID). Built from a wide text it reads that text in place.
class CTextView {
 public:
  CTextView() = default;
  CTextView(std::wstring_view text) : m_data(text.data()), m_length(text.size()), m_form(kWide) {}
  CTextView(const std::wstring& text) : CTextView(std::wstring_view(text)) {}
  CTextView(const wchar_t* text) : CTextView(text != nullptr ? std::wstring_view(text) : std::wstring_view()) {}
  CTextView(const unsigned char* narrow, size_t length) : m_data(narrow), m_length(length), m_form(kNarrow) {}
  explicit CTextView(std::u16string_view units) : m_data(units.data()), m_length(units.size()), m_form(kUtf16) {}

  size_t size() const { return m_length; }
  bool empty() const { return m_length == 0; }
  wchar_t operator[](size_t index) const {
    switch (m_form) {
      case kNarrow: return static_cast<wchar_t>(Narrow()[index]);
      case kUtf16: return static_cast<wchar_t>(Utf16()[index]);
      default: return Wide()[index];
    }
  }
  // True when the characters are kept one byte each.
  bool IsNarrow() const { return m_form == kNarrow; }
  bool IsWide() const { return m_form == kWide; }
  const unsigned char* Narrow() const { return static_cast<const unsigned char*>(m_data); }
  const wchar_t* Wide() const { return static_cast<const wchar_t*>(m_data); }
  const char16_t* Utf16() const { return static_cast<const char16_t*>(m_data); }
  // The characters from position on, at most count of them.
  CTextView Substr(size_t position, size_t count = SIZE_MAX) const;
  // The position of the first null character; size() when there is none.
  size_t FirstNull() const;

  // The same characters: a text's forms compare equal, and hash equally.
  friend bool operator==(const CTextView& a, const CTextView& b);
  // Character by character as wide texts order (wchar_t values), a shorter prefix first.
  static int Compare(const CTextView& a, const CTextView& b);
  friend bool operator<(const CTextView& a, const CTextView& b) { return Compare(a, b) < 0; }
  size_t Hash() const;

  // A wide copy.
  operator std::wstring() const;
  // Writes the characters, without a terminating null, to out (room for size() characters).
  void CopyTo(wchar_t* out) const;

 private:
  enum EForm : std::uint8_t { kNarrow, kWide, kUtf16 };

  const void* m_data = nullptr;
  size_t m_length = 0;
  EForm m_form = kWide;
};

// An item ID read in place: one text, or two read as one, such as the text that the IDs of a
// branch's leaves start with followed by a leaf's name. It compares, orders and hashes as the
// whole text does, whatever its pieces; valid while the texts it reads live.
class CItemIDView {
 public:
  CItemIDView() = default;
  CItemIDView(CTextView text) : m_head(text) {}
  CItemIDView(std::wstring_view text) : m_head(text) {}
  CItemIDView(const std::wstring& text) : m_head(text) {}
  CItemIDView(const wchar_t* text) : m_head(text) {}
  CItemIDView(CTextView head, CTextView tail) : m_head(head), m_tail(tail) {}

  size_t size() const { return m_head.size() + m_tail.size(); }
  bool empty() const { return size() == 0; }
  // The pieces: the text, or its first part, and what follows it (empty for one text).
  const CTextView& Head() const { return m_head; }
  const CTextView& Tail() const { return m_tail; }
  wchar_t operator[](size_t index) const {
    return index < m_head.size() ? m_head[index] : m_tail[index - m_head.size()];
  }

  friend bool operator==(const CItemIDView& a, const CItemIDView& b);
  // As CTextView::Compare orders the whole texts.
  static int Compare(const CItemIDView& a, const CItemIDView& b);
  friend bool operator<(const CItemIDView& a, const CItemIDView& b) { return Compare(a, b) < 0; }
  // The whole text's CTextView::Hash.
  size_t Hash() const;

  // A wide copy.
  operator std::wstring() const;
  // Writes the characters, without a terminating null, to out (room for size() characters).
  void CopyTo(wchar_t* out) const;
  // A wide copy in task memory up to the first null, as a client receives an item ID.
  HRESULT CopyToTaskMem(LPWSTR* copy) const;

 private:
  // The rest of the piece that holds the character at position.
  CTextView PieceAt(size_t position) const {
    return position < m_head.size() ? m_head.Substr(position) : m_tail.Substr(position - m_head.size());
  }
  // The first order of the two texts' characters, walking both in stretches that neither piece
  // boundary splits; 0 when the shorter is a prefix of the other.
  template <class Step>
  static int Walk(const CItemIDView& a, const CItemIDView& b, Step&& step);

  CTextView m_head;
  CTextView m_tail;
};

class CSharedText {
 public:
  CSharedText() = default;
  CSharedText(const CSharedText& other) noexcept;
  CSharedText(CSharedText&& other) noexcept : m_word(other.m_word) { other.m_word = 0; }
  CSharedText& operator=(CSharedText other) noexcept;
  ~CSharedText();

  // E_OUTOFMEMORY when the copy cannot be made; an empty text makes the empty one.
  static HRESULT Make(CItemIDView text, CSharedText* made);

  CTextView View() const;
  size_t size() const;
  bool empty() const { return m_word == 0; }
  // A wide copy in task memory up to the first null, as a client receives an item ID.
  HRESULT CopyToTaskMem(LPWSTR* copy) const;

 private:
  // A block: its reference count, then (for texts too long to keep their length in the word) a
  // 32-bit length, then the characters, without a terminating null.
  using Count = std::atomic<std::uint32_t>;
  // The word: the block's address in the low 48 bits, which user-space addresses leave the top
  // bits of free; above it the length (kLengthInBlock when the block holds it) and the wide flag.
  static constexpr int kAddressBits = 48;
  static constexpr std::uintptr_t kAddressMask = (std::uintptr_t{1} << kAddressBits) - 1;
  static constexpr std::uintptr_t kWideFlag = std::uintptr_t{1} << 63;
  static constexpr std::uintptr_t kLengthInBlock = (std::uintptr_t{1} << (63 - kAddressBits)) - 1;

  Count* Block() const { return reinterpret_cast<Count*>(m_word & kAddressMask); }
  std::uintptr_t LengthField() const { return (m_word & ~kWideFlag) >> kAddressBits; }
  const unsigned char* Characters() const;

  std::uintptr_t m_word = 0;
};

// The wide form: one block with its count, its length and the characters.
class CSharedWideText {
 public:
  CSharedWideText() = default;
  CSharedWideText(const CSharedWideText& other) noexcept;
  CSharedWideText(CSharedWideText&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
  CSharedWideText& operator=(CSharedWideText other) noexcept;
  ~CSharedWideText();

  // E_OUTOFMEMORY when the copy cannot be made; an empty text makes the empty one.
  static HRESULT Make(std::wstring_view text, CSharedWideText* made);

  LPCWSTR c_str() const { return m_block != nullptr ? m_block->text : L""; }
  std::wstring_view View() const {
    return m_block != nullptr ? std::wstring_view(m_block->text, m_block->length) : std::wstring_view();
  }

 private:
  struct SBlock {
    std::atomic<std::uint32_t> references;
    std::uint32_t length;
    wchar_t text[1];  // length characters and a terminating null
  };

  SBlock* m_block = nullptr;
};

// A null-terminated wide copy of a text for a caller that takes LPCWSTR; on the stack when short.
class CWideCopy {
 public:
  // An empty text when a long copy cannot be made (counted as out of memory).
  explicit CWideCopy(CItemIDView text);
  CWideCopy(const CWideCopy&) = delete;
  CWideCopy& operator=(const CWideCopy&) = delete;

  LPCWSTR c_str() const { return m_text; }

 private:
  wchar_t m_inline[64];
  std::unique_ptr<wchar_t[]> m_heap;
  const wchar_t* m_text = L"";
};
