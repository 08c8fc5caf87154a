/*
 * Keeps the named children of a tree node in two maps, one for branches and one for leaves, and
 * serves lookups, browsing and state flags from them. Additions pass through Adopt, which sets
 * owner and parent, and then SetChild, which stores the child and raises the change number.
 * Searches for a position go on to the linked class branch when the maps have no answer.
 * Invalidate marks nodes and leaves them in place, while RemoveAll empties the maps and detaches
 * the children.
 */
#include "runtime/addressspace/OPCMemoryBranch.h"

#include <utility>

#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/addressspace/IKeldaClassBranch.h"
#include "runtime/addressspace/OPCMemoryLightLeaf.h"
#include "runtime/addressspace/OPCMemoryPos.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/util/NamesCaseSensitivity.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

namespace {

constexpr DWORD kAggregatedBits = kStateBackgroundPolling | kStateGeneratesAlarms;

HRESULT CopyText(LPCWSTR text, LPWSTR* copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  return CopyToTaskMemString(text, copy, FALSE);
}

// The branch operations that differ between the two child maps.
template <class I>
struct CChildKind;

// Lets FindPosition and FirstPosition, written once for both kinds, reach the branch method of the
// matching kind.
template <>
struct CChildKind<IKeldaMemoryBranch> {
  static HRESULT Find(IKeldaMemoryBranch* branch, COPCTreePos* parent, LPCWSTR name, COPCTreePos** position) {
    return branch->FindBranchPosition(parent, name, position);
  }
  static HRESULT BeforeBrowse(COPCMemoryBranch* branch) { return branch->BeforeBrowseBranches(); }
};

template <>
struct CChildKind<IKeldaMemoryLeaf> {
  static HRESULT Find(IKeldaMemoryBranch* branch, COPCTreePos* parent, LPCWSTR name, COPCTreePos** position) {
    return branch->FindLeafPosition(parent, name, position);
  }
  static HRESULT BeforeBrowse(COPCMemoryBranch* branch) { return branch->BeforeBrowseLeaves(); }
};

}  // namespace

// The leaf map takes its order from the branch map, so both follow one reading of the case
// setting. This relies on m_branches being declared before m_leaves.
COPCMemoryBranch::COPCMemoryBranch()
    : m_branches(CNameOrder(GetNamesCaseSensitive() != 0)), m_leaves(m_branches.Order()) {
  ObjectCount(kObjectMemoryBranch).Raise();
}

COPCMemoryBranch::~COPCMemoryBranch() {
  RemoveAll();
  ObjectCount(kObjectMemoryBranch).Lower();
}

STDMETHODIMP COPCMemoryBranch::GetItemID(COPCTreePos* parentPosition, COPCTreePos* basePosition, LPWSTR* itemID) {
  return BuildItemID(parentPosition, basePosition, true, itemID);
}

HRESULT COPCMemoryBranch::AppendItemID(COPCTreePos* parentPosition, COPCTreePos* basePosition, std::wstring* text) {
  return AppendBuiltItemID(parentPosition, basePosition, true, text);
}

// Takes no lock: the caller holds the address-space lock for as long as it uses the entry, which
// lives in the map. With A, B (removed) and C stored, the call after A answers C.
template <class I>
const typename CChildren<I>::Entry* COPCMemoryBranch::NextChild(const CNodeName* key) {
  const auto& children = Children<I>();
  const auto* entry = children.After(key);
  while (entry != nullptr && entry->node->IsRemoved()) entry = children.After(&entry->key);
  return entry;
}

template <class I>
HRESULT COPCMemoryBranch::FindChild(LPCWSTR name, I** child) {
  if (child == nullptr) return E_POINTER;
  *child = nullptr;
  // Held until the reference is added, so the child cannot be replaced and released between lookup
  // and return.
  CReadLock lock(GetAddressSpaceLock());
  const auto* entry = Children<I>().Find(CLookupName(name).View());
  if (entry == nullptr || entry->node->IsRemoved()) return E_FAIL;
  *child = entry->node;
  (*child)->AddRef();
  return S_OK;
}

template <class I>
HRESULT COPCMemoryBranch::SetChild(const CNodeName& name, I* child) {
  if (child == nullptr) return E_POINTER;
  // The maps store node-class pointers, not interfaces, so an object of a foreign class is refused
  // before anything changes.
  auto* node = dynamic_cast<typename CChildClass<I>::Type*>(child);
  if (node == nullptr) return E_NOINTERFACE;
  typename CChildClass<I>::Type* replaced = nullptr;
  CWriteLock lock(GetAddressSpaceLock());
  Children<I>().Set(name, node, &replaced);
  RaiseAddressSpaceChangeNumber();
  // Released only after the entry holds the new child.
  if (replaced != nullptr) ReleaseNode(replaced);
  return S_OK;
}

