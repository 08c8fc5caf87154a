#pragma once
// A branch of the memory address space: two child maps (branches and leaves) ordered by the
// process-wide case rule for names, an optional class branch whose children browsing shows after
// the branch's own, and the aggregated state flags.
//
// Children stay in the maps when they are removed (Invalidate only marks them); lookups, iteration
// and the flags skip them, and adding a child of an equal name replaces the entry. The flag bits
// 0x4 and 0x10 of a branch are gathered once, at the first request, and kept. Every operation runs
// under the address-space lock (re-entered by the recursive ones).

#include <map>

#include "runtime/addressspace/IKeldaMemoryBranch.h"
#include "runtime/addressspace/IKeldaMemoryLeaf.h"
#include "runtime/addressspace/OPCMemoryNode.h"

template <class I>
struct CChildEntry {
  CComPtr<I> child;
  COPCMemoryNode* node;  // the object behind child
};
template <class I>
using CChildMap = std::map<CNodeName, CChildEntry<I>, CNameOrder>;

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
  STDMETHOD(GetBranchNameSuffix)(LPWSTR* text) override;
  STDMETHOD(GetBranchNamePrefix)(LPWSTR* text) override;
  STDMETHOD(GetClassBranch)(IKeldaMemoryBranch** classBranch) override;
  STDMETHOD(GetStateFlags)(DWORD* flags) override;
  STDMETHOD(GetLeafNameSuffix)(LPWSTR* text) override;
  STDMETHOD(GetLeafNamePrefix)(LPWSTR* text) override;
  STDMETHOD(GetSeparator)(LPWSTR* text) override;
  STDMETHOD(IsRoot)() override;
  STDMETHOD(RemoveAll)() override;
  STDMETHOD(SetClassBranch)(IKeldaMemoryBranch* classBranch) override;
  STDMETHOD(GetBranchSeparator)(LPWSTR* text) override;
  STDMETHOD(GetLeafSeparator)(LPWSTR* text) override;
  STDMETHOD(GetDelegatedText)(LPWSTR* text) override;
  STDMETHOD(Invalidate)(LONG recurse, LONG self) override;

  // Class-level operations for the positions and the loaders. The iterators and maps are used
  // under the address-space lock only.
  template <class I>
  CChildMap<I>& Children();
  // The first child not removed, or the end of the map.
  template <class I>
  typename CChildMap<I>::iterator FirstChild();
  // The first child not removed after the entry stored under key, or the end of the map.
  template <class I>
  typename CChildMap<I>::iterator NextChild(const CNodeName& key);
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
  CChildMap<IKeldaMemoryBranch> m_branches;
  CChildMap<IKeldaMemoryLeaf> m_leaves;
  DWORD m_flagsCache = 0;
};

template <>
inline CChildMap<IKeldaMemoryBranch>& COPCMemoryBranch::Children<IKeldaMemoryBranch>() {
  return m_branches;
}
template <>
inline CChildMap<IKeldaMemoryLeaf>& COPCMemoryBranch::Children<IKeldaMemoryLeaf>() {
  return m_leaves;
}
