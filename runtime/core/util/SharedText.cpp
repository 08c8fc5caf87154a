// The shared texts: the compact item-ID text and its views, and the wide text.

#include "runtime/core/util/SharedText.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <utility>

#include "platform/com/objbase.h"
#include "runtime/core/util/CoreUtils.h"

namespace {

// CSharedText packs a 48-bit address, a 15-bit length and the wide flag into one word, which takes
// all 64 bits.
static_assert(sizeof(void*) == 8, "the shared text keeps its length beside a 64-bit address");

// Calls body with the text's characters as a range of its own form's type; each reads as the
// wchar_t of its value.
template <class Body>
decltype(auto) WithCharacters(const CTextView& text, Body&& body) {
  // All three calls are compiled whichever form the text has, so body must return the same type
  // for each pointer type.
  if (text.IsNarrow()) return body(text.Narrow(), text.Narrow() + text.size());
  if (text.IsWide()) return body(text.Wide(), text.Wide() + text.size());
  return body(text.Utf16(), text.Utf16() + text.size());
}

template <class Char>
wchar_t Character(Char c) {
  return static_cast<wchar_t>(c);
}

// An empty text fits. The test against 0 matters where wchar_t is signed: a negative value would
// otherwise pass as small.
bool FitsInBytes(const CTextView& text) {
  return text.IsNarrow() || WithCharacters(text, [](auto first, auto last) {
           bool fit = true;
           for (; first != last; ++first) fit &= Character(*first) >= 0 && Character(*first) <= 0xFF;
           return fit;
         });
}

// Eight characters a step, each one byte of the step's word, so that a text hashes alike from
// any form or any pieces; texts with wider characters take two characters a step. The length
// goes in last.
std::uint64_t Step(std::uint64_t hash, std::uint64_t word) {
  // Multiplying carries bits only upwards, so the shift by 31 brings the high half back down
  // before the next word goes in.
  hash ^= word;
  hash *= 0xBF58476D1CE4E5B9ULL;
  return hash ^ (hash >> 31);
}

// The length separates texts that fill the last word alike: "a" and "a" followed by a null
// character both give the word 0x61, but lengths 1 and 2.
size_t Finish(std::uint64_t hash, size_t length) {
  hash ^= length;
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDULL;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ULL;
  return static_cast<size_t>(hash ^ (hash >> 33));
}

size_t HashNarrow(const unsigned char* text, size_t length) {
  std::uint64_t hash = 0;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    // Copied because the characters need not be 8-aligned. Little-endian order puts the first
    // character in the lowest byte, where CHasher::Add shifts it too.
    std::memcpy(&word, text + i, 8);
    hash = Step(hash, word);
  }
  if (i < length) {
    // The bytes past the end must be zero, as they are in CHasher's partly filled word. A text of
    // 11 characters takes one full step and then one with 3 bytes.
    std::uint64_t word = 0;
    std::memcpy(&word, text + i, length - i);
    hash = Step(hash, word);
  }
  return Finish(hash, length);
}

// The same as HashNarrow of the characters of the pieces given in turn, whatever their form.
class CHasher {
 public:
  // Narrow may be true only when every character of all the pieces is at most 0xFF; a larger one
  // would spill into its neighbour's bits. Otherwise each character gets 32 bits.
  explicit CHasher(bool narrow) : m_shift(narrow ? 8 : 32), m_perStep(narrow ? 8 : 2) {}

  void Add(const CTextView& text) {
    WithCharacters(text, [this](auto first, auto last) {
      for (; first != last; ++first) {
        // Going through 32 bits first keeps a negative wchar_t from sign-extending over the other
        // character of the word. The partly filled word carries over between calls, so piece
        // boundaries leave no trace in the hash.
        m_word |= std::uint64_t{static_cast<std::uint32_t>(Character(*first))} << (m_shift * m_filled);
        if (++m_filled == m_perStep) Flush();
      }
    });
  }
  size_t Finish(size_t length) {
    // A length that is an exact multiple of the step leaves nothing to flush, just as HashNarrow
    // then skips its last partial word.
    if (m_filled != 0) Flush();
    return ::Finish(m_hash, length);
  }

 private:
  void Flush() {
    m_hash = Step(m_hash, m_word);
    m_word = 0;
    m_filled = 0;
  }

  std::uint64_t m_hash = 0;
  std::uint64_t m_word = 0;
  unsigned m_filled = 0;
  const unsigned m_shift;
  const unsigned m_perStep;
};

}  // namespace