HRESULT COPCMemoryBranch::SetChildBranch(LPCWSTR name, IKeldaMemoryBranch* branch) {
  CNodeName key;
  const HRESULT hr = CNodeName::Create(name, &key);
  return FAILED(hr) ? hr : SetChild(key, branch);
}

HRESULT COPCMemoryBranch::SetChildLeaf(LPCWSTR name, IKeldaMemoryLeaf* leaf) {
  CNodeName key;
  const HRESULT hr = CNodeName::Create(name, &key);
  return FAILED(hr) ? hr : SetChild(key, leaf);
}

// Sets owner and parent first, since SetChild touches neither; if either step fails, the child
// does not enter the map. The name comes from the node itself and is handed back so that AddAt can
// build a position on it.
template <class I>
HRESULT COPCMemoryBranch::Adopt(I* child, CNodeName* name) {
  if (child == nullptr) return E_POINTER;
  COPCMemoryNode* node = dynamic_cast<typename CChildClass<I>::Type*>(child);
  if (node == nullptr) return E_NOINTERFACE;
  CWriteLock lock(GetAddressSpaceLock());
  HRESULT hr = node->SetAddressSpace(Owner());
  if (SUCCEEDED(hr)) hr = node->SetParent(this);
  if (FAILED(hr)) return hr;
  *name = node->Name();
  return SetChild(*name, child);
}

STDMETHODIMP COPCMemoryBranch::AddBranch(IKeldaMemoryBranch* branch) {
  CNodeName name;
  return Adopt(branch, &name);
}

STDMETHODIMP COPCMemoryBranch::AddLeaf(IKeldaMemoryLeaf* leaf) {
  CNodeName name;
  return Adopt(leaf, &name);
}

template <class I>
HRESULT COPCMemoryBranch::AddAt(COPCTreePos* parentPosition, I* child, COPCTreePos** position) {
  if (position == nullptr) return E_POINTER;
  *position = nullptr;
  // Spans the adoption and the position, so the child cannot be replaced or marked removed before
  // its position is created.
  CWriteLock lock(GetAddressSpaceLock());
  CNodeName name;
  const HRESULT hr = Adopt(child, &name);
  if (FAILED(hr)) return hr;
  return COPCMemoryPosT<I>::Create(this, parentPosition, &name, position);
}

STDMETHODIMP COPCMemoryBranch::AddBranchAt(COPCTreePos* parentPosition, IKeldaMemoryBranch* branch,
                                           COPCTreePos** position) {
  return AddAt(parentPosition, branch, position);
}

STDMETHODIMP COPCMemoryBranch::AddLeafAt(COPCTreePos* parentPosition, IKeldaMemoryLeaf* leaf, COPCTreePos** position) {
  return AddAt(parentPosition, leaf, position);
}

STDMETHODIMP COPCMemoryBranch::CreateDescendantTag(DWORD, COPCBranchPos**, COPCLeafPos*, DWORD, IKeldaTag** tag) {
  if (tag != nullptr) *tag = nullptr;
  return E_NOTIMPL;
}

// The branch's own child wins over a class-branch child of the same name. A removed one counts as
// missing, so the search then goes on to the class branch. Without a link, OPC_E_NOBUFFERING
// serves as the not-found code, where FindChild gives E_FAIL.
template <class I>
HRESULT COPCMemoryBranch::FindPosition(COPCTreePos* parentPosition, LPCWSTR name, COPCTreePos** position) {
  if (position == nullptr) return E_POINTER;
  *position = nullptr;
  CReadLock lock(GetAddressSpaceLock());
  const auto* entry = Children<I>().Find(CLookupName(name).View());
  if (entry != nullptr && !entry->node->IsRemoved()) {
    return COPCMemoryPosT<I>::Create(this, parentPosition, &entry->key, position, static_cast<I*>(entry->node));
  }
  if (m_classBranch) return CChildKind<I>::Find(m_classBranch, parentPosition, name, position);
  return OPC_E_NOBUFFERING;
}

STDMETHODIMP COPCMemoryBranch::FindBranchPosition(COPCTreePos* parentPosition, LPCWSTR name, COPCTreePos** position) {
  return FindPosition<IKeldaMemoryBranch>(parentPosition, name, position);
}

