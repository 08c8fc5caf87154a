#include "platform/rpc/CallArena.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace platform::rpc {

namespace {

// Blocks stay below the heap's threshold for mapping pages of their own, so that a freed block
// is found again by the next call rather than faulted in afresh.
constexpr std::size_t kSmallestBlock = 256;
constexpr std::size_t kLargestBlock = 64 * 1024;

}  // namespace

struct alignas(std::max_align_t) CCallArena::SBlock {
  SBlock* next;
  std::size_t bytes;
  std::byte* Data() { return reinterpret_cast<std::byte*>(this + 1); }
};

CCallArena::~CCallArena() {
  while (blocks_ != nullptr) {
    SBlock* const block = blocks_;
    blocks_ = block->next;
    ASAN_UNPOISON_MEMORY_REGION(block->Data(), block->bytes);
    std::free(block);
  }
}

void* CCallArena::Allocate(std::size_t bytes, std::size_t alignment) {
  const auto aligned = [this, alignment] {
    const auto at = reinterpret_cast<std::uintptr_t>(next_);
    return reinterpret_cast<std::byte*>((at + alignment - 1) & ~(std::uintptr_t{alignment} - 1));
  };
  std::byte* at = next_ != nullptr ? aligned() : nullptr;
  if (at == nullptr || at > end_ || bytes > static_cast<std::size_t>(end_ - at)) {
    // A block's data starts aligned to std::max_align_t.
    if (!Grow(bytes)) return nullptr;
    at = next_;
  }
  next_ = at + bytes;
  // The space between allocations stays poisoned: a reader that writes past what it asked for
  // is caught where it does so.
  ASAN_UNPOISON_MEMORY_REGION(at, bytes);
  return at;
}

bool CCallArena::Grow(std::size_t least) {
  const std::size_t bytes = std::max(least, std::clamp(expected_, kSmallestBlock, kLargestBlock));
  if (bytes > SIZE_MAX - sizeof(SBlock)) return false;
  auto* const block = static_cast<SBlock*>(std::malloc(sizeof(SBlock) + bytes));
  if (block == nullptr) return false;
  new (block) SBlock{blocks_, bytes};
  blocks_ = block;
  next_ = block->Data();
  end_ = next_ + bytes;
  ASAN_POISON_MEMORY_REGION(next_, bytes);
  return true;
}

}  // namespace platform::rpc
