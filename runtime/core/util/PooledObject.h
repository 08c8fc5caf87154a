#pragma once
// A base that gives a class, and every class derived from it, its memory from fixed-size pools,
// one pool per object size (a multiple of 8 bytes up to kMaxPooledBytes; larger objects come from
// the heap): the objects a server keeps per item then cost their own size and no heap chunk word.
// The size that operator delete is told picks the pool, so the base serves classes with a virtual
// destructor or none derived. Objects aligned beyond 16 bytes are not served.
//
// Under AddressSanitizer every object comes straight from the heap, so that it still sees the
// object's use after free and its leak. ThreadSanitizer runs with the pools: the pool's lock orders
// a slot's last use before its next owner's first, and the runtime's threaded tests then cover them.

#include <cstddef>
#include <new>

class CPooledObject {
 public:
  static constexpr std::size_t kMaxPooledBytes = 512;

  static void* operator new(std::size_t size) {
    void* const memory = Allocate(size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
  static void operator delete(void* memory, std::size_t size) noexcept { Free(memory, size); }

  // Size bytes, aligned to 16 when size is a multiple of 16 and to 8 otherwise; null when there is
  // no memory.
  static void* Allocate(std::size_t size) noexcept;
  // Memory from Allocate(size), or null.
  static void Free(void* memory, std::size_t size) noexcept;
};
