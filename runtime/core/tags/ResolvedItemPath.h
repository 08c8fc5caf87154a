#pragma once
// An item ID's path as the address space resolved it, kept by the caller until the tag for the ID
// is made, so that the ID is parsed once: a reference on the shared branch path (the one the tags
// of the branch share, made by the address space) and the ID's own leaf position under it. They
// are handed back only to the address space that made them and only while its change number is
// still the one read before the parse: after any change of the tree in between, the ID is parsed
// again. What nobody took is freed here.

#include <cstdint>

#include "runtime/core/tags/SharedBranchPath.h"

class CResolvedItemPath {
 public:
  CResolvedItemPath() = default;
  CResolvedItemPath(const CResolvedItemPath&) = delete;
  CResolvedItemPath& operator=(const CResolvedItemPath&) = delete;
  ~CResolvedItemPath();

  // Takes the caller's reference on path and the leaf position, resolved at changeNumber in the
  // path's owner.
  void Hold(std::uint64_t changeNumber, CSharedBranchPath* path, COPCLeafPos* leaf);
  // Hands the reference and the leaf over when owner made them at changeNumber; false keeps them here.
  bool Take(IKeldaAddressSpace* owner, std::uint64_t changeNumber, CSharedBranchPath** path, COPCLeafPos** leaf);

 private:
  void Free();

  std::uint64_t m_changeNumber = 0;
  CSharedBranchPath* m_path = nullptr;  // counted
  COPCLeafPos* m_leaf = nullptr;
};
