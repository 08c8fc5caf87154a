#pragma once
// The base of every node of the memory address space: name, table name, record id, the removed
// mark, and the weak links to the owning address space and the parent branch.
//
// The tree is held together only by the branches' child maps; parent and owner are not counted.
// A branch that goes away clears the links of the children that still name it, and a parent is
// handed out only while it is still alive, so a node that outlives its parent never reaches it.
// Every field is guarded by the address-space lock; the removed mark may also be read without it.
// Nodes carry no per-object lock: none of their operations would use it.

#include <atomic>
#include <string>

#include "platform/com/ComObject.h"
#include "runtime/addressspace/ICPPObject.h"
#include "runtime/addressspace/IKeldaMemoryNode.h"
#include "runtime/core/util/NodeName.h"

class COPCMemoryBranch;
class COPCMemoryLightLeaf;
template <class Base>
class COPCMemoryDataItemT;

class COPCMemoryNode : public CComObjectRootBase, public ICPPObject, public IKeldaMemoryNode {
 public:
  COPCMemoryNode();
  ~COPCMemoryNode() override;

  ULONG InternalAddRef() { return static_cast<ULONG>(CComMultiThreadModel::Increment(m_dwRef)); }
  ULONG InternalRelease() { return static_cast<ULONG>(CComMultiThreadModel::Decrement(m_dwRef)); }
  // A reference for a weak link: refused once the last reference has gone.
  bool TryAddRef();
  // References held by the child indexes of the branches.
  static void AddRefNode(COPCMemoryNode* node) { static_cast<ICPPObject*>(node)->AddRef(); }
  static void ReleaseNode(COPCMemoryNode* node) { static_cast<ICPPObject*>(node)->Release(); }

  // ICPPObject
  STDMETHOD_(COPCMemoryNode*, GetObject)() override { return this; }
  STDMETHOD(ReservedHook)() override { return S_OK; }

  // IKeldaMemoryNode
  STDMETHOD(GetItemID)(COPCTreePos* parentPosition, COPCTreePos* basePosition, LPWSTR* itemID) override;
  STDMETHOD(GetName)(LPWSTR* name) override;
  STDMETHOD(GetParent)(IKeldaMemoryBranch** parent) override;
  STDMETHOD(SetName)(LPCWSTR name) override;
  STDMETHOD(SetParent)(IKeldaMemoryBranch* parent) override;
  STDMETHOD(GetId)(LONG* id) override;
  STDMETHOD(SetTableName)(LPCWSTR name) override;
  STDMETHOD(GetTableName)(LPWSTR* name) override;
  STDMETHOD(GetFullItemID)(COPCTreePos* parentPosition, LPWSTR* itemID) override;
  STDMETHOD(GetAddressSpace)(IKeldaMemoryAS** addressSpace) override;
  STDMETHOD(SetAddressSpace)(IKeldaMemoryAS* addressSpace) override;

  // The record id, set by the loaders from the node's row.
  void SetId(LONG id);
  bool IsRemoved() const { return m_removed.load(std::memory_order_acquire) != 0; }
  // The name under which a branch adopts the node; the caller holds the address-space lock.
  const CNodeName& Name() const { return m_name; }
  // The owning address space; the caller holds the address-space lock.
  IKeldaMemoryAS* Owner() const { return m_owner; }
  // The node as a data item, or null: cheaper than a cast where a new tag asks for every leaf.
  virtual COPCMemoryDataItemT<COPCMemoryLightLeaf>* AsDataItem() { return nullptr; }
  // Whether parent is the node's parent; the caller holds the address-space lock.
  bool IsChildOf(const COPCMemoryBranch* parent) const { return m_parent == parent; }
  // Drops the parent and owner links when they still name this parent (the parent goes away).
  void Orphan(const COPCMemoryBranch* parent);
  // What BuildItemID of a leaf adds to its parent's ID (the parent's separator and the name),
  // appended to text; S_FALSE, with text unchanged, where the parent at parentPosition gives its
  // leaves affixes or separators of its own.
  HRESULT AppendLeafIDPart(COPCTreePos* parentPosition, std::wstring* text);

 protected:
  // Marks the node removed for good: id -1, removed flag 1.
  void MarkRemoved();
  // The item ID along the browse path, with the separator and affixes that the parent branch
  // gives its child branches (asBranch) or its child leaves.
  HRESULT BuildItemID(COPCTreePos* parentPosition, COPCTreePos* basePosition, bool asBranch, LPWSTR* itemID);
  // The same appended to text, so that a deep ID is built in one text and copied once.
  HRESULT AppendBuiltItemID(COPCTreePos* parentPosition, COPCTreePos* basePosition, bool asBranch,
                            std::wstring* text);
  // The node's item ID (GetItemID) appended to text; nodes that build theirs here append it in place.
  virtual HRESULT AppendItemID(COPCTreePos* parentPosition, COPCTreePos* basePosition, std::wstring* text);

 private:
  IKeldaMemoryAS* m_owner = nullptr;
  CNodeName m_tableName;
  COPCMemoryBranch* m_parent = nullptr;
  CNodeName m_name;
  LONG m_id = 0;
  std::atomic<LONG> m_removed{0};
};
