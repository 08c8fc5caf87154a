#pragma once
// A branch of the memory address space: two child maps (branches and leaves) ordered by the
// process-wide case rule for names, an optional class branch whose children browsing shows after
// the branch's own, and the aggregated state flags.
//
// Children stay in the maps when they are removed (Invalidate only marks them); lookups, iteration
// and the flags skip them, and adding a child of an equal name replaces the entry. The flag bits
// 0x4 and 0x10 of a branch are gathered once, at the first request, and kept. Every operation runs
// under the address-space lock (re-entered by the recursive ones).

#include "runtime/addressspace/ChildIndex.h"
#include "runtime/addressspace/IKeldaMemoryBranch.h"
#include "runtime/addressspace/IKeldaMemoryLeaf.h"
#include "runtime/addressspace/OPCMemoryNode.h"

class COPCMemoryBranch;
class COPCMemoryLightLeaf;

// The node class that every child of a kind derives from: child branches are branches, child
// leaves light leaves.
template <class I>
struct CChildClass;
template <>
struct CChildClass<IKeldaMemoryBranch> {
  using Type = COPCMemoryBranch;
};
template <>
struct CChildClass<IKeldaMemoryLeaf> {
  using Type = COPCMemoryLightLeaf;
};
template <class I>
using CChildren = CChildIndex<typename CChildClass<I>::Type>;

class COPCMemoryBranch : public COPCMemoryNode, public IKeldaMemoryBranch {
 public:
  COPCMemoryBranch();
  ~COPCMemoryBranch() override;

  BEGIN_COM_MAP(COPCMemoryBranch)
  COM_INTERFACE_ENTRY(ICPPObject)
  COM_INTERFACE_ENTRY(IKeldaMemoryNode)
  COM_INTERFACE_ENTRY(IKeldaMemoryBranch)
  END_COM_MAP()

  // IKeldaMemoryNode
  STDMETHOD(GetItemID)(COPCTreePos* parentPosition, COPCTreePos* basePosition, LPWSTR* itemID) override;
  HRESULT AppendItemID(COPCTreePos* parentPosition, COPCTreePos* basePosition, std::wstring* text) override;

  // IKeldaMemoryBranch
  STDMETHOD(AddBranchAt)(COPCTreePos* parentPosition, IKeldaMemoryBranch* branch, COPCTreePos** position) override;
  STDMETHOD(AddBranch)(IKeldaMemoryBranch* branch) override;
  STDMETHOD(AddLeafAt)(COPCTreePos* parentPosition, IKeldaMemoryLeaf* leaf, COPCTreePos** position) override;
  STDMETHOD(AddLeaf)(IKeldaMemoryLeaf* leaf) override;
  STDMETHOD(CreateDescendantTag)(DWORD count, COPCBranchPos** path, COPCLeafPos* item, DWORD index,
                                 IKeldaTag** tag) override;
  STDMETHOD(FindBranchPosition)(COPCTreePos* parentPosition, LPCWSTR name, COPCTreePos** position) override;
  STDMETHOD(FindLeafPosition)(COPCTreePos* parentPosition, LPCWSTR name, COPCTreePos** position) override;
  STDMETHOD(FirstBranchPosition)(COPCTreePos* parentPosition, COPCTreePos** position) override;
  STDMETHOD(FirstLeafPosition)(COPCTreePos* parentPosition, COPCTreePos** position) override;
  STDMETHOD(GetBranch)(LPCWSTR name, IKeldaMemoryBranch** branch) override;
  STDMETHOD(GetLeaf)(LPCWSTR name, IKeldaMemoryLeaf** leaf) override;
  STDMETHOD(GetBranchNameSuffix)(LPWSTR* text) final;
  STDMETHOD(GetBranchNamePrefix)(LPWSTR* text) final;
  STDMETHOD(GetClassBranch)(IKeldaClassBranch** classBranch) override;
  STDMETHOD(GetStateFlags)(DWORD* flags) override;
  STDMETHOD(GetLeafNameSuffix)(LPWSTR* text) final;
  STDMETHOD(GetLeafNamePrefix)(LPWSTR* text) final;
  STDMETHOD(GetSeparator)(LPWSTR* text) final;
  STDMETHOD(IsRoot)() override;
  STDMETHOD(RemoveAll)() override;
  STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
  STDMETHOD(SetClassBranch)(IKeldaClassBranch* classBranch) override;
  STDMETHOD(GetBranchSeparator)(LPWSTR* text) final;
  STDMETHOD(GetLeafSeparator)(LPWSTR* text) final;
  STDMETHOD(GetDelegatedText)(LPWSTR* text) override;
  STDMETHOD(Invalidate)(LONG recurse, LONG self) override;

  // The separator before a child's name (prefixes and suffixes are empty): the item-ID parse reads
  // it here without a copy, the Get...Separator methods copy it.
  virtual LPCWSTR SeparatorText() const { return L"."; }

  // Class-level operations for the positions and the loaders. The children and their entries are
  // used under the address-space lock only.
  // The class branch's branch interface, with a reference, or null.
  HRESULT GetClassBranchLink(IKeldaMemoryBranch** classBranch);
  template <class I>
  CChildren<I>& Children();
  // The first child not removed after the entry stored under key (for null: the first child not
  // removed), or null at the end.
  template <class I>
  const typename CChildren<I>::Entry* NextChild(const CNodeName* key);
  // The child of that name; E_FAIL when there is none or it is removed.
  template <class I>
  HRESULT FindChild(LPCWSTR name, I** child);
  // Stores the child under the name (adding, or replacing the pointer of an equal name's entry)
  // without touching its parent or owner: the loaders move the children of a replaced node so.
  HRESULT SetChildBranch(LPCWSTR name, IKeldaMemoryBranch* branch);
  HRESULT SetChildLeaf(LPCWSTR name, IKeldaMemoryLeaf* leaf);
  // Run before a browse of the child branches or leaves starts.
  virtual HRESULT BeforeBrowseBranches() { return S_OK; }
  virtual HRESULT BeforeBrowseLeaves() { return S_OK; }

 protected:
  // The flags without the removed check, for classes that add bits of their own.
  DWORD AggregateStateFlags();

 private:
  template <class I>
  HRESULT SetChild(const CNodeName& name, I* child);
  template <class I>
  HRESULT Adopt(I* child, CNodeName* name);
  template <class I>
  HRESULT AddAt(COPCTreePos* parentPosition, I* child, COPCTreePos** position);
  template <class I>
  HRESULT FirstPosition(COPCTreePos* parentPosition, COPCTreePos** position);
  template <class I>
  HRESULT FindPosition(COPCTreePos* parentPosition, LPCWSTR name, COPCTreePos** position);
  template <class I>
  void GatherFlags(DWORD* flags);
  template <class I>
  HRESULT InvalidateChildren(LONG recurse);

  CComPtr<IKeldaMemoryBranch> m_classBranch;
  CChildren<IKeldaMemoryBranch> m_branches;
  CChildren<IKeldaMemoryLeaf> m_leaves;
  DWORD m_flagsCache = 0;
};

template <>
inline CChildren<IKeldaMemoryBranch>& COPCMemoryBranch::Children<IKeldaMemoryBranch>() {
  return m_branches;
}
template <>
inline CChildren<IKeldaMemoryLeaf>& COPCMemoryBranch::Children<IKeldaMemoryLeaf>() {
  return m_leaves;
}