CTextView CTextView::Substr(size_t position, size_t count) const {
  CTextView part = *this;
  // Clamping the position first keeps the subtraction on the next line from wrapping. With 5
  // characters, Substr(3) gives the last 2 and Substr(9) gives an empty view.
  position = std::min(position, m_length);
  part.m_length = std::min(count, m_length - position);
  const size_t width = m_form == kNarrow ? 1 : (m_form == kUtf16 ? sizeof(char16_t) : sizeof(wchar_t));
  part.m_data = static_cast<const unsigned char*>(m_data) + position * width;
  return part;
}

size_t CTextView::FirstNull() const {
  // An empty view may hold a null address, which must not reach memchr or wmemchr.
  if (m_length == 0) return 0;
  if (m_form == kNarrow) {
    const void* end = std::memchr(Narrow(), 0, m_length);
    return end != nullptr ? static_cast<const unsigned char*>(end) - Narrow() : m_length;
  }
  if (m_form == kWide) {
    const wchar_t* end = std::wmemchr(Wide(), L'\0', m_length);
    return end != nullptr ? static_cast<size_t>(end - Wide()) : m_length;
  }
  size_t i = 0;
  while (i < m_length && Utf16()[i] != 0) ++i;
  return i;
}

bool operator==(const CTextView& a, const CTextView& b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  // Equal forms have equal widths, so their bytes decide; different forms are compared by
  // character value below.
  if (a.m_form == b.m_form) {
    const size_t width = a.IsNarrow() ? 1 : (a.IsWide() ? sizeof(wchar_t) : sizeof(char16_t));
    return std::memcmp(a.m_data, b.m_data, a.size() * width) == 0;
  }
  return WithCharacters(a, [&b](auto first, auto last) {
    // The end of b is not needed, since the sizes were found equal above.
    return WithCharacters(b, [first, last](auto other, auto) {
      return std::equal(first, last, other, [](auto x, auto y) { return Character(x) == Character(y); });
    });
  });
}

int CTextView::Compare(const CTextView& a, const CTextView& b) {
  const size_t common = std::min(a.size(), b.size());
  int order = 0;
  // Nothing to compare, and either address may be null; the order stays 0 and the sizes decide
  // below.
  if (common == 0) {
  } else if (a.IsNarrow() && b.IsNarrow()) {
    order = std::memcmp(a.Narrow(), b.Narrow(), common);  // bytes compare unsigned, as the characters do
  } else {
    // Cutting a to the common length stops the search before the end of either text, so b's own
    // end can be ignored.
    order = WithCharacters(a.Substr(0, common), [&b](auto first, auto last) {
      return WithCharacters(b, [first, last](auto other, auto) {
        const auto [x, y] =
            std::mismatch(first, last, other, [](auto p, auto q) { return Character(p) == Character(q); });
        return x == last ? 0 : (Character(*x) < Character(*y) ? -1 : 1);
      });
    });
  }
  if (order != 0) return order;
  return a.size() < b.size() ? -1 : (b.size() < a.size() ? 1 : 0);
}

size_t CTextView::Hash() const {
  if (IsNarrow()) return HashNarrow(Narrow(), m_length);
  // A wide or UTF-16 text whose characters all fit in bytes must hash as its narrow form does, so
  // the packing follows the values and not the form.
  CHasher hasher(FitsInBytes(*this));
  hasher.Add(*this);
  return hasher.Finish(m_length);
}

CTextView::operator std::wstring() const {
  std::wstring text(m_length, L'\0');
  CopyTo(text.data());
  return text;
}

void CTextView::CopyTo(wchar_t* out) const {
  WithCharacters(*this, [out](auto first, auto last) {
    std::transform(first, last, out, [](auto c) { return Character(c); });
  });
}

template <class Step>
int CItemIDView::Walk(const CItemIDView& a, const CItemIDView& b, Step&& step) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t position = 0; position < common;) {
    const CTextView x = a.PieceAt(position), y = b.PieceAt(position);
    // With a as 6 + 4 characters and b as 2 + 8, the stretches are 2, 4 and 4. Each is at least 1,
    // because position lies inside both texts, so the loop ends.
    const size_t stretch = std::min({x.size(), y.size(), common - position});
    if (const int order = step(x.Substr(0, stretch), y.Substr(0, stretch))) return order;
    position += stretch;
  }
  return 0;
}

