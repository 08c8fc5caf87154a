/*
 * Answers the address-space calls of the base class from a tree of nodes held in memory. A
 * position is first resolved to its node, with a null branch position standing for the root, and
 * the question then goes to that node. For tags the nodes are asked before the base class, for
 * property values the base class comes first. The root, the registered class branches and the load
 * mode are shared state under the address-space lock. Initialize has to run before the tree can be
 * used, because it creates the root and then the counters.
 */
#include "runtime/addressspace/OPCMemoryAS.h"

#include <cwchar>
#include <utility>

#include "platform/com/ComVariant.h"
#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/addressspace/AddressSpacePos.h"
#include "runtime/addressspace/ICPPObject.h"
#include "runtime/addressspace/IKeldaMemoryDataItem.h"
#include "runtime/addressspace/OPCInternalCounterBranch.h"
#include "runtime/addressspace/OPCMemoryBranch.h"
#include "runtime/addressspace/OPCMemoryDataItem.h"
#include "runtime/addressspace/OPCMemoryLightLeaf.h"
#include "runtime/addressspace/OPCMemoryPos.h"
#include "runtime/addressspace/OPCMemoryRoot.h"
#include "runtime/addressspace/OPCMemoryTag.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/process/IKeldaComponent.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

namespace {

constexpr DWORD kReportLevel = 800;

template <class I>
HRESULT NodeOf(I* node, IKeldaMemoryNode** result) {
  return node->QueryInterface(IID_IKeldaMemoryNode, reinterpret_cast<void**>(result));
}

// Names are read through IKeldaMemoryNode, which branches and leaves both offer. A null node
// leaves the smart pointer empty and so ends in E_NOINTERFACE, not in a crash.
HRESULT NameOf(IUnknown* node, LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  CComQIPtr<IKeldaMemoryNode> memoryNode(node);
  return memoryNode ? memoryNode->GetName(name) : E_NOINTERFACE;
}

HRESULT ItemIDOf(IUnknown* node, COPCTreePos* parentPosition, COPCTreePos* base, LPWSTR* itemID) {
  CComQIPtr<IKeldaMemoryNode> memoryNode(node);
  return memoryNode ? memoryNode->GetItemID(parentPosition, base, itemID) : E_NOINTERFACE;
}

// A failed search by name reports OPC_E_NOBUFFERING, which callers of the address space get as
// OPC_E_UNKNOWNITEMID. Other results, success included, pass unchanged.
HRESULT NotFoundAsUnknown(HRESULT hr) { return hr == OPC_E_NOBUFFERING ? OPC_E_UNKNOWNITEMID : hr; }

}  // namespace

// The fields are emptied under the write lock and the nodes are taken apart afterwards through the
// local copies. Another thread therefore finds no root at all, not one that is half removed. The
// base class is torn down last, when the nodes have been detached.
void COPCMemoryAS::FinalRelease() {
  CComPtr<IKeldaMemoryBranch> root;
  std::map<std::wstring, std::map<LONG, CComPtr<IKeldaClassBranch>>> classBranches;
  {
    CWriteLock lock(GetAddressSpaceLock());
    root = std::move(m_root);
    classBranches = std::move(m_classBranches);
    m_loadMode = 0;
  }
  if (root) root->RemoveAll();
  for (auto& [name, byId] : classBranches) {
    for (auto& [id, classBranch] : byId) {
      // A class branch can outlive the map, since linked branches keep it, so its pointer back to
      // this address space is cleared before the map's reference goes.
      CComQIPtr<IKeldaMemoryNode> node(classBranch);
      if (node) node->SetAddressSpace(nullptr);
    }
  }
  COPCAddressSpace::FinalRelease();
}

STDMETHODIMP COPCMemoryAS::GetBranchOfPos(COPCBranchPos* position, IKeldaMemoryBranch** branch) {
  if (branch == nullptr) return E_POINTER;
  *branch = nullptr;
  COPCTreePos* treePosition = nullptr;
  const HRESULT hr = GetBranchTreePosition(position, &treePosition);
  // A null tree position is not an error here: GetBranchAtPosition answers it with the root.
  return FAILED(hr) ? hr : GetBranchAtPosition(treePosition, branch);
}

STDMETHODIMP COPCMemoryAS::GetLeafOfPos(COPCLeafPos* position, IKeldaMemoryLeaf** leaf) {
  if (leaf == nullptr) return E_POINTER;
  *leaf = nullptr;
  COPCTreePos* treePosition = nullptr;
  const HRESULT hr = GetLeafTreePosition(position, &treePosition);
  return FAILED(hr) ? hr : GetLeafAtPosition(treePosition, leaf);
}

