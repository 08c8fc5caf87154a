#include "runtime/core/util/PooledObject.h"

#include <atomic>

#include "runtime/core/util/FixedSizePool.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUARNEL_POOLS_BYPASSED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARNEL_POOLS_BYPASSED 1
#endif
#endif

namespace {

constexpr std::size_t kSizeStep = 8;

#ifndef QUARNEL_POOLS_BYPASSED
// Made on first use and never freed: objects may outlive the process's static destructors.
std::atomic<CFixedSizePool*> g_pools[CPooledObject::kMaxPooledBytes / kSizeStep];

// The pool of a size; null for a size served by the heap, or when no pool could be made (then
// Allocate fails rather than take the heap, since Free must find the pool the memory came from).
CFixedSizePool* PoolFor(std::size_t size, bool make) {
  std::atomic<CFixedSizePool*>& entry = g_pools[(size - 1) / kSizeStep];
  CFixedSizePool* pool = entry.load(std::memory_order_acquire);
  if (pool != nullptr || !make) return pool;
  const std::size_t slot = (size + kSizeStep - 1) / kSizeStep * kSizeStep;
  CFixedSizePool* const made = new (std::nothrow) CFixedSizePool(slot, slot % 16 == 0 ? 16 : 8);
  if (made == nullptr) return nullptr;
  if (entry.compare_exchange_strong(pool, made, std::memory_order_acq_rel)) return made;
  delete made;
  return pool;
}

bool Pooled(std::size_t size) { return size > 0 && size <= CPooledObject::kMaxPooledBytes; }
#endif

}  // namespace

void* CPooledObject::Allocate(std::size_t size) noexcept {
#ifndef QUARNEL_POOLS_BYPASSED
  if (Pooled(size)) {
    CFixedSizePool* const pool = PoolFor(size, true);
    return pool != nullptr ? pool->Allocate() : nullptr;
  }
#endif
  return ::operator new(size, std::nothrow);
}

void CPooledObject::Free(void* memory, std::size_t size) noexcept {
  if (memory == nullptr) return;
#ifndef QUARNEL_POOLS_BYPASSED
  if (Pooled(size)) {
    PoolFor(size, false)->Free(memory);
    return;
  }
#endif
  ::operator delete(memory, size);
}
