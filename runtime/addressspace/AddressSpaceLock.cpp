#include "runtime/addressspace/AddressSpaceLock.h"

CRITICAL_SECTION* GetAddressSpaceLock() {
  // Never destroyed: nodes released during static destruction may still take it.
  static CRITICAL_SECTION* const lock = [] {
    auto* section = new CRITICAL_SECTION;
    InitializeCriticalSection(section);
    return section;
  }();
  return lock;
}

std::atomic<std::uint64_t>& AddressSpaceChangeNumber() {
  // Its own cache line: every device read loads it, the lock's holders write it seldom.
  struct alignas(64) Line {
    std::atomic<std::uint64_t> number{0};
  };
  static Line line;
  return line.number;
}

void RaiseAddressSpaceChangeNumber() { AddressSpaceChangeNumber().fetch_add(1, std::memory_order_release); }
