/*
 * Turns the position objects of an item's path into the memory nodes behind them, first the
 * branches in path order, then the leaf.
 */
#include "runtime/modbus/ItemPathNodes.h"

#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/core/util/ReadLock.h"

HRESULT GetItemPathNodes(IKeldaAddressSpace* addressSpace, DWORD count, COPCBranchPos** path, COPCLeafPos* leaf,
                         SItemPathNodes* nodes) {
  CComQIPtr<IKeldaMemoryAS> memory(addressSpace);
  if (!memory || (count > 0 && path == nullptr)) return E_FAIL;
  nodes->branches.clear();
  nodes->branches.reserve(count);
  // One hold of the tree's lock for every node, which each lookup would take again.
  CReadLock tree(GetAddressSpaceLock());
  for (DWORD i = 0; i < count; ++i) {
    CComPtr<IKeldaMemoryBranch> branch;
    const HRESULT hr = memory->GetBranchOfPos(path[i], &branch);
    // Branches found so far stay in nodes and its leaf is not yet reset, so nodes is usable only
    // after a success.
    if (FAILED(hr)) return hr;
    if (branch->IsRoot() != S_OK) nodes->branches.push_back(branch);
  }
  nodes->leaf.Release();
  return memory->GetLeafOfPos(leaf, &nodes->leaf);
}