// The caller must hold the address-space lock. The root is handed out without an added reference,
// so the pointer may be used only during that hold unless the caller takes a reference of its own.
// E_NOTIMPL means that the node can't be had this way and GetBranchOfPos has to be asked.
HRESULT COPCMemoryAS::BranchOfPosLocked(COPCBranchPos* position, IKeldaMemoryBranch** branch) {
  *branch = nullptr;
  COPCTreePos* treePosition = nullptr;
  const HRESULT hr = GetBranchTreePosition(position, &treePosition);
  if (FAILED(hr)) return hr;
  if (treePosition != nullptr) return COPCMemoryBranchPos::NodeAtLocked(treePosition, branch);
  *branch = m_root.p;
  return m_root ? S_OK : E_FAIL;
}

// The leaf counterpart of BranchOfPosLocked, with the same rules for the lock and the borrowed
// pointer. There is no root case, so a null tree position goes to NodeAtLocked as it is.
HRESULT COPCMemoryAS::LeafOfPosLocked(COPCLeafPos* position, IKeldaMemoryLeaf** leaf) {
  *leaf = nullptr;
  COPCTreePos* treePosition = nullptr;
  const HRESULT hr = GetLeafTreePosition(position, &treePosition);
  return FAILED(hr) ? hr : COPCMemoryLeafPos::NodeAtLocked(treePosition, leaf);
}

// With this implementation LoadFrom stops at E_NOTIMPL and never reaches DBExchange.
HRESULT COPCMemoryAS::OpenDataSource(LPCWSTR, bool, IUnknown** dataSource) {
  if (dataSource != nullptr) *dataSource = nullptr;
  return E_NOTIMPL;
}

HRESULT COPCMemoryAS::LoadFrom(LPCWSTR path, bool dataLink) {
  if (path == nullptr) return E_POINTER;
  CComPtr<IUnknown> dataSource;
  const HRESULT hr = OpenDataSource(path, dataLink, &dataSource);
  if (FAILED(hr)) return hr;
  LONG mode = 0;
  {
    // The mode is copied so that the exchange, which may take long, runs without this lock. A
    // SetLoadMode during a load takes effect with the next one.
    CReadLock lock(GetAddressSpaceLock());
    mode = m_loadMode;
  }
  return DBExchange(dataSource, 0, 0, mode);
}

STDMETHODIMP COPCMemoryAS::LoadFromFile(LPCWSTR path) { return LoadFrom(path, false); }

STDMETHODIMP COPCMemoryAS::LoadFromDataLink(LPCWSTR path) { return LoadFrom(path, true); }

STDMETHODIMP COPCMemoryAS::GetBranchAtPosition(COPCTreePos* position, IKeldaMemoryBranch** branch) {
  if (branch == nullptr) return E_POINTER;
  *branch = nullptr;
  if (position != nullptr) return COPCMemoryBranchPos::NodeAt(position, branch);
  CReadLock lock(GetAddressSpaceLock());
  // CopyTo adds the caller's reference while the lock is held, so the root can't be released
  // between the test and the copy.
  return m_root ? m_root.CopyTo(branch) : E_FAIL;
}

STDMETHODIMP COPCMemoryAS::GetLeafAtPosition(COPCTreePos* position, IKeldaMemoryLeaf** leaf) {
  return COPCMemoryLeafPos::NodeAt(position, leaf);
}

STDMETHODIMP COPCMemoryAS::FreeBranchPosition(COPCTreePos* position) {
  COPCMemoryBranchPos::Free(position);
  return S_OK;
}

STDMETHODIMP COPCMemoryAS::FreeLeafPosition(COPCTreePos* position) {
  COPCMemoryLeafPos::Free(position);
  return S_OK;
}

STDMETHODIMP COPCMemoryAS::GetRoot(IKeldaMemoryRoot** root) {
  if (root == nullptr) return E_POINTER;
  *root = nullptr;
  CReadLock lock(GetAddressSpaceLock());
  // Without a root the result is S_OK and a null pointer, where GetBranchAtPosition gives E_FAIL.
  // Callers have to test the pointer as well as the result.
  return m_root ? m_root.QueryInterface(root) : S_OK;
}

STDMETHODIMP COPCMemoryAS::CloneBranchPosition(COPCTreePos* position, COPCTreePos** clone) {
  return COPCMemoryBranchPos::Clone(position, clone);
}

STDMETHODIMP COPCMemoryAS::CloneLeafPosition(COPCTreePos* position, COPCTreePos** clone) {
  return COPCMemoryLeafPos::Clone(position, clone);
}

STDMETHODIMP COPCMemoryAS::NextLeafPosition(COPCTreePos* position, COPCTreePos** next) {
  return COPCMemoryLeafPos::Next(position, next);
}

STDMETHODIMP COPCMemoryAS::NextBranchPosition(COPCTreePos* position, COPCTreePos** next) {
  return COPCMemoryBranchPos::Next(position, next);
}

