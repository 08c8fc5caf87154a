#pragma once
// A branch of the memory address space: its two child maps, their positions and the branch's
// aggregated state. Positions are browse positions; a null parent position stands for the root.
// OPC_E_NOBUFFERING from the position operations means that there is no such child or no more
// children.

#include "platform/com/unknown.h"
#include "runtime/addressspace/OPCTreePos.h"

struct IKeldaClassBranch;
struct IKeldaMemoryLeaf;
struct IKeldaTag;
struct COPCBranchPos;
struct COPCLeafPos;

struct IKeldaMemoryBranch : IUnknown {
  QUARNEL_INTERFACE_ID(0x0DBC54A8, 0xB9AA, 0x4BF7, 0x88, 0x0A, 0xCC, 0x63, 0xBA, 0xFE, 0x9B, 0x11);
  STDMETHOD(AddBranchAt)(COPCTreePos* parentPosition, IKeldaMemoryBranch* branch, COPCTreePos** position) PURE;
  // Adopts the child under its current name, replacing a child whose name compares equal.
  STDMETHOD(AddBranch)(IKeldaMemoryBranch* branch) PURE;
  STDMETHOD(AddLeafAt)(COPCTreePos* parentPosition, IKeldaMemoryLeaf* leaf, COPCTreePos** position) PURE;
  STDMETHOD(AddLeaf)(IKeldaMemoryLeaf* leaf) PURE;
  STDMETHOD(CreateDescendantTag)(DWORD count, COPCBranchPos** path, COPCLeafPos* item, DWORD index,
                                 IKeldaTag** tag) PURE;
  STDMETHOD(FindBranchPosition)(COPCTreePos* parentPosition, LPCWSTR name, COPCTreePos** position) PURE;
  STDMETHOD(FindLeafPosition)(COPCTreePos* parentPosition, LPCWSTR name, COPCTreePos** position) PURE;
  STDMETHOD(FirstBranchPosition)(COPCTreePos* parentPosition, COPCTreePos** position) PURE;
  STDMETHOD(FirstLeafPosition)(COPCTreePos* parentPosition, COPCTreePos** position) PURE;
  // E_FAIL when there is no such child or it is removed; the class branch is not searched.
  STDMETHOD(GetBranch)(LPCWSTR name, IKeldaMemoryBranch** branch) PURE;
  STDMETHOD(GetLeaf)(LPCWSTR name, IKeldaMemoryLeaf** leaf) PURE;
  STDMETHOD(GetBranchNameSuffix)(LPWSTR* text) PURE;
  STDMETHOD(GetBranchNamePrefix)(LPWSTR* text) PURE;
  STDMETHOD(GetClassBranch)(IKeldaClassBranch** classBranch) PURE;
  STDMETHOD(GetStateFlags)(DWORD* flags) PURE;
  STDMETHOD(GetLeafNameSuffix)(LPWSTR* text) PURE;
  STDMETHOD(GetLeafNamePrefix)(LPWSTR* text) PURE;
  STDMETHOD(GetSeparator)(LPWSTR* text) PURE;
  STDMETHOD(IsRoot)() PURE;
  STDMETHOD(RemoveAll)() PURE;
  // Reserved: E_NOTIMPL.
  STDMETHOD(Reserved1)() PURE;
  STDMETHOD(Reserved2)() PURE;
  // E_NOINTERFACE, the link unchanged, for an object that is not a branch.
  STDMETHOD(SetClassBranch)(IKeldaClassBranch* classBranch) PURE;
  STDMETHOD(GetBranchSeparator)(LPWSTR* text) PURE;
  STDMETHOD(GetLeafSeparator)(LPWSTR* text) PURE;
  STDMETHOD(GetDelegatedText)(LPWSTR* text) PURE;
  STDMETHOD(Invalidate)(LONG recurse, LONG self) PURE;

 protected:
  ~IKeldaMemoryBranch() = default;
};
inline constexpr const IID& IID_IKeldaMemoryBranch = IKeldaMemoryBranch::kIid;

