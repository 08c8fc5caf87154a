/*
 * Keeps one resolved path together with the address space that made it, until Take hands it out or
 * Free gives it back. A non-null m_owner marks the object as holding something, so both test it
 * first and release it last.
 */
#include "runtime/core/ResolvedItemPath.h"

#include "platform/com/objbase.h"

CResolvedItemPath::~CResolvedItemPath() { Free(); }

void CResolvedItemPath::Hold(IKeldaAddressSpace* owner, std::uint64_t changeNumber, DWORD count,
                             COPCBranchPos** path, COPCLeafPos* leaf) {
  // A path still held from an earlier call is freed before its pointers are overwritten.
  Free();
  m_owner = owner;
  m_changeNumber = changeNumber;
  m_count = count;
  m_path = path;
  m_leaf = leaf;
}

bool CResolvedItemPath::Take(IKeldaAddressSpace* owner, std::uint64_t changeNumber, DWORD* count,
                             COPCBranchPos*** path, COPCLeafPos** leaf) {
  // On a mismatch the out-parameters stay untouched and the destructor still frees the positions.
  if (!m_owner || m_owner.p != owner || m_changeNumber != changeNumber) return false;
  *count = m_count;
  *path = m_path;
  *leaf = m_leaf;
  m_count = 0;
  m_path = nullptr;
  m_leaf = nullptr;
  m_owner.Release();
  return true;
}

void CResolvedItemPath::Free() {
  if (!m_owner) return;
  if (m_leaf != nullptr) m_owner->FreeLeafPos(m_leaf);
  // Last first, as the address space frees a path.
  for (DWORD index = m_count; index > 0; --index) m_owner->FreeBranchPos(m_path[index - 1]);
  CoTaskMemFree(m_path);
  m_count = 0;
  m_path = nullptr;
  m_leaf = nullptr;
  m_owner.Release();
}
