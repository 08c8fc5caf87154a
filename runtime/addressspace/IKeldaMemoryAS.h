#pragma once
// The memory address space as its nodes, tags, the configuration and the loaders reach it: browse
// positions of the tree, the root, the class-branch registry and loading. Positions handed out
// are freed by the receiver through the free operations; a null branch position stands for the
// root.

#include "platform/com/unknown.h"
#include "runtime/addressspace/OPCTreePos.h"

struct IKeldaClassBranch;
struct IKeldaMemoryBranch;
struct IKeldaMemoryLeaf;
struct IKeldaMemoryRoot;
struct COPCBranchPos;
struct COPCLeafPos;

struct IKeldaMemoryAS : IUnknown {
  QUARNEL_INTERFACE_ID(0xB79D4928, 0x4E90, 0x4323, 0xAB, 0xE5, 0xBE, 0xAC, 0x13, 0x9A, 0x39, 0x6D);
  // E_FAIL for an item branch / a property leaf.
  STDMETHOD(GetBranchOfPos)(COPCBranchPos* position, IKeldaMemoryBranch** branch) PURE;
  STDMETHOD(GetLeafOfPos)(COPCLeafPos* position, IKeldaMemoryLeaf** leaf) PURE;
  STDMETHOD(LoadFromFile)(LPCWSTR path) PURE;
  STDMETHOD(LoadFromDataLink)(LPCWSTR path) PURE;
  STDMETHOD(GetBranchAtPosition)(COPCTreePos* position, IKeldaMemoryBranch** branch) PURE;
  STDMETHOD(GetLeafAtPosition)(COPCTreePos* position, IKeldaMemoryLeaf** leaf) PURE;
  STDMETHOD(FreeBranchPosition)(COPCTreePos* position) PURE;
  STDMETHOD(FreeLeafPosition)(COPCTreePos* position) PURE;
  // Null before the address space is initialised.
  STDMETHOD(GetRoot)(IKeldaMemoryRoot** root) PURE;
  // A null position gives null.
  STDMETHOD(CloneBranchPosition)(COPCTreePos* position, COPCTreePos** clone) PURE;
  STDMETHOD(CloneLeafPosition)(COPCTreePos* position, COPCTreePos** clone) PURE;
  // A new position one child further (OPC_E_NOBUFFERING at the end); the given one is unchanged.
  STDMETHOD(NextLeafPosition)(COPCTreePos* position, COPCTreePos** next) PURE;
  STDMETHOD(NextBranchPosition)(COPCTreePos* position, COPCTreePos** next) PURE;
  // Names compare exactly, whatever the case rule of node names.
  STDMETHOD(RegisterClassBranch)(LPCWSTR className, LONG id, IKeldaClassBranch* classBranch) PURE;
  STDMETHOD(UnregisterClassBranch)(LPCWSTR className, LONG id) PURE;
  STDMETHOD(LinkClassBranch)(IKeldaMemoryBranch* branch, LPCWSTR className, LONG id) PURE;
  STDMETHOD(GetClassBranch)(LPCWSTR className, LONG id, IKeldaClassBranch** classBranch) PURE;
  STDMETHOD(FindBranch)(LPCWSTR itemID, IKeldaMemoryBranch** branch) PURE;
  STDMETHOD(FindLeaf)(LPCWSTR itemID, IKeldaMemoryLeaf** leaf) PURE;
  // Reserved: E_NOTIMPL.
  STDMETHOD(Reserved1)() PURE;
  // 0: the next load loads everything; otherwise only what changed.
  STDMETHOD(SetLoadMode)(LONG incremental) PURE;
  // Drops the branch's class-branch link, if any.
  STDMETHOD(UnlinkClassBranch)(IKeldaMemoryBranch* branch) PURE;

 protected:
  ~IKeldaMemoryAS() = default;
};
inline constexpr const IID& IID_IKeldaMemoryAS = IKeldaMemoryAS::kIid;
