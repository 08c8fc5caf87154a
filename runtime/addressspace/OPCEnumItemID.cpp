/*
 * Turns a walk through address-space positions into the strings that IEnumString hands out. Next
 * and Skip both end in TakeNames, which asks TakeName for one name at a time; that serves the
 * cache first and calls ProduceName when the cache runs out. The position members, the two
 * iteration states and the cache describe a single walk, so a changed filter, start position or
 * address space discards them together through Restart. Set the address space before the start
 * position and the browse type, because both depend on it.
 */
#include "runtime/addressspace/OPCEnumItemID.h"

#include <cwchar>
#include <new>

#include "runtime/addressspace/IKeldaMemoryNode.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/process/CallTrace.h"
#include "runtime/core/process/IKeldaComponent.h"
#include "runtime/core/values/OPCStructUtils.h"

namespace {

constexpr wchar_t kAlarmPrefix[] = L"$$ALARM:";
constexpr size_t kAlarmPrefixLength = 8;

// The call counters of IEnumString on this enumerator, in the order Next, Skip, Reset, Clone.
constexpr DWORD kCounterNext = 86;
constexpr DWORD kCounterSkip = 87;
constexpr DWORD kCounterReset = 88;
constexpr DWORD kCounterClone = 89;

}  // namespace

// Positions are freed through the address space, so its reference goes last.
void COPCEnumItemID::FinalRelease() {
  ReleaseIteration();
  if (m_addressSpace) FreeStartPath();
  m_addressSpace.Release();
}

void COPCEnumItemID::CountCall(DWORD id) {
  if (m_component != nullptr) m_component->CountCall(id);
}

// Frees the leaf first, then the branches from the deepest up, then the root. The cache and both
// end flags belong to the same walk and are cleared with it; the start path and the filters
// survive, so the next walk begins at the same branch.
void COPCEnumItemID::ReleaseIteration() {
  if (m_addressSpace) {
    m_addressSpace->FreeLeafPos(m_leaf);
    for (auto it = m_branches.rbegin(); it != m_branches.rend(); ++it) m_addressSpace->FreeBranchPos(*it);
    m_addressSpace->FreeBranchPos(m_root);
  }
  m_leaf = nullptr;
  m_branches.clear();
  m_root = nullptr;
  m_leafState = kNotStarted;
  m_branchState = kNotStarted;
  m_names.clear();
  m_cursor = 0;
  m_endReached = false;
  m_exhausted = false;
}

// Without an address space this succeeds and leaves m_root null, which lets filters be set before
// one is attached.
HRESULT COPCEnumItemID::Restart() {
  ReleaseIteration();
  return m_addressSpace ? m_addressSpace->GetRootPos(&m_root) : S_OK;
}

STDMETHODIMP COPCEnumItemID::SetComponent(IKeldaComponent* component) {
  m_component = component;
  return S_OK;
}

// The organization is queried before anything is changed, so a failure there leaves the current
// walk intact. The start path is dropped along with the walk because its positions came from the
// previous address space. If no root position can be had, the enumerator ends up without an
// address space.
STDMETHODIMP COPCEnumItemID::SetAddressSpace(IKeldaAddressSpace* addressSpace) {
  OPCNAMESPACETYPE organization = OPC_NS_HIERARCHIAL;
  if (addressSpace != nullptr) {
    const HRESULT hr = addressSpace->QueryOrganization(&organization);
    if (FAILED(hr)) return hr;
  }
  // Positions go back to the address space that made them.
  ReleaseIteration();
  if (m_addressSpace) FreeStartPath();
  m_addressSpace = addressSpace;
  m_organization = organization;
  const HRESULT hr = Restart();
  if (FAILED(hr)) m_addressSpace.Release();
  return hr;
}

