#include "runtime/addressspace/OPCMemoryTag.h"

#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/IKeldaMemoryBranch.h"
#include "runtime/addressspace/IKeldaMemoryLeaf.h"
#include "runtime/addressspace/TaskMemText.h"

namespace {

constexpr LONG kRemovedId = -1;

// Holds the manual setting's lock, which is no object lock and so not counted with them.
class CManualGuard {
 public:
  explicit CManualGuard(CCompactCriticalSection* section) : m_section(section) { m_section->Enter(); }
  ~CManualGuard() { m_section->Leave(); }
  CManualGuard(const CManualGuard&) = delete;
  CManualGuard& operator=(const CManualGuard&) = delete;

 private:
  CCompactCriticalSection* m_section;
};

// Tags are made in runs of one branch (a group's items, a loaded configuration): the copy of the
// branch name made last on a thread is shared by the next tags of the same name.
HRESULT ShareBranchName(std::wstring_view name, CSharedWideText* shared) {
  thread_local CSharedWideText last;
  if (last.View() != name) {
    CSharedWideText made;
    const HRESULT hr = CSharedWideText::Make(name, &made);
    if (FAILED(hr)) return hr;
    last = std::move(made);
  }
  *shared = last;
  return S_OK;
}

}  // namespace

STDMETHODIMP COPCMemoryTag::Initialize(IKeldaAddressSpace* addressSpace, DWORD count, COPCBranchPos** path,
                                       COPCLeafPos* leaf) {
  CComQIPtr<IKeldaMemoryAS> memory(addressSpace);
  if (!memory) return E_NOINTERFACE;
  if (count > 0 && path == nullptr) return E_INVALIDARG;
  std::vector<CComPtr<IKeldaMemoryNode>> nodes;
  // The first position is the root's, which has no record of its own.
  for (DWORD index = 1; index < count; ++index) {
    CComPtr<IKeldaMemoryBranch> branch;
    const HRESULT hr = memory->GetBranchOfPos(path[index], &branch);
    if (FAILED(hr)) return hr;
    CComQIPtr<IKeldaMemoryNode> node(branch);
    if (!node) return E_NOINTERFACE;
    nodes.push_back(node);
  }
  CComPtr<IKeldaMemoryLeaf> leafNode;
  HRESULT hr = memory->GetLeafOfPos(leaf, &leafNode);
  if (FAILED(hr)) return hr;
  CComQIPtr<IKeldaMemoryNode> node(leafNode);
  if (!node) return E_NOINTERFACE;
  nodes.push_back(node);
  CTaskMemText name;
  if (nodes.size() > 1) {
    hr = nodes.front()->GetName(&name.p);
    if (FAILED(hr)) return hr;
  }
  CSharedWideText branchName;
  hr = ShareBranchName(name.Text(), &branchName);
  if (FAILED(hr)) return hr;
  m_pathNodes = std::move(nodes);
  m_dataItem = CComQIPtr<IKeldaMemoryDataItem>(leafNode);
  m_branchName = std::move(branchName);
  m_changeNumber = AddressSpaceChangeNumber().load(std::memory_order_acquire);
  m_pathIdSum = GetPathIdSum();
  CopyLeafAttributes();
  // The address space applies the item's manual setting to a new tag itself.
  return m_dataItem ? LoadManualSetting(false) : S_OK;
}

LONG COPCMemoryTag::GetPathIdSum() {
  LONG sum = 0;
  for (const CComPtr<IKeldaMemoryNode>& node : m_pathNodes) {
    LONG id = kRemovedId;
    if (FAILED(node->GetId(&id)) || id == kRemovedId) return kRemovedId;
    sum += id;
  }
  return sum;
}

