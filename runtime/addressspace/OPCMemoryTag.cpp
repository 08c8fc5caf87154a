#include "runtime/addressspace/OPCMemoryTag.h"

#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/IKeldaMemoryBranch.h"
#include "runtime/addressspace/IKeldaMemoryLeaf.h"
#include "runtime/addressspace/TaskMemText.h"

namespace {

constexpr LONG kRemovedId = -1;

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
  m_pathNodes = std::move(nodes);
  m_dataItem = CComQIPtr<IKeldaMemoryDataItem>(leafNode);
  m_branchName = name.Text();
  m_pathIdSum = GetPathIdSum();
  return S_OK;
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
  return S_OK;
}

HRESULT COPCMemoryTag::LoadLeafSettings() {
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
  return NotifySettingsChanged(FALSE);
}

std::wstring COPCMemoryTag::GetChannelName() { return m_branchName + L"@" + std::to_wstring(TagRate()); }