STDMETHODIMP COPCMemoryBranch::FindLeafPosition(COPCTreePos* parentPosition, LPCWSTR name, COPCTreePos** position) {
  return FindPosition<IKeldaMemoryLeaf>(parentPosition, name, position);
}

template <class I>
HRESULT COPCMemoryBranch::FirstPosition(COPCTreePos* parentPosition, COPCTreePos** position) {
  if (position == nullptr) return E_POINTER;
  *position = nullptr;
  CReadLock lock(GetAddressSpaceLock());
  // Runs before the first entry is picked, so children that an override adds here are part of the
  // browse.
  const HRESULT hr = CChildKind<I>::BeforeBrowse(this);
  if (FAILED(hr)) return hr;
  const auto* first = NextChild<I>(nullptr);
  // With no live child a position is still requested, under a null name, instead of reporting a
  // failure.
  if (first == nullptr) return COPCMemoryPosT<I>::Create(this, parentPosition, nullptr, position);
  return COPCMemoryPosT<I>::Create(this, parentPosition, &first->key, position, static_cast<I*>(first->node));
}

STDMETHODIMP COPCMemoryBranch::FirstBranchPosition(COPCTreePos* parentPosition, COPCTreePos** position) {
  return FirstPosition<IKeldaMemoryBranch>(parentPosition, position);
}

STDMETHODIMP COPCMemoryBranch::FirstLeafPosition(COPCTreePos* parentPosition, COPCTreePos** position) {
  return FirstPosition<IKeldaMemoryLeaf>(parentPosition, position);
}

STDMETHODIMP COPCMemoryBranch::GetBranch(LPCWSTR name, IKeldaMemoryBranch** branch) { return FindChild(name, branch); }

STDMETHODIMP COPCMemoryBranch::GetLeaf(LPCWSTR name, IKeldaMemoryLeaf** leaf) { return FindChild(name, leaf); }

STDMETHODIMP COPCMemoryBranch::GetBranchNameSuffix(LPWSTR* text) { return CopyText(L"", text); }

STDMETHODIMP COPCMemoryBranch::GetBranchNamePrefix(LPWSTR* text) { return CopyText(L"", text); }

STDMETHODIMP COPCMemoryBranch::GetLeafNameSuffix(LPWSTR* text) { return CopyText(L"", text); }

STDMETHODIMP COPCMemoryBranch::GetLeafNamePrefix(LPWSTR* text) { return CopyText(L"", text); }

// The branch and leaf separator getters end here too, so overriding SeparatorText changes all
// three answers at once.
STDMETHODIMP COPCMemoryBranch::GetSeparator(LPWSTR* text) { return CopyText(SeparatorText(), text); }

STDMETHODIMP COPCMemoryBranch::GetBranchSeparator(LPWSTR* text) { return GetSeparator(text); }

STDMETHODIMP COPCMemoryBranch::GetLeafSeparator(LPWSTR* text) { return GetSeparator(text); }

HRESULT COPCMemoryBranch::GetClassBranchLink(IKeldaMemoryBranch** classBranch) {
  if (classBranch == nullptr) return E_POINTER;
  CReadLock lock(GetAddressSpaceLock());
  return m_classBranch.CopyTo(classBranch);
}

STDMETHODIMP COPCMemoryBranch::GetClassBranch(IKeldaClassBranch** classBranch) {
  if (classBranch == nullptr) return E_POINTER;
  *classBranch = nullptr;
  CReadLock lock(GetAddressSpaceLock());
  return m_classBranch ? m_classBranch.QueryInterface(classBranch) : S_OK;
}

STDMETHODIMP COPCMemoryBranch::SetClassBranch(IKeldaClassBranch* classBranch) {
  // The link is kept as the branch interface that every lookup through it needs.
  CComQIPtr<IKeldaMemoryBranch> branch(classBranch);
  // Null is accepted and removes the link. An object without the branch interface is refused while
  // the old link is still in place.
  if (classBranch != nullptr && !branch) return E_NOINTERFACE;
  CComPtr<IKeldaMemoryBranch> previous;  // released after the lock is left
  CWriteLock lock(GetAddressSpaceLock());
  previous = std::move(m_classBranch);
  m_classBranch = branch;
  RaiseAddressSpaceChangeNumber();
  return S_OK;
}

STDMETHODIMP COPCMemoryBranch::GetDelegatedText(LPWSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  CComPtr<IKeldaMemoryBranch> classBranch;
  // The reference taken here keeps the class branch alive for the call below, which runs without
  // this lock, even if the link changes meanwhile.
  GetClassBranchLink(&classBranch);
  return classBranch ? classBranch->GetDelegatedText(text) : E_NOTIMPL;
}