bool operator==(const CItemIDView& a, const CItemIDView& b) {
  if (a.size() != b.size()) return false;
  if (a.m_tail.empty() && b.m_tail.empty()) return a.m_head == b.m_head;
  // Only equality matters here, so the step returns 1 for any difference and Walk stops at the
  // first one.
  return CItemIDView::Walk(a, b, [](const CTextView& x, const CTextView& y) { return x == y ? 0 : 1; }) == 0;
}

int CItemIDView::Compare(const CItemIDView& a, const CItemIDView& b) {
  if (a.m_tail.empty() && b.m_tail.empty()) return CTextView::Compare(a.m_head, b.m_head);
  // Both sides of a stretch have the same length, so CTextView::Compare can't report a shorter
  // prefix in the middle of the text; the whole sizes settle that afterwards.
  if (const int order = Walk(a, b, &CTextView::Compare)) return order;
  return a.size() < b.size() ? -1 : (b.size() < a.size() ? 1 : 0);
}

size_t CItemIDView::Hash() const {
  if (m_tail.empty()) return m_head.Hash();
  // One packing must serve both pieces: a single wider character in the tail changes how the head
  // is packed too, as it would if the text were in one piece.
  CHasher hasher(FitsInBytes(m_head) && FitsInBytes(m_tail));
  hasher.Add(m_head);
  hasher.Add(m_tail);
  return hasher.Finish(size());
}

CItemIDView::operator std::wstring() const {
  std::wstring text(size(), L'\0');
  CopyTo(text.data());
  return text;
}

void CItemIDView::CopyTo(wchar_t* out) const {
  m_head.CopyTo(out);
  m_tail.CopyTo(out + m_head.size());
}

