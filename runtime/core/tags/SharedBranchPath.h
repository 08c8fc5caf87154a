#pragma once
// A tag's branch path (the positions from the root down to its leaf's parent), shared by reference
// count between the tags of one branch: a configuration of many items per branch keeps one set of
// branch positions, not one per tag. Immutable once made; the positions are only read through it,
// and the last reference frees them through the address space that made them.
//
// A slot remembers one path without keeping it alive, so that the address space can offer the last
// path it resolved to the next item ID; the path leaves the slot when its last reference goes. A
// path keeps its owner, and with it the owner's slot, alive. With the path the slot may keep the
// item-ID text that led to it (its branch components and the character that ended them) and the
// change number of the tree it was resolved in: an ID that starts alike in that same tree has the
// same branch path. Its leaves' canonical IDs then share the text before each leaf's own part,
// which the slot keeps beside the path once the address space has noted it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/com/ComPtr.h"
#include "runtime/core/interfaces/IKeldaAddressSpace.h"
#include "runtime/core/tags/IKeldaScanner.h"
#include "runtime/core/util/SharedText.h"

class CSharedBranchPath {
 public:
  CSharedBranchPath(const CSharedBranchPath&) = delete;
  CSharedBranchPath& operator=(const CSharedBranchPath&) = delete;

  // A path with one reference that owns the positions (not the array) that owner made; on
  // E_OUTOFMEMORY they stay the caller's.
  static HRESULT Make(IKeldaAddressSpace* owner, DWORD count, COPCBranchPos* const* path, CSharedBranchPath** made);

  void AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
  void Release();

  IKeldaAddressSpace* Owner() const { return m_owner; }
  DWORD Count() const { return m_count; }
  COPCBranchPos* const* Positions() const { return m_positions; }

  // What a user of the path derives from it once for all its holders (a memory tag: the branch
  // nodes); set once, deleted with the path.
  class CAttachment {
   public:
    virtual ~CAttachment() = default;
  };
  // The attachment, null until one was set.
  CAttachment* Attachment() const { return m_attachment.load(std::memory_order_acquire); }
  // Takes attachment when none was set; else it stays the caller's. The attachment now in place.
  CAttachment* Attach(CAttachment* attachment);

  // The scanner of the path's tags, which nearly always share one: kept here once for them rather
  // than in each. Set by the first tag that offers one; not counted, like a tag's own.
  IKeldaScanner* Scanner() const { return m_scanner.load(std::memory_order_acquire); }
  // Whether the path's scanner is now scanner (taken when it had none).
  bool OfferScanner(IKeldaScanner* scanner);

  // The text that the item IDs of the path's leaves start with, before each leaf's name, as the
  // first tag that keeps its ID in pieces found it: set once, so that an ID read through it stays
  // as it was whatever is renamed later. Empty while none was set.
  CTextView LeafIDPrefix() const;
  // Sets prefix as that text when none was set; whether the text is now prefix.
  bool OfferLeafIDPrefix(CTextView prefix);

  class CSlot {
   public:
    CSlot() = default;
    CSlot(const CSlot&) = delete;
    CSlot& operator=(const CSlot&) = delete;

    // Remembers path (held by the caller) in place of the one before, with no item-ID text.
    void Remember(CSharedBranchPath* path);
    // Remembers path as the branch path, at changeNumber, of the IDs that start with prefix followed
    // by end (L'\0': the ID ends there). False, and nothing remembered, when the text cannot be kept.
    bool Remember(CSharedBranchPath* path, std::wstring_view prefix, wchar_t end, std::uint64_t changeNumber);
    // The remembered path with a new reference, or null when none is left.
    CSharedBranchPath* Recall();
    // The same, only when the path was remembered at changeNumber with a prefix that itemID starts
    // with, followed by the same end; *prefixLength: the prefix's length. leafIDPrefix, when given,
    // receives the text noted for the path's leaves and *noted whether there is one.
    CSharedBranchPath* RecallFor(const wchar_t* itemID, std::uint64_t changeNumber, size_t* prefixLength,
                                 std::wstring* leafIDPrefix = nullptr, bool* noted = nullptr);
    // Notes the text that the canonical IDs of path's leaves start with, when path is the one
    // remembered at changeNumber with a prefix; the note goes with the path.
    void NoteLeafIDPrefix(const CSharedBranchPath* path, std::uint64_t changeNumber, std::wstring_view text);

   private:
    friend class CSharedBranchPath;
    CSharedBranchPath* RecallLocked();

    std::mutex m_lock;
    CSharedBranchPath* m_path = nullptr;  // not counted
    bool m_keyed = false;                 // whether the fields below describe m_path
    std::wstring m_prefix;                // its storage is kept from path to path
    wchar_t m_end = L'\0';
    std::uint64_t m_changeNumber = 0;
    bool m_leafIDPrefixNoted = false;  // whether m_leafIDPrefix describes m_path
    std::wstring m_leafIDPrefix;
  };

 private:
  CSharedBranchPath(IKeldaAddressSpace* owner, DWORD count);
  ~CSharedBranchPath();

  std::atomic<std::uint32_t> m_references{1};
  DWORD m_count;
  std::atomic<CSlot*> m_slot{nullptr};  // the slot that may remember the path
  std::atomic<CAttachment*> m_attachment{nullptr};  // owned
  std::atomic<IKeldaScanner*> m_scanner{nullptr};
  std::atomic<CSharedText*> m_leafIDPrefix{nullptr};  // owned
  CComPtr<IKeldaAddressSpace> m_owner;
  COPCBranchPos* m_positions[1];  // m_count of them (at least one slot)
};
