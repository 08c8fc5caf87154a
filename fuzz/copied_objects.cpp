// Copied objects arrive from the clipboard and from drops of other processes: whatever bytes they
// carry, reading them must not crash, and what was read must write out into bytes that read again.

#include <cstddef>
#include <cstdint>

#include "configurator/document/DataStorage.h"
#include "configurator/document/DescDataStorage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto storage = CDataStorage::Read(data, size)) {
    const std::vector<BYTE> again = storage->Render();
    if (CDataStorage::Read(again.data(), again.size()) == nullptr) __builtin_trap();
  }
  if (auto description = CDescDataStorage::Read(data, size)) {
    const std::vector<BYTE> again = description->Render();
    if (CDescDataStorage::Read(again.data(), again.size()) == nullptr) __builtin_trap();
  }
  return 0;
}
