/*
 * Builds the "__Counters" subtree, in which each leaf stands for one counter id of a component.
 * BuildTree makes the top branch with its own leaves, then one child branch per table entry,
 * filled from that entry's id ranges. The show value given to each branch decides, whenever its
 * flags are read, whether it reports itself hidden.
 */
#include "runtime/addressspace/OPCInternalCounterBranch.h"

#include <utility>
#include <vector>

#include "runtime/addressspace/LeafFields.h"
#include "runtime/addressspace/OPCInternalCounterLeaf.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/util/CreateComObject.h"

namespace {

constexpr LONG kWriteOnly = 2;
constexpr LONG kReadOnly = 1;

// A branch below "__Counters" and the ranges of counter ids of its leaves, first to last.
struct SCounterBranch {
  LPCWSTR name;
  std::vector<std::pair<LONG, LONG>> ranges;
};

// Both ends of a range are included, and the ranges are worked through in the order written, so
// ids 90 to 148 get their leaves before 78 to 89. Together the entries cover 0 to 232 without gap
// or overlap; an id outside them gets no leaf in these branches.
const std::vector<SCounterBranch>& CounterBranches() {
  static const std::vector<SCounterBranch> branches = {
      {L"OPC_AE_calls", {{0, 43}}},
      {L"OPC_DA_calls", {{44, 77}, {90, 148}, {78, 89}, {149, 156}}},
      {L"Performance_counters", {{157, 157}}},
      {L"Internal_counters", {{158, 190}}},
      {L"CPP_object_counters", {{191, 232}}},
  };
  return branches;
}

HRESULT NewCounterBranch(IKeldaMemoryBranch* parent, LPCWSTR name, LONG show,
                         IKeldaInternalCounterBranch** branch) {
  CComPtr<IKeldaInternalCounterBranch> created;
  HRESULT hr = CreateComObject<COPCInternalCounterBranch>(&created);
  if (FAILED(hr)) return hr;
  CComQIPtr<IKeldaMemoryBranch> node(created);
  CComQIPtr<IKeldaMemoryNode> named(created);
  if (!node || !named) return E_NOINTERFACE;
  hr = named->SetName(name);
  if (SUCCEEDED(hr)) hr = created->SetShow(show);
  // The branch joins its parent already named and with its show value set, but still without
  // leaves; the caller adds those through the returned pointer.
  if (SUCCEEDED(hr)) hr = parent->AddBranch(node);
  if (SUCCEEDED(hr)) *branch = created.Detach();
  return hr;
}

HRESULT AddCounterLeaves(IKeldaInternalCounterBranch* branch, IKeldaComponent* component, LONG first, LONG last) {
  for (LONG id = first; id <= last; ++id) {
    const HRESULT hr = branch->CreateCounterLeaf(component, id, GetCounterName(static_cast<DWORD>(id)));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

// The first failure ends the build, and branches and leaves added up to then are not taken out
// again.
HRESULT COPCInternalCounterBranch::BuildTree(IKeldaMemoryBranch* root, IKeldaComponent* component, LONG show) {
  if (root == nullptr) return E_POINTER;
  CComPtr<IKeldaInternalCounterBranch> top;
  HRESULT hr = NewCounterBranch(root, L"__Counters", show, &top);
  if (SUCCEEDED(hr)) hr = AddCounterLeaves(top, component, kCounterClearCounters, kCounterCountersClearedDateTime);
  if (FAILED(hr)) return hr;
  CComQIPtr<IKeldaMemoryBranch> topNode(top);
  for (const auto& [name, ranges] : CounterBranches()) {
    CComPtr<IKeldaInternalCounterBranch> branch;
    hr = NewCounterBranch(topNode, name, show, &branch);
    for (auto range = ranges.begin(); SUCCEEDED(hr) && range != ranges.end(); ++range)
      hr = AddCounterLeaves(branch, component, range->first, range->second);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

STDMETHODIMP COPCInternalCounterBranch::GetStateFlags(DWORD* flags) {
  const HRESULT hr = COPCMemoryBranch::GetStateFlags(flags);
  if (FAILED(hr)) return hr;
  LONG show = 0;
  ReadLeafField(m_show, &show);
  // Computed at each query, so a later SetShow takes effect without rebuilding the tree.
  if (show == 0) *flags |= kStateHidden;
  return S_OK;
}

STDMETHODIMP COPCInternalCounterBranch::Invalidate(LONG, LONG) { return S_OK; }

STDMETHODIMP COPCInternalCounterBranch::CreateCounterLeaf(IKeldaComponent* component, LONG counterId, LPCWSTR name) {
  CComPtr<IKeldaMemoryLeaf> leaf;
  HRESULT hr = CreateComObject<COPCInternalCounterLeaf>(&leaf);
  if (FAILED(hr)) return hr;
  CComQIPtr<IKeldaMemoryNode> node(leaf);
  CComQIPtr<IKeldaInternalCounterLeaf> counter(leaf);
  if (!node || !counter) return E_NOINTERFACE;
  hr = node->SetName(name);
  // The clearing counter is a command to write to; the other ids are for reading.
  if (SUCCEEDED(hr)) hr = leaf->SetAccessRights(counterId == kCounterClearCounters ? kWriteOnly : kReadOnly);
  if (SUCCEEDED(hr)) hr = counter->SetComponent(component);
  if (SUCCEEDED(hr)) hr = counter->SetCounterId(counterId);
  // Added last, so a leaf that failed any earlier step does not reach the branch.
  if (SUCCEEDED(hr)) hr = AddLeaf(leaf);
  return hr;
}

STDMETHODIMP COPCInternalCounterBranch::SetShow(LONG show) {
  WriteLeafField(&m_show, show);
  return S_OK;
}
