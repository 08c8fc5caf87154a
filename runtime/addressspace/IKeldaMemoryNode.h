#pragma once
// What every node of the memory address space answers. Texts handed out are task-allocator copies
// that the caller frees; interfaces handed out carry a reference.

#include "platform/com/unknown.h"
#include "runtime/addressspace/OPCTreePos.h"

struct IKeldaMemoryAS;
struct IKeldaMemoryBranch;

struct IKeldaMemoryNode : IUnknown {
  QUARNEL_INTERFACE_ID(0xF6DF83E7, 0x819B, 0x410D, 0xBE, 0x46, 0x85, 0xF8, 0xA1, 0xB1, 0x07, 0xA4);
  // The item ID along the browse path ending at parentPosition, relative to basePosition.
  STDMETHOD(GetItemID)(COPCTreePos* parentPosition, COPCTreePos* basePosition, LPWSTR* itemID) PURE;
  STDMETHOD(GetName)(LPWSTR* name) PURE;
  STDMETHOD(GetParent)(IKeldaMemoryBranch** parent) PURE;
  // Does not re-sort the parent's map: the name must be set before the node is added.
  STDMETHOD(SetName)(LPCWSTR name) PURE;
  STDMETHOD(SetParent)(IKeldaMemoryBranch* parent) PURE;
  STDMETHOD(GetId)(LONG* id) PURE;
  STDMETHOD(SetTableName)(LPCWSTR name) PURE;
  STDMETHOD(GetTableName)(LPWSTR* name) PURE;
  STDMETHOD(GetFullItemID)(COPCTreePos* parentPosition, LPWSTR* itemID) PURE;
  STDMETHOD(GetAddressSpace)(IKeldaMemoryAS** addressSpace) PURE;
  STDMETHOD(SetAddressSpace)(IKeldaMemoryAS* addressSpace) PURE;

 protected:
  ~IKeldaMemoryNode() = default;
};
inline constexpr const IID& IID_IKeldaMemoryNode = IKeldaMemoryNode::kIid;

// Bits of the state flags of branches and leaves.
inline constexpr DWORD kStateComputed = 0x80000000;
inline constexpr DWORD kStateRemoved = 0x40000000;
inline constexpr DWORD kStateHidden = 0x00000001;
inline constexpr DWORD kStateItem = 0x00000002;
inline constexpr DWORD kStateBackgroundPolling = 0x00000004;
inline constexpr DWORD kStateGeneratesAlarms = 0x00000010;
