/*
 * Keeps a node's name, links and ids behind the process's address-space lock and builds item IDs
 * by walking the browse path upwards. BuildItemID supplies the text buffer and AppendBuiltItemID
 * recurses through AppendItemID to the parents, so names join on the way back, outermost first.
 * Setters that change what a lookup could answer (name, id, removal) also raise the tree's change
 * number, which positions compare before they reuse a remembered node. Parent and owner are
 * uncounted links, so they are read and cleared under the lock.
 */
#include "runtime/addressspace/OPCMemoryNode.h"

#include <set>
#include <string>

#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/OPCMemoryBranch.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

namespace {

// Table names repeat on every node of a table: each distinct one is kept once. Guarded by the
// address-space lock.
HRESULT InternTableName(LPCWSTR text, CNodeName* name) {
  // The set is never destroyed, so it is still there for nodes handled during process exit. It
  // only gains names. A duplicate insert returns the element already stored, so both cases assign
  // the kept copy, and a failed Create leaves the caller's name as it was.
  static auto* const names = new std::set<CNodeName, CNameOrder>(CNameOrder(true));
  CNodeName created;
  HRESULT hr = CNodeName::Create(text, &created);
  if (FAILED(hr)) return hr;
  if (created.Empty()) {
    *name = created;
    return S_OK;
  }
  *name = *names->insert(std::move(created)).first;
  return S_OK;
}

using TextGetter = HRESULT (STDMETHODCALLTYPE IKeldaMemoryBranch::*)(LPWSTR*);

// Appends what one text getter of the branch returns and frees the returned copy. A null text with
// success counts as empty, and on failure the text is unchanged.
HRESULT AppendText(IKeldaMemoryBranch* branch, TextGetter get, std::wstring* text) {
  LPWSTR part = nullptr;
  const HRESULT hr = (branch->*get)(&part);
  if (FAILED(hr)) return hr;
  if (part != nullptr) *text += part;
  CoTaskMemFree(part);
  return S_OK;
}

// Room for the item IDs of usual depth, so that building one grows its text once.
constexpr size_t kItemIDReserve = 128;

}  // namespace

COPCMemoryNode::COPCMemoryNode() { ObjectCount(kObjectMemoryNode).Raise(); }

COPCMemoryNode::~COPCMemoryNode() { ObjectCount(kObjectMemoryNode).Lower(); }

