#include "runtime/addressspace/OPCMemoryTag.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/kernel/CompactCriticalSection.h"
#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/addressspace/ICPPObject.h"
#include "runtime/addressspace/IKeldaMemoryBranch.h"
#include "runtime/addressspace/IKeldaMemoryNode.h"
#include "runtime/addressspace/OPCMemoryDataItem.h"
#include "runtime/addressspace/OPCMemoryNode.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/ReadLock.h"

namespace {

constexpr LONG kRemovedId = -1;
// No pair of valid types reads all ones.
constexpr std::uint64_t kNoAttributes = ~std::uint64_t{0};
// The copy's field of access rights, below the EU type's.
constexpr DWORD kRightsMask = 0xFFFFFF;

std::uint64_t PathState(LONG sum, std::uint64_t changeNumber) {
  return (changeNumber << 32) | static_cast<std::uint32_t>(sum);
}
LONG SumOf(std::uint64_t state) { return static_cast<LONG>(static_cast<std::uint32_t>(state)); }
bool SameChange(std::uint64_t state, std::uint64_t changeNumber) {
  return static_cast<std::uint32_t>(state >> 32) == static_cast<std::uint32_t>(changeNumber);
}

// The manual settings are taken at set-up and reloads only: tags share a few locks for them
// rather than each keeping one.
CCompactCriticalSection* ManualLockOf(const void* tag) {
  static CCompactCriticalSection locks[64];
  return &locks[(reinterpret_cast<std::uintptr_t>(tag) >> 6) % 64];
}

// Holds a manual-setting lock, which is no object lock and so not counted with them.
class CManualGuard {
 public:
  explicit CManualGuard(CCompactCriticalSection* section) : m_section(section) { m_section->Enter(); }
  ~CManualGuard() { m_section->Leave(); }
  CManualGuard(const CManualGuard&) = delete;
  CManualGuard& operator=(const CManualGuard&) = delete;

 private:
  CCompactCriticalSection* m_section;
};

}  // namespace

class COPCMemoryTag::CBranchNodes final : public CSharedBranchPath::CAttachment {
 public:
  // The branches at the positions after the root's, and the first one's name.
  HRESULT LookUp(IKeldaMemoryAS* memory, DWORD count, COPCBranchPos** path) {
    try {
      if (count > 1) m_nodes.reserve(count - 1);
      // The first position is the root's, which has no record of its own.
      for (DWORD index = 1; index < count; ++index) {
        CComPtr<IKeldaMemoryBranch> branch;
        const HRESULT hr = memory->GetBranchOfPos(path[index], &branch);
        if (FAILED(hr)) return hr;
        CComQIPtr<IKeldaMemoryNode> node(branch);
        if (!node) return E_NOINTERFACE;
        m_nodes.push_back(node);
      }
      if (m_nodes.empty()) return S_OK;
      CTaskMemText name;
      const HRESULT hr = m_nodes.front()->GetName(&name.p);
      if (FAILED(hr)) return hr;
      m_name.assign(name.Text());
    } catch (const std::bad_alloc&) {
      return TrackOutOfMemory(E_OUTOFMEMORY);
    }
    return S_OK;
  }

  bool SameAs(const CBranchNodes& other) const {
    if (m_name != other.m_name || m_nodes.size() != other.m_nodes.size()) return false;
    for (size_t index = 0; index < m_nodes.size(); ++index)
      if (m_nodes[index].p != other.m_nodes[index].p) return false;
    return true;
  }

  const std::vector<CComPtr<IKeldaMemoryNode>>& Nodes() const { return m_nodes; }
  std::wstring_view Name() const { return m_name; }

  // The change number at which the nodes were last seen to be the path's: while the tree keeps it
  // they still are.
  std::atomic<std::uint64_t> checkedAt{0};

 private:
  std::vector<CComPtr<IKeldaMemoryNode>> m_nodes;
  std::wstring m_name;
};

struct COPCMemoryTag::SRare : COPCTag::SDerivedRare {
  // The tag's own branch nodes when its shared path keeps others (or it has none); set at set-up.
  std::unique_ptr<CBranchNodes> ownBranches;
  // Under the manual lock: the manual setting last taken from the data item.
  bool configuredManual = false;
  CComVariant configuredManualValue;
};