STDMETHODIMP COPCMemoryTag::RefreshLeafSettings() {
  if (m_pathIdSum == kRemovedId) return E_ABORT;
  // Taken before the sum: a change after it raises the number again and is seen next time.
  const std::uint64_t changeNumber = AddressSpaceChangeNumber().load(std::memory_order_acquire);
  if (changeNumber == m_changeNumber.load(std::memory_order_acquire)) return S_OK;
  const LONG sum = GetPathIdSum();
  if (sum == kRemovedId) {
    Invalidate();
    m_pathIdSum = kRemovedId;
    return E_ABORT;
  }
  if (sum > m_pathIdSum) {
    LoadLeafSettings();
    m_pathIdSum = sum;
  }
  m_changeNumber.store(changeNumber, std::memory_order_release);
  return S_OK;
}

HRESULT COPCMemoryTag::LoadLeafSettings() {
  CopyLeafAttributes();
  if (!m_dataItem) return NotifySettingsChanged(FALSE);
  const BOOL simulate = m_dataItem->IsSimulated() == S_OK ? TRUE : FALSE;
  LONG useConversion = 0;
  HRESULT hr = m_dataItem->GetUseConversion(&useConversion);
  if (FAILED(hr)) return hr;
  SetSimulate(simulate);
  SetUseConversion(useConversion != 0 ? TRUE : FALSE);
  if (simulate) {
    CComPtr<IKeldaSignal> signal;
    hr = m_dataItem->GetSimulationSignal(&signal);
    if (FAILED(hr)) return hr;
    SetSignal(signal);
  }
  if (useConversion != 0) {
    CComPtr<IKeldaConversion> conversion;
    hr = m_dataItem->GetConversion(&conversion);
    if (FAILED(hr)) return hr;
    SetConversion(conversion);
  }
  hr = LoadManualSetting(true);
  if (FAILED(hr)) return hr;
  return NotifySettingsChanged(FALSE);
}

HRESULT COPCMemoryTag::LoadManualSetting(bool apply) {
  LONG manual = 0;
  CComVariant value;
  HRESULT hr = m_dataItem->GetManual(&manual);
  if (SUCCEEDED(hr)) hr = m_dataItem->GetManualValue(&value);
  if (FAILED(hr)) return hr;
  bool changed = false;
  {
    CManualGuard lock(&m_manualLock);
    // Values that cannot be compared (vectors) count as changed.
    changed = manual != 0 &&
              (!m_configuredManual || VarCmp(&value, &m_configuredManualValue, 0, 0) != VARCMP_EQ);
    m_configuredManual = manual != 0;
    hr = m_configuredManualValue.Copy(&value);
  }
  if (FAILED(hr) || !apply) return hr;
  hr = SetManualFlag(manual != 0 ? TRUE : FALSE);
  if (SUCCEEDED(hr) && changed && value.vt != VT_EMPTY) hr = SetCachedValue(&value);
  return hr;
}

void COPCMemoryTag::CopyLeafAttributes() {
  m_attributesCopied = false;
  DWORD rights = 0;
  VARTYPE canonical = VT_EMPTY;
  VARTYPE device = VT_EMPTY;
  if (FAILED(COPCTag::GetAccessRights(0, &rights)) || FAILED(COPCTag::GetCanonicalType(0, &canonical)) ||
      FAILED(COPCTag::GetDeviceType(0, &device)))
    return;  // asked again at every use
  m_accessRights = rights;
  m_canonicalType = canonical;
  m_deviceType = device;
  m_attributesCopied = true;
}

STDMETHODIMP COPCMemoryTag::GetAccessRights(DWORD key, DWORD* rights) {
  if (key != 0 || rights == nullptr || !m_attributesCopied) return COPCTag::GetAccessRights(key, rights);
  *rights = m_accessRights;
  return S_OK;
}

STDMETHODIMP COPCMemoryTag::GetCanonicalType(DWORD key, VARTYPE* type) {
  if (key != 0 || type == nullptr || !m_attributesCopied) return COPCTag::GetCanonicalType(key, type);
  *type = m_canonicalType;
  return S_OK;
}

STDMETHODIMP COPCMemoryTag::GetDeviceType(DWORD key, VARTYPE* type) {
  if (key != 0 || type == nullptr || !m_attributesCopied) return COPCTag::GetDeviceType(key, type);
  *type = m_deviceType;
  return S_OK;
}
