/*
 * Stores a name as UTF-16 in one reference-counted heap buffer, and converts, compares and hashes
 * such text. Create builds the buffer, copies share it, and the last Drop frees it; an empty name
 * has no buffer at all. ToUtf16 and CLookupName encode wchar_t text through the same EncodeUtf16,
 * so both yield the same units. In CNameOrder, Compare, MakePrefix and Hash share one folding,
 * which keeps order, prefixes and hashes consistent.
 */
#include "runtime/core/util/NodeName.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "runtime/core/values/OPCStructUtils.h"

CNodeName::CNodeName(const CNodeName& other) : m_buffer(other.m_buffer) {
  // Relaxed is enough, since other already holds a reference that keeps the buffer alive.
  if (m_buffer != nullptr) m_buffer->references.fetch_add(1, std::memory_order_relaxed);
}

CNodeName::CNodeName(CNodeName&& other) noexcept : m_buffer(std::exchange(other.m_buffer, nullptr)) {}

CNodeName& CNodeName::operator=(const CNodeName& other) {
  // Taking the new reference before dropping the old one keeps self-assignment from freeing the
  // buffer.
  CNodeName copy(other);
  std::swap(m_buffer, copy.m_buffer);
  return *this;
}

CNodeName& CNodeName::operator=(CNodeName&& other) noexcept {
  if (this != &other) {
    Drop();
    m_buffer = std::exchange(other.m_buffer, nullptr);
  }
  return *this;
}

CNodeName::~CNodeName() { Drop(); }

void CNodeName::Drop() {
  Buffer* buffer = std::exchange(m_buffer, nullptr);
  // Only the caller that takes the count from 1 to 0 frees; acquire-release makes the other
  // holders' earlier uses happen before the destruction.
  if (buffer != nullptr && buffer->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    buffer->~Buffer();
    std::free(buffer);
  }
}

HRESULT CNodeName::Create(LPCWSTR text, CNodeName* name) {
  if (text == nullptr || *text == 0) {
    *name = CNodeName();
    return S_OK;
  }
  return Create(ToUtf16(text), name);
}

HRESULT CNodeName::Create(std::u16string_view text, CNodeName* name) {
  CNodeName created;
  if (!text.empty()) {
    const size_t bytes = offsetof(Buffer, characters) + text.size() * sizeof(char16_t);
    // For a short name the characters can end before the struct's own size does, yet the placement
    // new below needs room for a whole Buffer.
    void* memory = std::malloc(bytes < sizeof(Buffer) ? sizeof(Buffer) : bytes);
    // *name is still untouched here, so a failure keeps the old name.
    if (memory == nullptr) return E_OUTOFMEMORY;
    created.m_buffer = new (memory) Buffer{{1}, static_cast<uint32_t>(text.size()), {}};
    std::memcpy(created.m_buffer->characters, text.data(), text.size() * sizeof(char16_t));
  }
  *name = std::move(created);
  return S_OK;
}

std::wstring CNodeName::ToWide() const {
  std::wstring wide;
  AppendTo(&wide);
  return wide;
}

void CNodeName::AppendTo(std::wstring* text) const {
  const std::u16string_view units = View();
  std::wstring& wide = *text;
  wide.reserve(wide.size() + units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      // A high and a low surrogate join into one character: 0xD83D, 0xDE00 give 0x10000 + (0x3D <<
      // 10) + 0x200 = 0x1F600. A surrogate without its partner is copied as it is.
      wide += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else {
      wide += static_cast<wchar_t>(unit);
    }
  }
}

HRESULT CNodeName::CopyTo(LPWSTR* text) const { return CopyToTaskMemString(ToWide().c_str(), text, FALSE); }

namespace {

// Hands the UTF-16 code units of text one by one to append.
template <class Append>
void EncodeUtf16(LPCWSTR text, Append&& append) {
  for (; text != nullptr && *text != 0; ++text) {
    const auto c = static_cast<char32_t>(*text);
    if (c < 0x10000) {
      append(static_cast<char16_t>(c));
    } else if (c <= 0x10FFFF) {
      append(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      append(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      append(u'\uFFFD');
    }
  }
}

}  // namespace

std::u16string ToUtf16(LPCWSTR text) {
  std::u16string units;
  EncodeUtf16(text, [&](char16_t unit) { units += unit; });
  return units;
}

CLookupName::CLookupName(LPCWSTR text) {
  EncodeUtf16(text, [&](char16_t unit) {
    if (m_length < kShortLength) {
      m_short[m_length++] = unit;
      return;
    }
    // The first unit beyond kShortLength copies the text so far to m_long; m_length then stays at
    // kShortLength and later units go only to m_long.
    if (m_long.empty()) m_long.assign(m_short, m_length);
    m_long += unit;
  });
}

int CNameOrder::Compare(std::u16string_view a, std::u16string_view b) const {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const char16_t x = Fold(a[i]);
    const char16_t y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

CNameOrder::Prefix CNameOrder::MakePrefix(std::u16string_view text) const {
  // Units past the end count as 0: a text then sorts after its own beginning, and the one case
  // this cannot tell apart (a 0 unit against the end) has equal prefixes.
  Prefix prefix{};
  const size_t length = text.size() < prefix.size() * 4 ? text.size() : prefix.size() * 4;
  // The first of each four units takes the top 16 bits, so a smaller word means an earlier text:
  // folded units 0x41, 0x42 give 0x0041004200000000.
  for (size_t i = 0; i < length; ++i) prefix[i / 4] |= static_cast<uint64_t>(Fold(text[i])) << (48 - 16 * (i % 4));
  return prefix;
}

uint64_t CNameOrder::Hash(std::u16string_view text) const {
  // Four units a word, each word mixed in by a multiplication, and the whole finished so that
  // the low bits (the table's slot) depend on every unit.
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  // Seeding with the length separates texts that pack into the same word, such as folded units
  // 0x41 alone and 0 followed by 0x41.
  uint64_t hash = text.size() * kMultiplier;
  size_t i = 0;
  while (i < text.size()) {
    uint64_t word = 0;
    for (size_t end = i + 4 < text.size() ? i + 4 : text.size(); i < end; ++i) word = word << 16 | Fold(text[i]);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  }
  hash ^= hash >> 32;
  hash *= 0xD6E8FEB86659FD93ull;
  return hash ^ (hash >> 32);
}
