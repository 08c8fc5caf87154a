/*
 * Keeps the object counts of the position records in step with their lifetimes: each constructor
 * stores what it is given and raises its type's count, and the destructor lowers it. The
 * destructors free none of the stored pointers.
 */
#include "runtime/addressspace/AddressSpacePos.h"

#include "runtime/core/util/Counters.h"

COPCBranchPos::COPCBranchPos(COPCBranchPos* parentPos, COPCTreePos* parentTreePos, BOOL isInTree,
                             COPCTreePos* branchPos, COPCTreePos* itemPos)
    : parent(parentPos), parentTreePos(parentTreePos), inTree(isInTree), branch(branchPos), item(itemPos) {
  ObjectCount(kObjectBranchPos).Raise();
}

COPCBranchPos::~COPCBranchPos() { ObjectCount(kObjectBranchPos).Lower(); }

COPCLeafPos::COPCLeafPos(COPCBranchPos* parentPos, BOOL isInTree, COPCTreePos* leafPos, DWORD property)
    : parent(parentPos), leaf(leafPos), inTree(isInTree), propertyId(property) {
  ObjectCount(kObjectLeafPos).Raise();
}

COPCLeafPos::~COPCLeafPos() { ObjectCount(kObjectLeafPos).Lower(); }