// A tag is kept per item ID in use: 144 bytes, a 144-byte pool slot.
static_assert(sizeof(void*) != 8 || sizeof(CComObject<COPCMemoryTag>) <= 144);

COPCMemoryTag::~COPCMemoryTag() = default;

COPCMemoryTag::SRare* COPCMemoryTag::OwnRare() const { return static_cast<SRare*>(DerivedRare()); }

COPCMemoryTag::SRare* COPCMemoryTag::MakeOwnRare() {
  if (SRare* rare = OwnRare()) return rare;
  std::unique_ptr<SRare> made(new (std::nothrow) SRare);
  SRare* const rare = made ? static_cast<SRare*>(PublishDerivedRare(std::move(made))) : nullptr;
  if (rare == nullptr) TrackOutOfMemory(E_OUTOFMEMORY);
  return rare;
}

const COPCMemoryTag::CBranchNodes* COPCMemoryTag::Branches() const {
  const SRare* rare = OwnRare();
  if (rare != nullptr && rare->ownBranches) return rare->ownBranches.get();
  // Without a block of its own a set-up tag found its nodes attached to its path.
  const CSharedBranchPath* path = SharedPath();
  return path != nullptr ? static_cast<const CBranchNodes*>(path->Attachment()) : nullptr;
}

const std::vector<CComPtr<IKeldaMemoryNode>>* COPCMemoryTag::BranchNodes() const {
  const CBranchNodes* branches = Branches();
  return branches != nullptr ? &branches->Nodes() : nullptr;
}

