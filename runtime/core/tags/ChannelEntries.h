#pragma once
// A channel's (tag, cache key) entries: the current ones in flat arrays sorted by tag address,
// then key (the order the channel hands them to its read operation), and the changes queued since
// the last pass as a log in call order. A queued change costs one log slot and no node of its own.
// Apply folds the log (for each entry the last change wins; a tag's removal takes the tag's entries
// current at that moment and those queued before it) and merges it into the array in one walk.
//
// A log that has grown to twice what its last fold left, or twice the current entries, is folded in
// place, so that a client who adds and removes the same items between two passes cannot grow it
// without bound.
//
// Not locked: the log belongs to the channel's pending lock, the array to its item lock, and Apply
// runs under both.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/com/ComPtr.h"
#include "runtime/core/tags/IKeldaTag.h"

class CChannelEntries {
 public:
  struct SEntry {
    CComPtr<IKeldaTag> tag;
    DWORD key = 0;
  };

  // A log shorter than this is never folded before a pass.
  static constexpr size_t kMinimumFold = 4096;

  explicit CChannelEntries(size_t minimumFold = kMinimumFold) : m_minimumFold(minimumFold), m_foldAt(minimumFold) {}
  CChannelEntries(const CChannelEntries&) = delete;
  CChannelEntries& operator=(const CChannelEntries&) = delete;
  ~CChannelEntries();

  // Queue a change; E_OUTOFMEMORY when the log cannot grow.
  HRESULT QueueAddition(IKeldaTag* tag, DWORD key);
  HRESULT QueueRemoval(IKeldaTag* tag, DWORD key);
  // Every key of the tag, current or queued.
  HRESULT QueueTagRemoval(IKeldaTag* tag);
  // Whether anything was queued since the last Apply, a change that changes nothing included.
  bool HasQueued() const { return !m_log.empty(); }

  // Applies and empties the log; E_OUTOFMEMORY (nothing applied) when the new arrays cannot be made.
  HRESULT Apply();

  size_t Size() const { return m_tags.size(); }
  // Copies of the current entries, in order; none when there is no room for them.
  std::vector<SEntry> Current() const;

 private:
  enum class EChange : unsigned char { kAdd, kRemove, kRemoveTag };
  // A change in one word: the change in its two lowest bits; above them the tag's address (whose
  // reference the change holds) without its three low bits, which a tag's alignment leaves clear;
  // and in the top bits the key. A key too large for them (rare: keys are property IDs) marks the
  // word with kLargeKey, and the address is then that of a node that holds the tag and the key.
  struct SChange {
    std::uint64_t word;
  };
  struct SLargeKey {
    IKeldaTag* tag;
    DWORD key;
  };
  static constexpr std::uint64_t kChangeMask = 3;
  static constexpr int kKeyShift = 47;
  static constexpr std::uint64_t kLargeKey = (std::uint64_t{1} << (64 - kKeyShift)) - 1;
  static constexpr std::uint64_t kAddressMask = ((std::uint64_t{1} << kKeyShift) - 1) & ~kChangeMask;

  static bool HasLargeKey(SChange change) { return change.word >> kKeyShift == kLargeKey; }
  static std::uintptr_t AddressOf(SChange change) {
    return static_cast<std::uintptr_t>((change.word & kAddressMask) << 1);
  }
  static SLargeKey* LargeKeyOf(SChange change) { return reinterpret_cast<SLargeKey*>(AddressOf(change)); }
  static IKeldaTag* TagOf(SChange change) {
    return HasLargeKey(change) ? LargeKeyOf(change)->tag : reinterpret_cast<IKeldaTag*>(AddressOf(change));
  }
  static DWORD KeyOf(SChange change) {
    return HasLargeKey(change) ? LargeKeyOf(change)->key : static_cast<DWORD>(change.word >> kKeyShift);
  }
  static EChange ChangeOf(SChange change) { return static_cast<EChange>(change.word & kChangeMask); }
  // Gives a change's reference back, and its node.
  static void Drop(SChange change);
  // Frees a change's node, whose reference went on to an entry.
  static void Handed(SChange change);

  DWORD KeyAt(size_t index) const { return m_keys.empty() ? 0 : m_keys[index]; }
  HRESULT Queue(IKeldaTag* tag, DWORD key, EChange change);
  // The log becomes, per tag in address order, its removal (when one was queued) and then the last
  // change of each key in key order; a key's removal after the tag's removal is dropped.
  void Fold();
  // The log length at which Queue folds next.
  size_t NextFold() const;
  // Stable, by key, in log positions [begin, end).
  void SortByKey(size_t begin, size_t end);

  // The current entries in (tag address, key) order (the order the channel hands them to its read
  // operation): the tags, each with the entry's reference, and their keys beside them, which stay
  // empty while every key is 0, as nearly all are.
  std::vector<IKeldaTag*> m_tags;
  std::vector<DWORD> m_keys;
  // A deque grows a block at a time: no doubling leaves half a log unused while a batch is queued.
  std::deque<SChange> m_log;
  // The log's first entries, which the last fold left: sorted as Fold leaves them.
  size_t m_folded = 0;
  size_t m_minimumFold;
  size_t m_foldAt;
};