// A class branch is known by name and id together: "Pump" 1 and "Pump" 2 can both be registered,
// while a second "Pump" 1 gets E_FAIL and leaves the first in place.
STDMETHODIMP COPCMemoryAS::RegisterClassBranch(LPCWSTR className, LONG id, IKeldaClassBranch* classBranch) {
  if (className == nullptr) return E_POINTER;
  CComQIPtr<IKeldaMemoryNode> node(classBranch);
  if (!node) return E_NOINTERFACE;
  CWriteLock lock(GetAddressSpaceLock());
  // This creates the inner map for a new name. It doesn't stay empty, because the insertion below
  // is refused only when the id is already there.
  auto& byId = m_classBranches[className];
  if (!byId.emplace(id, classBranch).second) return E_FAIL;
  // The registration stays when an attach hook fails.
  return node->SetAddressSpace(this);
}

STDMETHODIMP COPCMemoryAS::UnregisterClassBranch(LPCWSTR className, LONG id) {
  if (className == nullptr) return E_POINTER;
  CComPtr<IKeldaClassBranch> removed;  // released after the lock is left
  CWriteLock lock(GetAddressSpaceLock());
  const auto outer = m_classBranches.find(className);
  if (outer == m_classBranches.end()) return E_INVALIDARG;
  const auto inner = outer->second.find(id);
  if (inner == outer->second.end()) return E_INVALIDARG;
  removed = std::move(inner->second);
  outer->second.erase(inner);
  // The name goes with its last id, so the outer map keeps no name without a class branch.
  if (outer->second.empty()) m_classBranches.erase(outer);
  // Branches linked to it keep their links.
  CComQIPtr<IKeldaMemoryNode> node(removed);
  return node->SetAddressSpace(nullptr);
}

// The lookup returns a counted reference, so the class branch stays alive until it is set even if
// another thread unregisters it in between.
STDMETHODIMP COPCMemoryAS::LinkClassBranch(IKeldaMemoryBranch* branch, LPCWSTR className, LONG id) {
  if (branch == nullptr) return E_POINTER;
  CComPtr<IKeldaClassBranch> classBranch;
  const HRESULT hr = GetClassBranch(className, id, &classBranch);
  return FAILED(hr) ? hr : branch->SetClassBranch(classBranch);
}

STDMETHODIMP COPCMemoryAS::UnlinkClassBranch(IKeldaMemoryBranch* branch) {
  if (branch == nullptr) return E_POINTER;
  return branch->SetClassBranch(nullptr);
}

STDMETHODIMP COPCMemoryAS::GetClassBranch(LPCWSTR className, LONG id, IKeldaClassBranch** classBranch) {
  if (classBranch == nullptr) return E_POINTER;
  *classBranch = nullptr;
  if (className == nullptr) return E_POINTER;
  CReadLock lock(GetAddressSpaceLock());
  const auto outer = m_classBranches.find(className);
  if (outer == m_classBranches.end()) return E_FAIL;
  const auto inner = outer->second.find(id);
  if (inner == outer->second.end()) return E_FAIL;
  return inner->second.CopyTo(classBranch);
}

STDMETHODIMP COPCMemoryAS::FindBranch(LPCWSTR itemID, IKeldaMemoryBranch** branch) {
  if (branch == nullptr) return E_POINTER;
  *branch = nullptr;
  DWORD count = 0;
  COPCBranchPos** path = nullptr;
  HRESULT hr = ResolveBranchPath(itemID, &count, &path);
  if (FAILED(hr)) return hr;
  // The last element of the path is the branch that was asked for. Only a position inside the tree
  // has a node; one outside it is E_FAIL even though its ID was resolved.
  hr = path[count - 1]->inTree ? GetBranchOfPos(path[count - 1], branch) : E_FAIL;
  FreePositionArray(count, path);
  // Failures after the path was resolved are folded into E_FAIL, while those of ResolveBranchPath
  // were returned as they came.
  return FAILED(hr) ? E_FAIL : S_OK;
}

STDMETHODIMP COPCMemoryAS::FindLeaf(LPCWSTR itemID, IKeldaMemoryLeaf** leaf) {
  if (leaf == nullptr) return E_POINTER;
  *leaf = nullptr;
  DWORD count = 0;
  COPCBranchPos** path = nullptr;
  COPCLeafPos* found = nullptr;
  HRESULT hr = ResolveItemPath(itemID, &count, &path, &found);
  if (FAILED(hr)) return hr;
  hr = found->inTree ? GetLeafOfPos(found, leaf) : E_FAIL;
  // The leaf position is not part of the path array, so it is freed on its own. Both are freed
  // whether or not the leaf was found.
  FreeLeafPos(found);
  FreePositionArray(count, path);
  return FAILED(hr) ? E_FAIL : S_OK;
}