STDMETHODIMP COPCEnumItemID::SetStartPosition(COPCBranchPos* position) {
  if (position == nullptr) return E_INVALIDARG;
  if (!m_addressSpace) return E_UNEXPECTED;
  // A copy of one position still points into the caller's path, which the caller may free while a
  // client holds this enumerator; a path of our own resolved from the item ID has no such tie. A
  // branch removed meanwhile no longer resolves and is refused, rather than listing as current
  // the children it held.
  CTaskMemText itemID;
  DWORD count = 0;
  COPCBranchPos** path = nullptr;
  HRESULT hr = m_addressSpace->GetBranchPosItemID(nullptr, position, &itemID.p);
  if (SUCCEEDED(hr)) hr = m_addressSpace->ResolveBranchPath(itemID.Text(), &count, &path);
  if (FAILED(hr)) return hr;
  // The old walk and path are given up once the new path has resolved; a refused position leaves
  // both untouched.
  ReleaseIteration();
  FreeStartPath();
  // The positions now belong to m_startPath and are freed by FreeStartPath; the array that carried
  // them is separate task memory and is freed here.
  m_startPath.assign(path, path + count);
  CoTaskMemFree(path);
  return Restart();
}

void COPCEnumItemID::FreeStartPath() {
  for (auto it = m_startPath.rbegin(); it != m_startPath.rend(); ++it) m_addressSpace->FreeBranchPos(*it);
  m_startPath.clear();
}

STDMETHODIMP COPCEnumItemID::SetBrowseFilterType(DWORD type) {
  if (type != OPC_BRANCH && type != OPC_LEAF && type != OPC_FLAT) return E_INVALIDARG;
  // A flat namespace has no branches to list, so each accepted type becomes OPC_LEAF. The
  // organization is the one read by SetAddressSpace.
  m_browseType = m_organization == OPC_NS_FLAT ? static_cast<DWORD>(OPC_LEAF) : type;
  return Restart();
}

