#include "runtime/core/util/FixedSizePool.h"

#include <cstdlib>
#include <new>

struct CFixedSizePool::SBlock {
  SBlock* next = nullptr;  // in the list of available blocks
  SBlock* prev = nullptr;
  void* freed = nullptr;  // freed slots, each holding the next one's address
  std::uint32_t used = 0;
  std::uint32_t fresh = 0;  // the offset of the first slot never handed out
};

namespace {

// Two words short of the alignment: the heap puts its chunk header in front of each chunk, so
// blocks taken one after another from the heap's top then follow each other aligned with no hole
// left between them.
constexpr std::size_t kBlockRequest = CFixedSizePool::kBlockBytes - 2 * sizeof(std::size_t);

constexpr std::size_t RoundUp(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace

bool CFixedSizePool::Serves(std::size_t size, std::size_t alignment) {
  return size > 0 && size <= kMaxSlotBytes && alignment > 0 && alignment <= kMaxAlignment &&
         (alignment & (alignment - 1)) == 0;
}

CFixedSizePool::CFixedSizePool(std::size_t size, std::size_t alignment) {
  if (!Serves(size, alignment)) return;
  // A free slot holds the address of the next one.
  if (alignment < alignof(void*)) alignment = alignof(void*);
  m_slotSize = RoundUp(size < sizeof(void*) ? sizeof(void*) : size, alignment);
  m_firstSlot = RoundUp(sizeof(SBlock), alignment);
  m_slotsPerBlock = static_cast<std::uint32_t>((kBlockRequest - m_firstSlot) / m_slotSize);
}

CFixedSizePool::~CFixedSizePool() {
  while (m_available != nullptr) {
    SBlock* const block = m_available;
    Unlink(block);
    std::free(block);
  }
  std::free(m_spare);
}

std::size_t CFixedSizePool::BlockCount() const {
  std::lock_guard lock(m_lock);
  return m_blocks;
}

CFixedSizePool::SBlock* CFixedSizePool::NewBlock() {
  void* memory = nullptr;
  if (posix_memalign(&memory, kBlockBytes, kBlockRequest) != 0) return nullptr;
  ++m_blocks;
  return new (memory) SBlock;
}

void CFixedSizePool::Link(SBlock* block) {
  block->prev = nullptr;
  block->next = m_available;
  if (m_available != nullptr) m_available->prev = block;
  m_available = block;
}

void CFixedSizePool::Unlink(SBlock* block) {
  if (block->prev != nullptr)
    block->prev->next = block->next;
  else
    m_available = block->next;
  if (block->next != nullptr) block->next->prev = block->prev;
  block->next = block->prev = nullptr;
}

void* CFixedSizePool::Allocate() noexcept {
  if (m_slotsPerBlock == 0) return nullptr;
  std::lock_guard lock(m_lock);
  SBlock* block = m_available;
  if (block == nullptr) {
    block = m_spare != nullptr ? m_spare : NewBlock();
    if (block == nullptr) return nullptr;
    m_spare = nullptr;
    block->fresh = static_cast<std::uint32_t>(m_firstSlot);
    Link(block);
  }
  void* slot = block->freed;
  if (slot != nullptr) {
    block->freed = *static_cast<void**>(slot);
  } else {
    slot = reinterpret_cast<char*>(block) + block->fresh;
    block->fresh += static_cast<std::uint32_t>(m_slotSize);
  }
  if (++block->used == m_slotsPerBlock) Unlink(block);
  return slot;
}

void CFixedSizePool::Free(void* slot) noexcept {
  if (slot == nullptr) return;
  auto* const block =
      reinterpret_cast<SBlock*>(reinterpret_cast<std::uintptr_t>(slot) & ~std::uintptr_t{kBlockBytes - 1});
  SBlock* emptied = nullptr;
  {
    std::lock_guard lock(m_lock);
    *static_cast<void**>(slot) = block->freed;
    block->freed = slot;
    if (block->used-- == m_slotsPerBlock) Link(block);
    if (block->used == 0) {
      Unlink(block);
      block->freed = nullptr;
      if (m_spare == nullptr) {
        m_spare = block;
      } else {
        emptied = block;
        --m_blocks;
      }
    }
  }
  std::free(emptied);
}