STDMETHODIMP COPCMemoryBranch::IsRoot() { return S_FALSE; }

// Only the masked bits are added. With the mask 0x14, a child answering 0x15 contributes 0x14, and
// the remaining entries are then visited but no longer asked.
template <class I>
void COPCMemoryBranch::GatherFlags(DWORD* flags) {
  Children<I>().ForEach([&](const auto& entry) {
    if ((*flags & kAggregatedBits) == kAggregatedBits || entry.node->IsRemoved()) return;
    DWORD childFlags = 0;
    if (SUCCEEDED(static_cast<I*>(entry.node)->GetStateFlags(&childFlags))) *flags |= childFlags & kAggregatedBits;
  });
}

// The answer includes kStateComputed, the bit that marks the cache as filled. Nothing in this
// class clears the cache, so settings below the branch count only if they are in place before the
// first request.
DWORD COPCMemoryBranch::AggregateStateFlags() {
  CReadLock lock(GetAddressSpaceLock());
  if ((m_flagsCache & kStateComputed) != 0) return m_flagsCache;
  // Marked first: a re-entrant request during the gathering answers what is gathered so far.
  m_flagsCache |= kStateComputed;
  GatherFlags<IKeldaMemoryLeaf>(&m_flagsCache);
  GatherFlags<IKeldaMemoryBranch>(&m_flagsCache);
  if (m_classBranch) {
    DWORD classFlags = 0;
    if (SUCCEEDED(m_classBranch->GetStateFlags(&classFlags))) m_flagsCache |= classFlags & kAggregatedBits;
  }
  return m_flagsCache;
}

STDMETHODIMP COPCMemoryBranch::GetStateFlags(DWORD* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = IsRemoved() ? kStateRemoved | kStateHidden : AggregateStateFlags();
  return S_OK;
}

STDMETHODIMP COPCMemoryBranch::RemoveAll() {
  CWriteLock lock(GetAddressSpaceLock());
  // Children that a replacement branch has adopted meanwhile keep their own children.
  m_branches.ForEach([this](const auto& entry) {
    if (entry.node->IsChildOf(this)) entry.node->RemoveAll();
  });
  // Each child branch has emptied its own subtree by now. Moving both maps into locals takes the
  // children out of this branch's reach before they are detached one by one.
  CChildren<IKeldaMemoryBranch> branches(std::move(m_branches));
  CChildren<IKeldaMemoryLeaf> leaves(std::move(m_leaves));
  RaiseAddressSpaceChangeNumber();
  branches.ForEach([this](const auto& entry) { entry.node->Orphan(this); });
  leaves.ForEach([this](const auto& entry) { entry.node->Orphan(this); });
  return S_OK;
}

// Invalidate(1, 0) marks the live children and spares this branch; Invalidate(0, 1) marks only
// this branch. Children go first, so if one fails this branch stays unmarked, while children
// already marked remain so.
STDMETHODIMP COPCMemoryBranch::Invalidate(LONG recurse, LONG self) {
  CWriteLock lock(GetAddressSpaceLock());
  if (recurse != 0) {
    HRESULT hr = InvalidateChildren<IKeldaMemoryBranch>(recurse);
    if (SUCCEEDED(hr)) hr = InvalidateChildren<IKeldaMemoryLeaf>(recurse);
    if (FAILED(hr)) return hr;
  }
  if (self != 0) MarkRemoved();
  return S_OK;
}

// Children are called with self set to 1, since only the starting node may be spared. The loop has
// no early exit, so after a failure the other entries are passed over. A child already removed is
// skipped together with its subtree.
template <class I>
HRESULT COPCMemoryBranch::InvalidateChildren(LONG recurse) {
  HRESULT hr = S_OK;
  Children<I>().ForEach([&](const auto& entry) {
    if (SUCCEEDED(hr) && !entry.node->IsRemoved()) hr = static_cast<I*>(entry.node)->Invalidate(recurse, 1);
  });
  return hr;
}

// The template body lives in this source file, so both kinds are instantiated here for callers in
// other files to link against.
template const CChildren<IKeldaMemoryBranch>::Entry* COPCMemoryBranch::NextChild<IKeldaMemoryBranch>(const CNodeName*);
template const CChildren<IKeldaMemoryLeaf>::Entry* COPCMemoryBranch::NextChild<IKeldaMemoryLeaf>(const CNodeName*);