STDMETHODIMP COPCMemoryAS::SetLoadMode(LONG incremental) {
  CWriteLock lock(GetAddressSpaceLock());
  m_loadMode = incremental;
  return S_OK;
}

// The new root is completed before it replaces the old one, so a failure up to that point leaves
// the existing tree in place. The counters come last because BuildCounters hangs them under
// m_root.
STDMETHODIMP COPCMemoryAS::Initialize() {
  HRESULT hr = COPCAddressSpace::Initialize();
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaMemoryBranch> root;
  hr = CreateRoot(&root);
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaMemoryNode> node;
  hr = NodeOf(root.p, &node);
  // The root learns its address space before it is published; otherwise a reader could reach a
  // root that belongs to none.
  if (SUCCEEDED(hr)) hr = node->SetAddressSpace(this);
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaMemoryBranch> previous;  // released after the lock is left
  {
    CWriteLock lock(GetAddressSpaceLock());
    previous = std::move(m_root);
    m_root = root;
    // The number is raised in the same hold as the swap, so nobody holding the lock sees the new
    // root with the old number.
    RaiseAddressSpaceChangeNumber();
  }
  if (previous) previous->RemoveAll();
  return BuildCounters();
}

HRESULT COPCMemoryAS::CreateRoot(IKeldaMemoryBranch** root) { return CreateComObject<COPCMemoryRoot>(root); }

HRESULT COPCMemoryAS::DBExchange(IUnknown*, LONG, LONG, LONG) { return E_NOTIMPL; }

HRESULT COPCMemoryAS::Clear() {
  CWriteLock lock(GetAddressSpaceLock());
  // Recursing without the root itself clears what lies below it and keeps the root, so positions
  // can still start from it. Before Initialize there is nothing to clear and the result is
  // E_NOINTERFACE.
  return m_root ? m_root->Invalidate(1, 0) : E_NOINTERFACE;
}

HRESULT COPCMemoryAS::BuildCounters() {
  CComPtr<IKeldaConfiguration> configuration;
  HRESULT hr = GetConfiguration(&configuration);
  if (FAILED(hr) || !configuration) return S_OK;  // an address space of no configuration has no counters
  DWORD create = 0;
  hr = configuration->GetCreateCounters(&create);
  // A failed query is returned as a failure, whereas a setting of 0 ends here with the success
  // code of the query and builds nothing.
  if (FAILED(hr) || create == 0) return hr;
  DWORD show = 0;
  CComPtr<IKeldaComponent> component;
  hr = configuration->GetShowCounters(&show);
  if (SUCCEEDED(hr)) hr = configuration->GetComponent(&component);
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaMemoryBranch> root;
  {
    CReadLock lock(GetAddressSpaceLock());
    // Only the reference is taken under the lock; BuildTree runs after it is left.
    root = m_root;
  }
  // Hidden counters are built as well, and show only decides their visibility. It is brought to 0
  // or 1 here, so a setting of 5 is passed as 1.
  return COPCInternalCounterBranch::BuildTree(root, component, show != 0 ? 1 : 0);
}

void COPCMemoryAS::ReportError(IUnknown*, LPCWSTR format, ...) {
  if (format == nullptr) return;
  wchar_t text[kReportCapacity];
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vswprintf(text, kReportCapacity, format, arguments);
  va_end(arguments);
  // A text longer than the buffer is cut; the library leaves the buffer undefined on failure.
  if (written < 0) text[kReportCapacity - 1] = L'\0';
  WriteReport(text);
}

// Reporting is best effort: without a module, or without a component at index 0, the text is
// dropped and the caller learns nothing of it.
void COPCMemoryAS::WriteReport(LPCWSTR text) {
  if (_pOPCModule == nullptr) return;
  CComPtr<IKeldaComponent> component;
  if (FAILED(_pOPCModule->FindComponent(0, &component))) return;
  component->Trace(text, kReportLevel);
}

// The local pointer keeps the branch alive while body runs, without this method holding the lock.
// Body gets a borrowed pointer and must take a reference if it wants to keep the branch longer. A
// failed lookup is returned and body doesn't run.
template <class F>
HRESULT COPCMemoryAS::WithBranch(COPCTreePos* position, F&& body) {
  CComPtr<IKeldaMemoryBranch> branch;
  const HRESULT hr = GetBranchAtPosition(position, &branch);
  return FAILED(hr) ? hr : body(branch.p);
}

template <class F>
HRESULT COPCMemoryAS::WithLeaf(COPCTreePos* position, F&& body) {
  CComPtr<IKeldaMemoryLeaf> leaf;
  const HRESULT hr = GetLeafAtPosition(position, &leaf);
  return FAILED(hr) ? hr : body(leaf.p);
}

