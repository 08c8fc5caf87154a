#pragma once
// Slots of one size for objects made by the hundred thousand, without the heap's per-chunk word and
// its rounding to 16 bytes: an 88-byte object takes 88 bytes, not 96. Slots are cut from blocks of
// kBlockBytes taken from the heap (so the heap's own figures still count them), aligned to
// kBlockBytes so that a slot finds its block from its address. A block that empties goes back to
// the heap, except one kept spare so that a count that swings about a block's edge does not take
// and give back a block each time.
//
// Any thread may allocate and free; one short lock per call. Every slot must be freed before the
// pool goes: the pool frees its blocks, not the objects in them.

#include <cstddef>
#include <cstdint>
#include <mutex>

class CFixedSizePool {
 public:
  static constexpr std::size_t kBlockBytes = 32 * 1024;
  // The largest slot a pool serves: a block holds at least a few dozen.
  static constexpr std::size_t kMaxSlotBytes = 1024;
  static constexpr std::size_t kMaxAlignment = 16;

  // Slots of size rounded up to alignment (a power of two, at least a pointer's); a pool of a size
  // or an alignment it does not serve (see Serves) answers null to every Allocate.
  CFixedSizePool(std::size_t size, std::size_t alignment);
  ~CFixedSizePool();
  CFixedSizePool(const CFixedSizePool&) = delete;
  CFixedSizePool& operator=(const CFixedSizePool&) = delete;

  // Sizes from 1 to kMaxSlotBytes, alignments that are powers of two up to kMaxAlignment.
  static bool Serves(std::size_t size, std::size_t alignment);

  // A slot of SlotSize bytes aligned as asked; null when the heap has no block to give or the
  // pool serves nothing.
  void* Allocate() noexcept;
  // A slot of this pool's, or null (nothing done).
  void Free(void* slot) noexcept;

  std::size_t SlotSize() const { return m_slotSize; }
  std::size_t SlotsPerBlock() const { return m_slotsPerBlock; }
  // The blocks taken from the heap and not given back, the spare one included.
  std::size_t BlockCount() const;

 private:
  struct SBlock;
  SBlock* NewBlock();
  void Link(SBlock* block);
  void Unlink(SBlock* block);

  std::size_t m_slotSize = 0;
  std::size_t m_firstSlot = 0;      // the offset of a block's first slot
  std::uint32_t m_slotsPerBlock = 0;  // 0 for a pool that serves nothing
  mutable std::mutex m_lock;
  // Under the lock: the blocks with a free slot and one in use at least, newest first; the empty
  // block kept; how many blocks are held.
  SBlock* m_available = nullptr;
  SBlock* m_spare = nullptr;
  std::size_t m_blocks = 0;
};
