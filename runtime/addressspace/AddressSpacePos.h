#pragma once
// The address space's positions: small records that it hands out for browsing, item-ID resolution
// and tag binding, and that only it creates and frees. Besides branches and items of the tree they
// stand for an item used as a branch (an item branch, whose children are the item's properties)
// and one property of an item used as a leaf (a property leaf). Each record owns the browse
// position it holds; the address space frees that when it frees the record. Records are counted in
// "COPCBranchPos" and "COPCLeafPos" while they live and are never shared between threads, except the
// branch positions of a tag's path: tags of one branch share them, and only read them.

#include "platform/kernel/types.h"
#include "runtime/addressspace/OPCTreePos.h"

struct COPCBranchPos {
  COPCBranchPos(COPCBranchPos* parentPos, COPCTreePos* parentTreePos, BOOL isInTree, COPCTreePos* branchPos,
                COPCTreePos* itemPos);
  ~COPCBranchPos();
  COPCBranchPos(const COPCBranchPos&) = delete;
  COPCBranchPos& operator=(const COPCBranchPos&) = delete;

  COPCBranchPos* parent;        // derived from; not owned; null for the root position
  COPCTreePos* parentTreePos;   // the parent branch's browse position; null for the root
  BOOL inTree;                  // TRUE: a branch of the tree; FALSE: an item branch
  COPCTreePos* branch;          // in the tree: the branch's browse position (null: the root)
  COPCTreePos* item;            // an item branch: the item's browse position
};

struct COPCLeafPos {
  COPCLeafPos(COPCBranchPos* parentPos, BOOL isInTree, COPCTreePos* leafPos, DWORD property);
  ~COPCLeafPos();
  COPCLeafPos(const COPCLeafPos&) = delete;
  COPCLeafPos& operator=(const COPCLeafPos&) = delete;

  // The pointers first: a tag keeps one of these, and the two words pack without padding.
  COPCBranchPos* parent;  // derived from; not owned
  COPCTreePos* leaf;      // in the tree: the item's browse position
  BOOL inTree;            // TRUE: an item of the tree; FALSE: a property leaf
  DWORD propertyId;       // a property leaf: the property (of the parent's item)
};