// Runs body on the leaf under the read lock, which spares the reference WithLeaf takes. Body must
// therefore be short and must not keep the pointer.
template <class F>
HRESULT COPCMemoryAS::WithLeafHeld(COPCTreePos* position, F&& body) {
  {
    CReadLock tree(GetAddressSpaceLock());
    IKeldaMemoryLeaf* leaf = nullptr;
    const HRESULT hr = COPCMemoryLeafPos::NodeAtLocked(position, &leaf);
    // Only an E_NOTIMPL of the lookup leads on to WithLeaf, after the lock is left. An E_NOTIMPL
    // that body itself returns goes straight to the caller, so body runs at most once.
    if (hr != E_NOTIMPL) return FAILED(hr) ? hr : body(leaf);
  }
  return WithLeaf(position, std::forward<F>(body));
}

HRESULT COPCMemoryAS::FindBranchPosition(COPCTreePos* parent, LPCWSTR name, COPCTreePos** position) {
  if (position == nullptr) return E_POINTER;
  *position = nullptr;
  return WithBranch(parent, [&](IKeldaMemoryBranch* branch) {
    // The parent is passed on as well because a node doesn't know by which position it was
    // reached, and the new position is built below that one.
    return NotFoundAsUnknown(branch->FindBranchPosition(parent, name, position));
  });
}

HRESULT COPCMemoryAS::FindLeafPosition(COPCTreePos* parent, LPCWSTR name, COPCTreePos** position) {
  if (position == nullptr) return E_POINTER;
  *position = nullptr;
  return WithBranch(parent, [&](IKeldaMemoryBranch* branch) {
    return NotFoundAsUnknown(branch->FindLeafPosition(parent, name, position));
  });
}

HRESULT COPCMemoryAS::GetBranchName(COPCTreePos* position, LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  return WithBranch(position, [&](IKeldaMemoryBranch* branch) { return NameOf(branch, name); });
}

HRESULT COPCMemoryAS::GetBranchItemID(COPCTreePos* relative, COPCTreePos* position, LPWSTR* itemID) {
  if (itemID == nullptr) return E_POINTER;
  *itemID = nullptr;
  // A position measured from itself, the root from the root included, needs no node. S_FALSE lets
  // the caller tell this case from an ordinary ID.
  if (position == relative) {
    const HRESULT hr = CopyToTaskMemString(L"", itemID, FALSE);
    return FAILED(hr) ? hr : S_FALSE;
  }
  return WithBranch(position, [&](IKeldaMemoryBranch* branch) {
    // The root has no position object to ask for a parent, so null is passed for it.
    return ItemIDOf(branch, position == nullptr ? nullptr : position->ParentPosition(), relative, itemID);
  });
}

HRESULT COPCMemoryAS::GetBranchFlags(COPCTreePos* position, DWORD* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = 0;
  return WithBranch(position, [&](IKeldaMemoryBranch* branch) { return branch->GetStateFlags(flags); });
}

HRESULT COPCMemoryAS::FirstBranchPosition(COPCTreePos* parent, COPCTreePos** first) {
  if (first == nullptr) return E_POINTER;
  *first = nullptr;
  return WithBranch(parent, [&](IKeldaMemoryBranch* branch) { return branch->FirstBranchPosition(parent, first); });
}

HRESULT COPCMemoryAS::GetBranchDelegatedText(COPCTreePos* position, LPWSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  return WithBranch(position, [&](IKeldaMemoryBranch* branch) { return branch->GetDelegatedText(text); });
}

HRESULT COPCMemoryAS::GetLeafName(COPCTreePos* position, LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  return WithLeaf(position, [&](IKeldaMemoryLeaf* leaf) { return NameOf(leaf, name); });
}

HRESULT COPCMemoryAS::GetLeafItemID(COPCTreePos* relative, COPCTreePos* position, LPWSTR* itemID) {
  if (itemID == nullptr) return E_POINTER;
  *itemID = nullptr;
  // Null stands for the root only among branches; a leaf always needs a position, and its parent
  // is read from it below.
  if (position == nullptr) return E_INVALIDARG;
  return WithLeaf(position, [&](IKeldaMemoryLeaf* leaf) {
    return ItemIDOf(leaf, position->ParentPosition(), relative, itemID);
  });
}

HRESULT COPCMemoryAS::AppendLeafIDPart(COPCTreePos* position, std::wstring* text) {
  if (position == nullptr) return E_INVALIDARG;
  return WithLeaf(position, [&](IKeldaMemoryLeaf* leaf) {
    // Light leaves and those made from them build their IDs from their parent's.
    auto* built = dynamic_cast<COPCMemoryLightLeaf*>(leaf);
    // For other kinds of leaf the text is left as it was, and E_NOTIMPL tells the caller to get
    // the ID in another way.
    return built != nullptr ? built->AppendLeafIDPart(position->ParentPosition(), text) : E_NOTIMPL;
  });
}