HRESULT CItemIDView::CopyToTaskMem(LPWSTR* copy) const {
  if (copy == nullptr) return E_INVALIDARG;
  *copy = nullptr;
  // Up to the first null, as a null-terminated copy always was.
  size_t length = m_head.FirstNull();
  // The tail counts only when the head has no null. A head of 6 characters without one and a tail
  // with its null at 2 give a length of 8.
  if (length == m_head.size()) length += m_tail.FirstNull();
  auto* memory = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
  if (memory == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  // Substr clamps to the head's size, so a length that reaches into the tail copies just the whole
  // head here.
  m_head.Substr(0, length).CopyTo(memory);
  if (length > m_head.size()) m_tail.Substr(0, length - m_head.size()).CopyTo(memory + m_head.size());
  memory[length] = L'\0';
  *copy = memory;
  return S_OK;
}

CSharedText::CSharedText(const CSharedText& other) noexcept : m_word(other.m_word) {
  // Relaxed order is enough: the other text's own reference keeps the block alive while this one
  // is added.
  if (Count* block = Block()) block->fetch_add(1, std::memory_order_relaxed);
}

// The parameter already owns a reference of its own, so after the swap its destructor drops the
// old block; assigning a text to itself works too.
CSharedText& CSharedText::operator=(CSharedText other) noexcept {
  std::swap(m_word, other.m_word);
  return *this;
}

CSharedText::~CSharedText() {
  Count* const block = Block();
  // Whoever takes the count from 1 to 0 frees the block; the acquire and release order makes the
  // other owners' last uses happen before that.
  if (block != nullptr && block->fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block->~Count();
    ::operator delete(static_cast<void*>(block));
  }
}

const unsigned char* CSharedText::Characters() const {
  const auto* block = reinterpret_cast<const unsigned char*>(Block());
  // This offset must match the header that Make lays out: the count, then the length only when the
  // word's field says the block holds it.
  return block + sizeof(Count) + (LengthField() == kLengthInBlock ? sizeof(std::uint32_t) : 0);
}

size_t CSharedText::size() const {
  if (m_word == 0) return 0;
  const std::uintptr_t field = LengthField();
  // A field below 32767 is the length itself; 32767 means that the 32-bit length after the count
  // has to be read.
  if (field != kLengthInBlock) return field;
  std::uint32_t length;
  std::memcpy(&length, reinterpret_cast<const unsigned char*>(Block()) + sizeof(Count), sizeof(length));
  return length;
}

CTextView CSharedText::View() const {
  if (m_word == 0) return CTextView();
  if ((m_word & kWideFlag) != 0)
    return CTextView(std::wstring_view(reinterpret_cast<const wchar_t*>(Characters()), size()));
  return CTextView(Characters(), size());
}

HRESULT CSharedText::Make(CItemIDView text, CSharedText* made) {
  CSharedText result;
  const size_t length = text.size();
  // The block's length field has 32 bits, so a longer text is refused and counted as out of
  // memory. On each failure *made keeps its former value.
  if (length > UINT32_MAX) return TrackOutOfMemory(E_OUTOFMEMORY);
  if (length != 0) {
    const bool narrow = FitsInBytes(text.Head()) && FitsInBytes(text.Tail());
    // Lengths up to 32766 fit in the word; 32767 is the marker itself, so that length already goes
    // into the block.
    const bool lengthInBlock = length >= kLengthInBlock;
    const size_t header = sizeof(Count) + (lengthInBlock ? sizeof(std::uint32_t) : 0);
    void* memory = ::operator new(header + length * (narrow ? 1 : sizeof(wchar_t)), std::nothrow);
    if (memory == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    // Addresses above the user-space range would leave no room for the length.
    if ((address & ~kAddressMask) != 0) {
      ::operator delete(memory);
      return E_UNEXPECTED;
    }
    // This first reference belongs to result, and moving result into *made passes it on without
    // touching the count.
    new (memory) Count(1);
    auto* characters = static_cast<unsigned char*>(memory) + header;
    if (lengthInBlock) {
      const auto stored = static_cast<std::uint32_t>(length);
      std::memcpy(static_cast<unsigned char*>(memory) + sizeof(Count), &stored, sizeof(stored));
    }
    if (!narrow) {
      text.CopyTo(reinterpret_cast<wchar_t*>(characters));
    } else {
      unsigned char* out = characters;
      for (const CTextView& piece : {text.Head(), text.Tail()})
        out = WithCharacters(piece, [out](auto first, auto last) {
          return std::transform(first, last, out, [](auto c) { return static_cast<unsigned char>(c); });
        });
    }
    // A narrow text of 5 characters gives address | 5 << 48. The word can't be 0 here, as the
    // address isn't null, so 0 is left to mean the empty text.
    result.m_word = address | (lengthInBlock ? kLengthInBlock : length) << kAddressBits | (narrow ? 0 : kWideFlag);
  }
  *made = std::move(result);
  return S_OK;
}

HRESULT CSharedText::CopyToTaskMem(LPWSTR* copy) const { return CItemIDView(View()).CopyToTaskMem(copy); }

CWideCopy::CWideCopy(CItemIDView text) {
  wchar_t* out = m_inline;
  // The terminating null needs a place, so at most 63 characters go into the 64 of m_inline.
  if (text.size() >= std::size(m_inline)) {
    m_heap.reset(new (std::nothrow) wchar_t[text.size() + 1]);
    if (!m_heap) {
      TrackOutOfMemory(E_OUTOFMEMORY);
      // m_text still points at its initial empty literal, so c_str() stays usable.
      return;
    }
    out = m_heap.get();
  }
  text.CopyTo(out);
  out[text.size()] = L'\0';
  m_text = out;
}

CSharedWideText::CSharedWideText(const CSharedWideText& other) noexcept : m_block(other.m_block) {
  // An empty text has no block and so nothing to count.
  if (m_block != nullptr) m_block->references.fetch_add(1, std::memory_order_relaxed);
}

CSharedWideText& CSharedWideText::operator=(CSharedWideText other) noexcept {
  // The old block leaves with the parameter, whose destructor drops its reference.
  std::swap(m_block, other.m_block);
  return *this;
}

CSharedWideText::~CSharedWideText() {
  if (m_block != nullptr && m_block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    m_block->~SBlock();
    ::operator delete(m_block);
  }
}

HRESULT CSharedWideText::Make(std::wstring_view text, CSharedWideText* made) {
  CSharedWideText result;
  if (!text.empty()) {
    if (text.size() > UINT32_MAX) return TrackOutOfMemory(E_OUTOFMEMORY);
    // The size runs from the start of the text member, with one more character for the terminating
    // null that c_str() relies on.
    void* memory = ::operator new(offsetof(SBlock, text) + (text.size() + 1) * sizeof(wchar_t), std::nothrow);
    if (memory == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
    // The count starts at 1 for result, which hands that reference to *made below.
    result.m_block = new (memory) SBlock{{1}, static_cast<std::uint32_t>(text.size()), {}};
    std::wmemcpy(result.m_block->text, text.data(), text.size());
    result.m_block->text[text.size()] = L'\0';
  }
  *made = std::move(result);
  return S_OK;
}
