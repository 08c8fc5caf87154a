#pragma once
// An item ID's path as the address space resolved it, kept by the caller until the tag for the ID
// is made, so that the ID is parsed once. The positions are handed back only to the address space
// that made them and only while its change number is still the one read before the parse: after
// any change of the tree in between, the ID is parsed again. What nobody took is freed here.

#include <cstdint>

#include "platform/com/ComPtr.h"
#include "runtime/core/IKeldaAddressSpace.h"

class CResolvedItemPath {
 public:
  CResolvedItemPath() = default;
  CResolvedItemPath(const CResolvedItemPath&) = delete;
  CResolvedItemPath& operator=(const CResolvedItemPath&) = delete;
  ~CResolvedItemPath();

  // Takes ownership of the positions (path: a task-allocator array) that owner made at changeNumber.
  void Hold(IKeldaAddressSpace* owner, std::uint64_t changeNumber, DWORD count, COPCBranchPos** path,
            COPCLeafPos* leaf);
  // Hands the positions over when owner made them at changeNumber; false keeps them here.
  bool Take(IKeldaAddressSpace* owner, std::uint64_t changeNumber, DWORD* count, COPCBranchPos*** path,
            COPCLeafPos** leaf);

 private:
  void Free();

  CComPtr<IKeldaAddressSpace> m_owner;
  std::uint64_t m_changeNumber = 0;
  DWORD m_count = 0;
  COPCBranchPos** m_path = nullptr;
  COPCLeafPos* m_leaf = nullptr;
};