HRESULT COPCMemoryAS::GetLeafAccessRights(COPCTreePos* position, DWORD* rights) {
  if (rights == nullptr) return E_POINTER;
  *rights = 0;
  return WithLeafHeld(position, [&](IKeldaMemoryLeaf* leaf) {
    LONG value = 0;
    const HRESULT hr = leaf->GetAccessRights(&value);
    // The rights are written only on success, so a failing leaf leaves the 0 set above.
    if (SUCCEEDED(hr)) *rights = static_cast<DWORD>(value);
    return hr;
  });
}

HRESULT COPCMemoryAS::GetLeafDataType(COPCTreePos* position, BOOL device, VARTYPE* type) {
  if (type == nullptr) return E_POINTER;
  *type = VT_EMPTY;
  return WithLeafHeld(position, [&](IKeldaMemoryLeaf* leaf) { return leaf->GetDataType(device, type); });
}

HRESULT COPCMemoryAS::GetLeafFlags(COPCTreePos* position, DWORD mask, DWORD* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = 0;
  return WithLeafHeld(position, [&](IKeldaMemoryLeaf* leaf) { return leaf->GetItemFlags(mask, flags); });
}

HRESULT COPCMemoryAS::GetLeafScanRate(COPCTreePos* position, float* rate) {
  if (rate == nullptr) return E_POINTER;
  *rate = 0.0F;
  const HRESULT hr = WithLeaf(position, [&](IKeldaMemoryLeaf* leaf) { return leaf->GetScanRate(rate); });
  // A rate of 0 means that the leaf sets none of its own, and the base class then decides. A leaf
  // that answers 250 keeps 250; one that answers 0 gets whatever the base gives.
  if (FAILED(hr) || *rate != 0.0F) return hr;
  return COPCAddressSpace::GetLeafScanRate(position, rate);
}

HRESULT COPCMemoryAS::FirstLeafPosition(COPCTreePos* parent, COPCTreePos** first) {
  if (first == nullptr) return E_POINTER;
  *first = nullptr;
  return WithBranch(parent, [&](IKeldaMemoryBranch* branch) { return branch->FirstLeafPosition(parent, first); });
}

HRESULT COPCMemoryAS::GetLeafEUType(COPCTreePos* position, LONG* type) {
  if (type == nullptr) return E_POINTER;
  *type = 0;
  return WithLeafHeld(position, [&](IKeldaMemoryLeaf* leaf) { return leaf->GetEUType(type); });
}

HRESULT COPCMemoryAS::GetLeafEUInfo(COPCTreePos* position, VARIANT* info) {
  if (info == nullptr) return E_POINTER;
  // VariantInit doesn't free earlier contents, so the caller must pass a variant that owns
  // nothing.
  VariantInit(info);
  return WithLeaf(position, [&](IKeldaMemoryLeaf* leaf) { return leaf->GetEUInfo(info); });
}

HRESULT COPCMemoryAS::GetLeafPropertyValue(COPCTreePos* position, DWORD propertyId, LCID locale, VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  const HRESULT hr = COPCAddressSpace::GetLeafPropertyValue(position, propertyId, locale, value);
  // Only an unknown property id moves on to the leaf. Any other failure of the base is final, so a
  // leaf can't override a property the base knows.
  if (hr != OPC_E_INVALID_PID) return hr;
  // Initialized again so that the leaf starts from an empty variant whatever the base did with it.
  VariantInit(value);
  return WithLeaf(position, [&](IKeldaMemoryLeaf* leaf) { return leaf->ReadPropertyValue(propertyId, locale, value); });
}

// Ids 1 to 6, 5000 to 5003 and 5008 are answered without looking the leaf up, so the position
// isn't checked for them. Id 5 is S_OK at once, while 7 or 5004 depends on the leaf. Keep the list
// in step with what the base class can read, because GetLeafPropertyValue asks it first.
HRESULT COPCMemoryAS::IsLeafPropertySupported(COPCTreePos* position, DWORD propertyId) {
  // The properties every item has, which the base answers.
  if ((propertyId >= 1 && propertyId <= 6) || (propertyId >= 5000 && propertyId <= 5003) || propertyId == 5008)
    return S_OK;
  return WithLeaf(position, [&](IKeldaMemoryLeaf* leaf) { return leaf->SupportsProperty(propertyId); });
}

