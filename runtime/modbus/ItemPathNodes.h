#pragma once
// The nodes along an item's path as the address space gives it to a new tag (from its root position):
// the branches from the first node below the root down to the item's parent, and the item's leaf.

#include <vector>

#include "platform/com/ComPtr.h"
#include "runtime/addressspace/IKeldaAddressSpace.h"
#include "runtime/addressspace/IKeldaMemoryBranch.h"
#include "runtime/addressspace/IKeldaMemoryLeaf.h"

struct SItemPathNodes {
  std::vector<CComPtr<IKeldaMemoryBranch>> branches;
  CComPtr<IKeldaMemoryLeaf> leaf;
};

HRESULT GetItemPathNodes(IKeldaAddressSpace* addressSpace, DWORD count, COPCBranchPos** path, COPCLeafPos* leaf,
                         SItemPathNodes* nodes);
