/*
 * Makes and shares branch paths whose lifetime is an atomic reference count. The attachment, the
 * scanner and the leaf prefix are each set once by compare-and-exchange, so the first offer wins
 * without a lock. A slot points to a path without counting it, so Release and RecallLocked work
 * together: the slot's mutex keeps the memory valid, and the count decides whether a path can
 * still be taken.
 */
#include "runtime/core/tags/SharedBranchPath.h"

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <memory>
#include <new>

#include "runtime/core/util/CoreUtils.h"

// Leaves m_positions unfilled; Make copies them in before handing the path out.
CSharedBranchPath::CSharedBranchPath(IKeldaAddressSpace* owner, DWORD count) : m_count(count), m_owner(owner) {}

CSharedBranchPath::~CSharedBranchPath() {
  delete m_attachment.load(std::memory_order_acquire);
  delete m_leafIDPrefix.load(std::memory_order_acquire);
  // Frees from the deepest position back to the root: a count of 3 frees indexes 2, 1, 0. The
  // owner is still alive here because members are destroyed after this body.
  if (m_owner)
    for (DWORD index = m_count; index > 0; --index) m_owner->FreeBranchPos(m_positions[index - 1]);
}

HRESULT CSharedBranchPath::Make(IKeldaAddressSpace* owner, DWORD count, COPCBranchPos* const* path,
                                CSharedBranchPath** made) {
  if (made == nullptr) return E_POINTER;
  *made = nullptr;
  if (count > 0 && path == nullptr) return E_INVALIDARG;
  // The positions lie in the same block, behind the object. Three 8-byte pointers add 24 bytes to
  // the offset; a count of 0 still gets room for the one declared element.
  const size_t size = offsetof(CSharedBranchPath, m_positions) + std::max<size_t>(count, 1) * sizeof(COPCBranchPos*);
  void* memory = ::operator new(size, std::nothrow);
  if (memory == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  auto* shared = new (memory) CSharedBranchPath(owner, count);
  if (count > 0) std::copy(path, path + count, shared->m_positions);
  *made = shared;
  return S_OK;
}

CSharedBranchPath::CAttachment* CSharedBranchPath::Attach(CAttachment* attachment) {
  CAttachment* expected = nullptr;
  // On failure the exchange loads the attachment already in place into expected, which is then the
  // answer.
  return m_attachment.compare_exchange_strong(expected, attachment, std::memory_order_acq_rel) ? attachment
                                                                                               : expected;
}

bool CSharedBranchPath::OfferScanner(IKeldaScanner* scanner) {
  IKeldaScanner* expected = nullptr;
  // Offering the scanner already in place also counts as success; a different one gets false.
  return m_scanner.compare_exchange_strong(expected, scanner, std::memory_order_acq_rel) || expected == scanner;
}

CTextView CSharedBranchPath::LeafIDPrefix() const {
  const CSharedText* const prefix = m_leafIDPrefix.load(std::memory_order_acquire);
  return prefix != nullptr ? prefix->View() : CTextView();
}

bool CSharedBranchPath::OfferLeafIDPrefix(CTextView prefix) {
  // Once set, the text is only compared, with no allocation.
  if (const CSharedText* kept = m_leafIDPrefix.load(std::memory_order_acquire)) return kept->View() == prefix;
  std::unique_ptr<CSharedText> made(new (std::nothrow) CSharedText);
  if (!made || FAILED(CSharedText::Make(prefix, made.get()))) return false;
  CSharedText* kept = nullptr;
  // If another thread set its text first, made deletes this copy and the answer depends on whether
  // the winner's text is equal.
  if (m_leafIDPrefix.compare_exchange_strong(kept, made.get(), std::memory_order_acq_rel)) {
    made.release();
    return true;
  }
  return kept->View() == prefix;
}

void CSharedBranchPath::Release() {
  if (m_references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // A Recall racing with this sees no references left and takes nothing.
  if (CSlot* slot = m_slot.load(std::memory_order_acquire)) {
    // Recall reads the count through m_path under this mutex, so the pointer must be cleared here
    // before the memory goes. The slot may already remember a different path, which has to stay.
    // The mutex is released before the destructor, which can drop the last reference on the owner
    // that holds the slot.
    std::lock_guard<std::mutex> lock(slot->m_lock);
    if (slot->m_path == this) slot->m_path = nullptr;
  }
  // Matches the placement new in Make: the block is larger than the class, so the destructor and
  // the deallocation are called separately.
  this->~CSharedBranchPath();
  ::operator delete(this);
}

void CSharedBranchPath::CSlot::Remember(CSharedBranchPath* path) {
  std::lock_guard<std::mutex> lock(m_lock);
  path->m_slot.store(this, std::memory_order_release);
  m_path = path;
  // Without a key RecallFor refuses the path, while Recall still gives it out.
  m_keyed = false;
  m_leafIDPrefixNoted = false;
}

bool CSharedBranchPath::CSlot::Remember(CSharedBranchPath* path, std::wstring_view prefix, wchar_t end,
                                        std::uint64_t changeNumber) {
  std::lock_guard<std::mutex> lock(m_lock);
  try {
    // The one step that can throw comes first, so on false the earlier path and its key are
    // unchanged.
    m_prefix.assign(prefix);
  } catch (const std::bad_alloc&) {
    return false;
  }
  path->m_slot.store(this, std::memory_order_release);
  m_path = path;
  m_keyed = true;
  m_end = end;
  m_changeNumber = changeNumber;
  m_leafIDPrefixNoted = false;
  return true;
}

void CSharedBranchPath::CSlot::NoteLeafIDPrefix(const CSharedBranchPath* path, std::uint64_t changeNumber,
                                                std::wstring_view text) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Drops a note that arrives after the slot went on to another path or tree state.
  if (m_path != path || !m_keyed || m_changeNumber != changeNumber) return;
  try {
    m_leafIDPrefix.assign(text);
  } catch (const std::bad_alloc&) {
    // The path stays remembered; only the note is withdrawn.
    m_leafIDPrefixNoted = false;
    return;
  }
  m_leafIDPrefixNoted = true;
}

CSharedBranchPath* CSharedBranchPath::CSlot::Recall() {
  std::lock_guard<std::mutex> lock(m_lock);
  return RecallLocked();
}

CSharedBranchPath* CSharedBranchPath::CSlot::RecallFor(const wchar_t* itemID, std::uint64_t changeNumber,
                                                       size_t* prefixLength, std::wstring* leafIDPrefix,
                                                       bool* noted) {
  if (noted != nullptr) *noted = false;
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_keyed || m_changeNumber != changeNumber) return nullptr;
  // With the prefix "Area.Line" and the end '.', "Area.Line.Temp" matches with length 9, while
  // "Area.Line2.Temp" fails because character 9 is '2'. With L'\0' as the end, only the exact text
  // matches.
  const size_t length = m_prefix.size();
  // A prefix has no null character: when it matches, the ID goes on at least to its end.
  if (std::wcsncmp(itemID, m_prefix.c_str(), length) != 0 || itemID[length] != m_end) return nullptr;
  *prefixLength = length;
  // Uses the locked form because std::mutex cannot be taken twice by one thread. The result may
  // still be null although *prefixLength is already set.
  CSharedBranchPath* const path = RecallLocked();
  if (path != nullptr && leafIDPrefix != nullptr && noted != nullptr && m_leafIDPrefixNoted) {
    // If the copy fails, the path is still returned and *noted stays false.
    try {
      leafIDPrefix->assign(m_leafIDPrefix);
      *noted = true;
    } catch (const std::bad_alloc&) {
    }
  }
  return path;
}

// The caller must hold m_lock, which keeps Release from freeing m_path meanwhile.
CSharedBranchPath* CSharedBranchPath::CSlot::RecallLocked() {
  if (m_path == nullptr) return nullptr;
  std::uint32_t references = m_path->m_references.load(std::memory_order_relaxed);
  // Raises the count only from a value above zero: 1 becomes 2, but 0 means that Release is
  // already destroying the path, and a plain increment would revive it. A failed exchange reloads
  // references for the next round.
  while (references != 0) {
    if (m_path->m_references.compare_exchange_weak(references, references + 1, std::memory_order_acquire,
                                                   std::memory_order_relaxed))
      return m_path;
  }
  return nullptr;
}
