#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/com/global.h"
#include "platform/kernel/system.h"

namespace {

struct Block {
  SIZE_T size;
  UINT flags;
  ULONG locks;
};

// Live blocks by data address: a handle that is not here is refused, never dereferenced.
class BlockTable {
 public:
  HGLOBAL Alloc(UINT flags, SIZE_T bytes) {
    const SIZE_T allocated = bytes == 0 ? 1 : bytes;  // an empty block still has a distinct handle
    void* data = (flags & GMEM_ZEROINIT) != 0 ? std::calloc(allocated, 1) : std::malloc(allocated);
    if (data == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    blocks_.emplace(data, Block{bytes, flags & ~GMEM_ZEROINIT, 0});
    return data;
  }

  HGLOBAL ReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
    std::lock_guard<std::mutex> guard(lock_);
    Block* found = Find(memory);
    if (found == nullptr) return nullptr;
    if ((flags & GMEM_MODIFY) != 0) {
      found->flags = (found->flags & ~GMEM_MOVEABLE) | (flags & GMEM_MOVEABLE);
      return memory;
    }
    void* data = std::realloc(memory, bytes == 0 ? 1 : bytes);
    if (data == nullptr) return nullptr;  // the old block stays valid
    Block block = *found;
    blocks_.erase(memory);
    if ((flags & GMEM_ZEROINIT) != 0 && bytes > block.size)
      std::memset(static_cast<char*>(data) + block.size, 0, bytes - block.size);
    block.size = bytes;
    blocks_.emplace(data, block);
    return data;
  }

  LPVOID Lock(HGLOBAL memory) {
    std::lock_guard<std::mutex> guard(lock_);
    Block* found = Find(memory);
    if (found == nullptr) return nullptr;
    ++found->locks;
    return memory;
  }

  BOOL Unlock(HGLOBAL memory) {
    std::lock_guard<std::mutex> guard(lock_);
    Block* found = Find(memory);
    if (found == nullptr) return FALSE;
    if (found->locks == 0) {
      SetLastError(ERROR_NOT_LOCKED);
      return FALSE;
    }
    if (--found->locks > 0) return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
  }

  SIZE_T Size(HGLOBAL memory) {
    std::lock_guard<std::mutex> guard(lock_);
    const Block* found = Find(memory);
    return found != nullptr ? found->size : 0;
  }

  HGLOBAL Free(HGLOBAL memory) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (Find(memory) == nullptr) return memory;
      blocks_.erase(memory);
    }
    std::free(memory);
    return nullptr;
  }

  bool Contains(LPCVOID memory) {
    std::lock_guard<std::mutex> guard(lock_);
    return blocks_.count(const_cast<LPVOID>(memory)) != 0;
  }

 private:
  // The live block of a handle (the table's lock held), or null with ERROR_INVALID_HANDLE.
  Block* Find(HGLOBAL memory) {
    auto it = blocks_.find(memory);
    if (it != blocks_.end()) return &it->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }

  std::mutex lock_;
  std::unordered_map<void*, Block> blocks_;
};

BlockTable& Blocks() {
  static BlockTable table;
  return table;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Blocks().Alloc(flags, bytes);
}

HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) { return Blocks().ReAlloc(memory, bytes, flags); }

LPVOID GlobalLock(HGLOBAL memory) { return Blocks().Lock(memory); }

BOOL GlobalUnlock(HGLOBAL memory) { return Blocks().Unlock(memory); }

SIZE_T GlobalSize(HGLOBAL memory) { return Blocks().Size(memory); }

HGLOBAL GlobalFree(HGLOBAL memory) { return memory == nullptr ? nullptr : Blocks().Free(memory); }

HGLOBAL GlobalHandle(LPCVOID memory) {
  return memory != nullptr && Blocks().Contains(memory) ? const_cast<LPVOID>(memory) : nullptr;
}
