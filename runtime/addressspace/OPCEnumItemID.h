#pragma once
// The item IDs a client browses with BrowseOPCItemIDs: the child branches of the start position
// (OPC_BRANCH), the names of its leaves (OPC_LEAF) or the full item IDs of every leaf below it
// (OPC_FLAT, depth first, a branch's leaves before its child branches). Criteria beginning with
// "$$ALARM:" list only elements that generate alarms and match the rest against the full item ID.
//
// The namespace is walked lazily, one element per name asked for, and every name produced is kept:
// Reset replays them without walking again and stops where the first walk stopped. The enumerator
// takes no lock of its own (one client thread at a time); the tree is read through the address
// space, which locks each access, so a walk sees each node as it is when it gets there.

#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/enumerators.h"
#include "runtime/addressspace/IKeldaEnumItemID.h"
#include "runtime/core/process/IKeldaComponent.h"

class COPCEnumItemID : public CComObjectRootEx<CComMultiThreadModel>, public IEnumString, public IKeldaEnumItemID {
 public:
  BEGIN_COM_MAP(COPCEnumItemID)
  COM_INTERFACE_ENTRY(IEnumString)
  COM_INTERFACE_ENTRY(IKeldaEnumItemID)
  END_COM_MAP()

  void FinalRelease();

  // IEnumString: traced, counted as the enumerator's calls; IKeldaEnumItemID is neither.
  STDMETHOD(Next)(ULONG count, LPOLESTR* names, ULONG* fetched) override;
  STDMETHOD(Skip)(ULONG count) override;
  STDMETHOD(Reset)() override;
  STDMETHOD(Clone)(IEnumString** clone) override;

  // IKeldaEnumItemID
  STDMETHOD(SetAccessRightsFilter)(DWORD rights) override;
  STDMETHOD(SetAddressSpace)(IKeldaAddressSpace* addressSpace) override;
  STDMETHOD(SetBrowseFilterType)(DWORD type) override;
  STDMETHOD(SetDataTypeFilter)(VARTYPE type) override;
  STDMETHOD(SetFilterCriteria)(LPCWSTR criteria) override;
  STDMETHOD(SetStartPosition)(COPCBranchPos* position) override;
  STDMETHOD(NextNames)(ULONG count, LPOLESTR* names, ULONG* fetched) override;
  STDMETHOD(ResetNames)() override;
  STDMETHOD(SetComponent)(IKeldaComponent* component) override;

  // Criteria longer than this are refused: the matcher's cost grows with them.
  static constexpr size_t kMaxCriteriaLength = 4096;

 private:
  enum EIteration : LONG { kNotStarted = -1, kIterating = 0, kExhausted = 1 };

  // Frees the iteration positions and the name cache and takes a new root position.
  HRESULT Restart();
  void ReleaseIteration();
  // The name at the cursor, from the cache or produced; the cursor moves on when there is one.
  HRESULT TakeName(const std::wstring** name);
  // Up to count names from the cursor on, copied into names unless it is null (skipping).
  HRESULT TakeNames(ULONG count, LPOLESTR* names, ULONG* taken);
  // The next name the filters let through; a failure ends the enumeration.
  HRESULT ProduceName(std::wstring* name);
  HRESULT ProduceBranchName(std::wstring* name);
  HRESULT ProduceLeafName(bool flat, std::wstring* name);
  // Moves to the next leaf of the current branch (the flat walk: of the next branch with leaves).
  HRESULT NextLeaf(bool flat);
  // The flat walk's next branch, depth first; OPC_E_NOBUFFERING when the subtree is done.
  HRESULT NextFlatBranch();
  // Whether the leaf passes the flag, rights, type and name tests; its name (or item ID) when it does.
  HRESULT TestLeaf(bool flat, std::wstring* name);
  bool Alarms() const;
  // The pattern the criteria give (empty: no name test).
  std::wstring Pattern() const;
  // The branch whose children are enumerated.
  COPCBranchPos* StartPosition() const { return m_startPath.empty() ? m_root : m_startPath.back(); }
  void FreeStartPath();
  void CountCall(DWORD id);
  HRESULT CloneBody(IEnumString** clone);

  // Counted: a client may keep the enumerator after its server object, and with it the
  // component, has gone.
  CComPtr<IKeldaComponent> m_component;
  CComPtr<IKeldaAddressSpace> m_addressSpace;
  OPCNAMESPACETYPE m_organization = OPC_NS_HIERARCHIAL;
  COPCBranchPos* m_root = nullptr;
  // The start position and the branches above it, root first; empty: the root.
  std::vector<COPCBranchPos*> m_startPath;
  DWORD m_browseType = OPC_FLAT;
  std::wstring m_criteria;
  VARTYPE m_dataType = VT_EMPTY;
  DWORD m_rights = 0;
  LONG m_leafState = kNotStarted;
  COPCLeafPos* m_leaf = nullptr;
  LONG m_branchState = kNotStarted;
  std::vector<COPCBranchPos*> m_branches;
  size_t m_cursor = 0;
  std::vector<std::wstring> m_names;
  bool m_endReached = false;
  bool m_exhausted = false;
};
