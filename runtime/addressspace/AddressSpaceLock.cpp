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