HRESULT COPCMemoryTag::TakeBranches(IKeldaMemoryAS* memory, DWORD count, COPCBranchPos** path,
                                    std::uint64_t changeNumber) {
  CSharedBranchPath* shared = SharedPath();
  // Initialize is given the positions of the path the tag is bound to, unless it was bound by hand.
  const bool onShared = shared != nullptr && shared->Count() == count && (count == 0 || shared->Positions() == path);
  CBranchNodes* attached = onShared ? dynamic_cast<CBranchNodes*>(shared->Attachment()) : nullptr;
  if (attached != nullptr && attached->checkedAt.load(std::memory_order_acquire) == changeNumber) return S_OK;
  std::unique_ptr<CBranchNodes> fresh(new (std::nothrow) CBranchNodes);
  if (!fresh) return TrackOutOfMemory(E_OUTOFMEMORY);
  const HRESULT hr = fresh->LookUp(memory, count, path);
  if (FAILED(hr)) return hr;
  fresh->checkedAt.store(changeNumber, std::memory_order_relaxed);
  if (onShared && shared->Attachment() == nullptr) {
    CSharedBranchPath::CAttachment* placed = shared->Attach(fresh.get());
    if (placed == fresh.get()) {
      fresh.release();
      return S_OK;
    }
    attached = dynamic_cast<CBranchNodes*>(placed);
  }
  // Looked up after changeNumber was taken: the same nodes are the path's at that number.
  if (attached != nullptr && attached->SameAs(*fresh)) {
    attached->checkedAt.store(changeNumber, std::memory_order_release);
    return S_OK;
  }
  CManualGuard lock(ManualLockOf(this));
  if (SRare* rare = OwnRare()) {
    rare->ownBranches = std::move(fresh);
    return S_OK;
  }
  // Filled before it is published; only the manual lock's holder publishes, so it is kept.
  std::unique_ptr<SRare> rare(new (std::nothrow) SRare);
  if (!rare) return TrackOutOfMemory(E_OUTOFMEMORY);
  rare->ownBranches = std::move(fresh);
  if (PublishDerivedRare(std::move(rare)) == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  return S_OK;
}

STDMETHODIMP COPCMemoryTag::Initialize(IKeldaAddressSpace* addressSpace, DWORD count, COPCBranchPos** path,
                                       COPCLeafPos* leaf) {
  CComQIPtr<IKeldaMemoryAS> memory(addressSpace);
  if (!memory) return E_NOINTERFACE;
  if (count > 0 && path == nullptr) return E_INVALIDARG;
  // Taken before the nodes: a change meanwhile raises the number again and is seen next time.
  const std::uint64_t changeNumber = AddressSpaceChangeNumber().load(std::memory_order_acquire);
  HRESULT hr = TakeBranches(memory, count, path, changeNumber);
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaMemoryLeaf> leafNode;
  hr = memory->GetLeafOfPos(leaf, &leafNode);
  if (FAILED(hr)) return hr;
  if (!CComQIPtr<IKeldaMemoryNode>(leafNode)) return E_NOINTERFACE;
  COPCMemoryDataItem* dataItem = nullptr;
  LONG manual = 0;
  CComVariant manualValue;
  {
    // The leaf's attributes, name and manual setting and the path's ids under one hold of the
    // tree's lock, which each node's answer would take again. Copied while the position is at hand.
    CReadLock tree(GetAddressSpaceLock());
    CopyLeafAttributes();
    DropLeafPos(leafNode);
    if (CComQIPtr<ICPPObject> node{leafNode}) {
      KeepItemIDAsLeafName(node->GetObject()->Name());
      dataItem = node->GetObject()->AsDataItem();
    }
    m_pathState.store(PathState(GetPathIdSum(), changeNumber), std::memory_order_release);
    if (dataItem != nullptr) {
      manual = dataItem->ManualLocked();
      hr = dataItem->GetManualValueLocked(&manualValue);
    }
  }
  // The address space applies the item's manual setting to a new tag itself.
  if (dataItem == nullptr) return S_OK;
  return FAILED(hr) ? hr : StoreManualSetting(manual, manualValue, false);
}

HRESULT COPCMemoryTag::MakeLeafPos(COPCLeafPos** leaf) {
  *leaf = nullptr;
  const CSharedBranchPath* path = SharedPath();
  IKeldaMemoryLeaf* const node = Leaf();
  CComQIPtr<IKeldaMemoryNode> named(node);
  CComQIPtr<IKeldaMemoryAS> memory(path != nullptr ? path->Owner() : nullptr);
  if (!memory || path->Count() == 0 || !named) return E_FAIL;
  IKeldaAddressSpace* const space = path->Owner();
  COPCBranchPos* const parent = path->Positions()[path->Count() - 1];
  // A kept position would find the leaf under the name it was resolved by, which is the leaf's
  // own unless the leaf was renamed in place by a reload: then it is looked for among the
  // parent's leaves. A leaf no longer there leaves the position at its name, as a kept one stays.
  CTaskMemText name;
  HRESULT hr = named->GetName(&name.p);
  if (FAILED(hr)) return hr;
  COPCLeafPos* byName = nullptr;
  hr = space->GetChildLeafPos(parent, name.Text(), &byName);
  if (SUCCEEDED(hr) && IsLeafOf(memory, byName, node)) {
    *leaf = byName;
    return S_OK;
  }
  COPCLeafPos* found = nullptr;
  HRESULT walked = space->FirstLeafPos(parent, &found);
  while (walked == S_OK && found != nullptr && !IsLeafOf(memory, found, node)) {
    COPCLeafPos* next = nullptr;
    walked = space->NextLeafPos(found, &next);
    space->FreeLeafPos(found);
    found = next;
  }
  if (walked == S_OK && found != nullptr) {
    space->FreeLeafPos(byName);
    *leaf = found;
    return S_OK;
  }
  space->FreeLeafPos(found);
  if (FAILED(hr)) return hr;
  *leaf = byName;
  return S_OK;
}

bool COPCMemoryTag::IsLeafOf(IKeldaMemoryAS* memory, COPCLeafPos* position, IKeldaMemoryLeaf* node) {
  CComPtr<IKeldaMemoryLeaf> at;
  return SUCCEEDED(memory->GetLeafOfPos(position, &at)) && at.p == node;
}

std::wstring_view COPCMemoryTag::ChannelNamePrefix() {
  const CBranchNodes* branches = Branches();
  return branches != nullptr ? branches->Name() : std::wstring_view();
}

LONG COPCMemoryTag::GetPathIdSum() {
  LONG sum = 0;
  const auto add = [&sum](IKeldaMemoryNode* node) {
    LONG id = kRemovedId;
    if (FAILED(node->GetId(&id)) || id == kRemovedId) return false;
    sum += id;
    return true;
  };
  if (const CBranchNodes* branches = Branches())
    for (const CComPtr<IKeldaMemoryNode>& node : branches->Nodes())
      if (!add(node)) return kRemovedId;
  if (IKeldaMemoryLeaf* const leafNode = Leaf()) {
    CComQIPtr<IKeldaMemoryNode> leaf(leafNode);
    if (!leaf || !add(leaf)) return kRemovedId;
  }
  return sum;
}

STDMETHODIMP COPCMemoryTag::RefreshLeafSettings() {
  std::uint64_t state = m_pathState.load(std::memory_order_acquire);
  if (SumOf(state) == kRemovedId) return E_ABORT;
  // Taken before the sum: a change after it raises the number again and is seen next time.
  const std::uint64_t changeNumber = AddressSpaceChangeNumber().load(std::memory_order_acquire);
  if (SameChange(state, changeNumber)) return S_OK;
  const LONG sum = GetPathIdSum();
  if (sum == kRemovedId) {
    Invalidate();
    m_pathState.store(PathState(kRemovedId, 0), std::memory_order_release);
    return E_ABORT;
  }
  if (sum > SumOf(state)) LoadLeafSettings();
  // A removal another worker saw meanwhile stays.
  while (SumOf(state) != kRemovedId) {
    const std::uint64_t next = PathState(sum > SumOf(state) ? sum : SumOf(state), changeNumber);
    if (m_pathState.compare_exchange_weak(state, next, std::memory_order_acq_rel)) break;
  }
  return S_OK;
}

HRESULT COPCMemoryTag::LoadLeafSettings() {
  CopyLeafAttributes();
  CComQIPtr<IKeldaMemoryDataItem> dataItem(Leaf());
  if (!dataItem) return NotifySettingsChanged(FALSE);
  const BOOL simulate = dataItem->IsSimulated() == S_OK ? TRUE : FALSE;
  LONG useConversion = 0;
  HRESULT hr = dataItem->GetUseConversion(&useConversion);
  if (FAILED(hr)) return hr;
  SetSimulate(simulate);
  SetUseConversion(useConversion != 0 ? TRUE : FALSE);
  if (simulate) {
    CComPtr<IKeldaSignal> signal;
    hr = dataItem->GetSimulationSignal(&signal);
    if (FAILED(hr)) return hr;
    SetSignal(signal);
  }
  if (useConversion != 0) {
    CComPtr<IKeldaConversion> conversion;
    hr = dataItem->GetConversion(&conversion);
    if (FAILED(hr)) return hr;
    SetConversion(conversion);
  }
  // Also the manual setting: an item switched to or from manual by a reload would otherwise go on
  // serving what it served before.
  hr = LoadManualSetting(dataItem, true);
  if (FAILED(hr)) return hr;
  return NotifySettingsChanged(FALSE);
}

HRESULT COPCMemoryTag::LoadManualSetting(IKeldaMemoryDataItem* dataItem, bool apply) {
  LONG manual = 0;
  CComVariant value;
  HRESULT hr = dataItem->GetManual(&manual);
  if (SUCCEEDED(hr)) hr = dataItem->GetManualValue(&value);
  return FAILED(hr) ? hr : StoreManualSetting(manual, value, apply);
}

HRESULT COPCMemoryTag::StoreManualSetting(LONG manual, const CComVariant& value, bool apply) {
  HRESULT hr = S_OK;
  bool changed = false;
  {
    CManualGuard lock(ManualLockOf(this));
    // No block yet stands for "not manual, no value": one is made only to remember anything else.
    SRare* rare = OwnRare();
    const bool wasManual = rare != nullptr && rare->configuredManual;
    // Values that cannot be compared (vectors) count as changed.
    changed = manual != 0 && (!wasManual || VarCmp(&value, &rare->configuredManualValue, 0, 0) != VARCMP_EQ);
    if (rare == nullptr && manual == 0 && value.vt == VT_EMPTY) {
      hr = S_OK;
    } else if ((rare = MakeOwnRare()) == nullptr) {
      hr = E_OUTOFMEMORY;
    } else {
      rare->configuredManual = manual != 0;
      hr = rare->configuredManualValue.Copy(&value);
    }
  }
  if (FAILED(hr) || !apply) return hr;
  hr = SetManualFlag(manual != 0 ? TRUE : FALSE);
  if (SUCCEEDED(hr) && changed && value.vt != VT_EMPTY) hr = SetCachedValue(&value);
  return hr;
}

void COPCMemoryTag::CopyLeafAttributes() {
  m_attributes.store(kNoAttributes, std::memory_order_release);
  DWORD rights = 0;
  VARTYPE canonical = VT_EMPTY;
  VARTYPE device = VT_EMPTY;
  LONG euType = 0;
  // Rights and EU types beyond the copy's fields are asked at every use, as after a failure.
  if (FAILED(GetLeafAttributes(&rights, &canonical, &device, &euType)) || rights > kRightsMask || euType < 0 ||
      euType > 0xFF)
    return;
  m_attributes.store(std::uint64_t{rights} | std::uint64_t(euType) << 24 | std::uint64_t{canonical} << 32 |
                         std::uint64_t{device} << 48,
                     std::memory_order_release);
}

bool COPCMemoryTag::AnswersFromOwnLeaf() {
  const std::uint64_t state = m_pathState.load(std::memory_order_acquire);
  return SumOf(state) == kRemovedId || SameChange(state, AddressSpaceChangeNumber().load(std::memory_order_acquire)) ||
         GetPathIdSum() == kRemovedId;
}

std::uint64_t COPCMemoryTag::CurrentAttributes() {
  return AnswersFromOwnLeaf() ? m_attributes.load(std::memory_order_acquire) : kNoAttributes;
}

STDMETHODIMP COPCMemoryTag::GetAccessRights(DWORD key, DWORD* rights) {
  const std::uint64_t attributes = CurrentAttributes();
  if (key != 0 || rights == nullptr || attributes == kNoAttributes) return COPCTag::GetAccessRights(key, rights);
  *rights = static_cast<DWORD>(attributes & kRightsMask);
  return S_OK;
}

STDMETHODIMP COPCMemoryTag::GetEUType(LONG* type) {
  const std::uint64_t attributes = CurrentAttributes();
  if (type == nullptr || attributes == kNoAttributes) return COPCTag::GetEUType(type);
  *type = static_cast<LONG>((attributes >> 24) & 0xFF);
  return S_OK;
}

IKeldaMemoryLeaf* COPCMemoryTag::CurrentLeafNode() {
  // The node is the one a position made from the path would stand at, without the search by name.
  IKeldaMemoryLeaf* const node = Leaf();
  const CSharedBranchPath* path = SharedPath();
  if (node == nullptr || AddressSpace() == nullptr || path == nullptr || path->Count() == 0 || !AnswersFromOwnLeaf())
    return nullptr;
  return node;
}

STDMETHODIMP COPCMemoryTag::GetEUInfo(VARIANT* info) {
  IKeldaMemoryLeaf* const node = info != nullptr ? CurrentLeafNode() : nullptr;
  if (node == nullptr) return COPCTag::GetEUInfo(info);
  VariantInit(info);
  return node->GetEUInfo(info);
}

STDMETHODIMP COPCMemoryTag::GetEURange(double* low, double* high) {
  IKeldaMemoryLeaf* const node = low != nullptr && high != nullptr ? CurrentLeafNode() : nullptr;
  return node != nullptr ? node->GetEURange(low, high) : COPCTag::GetEURange(low, high);
}

STDMETHODIMP COPCMemoryTag::GetCanonicalType(DWORD key, VARTYPE* type) {
  const std::uint64_t attributes = CurrentAttributes();
  if (key != 0 || type == nullptr || attributes == kNoAttributes) return COPCTag::GetCanonicalType(key, type);
  *type = static_cast<VARTYPE>(attributes >> 32);
  return S_OK;
}

STDMETHODIMP COPCMemoryTag::GetDeviceType(DWORD key, VARTYPE* type) {
  const std::uint64_t attributes = CurrentAttributes();
  if (key != 0 || type == nullptr || attributes == kNoAttributes) return COPCTag::GetDeviceType(key, type);
  *type = static_cast<VARTYPE>(attributes >> 48);
  return S_OK;
}
