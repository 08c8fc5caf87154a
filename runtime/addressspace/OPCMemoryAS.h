#pragma once
// The memory address space: the address-space base over the tree of memory nodes. It owns the
// root, serves the tree layer of the base from the nodes and their browse positions (a null
// browse position is the root), keeps the registry of class branches by (name, id), and is where
// the configuration's loading enters: DBExchange, which the product replaces, fills the tree.
//
// The root, the registry and the load mode are guarded by the address-space lock; the tree-layer
// operations take it through the node operations they call, each for itself.

#include <cstdarg>
#include <map>
#include <string>

#include "runtime/addressspace/IKeldaClassBranch.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/IKeldaMemoryBranch.h"
#include "runtime/addressspace/IKeldaMemoryFolder.h"
#include "runtime/addressspace/IKeldaMemoryLeaf.h"
#include "runtime/addressspace/OPCAddressSpace.h"

class COPCMemoryAS : public COPCAddressSpace, public IKeldaMemoryAS {
 public:
  BEGIN_COM_MAP(COPCMemoryAS)
  COM_INTERFACE_ENTRY(IKeldaAddressSpace)
  COM_INTERFACE_ENTRY(IKeldaMemoryAS)
  END_COM_MAP()

  // Empties the tree and frees the registry.
  void FinalRelease();

  // IKeldaMemoryAS
  STDMETHOD(GetBranchOfPos)(COPCBranchPos* position, IKeldaMemoryBranch** branch) override;
  STDMETHOD(GetLeafOfPos)(COPCLeafPos* position, IKeldaMemoryLeaf** leaf) override;
  STDMETHOD(LoadFromFile)(LPCWSTR path) override;
  STDMETHOD(LoadFromDataLink)(LPCWSTR path) override;
  STDMETHOD(GetBranchAtPosition)(COPCTreePos* position, IKeldaMemoryBranch** branch) override;
  STDMETHOD(GetLeafAtPosition)(COPCTreePos* position, IKeldaMemoryLeaf** leaf) override;
  STDMETHOD(FreeBranchPosition)(COPCTreePos* position) override;
  STDMETHOD(FreeLeafPosition)(COPCTreePos* position) override;
  STDMETHOD(GetRoot)(IKeldaMemoryRoot** root) override;
  STDMETHOD(CloneBranchPosition)(COPCTreePos* position, COPCTreePos** clone) override;
  STDMETHOD(CloneLeafPosition)(COPCTreePos* position, COPCTreePos** clone) override;
  STDMETHOD(NextLeafPosition)(COPCTreePos* position, COPCTreePos** next) override;
  STDMETHOD(NextBranchPosition)(COPCTreePos* position, COPCTreePos** next) override;
  STDMETHOD(RegisterClassBranch)(LPCWSTR className, LONG id, IKeldaClassBranch* classBranch) override;
  STDMETHOD(UnregisterClassBranch)(LPCWSTR className, LONG id) override;
  STDMETHOD(LinkClassBranch)(IKeldaMemoryBranch* branch, LPCWSTR className, LONG id) override;
  STDMETHOD(GetClassBranch)(LPCWSTR className, LONG id, IKeldaClassBranch** classBranch) override;
  STDMETHOD(FindBranch)(LPCWSTR itemID, IKeldaMemoryBranch** branch) override;
  STDMETHOD(FindLeaf)(LPCWSTR itemID, IKeldaMemoryLeaf** leaf) override;
  STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
  STDMETHOD(SetLoadMode)(LONG incremental) override;
  STDMETHOD(UnlinkClassBranch)(IKeldaMemoryBranch* branch) override;

  // IKeldaAddressSpace: the base's property table, then the root and the counter branches.
  STDMETHOD(Initialize)() override;

