/*
 * Holds at most one resolved path with its leaf: Hold frees the former pair, a matching Take
 * empties the holder, and the destructor frees what is left.
 */
#include "runtime/core/tags/ResolvedItemPath.h"

CResolvedItemPath::~CResolvedItemPath() { Free(); }

void CResolvedItemPath::Hold(std::uint64_t changeNumber, CSharedBranchPath* path, COPCLeafPos* leaf) {
  Free();
  m_changeNumber = changeNumber;
  m_path = path;
  m_leaf = leaf;
}

bool CResolvedItemPath::Take(IKeldaAddressSpace* owner, std::uint64_t changeNumber, CSharedBranchPath** path,
                             COPCLeafPos** leaf) {
  // A null path means nothing is held, so it is tested before Owner() is called on it.
  if (m_path == nullptr || m_path->Owner() != owner || m_changeNumber != changeNumber) return false;
  *path = m_path;
  *leaf = m_leaf;
  // Clearing the path makes the later Free do nothing; the caller now owns both.
  m_path = nullptr;
  m_leaf = nullptr;
  return true;
}

void CResolvedItemPath::Free() {
  if (m_path == nullptr) return;
  // The leaf before the path it stands under.
  if (m_leaf != nullptr) m_path->Owner()->FreeLeafPos(m_leaf);
  // May destroy the path, through which the leaf's owner was reached, so it has to follow
  // FreeLeafPos.
  m_path->Release();
  m_path = nullptr;
  m_leaf = nullptr;
}
