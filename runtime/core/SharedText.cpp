// The shared text: one block with its count, its length and the characters.

#include "runtime/core/SharedText.h"

#include <cstddef>
#include <cwchar>
#include <new>
#include <utility>

#include "runtime/core/CoreUtils.h"

CSharedText::CSharedText(const CSharedText& other) noexcept : m_block(other.m_block) {
  // Relaxed is enough, as the source's own reference keeps the block alive meanwhile.
  if (m_block != nullptr) m_block->references.fetch_add(1, std::memory_order_relaxed);
}

// Taking other by value makes self-assignment harmless: after the swap its destructor drops the
// old block.
CSharedText& CSharedText::operator=(CSharedText other) noexcept {
  std::swap(m_block, other.m_block);
  return *this;
}

CSharedText::~CSharedText() {
  // The thread that sees 1 held the last reference; acq_rel orders the other threads' use of the
  // block before its destruction.
  if (m_block != nullptr && m_block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    m_block->~SBlock();
    ::operator delete(m_block);
  }
}

HRESULT CSharedText::Make(std::wstring_view text, CSharedText* made) {
  CSharedText result;
  if (!text.empty()) {
    // offsetof leaves out text[1], so 3 characters ask for room for 4, the terminating null
    // included.
    void* memory = ::operator new(offsetof(SBlock, text) + (text.size() + 1) * sizeof(wchar_t), std::nothrow);
    if (memory == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
    result.m_block = new (memory) SBlock{{1}, static_cast<std::uint32_t>(text.size()), {}};
    std::wmemcpy(result.m_block->text, text.data(), text.size());
    result.m_block->text[text.size()] = L'\0';
  }
  *made = std::move(result);
  return S_OK;
}