  // The tree layer of the base.
  HRESULT FindBranchPosition(COPCTreePos* parent, LPCWSTR name, COPCTreePos** position) override;
  HRESULT FindLeafPosition(COPCTreePos* parent, LPCWSTR name, COPCTreePos** position) override;
  HRESULT GetBranchName(COPCTreePos* position, LPWSTR* name) override;
  HRESULT GetBranchItemID(COPCTreePos* relative, COPCTreePos* position, LPWSTR* itemID) override;
  HRESULT GetBranchFlags(COPCTreePos* position, DWORD* flags) override;
  HRESULT FirstBranchPosition(COPCTreePos* parent, COPCTreePos** first) override;
  HRESULT GetBranchDelegatedText(COPCTreePos* position, LPWSTR* text) override;
  HRESULT GetLeafName(COPCTreePos* position, LPWSTR* name) override;
  HRESULT GetLeafItemID(COPCTreePos* relative, COPCTreePos* position, LPWSTR* itemID) override;
  HRESULT AppendLeafIDPart(COPCTreePos* position, std::wstring* text) override;
  HRESULT GetLeafAccessRights(COPCTreePos* position, DWORD* rights) override;
  HRESULT GetLeafDataType(COPCTreePos* position, BOOL device, VARTYPE* type) override;
  HRESULT GetLeafFlags(COPCTreePos* position, DWORD mask, DWORD* flags) override;
  HRESULT GetLeafScanRate(COPCTreePos* position, float* rate) override;
  HRESULT FirstLeafPosition(COPCTreePos* parent, COPCTreePos** first) override;
  HRESULT GetLeafEUType(COPCTreePos* position, LONG* type) override;
  HRESULT GetLeafEUInfo(COPCTreePos* position, VARIANT* info) override;
  // The base's answer, then the leaf's own properties.
  HRESULT GetLeafPropertyValue(COPCTreePos* position, DWORD propertyId, LCID locale, VARIANT* value) override;
  HRESULT IsLeafPropertySupported(COPCTreePos* position, DWORD propertyId) override;
  HRESULT CreateTagForLeaf(DWORD count, COPCBranchPos** path, COPCLeafPos* leaf, IKeldaTag** tag) override;
  // The memory tag.
  HRESULT CreateTagObject(IKeldaTag** tag) override;
  // The base's binding, then the data item's simulation, conversion and manual value.
  HRESULT InitializeTag(IKeldaTag* tag, IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID, DWORD count,
                        COPCBranchPos** path, COPCLeafPos* leaf) override;
  HRESULT SplitBranchComponent(COPCTreePos* position, LPCWSTR text, LPWSTR* name, LPWSTR* rest) override;
  HRESULT SplitLeafComponent(COPCTreePos* position, LPCWSTR text, LPWSTR* name, LPWSTR* rest) override;
  // In the tree: the branch's separator, then the longest name of NameCharacters() (the character
  // getters answer those here), as the split above gives.
  HRESULT SplitNameInPlace(COPCBranchPos* position, LPCWSTR text, bool asBranch, size_t* nameStart,
                           size_t* consumed) override;

  virtual HRESULT CreateRoot(IKeldaMemoryBranch** root);
  // Loads (direction 0) the tree from an open data source; E_NOTIMPL here, the product loads.
  virtual HRESULT DBExchange(IUnknown* dataSource, LONG direction, LONG total, LONG incremental);
  // Marks every node below the root removed; the root and the registry stay. E_NOINTERFACE
  // without a root.
  virtual HRESULT Clear();
  // Builds the internal counter branches; nothing while there are no counters to publish.
  virtual HRESULT BuildCounters();

  // Formats by the printf rules into a buffer of kReportCapacity characters (cutting what does not
  // fit) and writes the text, as data, at level 800 to the trace of component 0. The reporter is
  // not used.
  void ReportError(IUnknown* reporter, LPCWSTR format, ...);
  static constexpr size_t kReportCapacity = 8192;

 protected:
  // Opens a data source on a database file or a data-link file. No data source exists yet.
  virtual HRESULT OpenDataSource(LPCWSTR path, bool dataLink, IUnknown** dataSource);
  // Where ReportError's text goes.
  virtual void WriteReport(LPCWSTR text);

 private:
  // The body run on the branch (leaf) at the position; the lookup's failure otherwise.
  template <class F>
  HRESULT WithBranch(COPCTreePos* position, F&& body);
  template <class F>
  HRESULT WithLeaf(COPCTreePos* position, F&& body);
  // The same inside one hold of the tree's lock and without a reference, for bodies that read the
  // leaf's own fields, which its getters take that lock for anyway: the rights, types, flags and
  // EU type every new tag asks for.
  template <class F>
  HRESULT WithLeafHeld(COPCTreePos* position, F&& body);
  // The node at the position, without a reference, for a caller that holds the address-space
  // lock and reads the node inside that hold. E_NOTIMPL where only the position's owner answers
  // (a class branch's children): the caller asks GetBranchOfPos (GetLeafOfPos) then.
  HRESULT BranchOfPosLocked(COPCBranchPos* position, IKeldaMemoryBranch** branch);
  HRESULT LeafOfPosLocked(COPCLeafPos* position, IKeldaMemoryLeaf** leaf);
  HRESULT LoadFrom(LPCWSTR path, bool dataLink);
  HRESULT SplitComponent(COPCTreePos* position, LPCWSTR text, bool branch, LPWSTR* name, LPWSTR* rest);

  CComPtr<IKeldaMemoryBranch> m_root;
  std::map<std::wstring, std::map<LONG, CComPtr<IKeldaClassBranch>>> m_classBranches;
  LONG m_loadMode = 0;
};
