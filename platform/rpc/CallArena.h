#pragma once
// Memory for what a stub reads of one call's [in] arguments. The called method may neither keep
// nor free an [in] argument, so its strings and arrays need not be task memory each: they are
// handed out from a few large blocks and given back together when the arena ends with the call.
// Allocate answers null only when the heap does.

#include <cstddef>

namespace platform::rpc {

class CCallArena {
 public:
  CCallArena() = default;
  CCallArena(const CCallArena&) = delete;
  CCallArena& operator=(const CCallArena&) = delete;
  ~CCallArena();

  // What is left of the message to read into the arena: the next block is sized from it, so that
  // a small call takes a small block and a large one few blocks.
  void Expect(std::size_t messageBytes) { expected_ = messageBytes; }
  // bytes at an address aligned to alignment (a power of two, at most that of std::max_align_t).
  void* Allocate(std::size_t bytes, std::size_t alignment);

 private:
  struct SBlock;
  bool Grow(std::size_t least);

  SBlock* blocks_ = nullptr;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  std::size_t expected_ = 0;
};

}  // namespace platform::rpc