// The leaf is asked first, then the branches from the nearest up to the top, then the base class.
// E_NOTIMPL means "not mine" and passes the question on; any other result, a failure included,
// ends the search.
HRESULT COPCMemoryAS::CreateTagForLeaf(DWORD count, COPCBranchPos** path, COPCLeafPos* leafPosition,
                                       IKeldaTag** tag) {
  if (tag == nullptr) return E_POINTER;
  *tag = nullptr;
  // The leaf and the branches nearest it, which are asked first, are taken under one hold of the
  // tree's lock; they make their tags after it is left. Deeper branches, and nodes only their
  // position's owner answers for, are looked up when their turn comes.
  constexpr DWORD kHeld = 8;
  // With 11 branches firstHeld is 3, so path indexes 3 to 10 go into slots 0 to 7 and indexes 0 to
  // 2 are left for later. With 5 branches it is 0 and all of them are held.
  const DWORD firstHeld = count > kHeld ? count - kHeld : 0;
  CComPtr<IKeldaMemoryLeaf> leaf;
  CComPtr<IKeldaMemoryBranch> held[kHeld];
  HRESULT heldResult[kHeld];
  HRESULT hr = S_OK;
  {
    CReadLock tree(GetAddressSpaceLock());
    IKeldaMemoryLeaf* leafNode = nullptr;
    hr = LeafOfPosLocked(leafPosition, &leafNode);
    // The assignment adds a reference to the borrowed pointer, which is what lets the leaf be used
    // after the lock is left. The branches below are kept in the same way.
    leaf = leafNode;
    for (DWORD index = firstHeld; index < count; ++index) {
      IKeldaMemoryBranch* branch = nullptr;
      // A failure is only noted here. It counts when the branch's turn comes, so a bad branch
      // higher up does no harm if a nearer one makes the tag.
      heldResult[index - firstHeld] = BranchOfPosLocked(path[index], &branch);
      held[index - firstHeld] = branch;
    }
  }
  if (hr == E_NOTIMPL) hr = GetLeafOfPos(leafPosition, &leaf);
  if (FAILED(hr)) return hr;
  // Counter and port-setting leaves make their own tags; then a branch above may make one.
  hr = leaf->CreateLeafTag(count, path, tag);
  if (hr != E_NOTIMPL) return hr;
  for (DWORD index = count; index > 0; --index) {
    CComPtr<IKeldaMemoryBranch> branch;
    // The loop variable is one more than the path index, which lets the unsigned count end at 0.
    // With 11 branches, index 11 reads slot 7 and index 4 reads slot 0; index 3 is outside the
    // held range and is treated as not looked up.
    hr = index > firstHeld ? heldResult[index - 1 - firstHeld] : E_NOTIMPL;
    if (hr == E_NOTIMPL) {
      hr = GetBranchOfPos(path[index - 1], &branch);
    } else {
      branch = std::move(held[index - 1 - firstHeld]);
    }
    if (FAILED(hr)) return hr;
    // The index tells the branch which element of the path it is, so it can see what lies between
    // itself and the leaf.
    hr = branch->CreateDescendantTag(count, path, leafPosition, index - 1, tag);
    if (hr != E_NOTIMPL) return hr;
  }
  return COPCAddressSpace::CreateTagForLeaf(count, path, leafPosition, tag);
}

HRESULT COPCMemoryAS::CreateTagObject(IKeldaTag** tag) { return CreateComObject<COPCMemoryTag>(tag); }

HRESULT COPCMemoryAS::InitializeTag(IKeldaTag* tag, IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID,
                                    DWORD count, COPCBranchPos** path, COPCLeafPos* leafPosition) {
  // The base class sets the tag up first; the leaf's own settings are added to a tag that is
  // already initialized.
  HRESULT hr = COPCAddressSpace::InitializeTag(tag, scanner, accessPath, itemID, count, path, leafPosition);
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaMemoryLeaf> leaf;
  CComPtr<IKeldaSignal> signal;
  LONG useConversion = 0;
  CComPtr<IKeldaConversion> conversion;
  LONG manual = 0;
  CComVariant manualValue;
  SKeldaLeafSettings settings;
  {
    // The item's answers under one hold of the tree's lock, read in its already-held forms; the
    // tag is set after it is left.
    CReadLock tree(GetAddressSpaceLock());
    IKeldaMemoryLeaf* node = nullptr;
    hr = LeafOfPosLocked(leafPosition, &node);
    if (hr == E_NOTIMPL) {
      // Here the reference is kept in leaf and node only borrows it, so node stays valid for the
      // reads below.
      hr = GetLeafOfPos(leafPosition, &leaf);
      node = leaf;
    }
    if (FAILED(hr)) return hr;
    // Only data items carry simulation, conversion and manual values. For other leaves the tag
    // stays as the base class left it, which counts as success.
    auto* item = dynamic_cast<COPCMemoryDataItem*>(node);
    if (item == nullptr) return S_OK;
    settings.simulate = item->IsSimulated() == S_OK ? TRUE : FALSE;
    hr = item->GetSimulationSignalLocked(&signal);
    useConversion = item->UseConversionLocked();
    // The first failure is kept and the later getters that can fail are skipped; the result is
    // checked once the lock is left.
    if (SUCCEEDED(hr)) hr = item->GetConversionLocked(&conversion);
    manual = item->ManualLocked();
    if (SUCCEEDED(hr)) hr = item->GetManualValueLocked(&manualValue);
  }
  if (FAILED(hr)) return hr;
  settings.signal = signal;
  settings.useConversion = useConversion != 0 ? TRUE : FALSE;
  settings.conversion = conversion;
  settings.manual = manual != 0 ? TRUE : FALSE;
  // This points at the local variant, which lives until SetLeafSettings has returned.
  settings.manualValue = &manualValue;
  return tag->SetLeafSettings(settings);
}

