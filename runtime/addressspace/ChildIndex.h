#pragma once
// The children of one kind of a branch, ordered by name: a sorted run of small sorted blocks, so
// that a child costs its entry (a shared name and one counted pointer) and a lookup costs a binary
// search over the blocks and one inside a block. The blocks' last names are also kept as packed
// prefixes in one array, so that the search over the blocks rarely reaches a name's characters:
// branches of a million leaves stay compact. A branch past a few blocks also keeps a flat hash
// table of its entries in buckets of one cache line (three entries and half of each one's hash
// under the case rule), so that a lookup by name costs one line of the table, the one name its
// hash matches and that name's node, whatever the size.
//
// Entries are reached by name, never kept across a change: an insertion may move them. Used under
// the address-space lock only.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/kernel/types.h"
#include "runtime/core/util/NodeName.h"

template <class T>  // the node class; its objects are counted through AddRefNode / ReleaseNode
class CChildIndex {
 public:
  struct Entry {
    CNodeName key;
    T* node;  // counted
  };

  explicit CChildIndex(CNameOrder order) : m_order(order) {}
  ~CChildIndex() { Clear(); }
  CChildIndex(CChildIndex&& other) noexcept
      : m_blocks(std::move(other.m_blocks)),
        m_fences(std::move(other.m_fences)),
        m_table(std::move(other.m_table)),
        m_size(std::exchange(other.m_size, 0)),
        m_order(other.m_order) {
    other.m_blocks.clear();
    other.m_fences.clear();
    other.m_table.clear();
  }
  CChildIndex& operator=(CChildIndex&&) = delete;
  CChildIndex(const CChildIndex&) = delete;
  CChildIndex& operator=(const CChildIndex&) = delete;

  const CNameOrder& Order() const { return m_order; }
  bool Empty() const { return m_blocks.empty(); }

  // The entry stored under a name equal to name, or null.
  const Entry* Find(std::u16string_view name) const {
    if (!m_table.empty()) {
      const Entry* entry = Probe(name, m_order.Hash(name));
      return entry->node == nullptr ? nullptr : entry;
    }
    const auto [block, index] = Locate(name, false);
    if (block == m_blocks.size()) return nullptr;
    const Entry& entry = m_blocks[block][index];
    return m_order.Compare(entry.key.View(), name) == 0 ? &entry : nullptr;
  }

  // The first entry (for null) or the first entry ordered after key; null at the end.
  const Entry* After(const CNodeName* key) const {
    if (m_blocks.empty()) return nullptr;
    if (key == nullptr) return &m_blocks.front().front();
    const auto [block, index] = Locate(key->View(), true);
    return block == m_blocks.size() ? nullptr : &m_blocks[block][index];
  }