STDMETHODIMP COPCEnumItemID::SetFilterCriteria(LPCWSTR criteria) {
  // The scan stops after 4097 characters, so an overlong string is not read to its end: 4096
  // characters pass, 4097 or more are refused. Null counts as empty criteria.
  const size_t length = criteria == nullptr ? 0 : ::wcsnlen(criteria, kMaxCriteriaLength + 1);
  if (length > kMaxCriteriaLength) return E_INVALIDARG;
  try {
    m_criteria.assign(criteria == nullptr ? L"" : criteria, length);
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return Restart();
}

// VT_EMPTY switches the type test off.
STDMETHODIMP COPCEnumItemID::SetDataTypeFilter(VARTYPE type) {
  m_dataType = type;
  return Restart();
}

// Zero switches the rights test off.
STDMETHODIMP COPCEnumItemID::SetAccessRightsFilter(DWORD rights) {
  m_rights = rights;
  return Restart();
}

bool COPCEnumItemID::Alarms() const { return m_criteria.compare(0, kAlarmPrefixLength, kAlarmPrefix) == 0; }

// For "$$ALARM:Tank*" the pattern is "Tank*"; for "$$ALARM:" alone it is empty, which leaves just
// the alarm flag to be tested.
std::wstring COPCEnumItemID::Pattern() const {
  if (Alarms()) return m_criteria.substr(kAlarmPrefixLength);
  // Plain criteria never filter branches.
  return m_browseType == OPC_BRANCH ? std::wstring() : m_criteria;
}

HRESULT COPCEnumItemID::ProduceName(std::wstring* name) {
  if (!m_addressSpace) return E_UNEXPECTED;
  return m_browseType == OPC_BRANCH ? ProduceBranchName(name) : ProduceLeafName(m_browseType == OPC_FLAT, name);
}

// Here m_branches holds at most one position, the child last looked at, rather than a path. After
// a failure it may be empty, so this must not be called again before a restart; m_endReached in
// TakeName sees to that.
HRESULT COPCEnumItemID::ProduceBranchName(std::wstring* name) {
  const bool alarms = Alarms();
  const std::wstring pattern = Pattern();
  for (;;) {
    COPCBranchPos* next = nullptr;
    HRESULT hr = m_branchState == kNotStarted ? m_addressSpace->FirstBranchPos(StartPosition(), &next)
                                              : m_addressSpace->NextBranchPos(m_branches.back(), &next);
    // The previous child is freed after its sibling has been fetched, since NextBranchPos starts
    // from it.
    if (!m_branches.empty()) m_addressSpace->FreeBranchPos(m_branches.back());
    m_branches.clear();
    if (FAILED(hr)) {
      m_branchState = kExhausted;
      return hr;
    }
    m_branches.push_back(next);
    m_branchState = kIterating;
    DWORD flags = 0;
    hr = m_addressSpace->GetBranchPosFlags(next, &flags);
    if (FAILED(hr)) return hr;
    if ((flags & kStateHidden) != 0 || (alarms && (flags & kStateGeneratesAlarms) == 0)) continue;
    // For branches a pattern exists just with the alarm prefix. It is matched against the item ID,
    // though the name is what gets returned.
    if (!pattern.empty()) {
      CTaskMemText itemID;
      hr = m_addressSpace->GetBranchPosItemID(m_root, next, &itemID.p);
      if (FAILED(hr)) return hr;
      if (m_addressSpace->MatchName(itemID.Text(), pattern.c_str()) != S_OK) continue;
    }
    CTaskMemText branchName;
    hr = m_addressSpace->GetBranchPosName(next, &branchName.p);
    if (FAILED(hr)) return hr;
    *name = branchName.Text();
    return S_OK;
  }
}

// S_FALSE from TestLeaf means the leaf was filtered out and the search goes on; success and errors
// both end the loop.
HRESULT COPCEnumItemID::ProduceLeafName(bool flat, std::wstring* name) {
  for (;;) {
    HRESULT hr = NextLeaf(flat);
    if (FAILED(hr)) return hr;
    hr = TestLeaf(flat, name);
    if (hr != S_FALSE) return hr;
  }
}

// With m_branches empty the leaves come from the start position, which is how the flat walk lists
// that branch first and how the plain walk stays on it. When a branch has no further leaf, the
// flat walk moves to the next branch and sets the state back to kNotStarted, so that FirstLeafPos
// is used there.
HRESULT COPCEnumItemID::NextLeaf(bool flat) {
  for (;;) {
    COPCBranchPos* branch = m_branches.empty() ? StartPosition() : m_branches.back();
    COPCLeafPos* next = nullptr;
    HRESULT hr = m_leafState == kNotStarted ? m_addressSpace->FirstLeafPos(branch, &next)
                                            : m_leafState == kIterating ? m_addressSpace->NextLeafPos(m_leaf, &next)
                                                                        : OPC_E_NOBUFFERING;
    m_addressSpace->FreeLeafPos(m_leaf);
    m_leaf = nullptr;
    if (SUCCEEDED(hr)) {
      m_leaf = next;
      m_leafState = kIterating;
      return S_OK;
    }
    m_leafState = kExhausted;
    if (!flat) return hr;
    hr = NextFlatBranch();
    if (FAILED(hr)) return hr;
    m_leafState = kNotStarted;
  }
}

// m_branches is the stack of branches from just below the start position to the current one. If
// the start holds A and B, and A holds A1, successive calls leave [A], [A, A1], [B] and then an
// empty stack with OPC_E_NOBUFFERING.
HRESULT COPCEnumItemID::NextFlatBranch() {
  if (m_branchState == kExhausted) return OPC_E_NOBUFFERING;
  // The walk enters every branch, hidden ones and items as branches too; only leaves are tested.
  COPCBranchPos* child = nullptr;
  COPCBranchPos* current = m_branches.empty() ? StartPosition() : m_branches.back();
  HRESULT hr = m_addressSpace->FirstBranchPos(current, &child);
  if (SUCCEEDED(hr)) {
    try {
      m_branches.push_back(child);
    } catch (const std::bad_alloc&) {
      m_addressSpace->FreeBranchPos(child);
      return TrackOutOfMemory(E_OUTOFMEMORY);
    }
    m_branchState = kIterating;
    return S_OK;
  }
  // With no child to enter, climb until some level has a next sibling. Each position is freed
  // after its sibling was requested, then replaced or popped, so the stack keeps no freed entry.
  while (!m_branches.empty()) {
    COPCBranchPos* sibling = nullptr;
    hr = m_addressSpace->NextBranchPos(m_branches.back(), &sibling);
    m_addressSpace->FreeBranchPos(m_branches.back());
    if (SUCCEEDED(hr)) {
      m_branches.back() = sibling;
      return S_OK;
    }
    m_branches.pop_back();
  }
  m_branchState = kExhausted;
  return OPC_E_NOBUFFERING;
}

HRESULT COPCEnumItemID::TestLeaf(bool flat, std::wstring* name) {
  const bool alarms = Alarms();
  DWORD flags = 0;
  HRESULT hr = m_addressSpace->GetLeafPosFlags(m_leaf, alarms ? kStateHidden | kStateGeneratesAlarms : kStateHidden,
                                               &flags);
  if (FAILED(hr)) return hr;
  if ((flags & kStateHidden) != 0 || (alarms && (flags & kStateGeneratesAlarms) == 0)) return S_FALSE;
  if (m_rights != 0) {
    DWORD rights = 0;
    hr = m_addressSpace->GetLeafPosAccessRights(m_leaf, &rights);
    if (FAILED(hr)) return hr;
    // Each requested bit must be present: a filter of 3 rejects a leaf whose rights are 1.
    if ((rights & m_rights) != m_rights) return S_FALSE;
  }
  if (m_dataType != VT_EMPTY) {
    VARTYPE type = VT_EMPTY;
    hr = m_addressSpace->GetLeafPosDataType(m_leaf, FALSE, &type);
    if (FAILED(hr)) return hr;
    if (type != m_dataType) return S_FALSE;
  }
  CTaskMemText text;
  // The pattern is tested against the same text that is returned: the item ID in the flat walk,
  // the plain name otherwise.
  hr = flat ? m_addressSpace->GetLeafPosItemID(m_root, m_leaf, &text.p) : m_addressSpace->GetLeafPosName(m_leaf, &text.p);
  if (FAILED(hr)) return hr;
  const std::wstring pattern = Pattern();
  if (!pattern.empty() && m_addressSpace->MatchName(text.Text(), pattern.c_str()) != S_OK) return S_FALSE;
  *name = text.Text();
  return S_OK;
}

// The pointer handed out refers to an element of m_names and holds until the next name is added or
// the cache is cleared, so use it at once.
HRESULT COPCEnumItemID::TakeName(const std::wstring** name) {
  *name = nullptr;
  if (m_cursor >= m_names.size()) {
    if (m_endReached) return OPC_E_NOBUFFERING;
    std::wstring produced;
    HRESULT hr = ProduceName(&produced);
    if (SUCCEEDED(hr)) {
      try {
        m_names.push_back(std::move(produced));
      } catch (const std::bad_alloc&) {
        hr = TrackOutOfMemory(E_OUTOFMEMORY);
      }
    }
    if (FAILED(hr)) {
      // Any failure closes the walk until a restart. ResetNames leaves this flag alone, so a
      // replay ends at the same name.
      m_endReached = true;
      return hr;
    }
  }
  *name = &m_names[m_cursor++];
  return S_OK;
}

STDMETHODIMP COPCEnumItemID::Next(ULONG count, LPOLESTR* names, ULONG* fetched) {
  return TracedCall(m_component, L"IEnumString::Next", [&] {
    CountCall(kCounterNext);
    return NextNames(count, names, fetched);
  });
}

STDMETHODIMP COPCEnumItemID::NextNames(ULONG count, LPOLESTR* names, ULONG* fetched) {
  if (fetched != nullptr) *fetched = 0;
  if (names == nullptr) return E_INVALIDARG;
  ULONG returned = 0;
  const HRESULT hr = TakeNames(count, names, &returned);
  if (fetched != nullptr) *fetched = returned;
  return hr;
}

STDMETHODIMP COPCEnumItemID::Skip(ULONG count) {
  return TracedCall(m_component, L"IEnumString::Skip", [&] {
    CountCall(kCounterSkip);
    ULONG skipped = 0;
    return TakeNames(count, nullptr, &skipped);
  });
}

// With two names left, a request for three yields two and S_FALSE, and the next yields none and
// S_FALSE. An error while producing a name also shows up as this ordinary end, because TakeName's
// result is not passed on.
HRESULT COPCEnumItemID::TakeNames(ULONG count, LPOLESTR* names, ULONG* taken) {
  *taken = 0;
  while (*taken < count && !m_exhausted) {
    const std::wstring* name = nullptr;
    if (FAILED(TakeName(&name))) {
      m_exhausted = true;
      break;
    }
    if (names != nullptr) {
      const HRESULT hr = CopyToTaskMemString(name->c_str(), &names[*taken], FALSE);
      if (FAILED(hr)) {
        --m_cursor;
        for (ULONG i = 0; i < *taken; ++i) {
          CoTaskMemFree(names[i]);
          names[i] = nullptr;
        }
        *taken = 0;
        return hr;
      }
    }
    ++*taken;
  }
  return *taken == count ? S_OK : S_FALSE;
}

STDMETHODIMP COPCEnumItemID::Reset() {
  return TracedCall(m_component, L"IEnumString::Reset", [&] {
    CountCall(kCounterReset);
    return ResetNames();
  });
}

// Names come from the cache again from index 0. If the walk had not reached its end, it continues
// from where it stood once the cached names are used up.
STDMETHODIMP COPCEnumItemID::ResetNames() {
  m_cursor = 0;
  m_exhausted = false;
  return S_OK;
}

STDMETHODIMP COPCEnumItemID::Clone(IEnumString** clone) {
  return TracedCall(m_component, L"IEnumString::Clone", [&] { return CloneBody(clone); });
}

// The copy gets the settings but neither cursor nor cache, so it starts at the first name with a
// walk of its own. The address space goes first because SetStartPosition fails without one and
// SetBrowseFilterType consults its organization. The last start position is enough, since the copy
// resolves its own path from it.
HRESULT COPCEnumItemID::CloneBody(IEnumString** clone) {
  CountCall(kCounterClone);
  if (clone == nullptr) return E_POINTER;
  *clone = nullptr;
  CComPtr<IKeldaEnumItemID> copy;
  HRESULT hr = CreateComObject<COPCEnumItemID>(&copy.p);
  if (SUCCEEDED(hr)) hr = copy->SetComponent(m_component);
  if (SUCCEEDED(hr) && m_addressSpace) hr = copy->SetAddressSpace(m_addressSpace);
  if (SUCCEEDED(hr) && !m_startPath.empty()) hr = copy->SetStartPosition(m_startPath.back());
  if (SUCCEEDED(hr)) hr = copy->SetBrowseFilterType(m_browseType);
  if (SUCCEEDED(hr)) hr = copy->SetFilterCriteria(m_criteria.c_str());
  if (SUCCEEDED(hr)) hr = copy->SetDataTypeFilter(m_dataType);
  if (SUCCEEDED(hr)) hr = copy->SetAccessRightsFilter(m_rights);
  if (FAILED(hr)) return hr;
  return copy->QueryInterface(IID_IEnumString, reinterpret_cast<void**>(clone));
}