// Collects the rules for one component of an item ID and lets ParseComponent cut the text into a
// name and the rest. Separator, prefix and suffix come from the branch at the position, so they
// can differ from branch to branch, while the permitted characters come from the address space.
HRESULT COPCMemoryAS::SplitComponent(COPCTreePos* position, LPCWSTR text, bool asBranch, LPWSTR* name,
                                     LPWSTR* rest) {
  if (name == nullptr || rest == nullptr) return E_POINTER;
  *name = nullptr;
  *rest = nullptr;
  CComPtr<IKeldaMemoryBranch> branch;
  HRESULT hr = GetBranchAtPosition(position, &branch);
  if (FAILED(hr)) return hr;
  CTaskMemText separator, prefix, suffix, firstChars, chars;
  hr = asBranch ? branch->GetBranchSeparator(&separator.p) : branch->GetLeafSeparator(&separator.p);
  if (SUCCEEDED(hr)) hr = asBranch ? branch->GetBranchNamePrefix(&prefix.p) : branch->GetLeafNamePrefix(&prefix.p);
  if (SUCCEEDED(hr)) hr = asBranch ? branch->GetBranchNameSuffix(&suffix.p) : branch->GetLeafNameSuffix(&suffix.p);
  if (SUCCEEDED(hr)) hr = asBranch ? GetBranchNameFirstChars(&firstChars.p) : GetLeafNameFirstChars(&firstChars.p);
  if (SUCCEEDED(hr)) hr = asBranch ? GetBranchNameChars(&chars.p) : GetLeafNameChars(&chars.p);
  if (FAILED(hr)) return hr;
  // Separator and prefix are joined because they stand next to each other in the text: "." and "["
  // make the lead ".[".
  std::wstring lead = separator.Text();
  lead += prefix.Text();
  return ParseComponent(text, lead.c_str(), firstChars.p, chars.p, suffix.Text(), asBranch ? TRUE : FALSE, name,
                        rest);
}

// Finds the next name without copying it, by giving its start and the length used up. With the
// separator "." and no "." among the name characters, ".Pump.Speed" gives a start of 1 and 5
// consumed, and ".Speed" remains. E_NOTIMPL means that the text can't be split in place here.
HRESULT COPCMemoryAS::SplitNameInPlace(COPCBranchPos* position, LPCWSTR text, bool, size_t* nameStart,
                                       size_t* consumed) {
  if (position == nullptr || !position->inTree || text == nullptr) return E_NOTIMPL;
  CComPtr<IKeldaMemoryBranch> branch;
  HRESULT hr = GetBranchAtPosition(position->branch, &branch);
  if (FAILED(hr)) return hr;
  CComQIPtr<ICPPObject> object(branch);
  if (!object) return E_NOTIMPL;
  // The cast relies on branches that offer ICPPObject being COPCMemoryBranch objects. The text is
  // read in place, so the branch reference must last until the comparison is done.
  LPCWSTR separator = static_cast<const COPCMemoryBranch*>(object->GetObject())->SeparatorText();
  const size_t lead = std::wcslen(separator);
  if (std::wcsncmp(text, separator, lead) != 0) return E_FAIL;
  const size_t length = ValidNameLength(text + lead, NameCharacters(), NameCharacters());
  // A missing separator was E_FAIL; a separator with no valid name after it is a malformed ID and
  // gets its own code.
  if (length == 0) return OPC_E_INVALIDITEMID;
  *nameStart = lead;
  *consumed = lead + length;
  return S_OK;
}

HRESULT COPCMemoryAS::SplitBranchComponent(COPCTreePos* position, LPCWSTR text, LPWSTR* name, LPWSTR* rest) {
  return SplitComponent(position, text, true, name, rest);
}

// The same text can split differently here than as a branch, because the leaf separator, affixes
// and character sets apply.
HRESULT COPCMemoryAS::SplitLeafComponent(COPCTreePos* position, LPCWSTR text, LPWSTR* name, LPWSTR* rest) {
  return SplitComponent(position, text, false, name, rest);
}