bool COPCMemoryNode::TryAddRef() {
  LONG count = m_dwRef.load(std::memory_order_acquire);
  while (count > 0) {
    // The count is raised only from a value seen to be positive. With a count of 1 that another
    // thread drops to 0, the exchange from 1 to 2 fails, count is reloaded as 0 and the loop ends
    // in a refusal. A plain increment would revive a node already being destroyed.
    if (m_dwRef.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

// The base has no ID of its own to give; derived nodes override this, and the default AppendItemID
// relies on that override.
STDMETHODIMP COPCMemoryNode::GetItemID(COPCTreePos*, COPCTreePos*, LPWSTR* itemID) {
  if (itemID == nullptr) return E_POINTER;
  *itemID = nullptr;
  return E_FAIL;
}

HRESULT COPCMemoryNode::BuildItemID(COPCTreePos* parentPosition, COPCTreePos* basePosition, bool asBranch,
                                    LPWSTR* itemID) {
  if (itemID == nullptr) return E_POINTER;
  *itemID = nullptr;
  // The thread's text is reused from one ID to the next; a build inside a build (a node whose ID
  // is not built here) takes a text of its own.
  thread_local std::wstring reused;
  thread_local bool inUse = false;
  std::wstring own;
  // The inner build must not touch the outer one's half-built text. Only the call that took the
  // thread's text gives it back, so an inner build returning first leaves the flag set for the
  // outer one.
  std::wstring& text = inUse ? own : reused;
  const bool taken = !inUse;
  inUse = true;
  text.clear();
  text.reserve(kItemIDReserve);
  HRESULT hr = AppendBuiltItemID(parentPosition, basePosition, asBranch, &text);
  if (SUCCEEDED(hr)) hr = CopyToTaskMemString(text.c_str(), itemID, FALSE);
  if (taken) inUse = false;
  return hr;
}

// The fallback for a node whose ID comes only from GetItemID, at the cost of a temporary copy.
// Text grows only after success.
HRESULT COPCMemoryNode::AppendItemID(COPCTreePos* parentPosition, COPCTreePos* basePosition, std::wstring* text) {
  LPWSTR itemID = nullptr;
  const HRESULT hr = GetItemID(parentPosition, basePosition, &itemID);
  if (FAILED(hr)) return hr;
  if (itemID != nullptr) *text += itemID;
  CoTaskMemFree(itemID);
  return hr;
}

// Order is parent ID, separator, prefix, name, suffix: parent ID "A.B", separator ".", prefix "<",
// suffix ">" and name "C" give "A.B.<C>". The read lock is held through the recursion, so the
// whole path comes from one state of the tree. On failure text may already hold a part of the ID,
// which BuildItemID discards.
HRESULT COPCMemoryNode::AppendBuiltItemID(COPCTreePos* parentPosition, COPCTreePos* basePosition, bool asBranch,
                                          std::wstring* text) {
  CReadLock lock(GetAddressSpaceLock());
  if (m_owner == nullptr) return E_FAIL;
  CComPtr<IKeldaMemoryBranch> parent;
  HRESULT hr = m_owner->GetBranchAtPosition(parentPosition, &parent);
  if (FAILED(hr)) return hr;
  if (!parent) return E_FAIL;
  // A memory branch's prefixes and suffixes are empty and its separators its SeparatorText (those
  // getters are final there): its texts are taken without the getters' copies.
  const auto* memoryBranch = dynamic_cast<const COPCMemoryBranch*>(parent.p);
  // Positions are compared by address, so the base has to be the very position object on the path.
  // At the base neither parent ID nor separator is added, which keeps an ID from starting with a
  // separator.
  if (parentPosition != basePosition) {
    auto* parentNode = dynamic_cast<COPCMemoryNode*>(parent.p);
    if (parentNode == nullptr) return E_NOINTERFACE;
    hr = parentNode->AppendItemID(parentPosition != nullptr ? parentPosition->ParentPosition() : nullptr,
                                  basePosition, text);
    if (FAILED(hr)) return hr;
    if (memoryBranch != nullptr) {
      *text += memoryBranch->SeparatorText();
    } else {
      hr = AppendText(parent,
                      asBranch ? &IKeldaMemoryBranch::GetBranchSeparator : &IKeldaMemoryBranch::GetLeafSeparator, text);
      if (FAILED(hr)) return hr;
    }
  }
  if (memoryBranch == nullptr) {
    hr = AppendText(parent,
                    asBranch ? &IKeldaMemoryBranch::GetBranchNamePrefix : &IKeldaMemoryBranch::GetLeafNamePrefix, text);
    if (FAILED(hr)) return hr;
  }
  m_name.AppendTo(text);
  if (memoryBranch == nullptr) {
    hr = AppendText(parent,
                    asBranch ? &IKeldaMemoryBranch::GetBranchNameSuffix : &IKeldaMemoryBranch::GetLeafNameSuffix, text);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT COPCMemoryNode::AppendLeafIDPart(COPCTreePos* parentPosition, std::wstring* text) {
  CReadLock lock(GetAddressSpaceLock());
  if (m_owner == nullptr) return E_FAIL;
  CComPtr<IKeldaMemoryBranch> parent;
  const HRESULT hr = m_owner->GetBranchAtPosition(parentPosition, &parent);
  if (FAILED(hr)) return hr;
  const auto* memoryBranch = dynamic_cast<const COPCMemoryBranch*>(parent.p);
  // A missing parent also ends here, as the cast of null gives null; the caller then has to build
  // the full ID.
  if (memoryBranch == nullptr) return S_FALSE;
  *text += memoryBranch->SeparatorText();
  m_name.AppendTo(text);
  return S_OK;
}

STDMETHODIMP COPCMemoryNode::GetName(LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  CReadLock lock(GetAddressSpaceLock());
  return m_name.CopyTo(name);
}

STDMETHODIMP COPCMemoryNode::GetParent(IKeldaMemoryBranch** parent) {
  if (parent == nullptr) return E_POINTER;
  *parent = nullptr;
  CReadLock lock(GetAddressSpaceLock());
  // A parent whose last reference has gone may still be waiting for the lock to clear this link.
  // TryAddRef refuses it, and the caller gets a null parent with S_OK.
  if (m_parent != nullptr && m_parent->TryAddRef()) *parent = m_parent;
  return S_OK;
}

// The name is made before the lock is taken, so the allocation does not hold up readers and a
// failure keeps the old name. Only the node's field changes here; no branch's child map is given
// the new key.
STDMETHODIMP COPCMemoryNode::SetName(LPCWSTR name) {
  CNodeName created;
  const HRESULT hr = CNodeName::Create(name, &created);
  if (FAILED(hr)) return hr;
  CWriteLock lock(GetAddressSpaceLock());
  m_name = std::move(created);
  RaiseAddressSpaceChangeNumber();
  return S_OK;
}

STDMETHODIMP COPCMemoryNode::SetParent(IKeldaMemoryBranch* parent) {
  auto* branch = dynamic_cast<COPCMemoryBranch*>(parent);
  // The link is kept as a concrete branch, so another implementation of the interface is refused.
  // Null is accepted and unlinks the node.
  if (parent != nullptr && branch == nullptr) return E_NOINTERFACE;
  CWriteLock lock(GetAddressSpaceLock());
  m_parent = branch;
  return S_OK;
}

STDMETHODIMP COPCMemoryNode::GetId(LONG* id) {
  if (id == nullptr) return E_POINTER;
  CReadLock lock(GetAddressSpaceLock());
  *id = m_id;
  return S_OK;
}

STDMETHODIMP COPCMemoryNode::SetTableName(LPCWSTR name) {
  CWriteLock lock(GetAddressSpaceLock());
  return InternTableName(name, &m_tableName);
}

STDMETHODIMP COPCMemoryNode::GetTableName(LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  CReadLock lock(GetAddressSpaceLock());
  return m_tableName.CopyTo(name);
}

STDMETHODIMP COPCMemoryNode::GetFullItemID(COPCTreePos* parentPosition, LPWSTR* itemID) {
  return GetItemID(parentPosition, nullptr, itemID);
}

STDMETHODIMP COPCMemoryNode::GetAddressSpace(IKeldaMemoryAS** addressSpace) {
  if (addressSpace == nullptr) return E_POINTER;
  CReadLock lock(GetAddressSpaceLock());
  *addressSpace = m_owner;
  if (m_owner != nullptr) m_owner->AddRef();
  return S_OK;
}

STDMETHODIMP COPCMemoryNode::SetAddressSpace(IKeldaMemoryAS* addressSpace) {
  CWriteLock lock(GetAddressSpaceLock());
  m_owner = addressSpace;
  return S_OK;
}

void COPCMemoryNode::SetId(LONG id) {
  CWriteLock lock(GetAddressSpaceLock());
  m_id = id;
  RaiseAddressSpaceChangeNumber();
}

// Checked under the write lock, because the node may have been given to another parent meanwhile;
// its new links must then survive. Once orphaned, the node answers a null parent and fails to
// build an ID.
void COPCMemoryNode::Orphan(const COPCMemoryBranch* parent) {
  CWriteLock lock(GetAddressSpaceLock());
  if (m_parent != parent) return;
  m_parent = nullptr;
  m_owner = nullptr;
}

// The release store pairs with the acquire load in IsRemoved, so a reader without the lock that
// sees the mark also sees what was written before it. The links stay; Orphan or the setters clear
// those.
void COPCMemoryNode::MarkRemoved() {
  CWriteLock lock(GetAddressSpaceLock());
  m_id = -1;
  m_removed.store(1, std::memory_order_release);
  RaiseAddressSpaceChangeNumber();
}