  // Stores node (adding a reference) under key, or in place of the node of an equal key's entry;
  // the replaced node, whose reference the caller takes over, goes to *replaced.
  void Set(const CNodeName& key, T* node, T** replaced) {
    *replaced = nullptr;
    T::AddRefNode(node);
    if (m_blocks.empty()) {
      m_blocks.emplace_back();
      m_blocks.back().reserve(kBlockSize);
      m_blocks.back().push_back(Entry{key, node});
      m_fences.push_back(m_order.MakePrefix(key.View()));
      m_size = 1;
      return;
    }
    auto [block, index] = Locate(key.View(), false);
    if (block == m_blocks.size()) {
      // After every entry: append to the last block.
      block = m_blocks.size() - 1;
      index = m_blocks[block].size();
    } else if (m_order.Compare(m_blocks[block][index].key.View(), key.View()) == 0) {
      *replaced = std::exchange(m_blocks[block][index].node, node);
      if (!m_table.empty()) Probe(key.View(), m_order.Hash(key.View()))->node = node;
      return;
    }
    // A full block is halved first, so that no block ever grows past its reserved size.
    if (m_blocks[block].size() == kBlockSize) {
      Split(block);
      if (index >= m_blocks[block].size()) index -= m_blocks[block++].size();
    }
    std::vector<Entry>& entries = m_blocks[block];
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(index), Entry{key, node});
    if (index + 1 == entries.size()) m_fences[block] = m_order.MakePrefix(key.View());
    ++m_size;
    if (!m_table.empty()) {
      const size_t places = m_table.size() * kBucketEntries;
      if (m_size * kLoadDenominator > places * kLoadNumerator) Rehash(m_table.size() + m_table.size() / 2);
      Place(Entry{key, node}, Fingerprint(m_order.Hash(key.View())));
    } else if (m_size > kIndexedSize) {
      Rehash(kIndexedSize * 4 / kBucketEntries);
    }
  }

  template <class F>
  void ForEach(F&& visit) const {
    for (const std::vector<Entry>& entries : m_blocks) {
      for (const Entry& entry : entries) visit(entry);
    }
  }

  size_t Size() const { return m_size; }

  // Releases every node.
  void Clear() {
    std::vector<std::vector<Entry>> blocks = std::move(m_blocks);
    m_blocks.clear();
    m_fences.clear();
    m_table.clear();
    m_size = 0;
    for (std::vector<Entry>& entries : blocks) {
      for (Entry& entry : entries) T::ReleaseNode(entry.node);
    }
  }

 private:
  static constexpr size_t kBlockSize = 128;
  // Branches up to this size find by the blocks alone: a few cached blocks cost less than a table.
  static constexpr size_t kIndexedSize = 2 * kBlockSize;
  // The table is at most this full (probes rarely leave the first bucket); it grows by half, so
  // that a large one is never much emptier than that.
  static constexpr size_t kLoadNumerator = 4;
  static constexpr size_t kLoadDenominator = 5;
  static constexpr size_t kCacheLine = 64;
  static constexpr size_t kBucketEntries = (kCacheLine - sizeof(uint32_t)) / (sizeof(Entry) + sizeof(uint32_t));

  // A table bucket: copies of entries (their keys share the names, their nodes are not counted
  // again), filled from the front, and the upper half of each one's hash. A null node marks a
  // free place. Children are never taken out one by one, so no place is ever freed but by Clear,
  // and a probe ends at the first free place.
  struct alignas(kCacheLine) Bucket {
    uint32_t fingerprints[kBucketEntries]{};
    Entry entries[kBucketEntries]{};
  };
  static_assert(sizeof(Bucket) == kCacheLine);

  // The upper half of the hash: it picks the bucket and is kept there, so that a grown table is
  // filled without reading the names again.
  static uint32_t Fingerprint(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
  // The bucket a fingerprint starts from: the table's size need not be a power of two.
  size_t Home(uint32_t fingerprint) const {
    return static_cast<size_t>((uint64_t{fingerprint} * m_table.size()) >> 32);
  }
  size_t NextBucket(size_t at) const { return at + 1 == m_table.size() ? 0 : at + 1; }

  // The entry stored under name, or the free place where it would go.
  const Entry* Probe(std::u16string_view name, uint64_t hash) const {
    const uint32_t fingerprint = Fingerprint(hash);
    for (size_t at = Home(fingerprint);; at = NextBucket(at)) {
      const Bucket& bucket = m_table[at];
      for (size_t i = 0; i < kBucketEntries; ++i) {
        const Entry& entry = bucket.entries[i];
        if (entry.node == nullptr) return &entry;
        if (bucket.fingerprints[i] != fingerprint) continue;
        // The node is read next by every caller: its line loads while the name's does.
        __builtin_prefetch(entry.node);
        if (m_order.Compare(entry.key.View(), name) == 0) return &entry;
      }
    }
  }
  Entry* Probe(std::u16string_view name, uint64_t hash) {
    return const_cast<Entry*>(static_cast<const CChildIndex*>(this)->Probe(name, hash));
  }

  // Stores an entry whose key is not in the table yet.
  void Place(Entry&& entry, uint32_t fingerprint) {
    for (size_t at = Home(fingerprint);; at = NextBucket(at)) {
      Bucket& bucket = m_table[at];
      for (size_t i = 0; i < kBucketEntries; ++i) {
        if (bucket.entries[i].node != nullptr) continue;
        bucket.entries[i] = std::move(entry);
        bucket.fingerprints[i] = fingerprint;
        return;
      }
    }
  }

  // A table of that many buckets; the fingerprints kept in the old one are reused.
  void Rehash(size_t buckets) {
    std::vector<Bucket> old = std::move(m_table);
    m_table = std::vector<Bucket>(buckets);
    if (old.empty()) {
      ForEach([this](const Entry& entry) { Place(Entry(entry), Fingerprint(m_order.Hash(entry.key.View()))); });
      return;
    }
    for (Bucket& bucket : old) {
      for (size_t i = 0; i < kBucketEntries && bucket.entries[i].node != nullptr; ++i) {
        Place(std::move(bucket.entries[i]), bucket.fingerprints[i]);
      }
    }
  }

  // The first entry not ordered before name (or, with upper, ordered after it) as (block, index);
  // (block count, 0) when there is none.
  std::pair<size_t, size_t> Locate(std::u16string_view name, bool upper) const {
    auto before = [&](const Entry& entry) {
      const int order = m_order.Compare(entry.key.View(), name);
      return upper ? order <= 0 : order < 0;
    };
    // The first block whose last entry is not before name holds the place.
    const CNameOrder::Prefix prefix = m_order.MakePrefix(name);
    const auto fence = std::partition_point(m_fences.begin(), m_fences.end(), [&](const CNameOrder::Prefix& last) {
      if (last != prefix) return last < prefix;
      return before(m_blocks[static_cast<size_t>(&last - m_fences.data())].back());
    });
    const size_t block = static_cast<size_t>(fence - m_fences.begin());
    if (block == m_blocks.size()) return {block, 0};
    const std::vector<Entry>& entries = m_blocks[block];
    return {block, static_cast<size_t>(std::partition_point(entries.begin(), entries.end(), before) - entries.begin())};
  }

  void Split(size_t block) {
    std::vector<Entry> upper;
    upper.reserve(kBlockSize);
    std::vector<Entry>& lower = m_blocks[block];
    const auto middle = lower.begin() + static_cast<std::ptrdiff_t>(lower.size() / 2);
    std::move(middle, lower.end(), std::back_inserter(upper));
    lower.erase(middle, lower.end());
    m_fences.insert(m_fences.begin() + static_cast<std::ptrdiff_t>(block), m_order.MakePrefix(lower.back().key.View()));
    m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(upper));
  }

  std::vector<std::vector<Entry>> m_blocks;  // each sorted and not empty; in order
  std::vector<CNameOrder::Prefix> m_fences;  // the prefix of each block's last key
  std::vector<Bucket> m_table;               // empty, or the buckets
  size_t m_size = 0;                         // entries
  CNameOrder m_order;
};
