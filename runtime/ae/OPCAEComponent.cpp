/*
 * Builds the alarms at start and takes them down at stop. One walk of the address space creates a
 * condition state for each digital or limit definition a leaf names, then each definition gets an
 * alarm group, and a second walk adds the alarm items to those groups as one batch. The group lock
 * guards the address space, the internal DA server and the group maps; a separate handler lock
 * guards the map that routes acknowledgements to alarm items.
 */
#include "runtime/ae/OPCAEComponent.h"

#include <cwchar>
#include <new>

#include "runtime/addressspace/IKeldaMemoryLeaf.h"
#include "runtime/addressspace/IKeldaMemoryNode.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/ae/AlarmMessageFormat.h"
#include "runtime/ae/StandardEventIds.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/interfaces/IKeldaConfiguration.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/interfaces/IKeldaConfigurationTables.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/da/IKeldaDAComponent.h"

namespace {

constexpr DWORD kTraceLevelFailure = 800;

// The key of an acknowledgement handler.
std::wstring HandlerKey(LPCWSTR condition, LPCWSTR source) {
  // The newline keeps the parts apart: without it, "AB" with "C" and "A" with "BC" would both give
  // the key "ABC". A null part counts as empty.
  return std::wstring(condition != nullptr ? condition : L"") + L"\n" + (source != nullptr ? source : L"");
}

std::wstring DefinitionName(IKeldaAlarmDefinitionBase* definition) {
  CTaskMemText name;
  definition->GetName(&name.p);
  return name.Text();
}

}  // namespace

COPCAEComponent::COPCAEComponent() {
  InitializeCriticalSection(&m_groupLock);
  InitializeCriticalSection(&m_handlerLock);
}

// The root position must be freed while the address space is still held, and the locks go last.
COPCAEComponent::~COPCAEComponent() {
  m_acknowledgementHandlers.clear();
  m_additionalGroups.clear();
  m_limitGroups.clear();
  m_digitalGroups.clear();
  if (m_rootPos != nullptr && m_addressSpace) m_addressSpace->FreeBranchPos(m_rootPos);
  m_memoryAS.Release();
  m_addressSpace.Release();
  m_internalServer.Release();
  DeleteCriticalSection(&m_handlerLock);
  DeleteCriticalSection(&m_groupLock);
}

HRESULT COPCAEComponent::Create(IKeldaSubcomponent** subcomponent) {
  return CreateComObject<COPCAEComponent>(subcomponent);
}

// S_FALSE from the preparation still counts as started. After a failure the caller gets that first
// error, not Stop's answer.
HRESULT COPCAEComponent::OnStart() {
  const HRESULT hr = PrepareAlarms();
  if (FAILED(hr)) {
    Stop();
    return hr;
  }
  return S_OK;
}

HRESULT COPCAEComponent::PrepareAlarms() {
  IKeldaComponent* component = GetComponent();
  if (component == nullptr) return E_FAIL;
  CComPtr<IKeldaConfiguration> configuration;
  CComPtr<IKeldaSubcomponent> da;
  HRESULT hr = component->GetConfiguration(&configuration);
  if (SUCCEEDED(hr) && !configuration) hr = E_FAIL;
  {
    CWriteLock lock(&m_groupLock);
    if (SUCCEEDED(hr)) hr = configuration->GetAddressSpace(&m_addressSpace);
    if (SUCCEEDED(hr) && !m_addressSpace) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = m_addressSpace.QueryInterface(&m_memoryAS);
    if (SUCCEEDED(hr)) hr = m_addressSpace->GetRootPos(&m_rootPos);
    if (SUCCEEDED(hr)) hr = component->GetSubcomponent(kClientKindDA, &da);
    CComQIPtr<IKeldaDAComponent> daComponent(da);
    if (SUCCEEDED(hr) && !daComponent) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) hr = daComponent->CreateInternalServer(&m_internalServer);
  }
  // States come first because AddAlarmItem answers E_INVALIDARG for a source without a state of
  // the condition; groups come before items because an item finds its group by definition ID. Each
  // step takes the group lock itself.
  if (SUCCEEDED(hr)) hr = CreateAllConditionStates();
  if (SUCCEEDED(hr)) hr = CreateAlarmGroups();
  if (SUCCEEDED(hr)) hr = RegisterAllAlarms();
  return hr;
}

HRESULT COPCAEComponent::OnStop() {
  // The groups are DA clients of the internal server, so they disconnect before it is released.
  DisconnectAlarmGroups();
  {
    CWriteLock lock(&m_groupLock);
    // A root position implies an address space, since it is only obtained from one. Clearing it
    // keeps the destructor from freeing it again.
    if (m_rootPos != nullptr) m_addressSpace->FreeBranchPos(m_rootPos);
    m_rootPos = nullptr;
    m_internalServer.Release();
    m_memoryAS.Release();
    m_addressSpace.Release();
  }
  // The handlers are swapped out under the lock and released when this map dies at return, so no
  // alarm item is destroyed while the handler lock is held.
  std::map<std::wstring, CComPtr<IKeldaAcknowledgementHandler>> handlers;
  {
    CWriteLock lock(&m_handlerLock);
    handlers.swap(m_acknowledgementHandlers);
  }
  return COPCAEComponentBase::OnStop();
}

// Walks

HRESULT COPCAEComponent::WalkBranch(COPCBranchPos* branch, LeafOperation operation) {
  // Works depth first, the branch's own leaves before its child branches. The caller holds the
  // group lock.
  DWORD flags = 0;
  HRESULT hr = m_addressSpace->GetBranchPosFlags(branch, &flags);
  if (FAILED(hr)) return hr;
  // A branch without the flag is skipped with everything below it, so a leaf is reached only when
  // every branch above it carries the flag.
  if ((flags & kStateGeneratesAlarms) == 0) return S_OK;
  COPCLeafPos* leaf = nullptr;
  hr = m_addressSpace->FirstTreeLeafPos(branch, &leaf);
  while (SUCCEEDED(hr) && leaf != nullptr) {
    // The next position is found from the current one, so it is fetched before the current one is
    // freed. After a failed operation next stays null, the leaf is still freed and the loop ends.
    hr = (this->*operation)(leaf);
    COPCLeafPos* next = nullptr;
    if (SUCCEEDED(hr)) hr = m_addressSpace->NextLeafPos(leaf, &next);
    m_addressSpace->FreeLeafPos(leaf);
    leaf = next;
  }
  // OPC_E_NOBUFFERING ends the list of leaves without counting as a failure, so the child branches
  // are still walked; the list of branches below is treated alike.
  if (FAILED(hr) && hr != OPC_E_NOBUFFERING) return hr;
  COPCBranchPos* child = nullptr;
  hr = m_addressSpace->FirstTreeBranchPos(branch, &child);
  while (SUCCEEDED(hr) && child != nullptr) {
    hr = WalkBranch(child, operation);
    COPCBranchPos* next = nullptr;
    if (SUCCEEDED(hr)) hr = m_addressSpace->NextTreeBranchPos(child, &next);
    m_addressSpace->FreeBranchPos(child);
    child = next;
  }
  return hr == OPC_E_NOBUFFERING || SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT COPCAEComponent::CreateAllConditionStates() {
  CWriteLock lock(&m_groupLock);
  if (m_rootPos == nullptr) return E_UNEXPECTED;
  return CreateBranchConditionStates(m_rootPos);
}

HRESULT COPCAEComponent::CreateBranchConditionStates(COPCBranchPos* branch) {
  return WalkBranch(branch, &COPCAEComponent::CreateLeafConditionStates);
}

HRESULT COPCAEComponent::RegisterBranchAlarms(COPCBranchPos* branch) {
  return WalkBranch(branch, &COPCAEComponent::RegisterLeafAlarms);
}

// Answers S_OK only with an item, whose reference passes to the caller. A leaf that is no data
// item gives S_FALSE and null, so callers must compare with S_OK instead of using SUCCEEDED.
HRESULT COPCAEComponent::GetAlarmDataItem(COPCLeafPos* leaf, IKeldaMemoryDataItem** dataItem) {
  *dataItem = nullptr;
  CComPtr<IKeldaMemoryLeaf> node;
  HRESULT hr = m_memoryAS->GetLeafOfPos(leaf, &node);
  if (FAILED(hr)) return hr;
  CComQIPtr<IKeldaMemoryDataItem> item(node);
  if (!item) return S_FALSE;
  hr = item->IsGeneratingAlarms();
  if (hr != S_OK) return hr;
  *dataItem = item.Detach();
  return S_OK;
}

// The get callable asks the data item for one kind of definition; the rest is common. S_FALSE with
// a null definition means the leaf has none, which counts as success so that a missing kind does
// not end the walk.
template <class Get>
HRESULT COPCAEComponent::GetLeafDefinition(COPCLeafPos* leaf, Get&& get, IKeldaAlarmDefinitionBase** definition) {
  if (definition == nullptr) return E_POINTER;
  *definition = nullptr;
  CComPtr<IKeldaMemoryDataItem> item;
  HRESULT hr = GetAlarmDataItem(leaf, &item);
  if (hr != S_OK) return hr;
  CComPtr<IUnknown> named;
  hr = get(item.p, &named);
  if (FAILED(hr)) return hr;
  if (!named || FAILED(named->QueryInterface(IID_IKeldaAlarmDefinitionBase, reinterpret_cast<void**>(definition))))
    return S_FALSE;
  return S_OK;
}

HRESULT COPCAEComponent::GetLeafAdditionalDefinition(COPCLeafPos* leaf, IKeldaAlarmDefinitionBase** definition) {
  // A data item names digital and limit definitions only: past the data-item and alarm checks,
  // every leaf answers S_FALSE.
  return GetLeafDefinition(leaf, [](IKeldaMemoryDataItem*, IUnknown**) { return S_OK; }, definition);
}

HRESULT COPCAEComponent::GetLeafDigitalDefinition(COPCLeafPos* leaf, IKeldaAlarmDefinitionBase** definition) {
  return GetLeafDefinition(
      leaf, [](IKeldaMemoryDataItem* item, IUnknown** named) { return item->GetDigitalAlarmDefinition(named); },
      definition);
}

HRESULT COPCAEComponent::GetLeafLimitDefinition(COPCLeafPos* leaf, IKeldaAlarmDefinitionBase** definition) {
  return GetLeafDefinition(
      leaf, [](IKeldaMemoryDataItem* item, IUnknown** named) { return item->GetLimitAlarmDefinition(named); },
      definition);
}

// A leaf with both kinds gets two states. With only a limit definition, the digital lookup gives
// S_FALSE and null, CreateLeafConditionState answers S_FALSE for the null, and the chain goes on
// to the limit state.
HRESULT COPCAEComponent::CreateLeafConditionStates(COPCLeafPos* leaf) {
  CComPtr<IKeldaAlarmDefinitionBase> digital;
  CComPtr<IKeldaAlarmDefinitionBase> limit;
  HRESULT hr = GetLeafDigitalDefinition(leaf, &digital);
  if (SUCCEEDED(hr)) hr = CreateLeafConditionState(kConditionDigitalException, digital, leaf);
  if (SUCCEEDED(hr)) hr = GetLeafLimitDefinition(leaf, &limit);
  if (SUCCEEDED(hr)) hr = CreateLeafConditionState(kConditionLimitExceeded, limit, leaf);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT COPCAEComponent::CreateLeafConditionState(LPCWSTR conditionName, IKeldaAlarmDefinitionBase* definition,
                                                  COPCLeafPos* leaf) {
  if (definition == nullptr) return S_FALSE;
  CComPtr<IKeldaEventCondition> condition;
  std::wstring areas;
  CTaskMemText source;
  CComPtr<IKeldaEventConditionState> state;
  HRESULT hr = GetCondition(conditionName, &condition);
  if (SUCCEEDED(hr)) hr = BuildAreas(leaf, &areas);
  // The item ID serves as the source name. AddLeafAlarmItem passes the same ID as its source, and
  // the two must agree for the item to find this state.
  if (SUCCEEDED(hr)) hr = GetItemID(leaf, &source.p);
  if (SUCCEEDED(hr)) hr = CreateConditionState(condition, areas.c_str(), source.Text(), &state);
  return hr;
}

HRESULT COPCAEComponent::GetItemID(COPCLeafPos* leaf, LPWSTR* itemID) {
  return m_addressSpace->GetLeafPosItemID(m_rootPos, leaf, itemID);
}

// Lists the item IDs of the branches above the leaf, nearest first, separated by newlines, without
// the root. A leaf in branch B inside branch A gives B's ID, a newline and A's ID; a leaf directly
// under the root gives an empty text. After a failure the text may be partial, so callers use it
// only on success.
HRESULT COPCAEComponent::BuildAreas(COPCLeafPos* leaf, std::wstring* areas) {
  areas->clear();
  COPCBranchPos* parent = nullptr;
  HRESULT hr = m_addressSpace->GetLeafPosParent(leaf, &parent);
  try {
    while (SUCCEEDED(hr) && m_addressSpace->IsRootPos(parent) != S_OK) {
      CTaskMemText path;
      hr = m_addressSpace->GetBranchPosItemID(m_rootPos, parent, &path.p);
      if (FAILED(hr)) break;
      if (!areas->empty()) areas->push_back(L'\n');
      areas->append(path.Text());
      hr = m_addressSpace->GetBranchPosParent(parent, &parent);
    }
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return FAILED(hr) ? hr : S_OK;
}

// Groups

void COPCAEComponent::TraceFailure(const std::wstring& text, HRESULT hr) {
  if (IKeldaComponent* component = GetComponent()) component->TraceHResult(text.c_str(), kTraceLevelFailure, hr);
}

// Files the connected group under the definition's ID, where AddLeafAlarmItem looks it up. A
// failure is traced here with the definition's name, so callers need only count it.
HRESULT COPCAEComponent::CreateGroupForDefinition(IKeldaAlarmDefinitionBase* definition, AlarmGroups* groups) {
  double rate = 0;
  double deadband = 0;
  LONG id = 0;
  CComPtr<IKeldaAlarmGroupBase> group;
  HRESULT hr = definition->GetUpdateRate(&rate);
  if (SUCCEEDED(hr)) hr = definition->GetDeadband(&deadband);
  if (SUCCEEDED(hr)) hr = definition->GetID(&id);
  if (SUCCEEDED(hr)) hr = definition->CreateAlarmGroup(&group);
  if (SUCCEEDED(hr)) hr = group->SetAEComponent(this);
  if (SUCCEEDED(hr)) hr = group->SetServer(m_internalServer);
  if (SUCCEEDED(hr)) hr = group->SetDefinition(definition);
  if (SUCCEEDED(hr)) hr = group->SetUpdateRate(rate);
  if (SUCCEEDED(hr)) hr = group->SetDeadband(deadband);
  // Connecting adds the DA group with the rate and deadband set above, so it follows the setters.
  if (SUCCEEDED(hr)) hr = group->ConnectToServer();
  if (SUCCEEDED(hr)) {
    try {
      (*groups)[id] = group;
    } catch (const std::bad_alloc&) {
      // The group is connected but in no map, so DisconnectAlarmGroups would never reach it.
      group->DisconnectFromServer();
      hr = TrackOutOfMemory(E_OUTOFMEMORY);
    }
  }
  if (FAILED(hr)) TraceFailure(L"Alarm definition \"" + DefinitionName(definition) + L"\" has no alarm group.", hr);
  return hr;
}

template <class TDefinition>
HRESULT COPCAEComponent::AddGroup(IKeldaConfigurationTables* tables,
                                  HRESULT (IKeldaConfigurationTables::*lookup)(LONG, TDefinition**), LONG id,
                                  AlarmGroups* groups) {
  CComPtr<TDefinition> found;
  const HRESULT hr = (tables->*lookup)(id, &found);
  if (FAILED(hr)) return hr;
  CComQIPtr<IKeldaAlarmDefinitionBase> definition(found);
  return definition ? CreateGroupForDefinition(definition, groups) : E_NOINTERFACE;
}

// A failed list ends the work, while a failed definition only turns the result into S_FALSE: with
// IDs 1, 2 and 3 and a failure at 2, the groups of 1 and 3 are still made.
template <class TDefinition>
HRESULT COPCAEComponent::AddGroups(IKeldaConfigurationTables* tables,
                                   HRESULT (IKeldaConfigurationTables::*list)(DWORD*, LONG**),
                                   HRESULT (IKeldaConfigurationTables::*lookup)(LONG, TDefinition**),
                                   AlarmGroups* groups) {
  DWORD count = 0;
  LONG* ids = nullptr;
  const HRESULT hr = (tables->*list)(&count, &ids);
  if (FAILED(hr)) return hr;
  // A definition whose group cannot be made has none; the others still work.
  HRESULT result = S_OK;
  for (DWORD i = 0; i < count; ++i)
    if (FAILED(AddGroup(tables, lookup, ids[i], groups))) result = S_FALSE;
  CoTaskMemFree(ids);
  return result;
}

HRESULT COPCAEComponent::CreateAlarmGroups() {
  IKeldaComponent* component = GetComponent();
  if (component == nullptr) return E_FAIL;
  CComPtr<IKeldaConfiguration> configuration;
  HRESULT hr = component->GetConfiguration(&configuration);
  if (FAILED(hr)) return hr;
  // A configuration without definition tables has no alarm definitions.
  CComQIPtr<IKeldaConfigurationTables> tables(configuration);
  if (!tables) return S_OK;
  CWriteLock lock(&m_groupLock);
  // A digital or limit definition without a group is only left out; an additional one also makes
  // the answer S_FALSE.
  hr = AddGroups(tables.p, &IKeldaConfigurationTables::GetDigitalAlarmDefinitionIDs,
                 &IKeldaConfigurationTables::GetDigitalAlarmDefinition, &m_digitalGroups);
  if (FAILED(hr)) return hr;
  hr = AddGroups(tables.p, &IKeldaConfigurationTables::GetLimitAlarmDefinitionIDs,
                 &IKeldaConfigurationTables::GetLimitAlarmDefinition, &m_limitGroups);
  if (FAILED(hr)) return hr;
  return AddGroups(tables.p, &IKeldaConfigurationTables::GetAlarmDefinitionIDs,
                   &IKeldaConfigurationTables::GetAlarmDefinition, &m_additionalGroups);
}

// RegisterAllAlarms calls this with the group lock already held, which works because a thread may
// enter a critical section it owns again. The groups' answers are not looked at, so one failing
// group does not keep the others from adding their items.
HRESULT COPCAEComponent::SetItemBatch(BOOL open) {
  CWriteLock lock(&m_groupLock);
  for (AlarmGroups* groups : {&m_digitalGroups, &m_limitGroups, &m_additionalGroups})
    for (const auto& [id, group] : *groups) open ? group->BeginItemBatch() : group->AddPendingItems();
  return S_OK;
}

HRESULT COPCAEComponent::RegisterAllAlarms() {
  CWriteLock lock(&m_groupLock);
  if (m_rootPos == nullptr) return E_UNEXPECTED;
  SetItemBatch(TRUE);
  const HRESULT hr = RegisterBranchAlarms(m_rootPos);
  // The batch is closed even when the walk failed, so no group is left waiting with an open batch;
  // the walk's own result is returned.
  SetItemBatch(FALSE);
  return hr;
}

HRESULT COPCAEComponent::RegisterLeafAlarms(COPCLeafPos* leaf) {
  CComPtr<IKeldaAlarmDefinitionBase> digital;
  CComPtr<IKeldaAlarmDefinitionBase> limit;
  CComPtr<IKeldaAlarmDefinitionBase> additional;
  HRESULT hr = GetLeafDigitalDefinition(leaf, &digital);
  if (SUCCEEDED(hr)) hr = AddLeafAlarmItem(&m_digitalGroups, digital, leaf);
  if (SUCCEEDED(hr)) hr = GetLeafLimitDefinition(leaf, &limit);
  if (SUCCEEDED(hr)) hr = AddLeafAlarmItem(&m_limitGroups, limit, leaf);
  if (SUCCEEDED(hr)) hr = GetLeafAdditionalDefinition(leaf, &additional);
  if (SUCCEEDED(hr)) hr = AddLeafAlarmItem(&m_additionalGroups, additional, leaf);
  return FAILED(hr) ? hr : S_OK;
}

// A null definition, or one without a group, gives S_FALSE and the walk goes on with the next
// leaf; a failed AddAlarmItem is returned as a failure.
HRESULT COPCAEComponent::AddLeafAlarmItem(AlarmGroups* groups, IKeldaAlarmDefinitionBase* definition,
                                          COPCLeafPos* leaf) {
  if (definition == nullptr) return S_FALSE;
  CComPtr<IKeldaMemoryDataItem> dataItem;
  HRESULT hr = GetAlarmDataItem(leaf, &dataItem);
  if (hr != S_OK) return hr;
  CTaskMemText itemID;
  std::wstring areas;
  CTaskMemText condition;
  LONG id = 0;
  hr = GetItemID(leaf, &itemID.p);
  if (SUCCEEDED(hr)) hr = BuildAreas(leaf, &areas);
  if (SUCCEEDED(hr)) hr = definition->GetConditionName(&condition.p);
  if (SUCCEEDED(hr)) hr = definition->GetID(&id);
  if (FAILED(hr)) return hr;
  const auto found = groups->find(id);
  if (found == groups->end()) {
    TraceFailure(std::wstring(L"The alarm of \"") + itemID.Text() + L"\" is left out: its definition \"" +
                     DefinitionName(definition) + L"\" has no alarm group.",
                 E_FAIL);
    return S_FALSE;
  }
  CComPtr<IKeldaAlarmItemBase> item;
  hr = found->second->AddAlarmItem(dataItem, itemID.Text(), itemID.Text(), areas.c_str(), condition.Text(), &item);
  if (FAILED(hr)) return hr;
  // The interface is optional: without it no handler is registered, and AcknowledgeCondition
  // applies acknowledgements to the state directly.
  CComQIPtr<IKeldaAcknowledgementHandler> handler(item);
  return handler ? SetAcknowledgementHandler(condition.Text(), itemID.Text(), handler) : S_OK;
}

// Disconnecting ends each DA group and makes its items let the group go, so it comes before the
// map is cleared. With empty maps nothing happens, so a repeated call is harmless.
HRESULT COPCAEComponent::DisconnectAlarmGroups() {
  CWriteLock lock(&m_groupLock);
  for (AlarmGroups* groups : {&m_digitalGroups, &m_limitGroups, &m_additionalGroups}) {
    for (const auto& [id, group] : *groups) group->DisconnectFromServer();
    groups->clear();
  }
  return S_OK;
}

// Returns a copy of the map, so the caller can go through it without the lock while
// DisconnectAlarmGroups clears the original. The name must match exactly, case included; null or
// another name gives an empty map.
COPCAEComponent::AlarmGroups COPCAEComponent::GetAlarmGroups(LPCWSTR condition) {
  CWriteLock lock(&m_groupLock);
  if (condition != nullptr && std::wcscmp(condition, kConditionDigitalException) == 0) return m_digitalGroups;
  if (condition != nullptr && std::wcscmp(condition, kConditionLimitExceeded) == 0) return m_limitGroups;
  return {};
}

COPCAEComponent::AlarmGroups COPCAEComponent::GetAdditionalAlarmGroups() {
  CWriteLock lock(&m_groupLock);
  return m_additionalGroups;
}

// Acknowledgements and messages

HRESULT COPCAEComponent::SetAcknowledgementHandler(LPCWSTR condition, LPCWSTR source,
                                                   IKeldaAcknowledgementHandler* handler) {
  CWriteLock lock(&m_handlerLock);
  try {
    // A later handler for the same condition and source replaces the earlier one. The map keeps
    // its reference until OnStop or the destructor empties it.
    m_acknowledgementHandlers[HandlerKey(condition, source)] = handler;
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return S_OK;
}

STDMETHODIMP COPCAEComponent::AcknowledgeCondition(IKeldaEventConditionState* state, LPCWSTR acknowledgerID,
                                                   LPCWSTR comment) {
  if (state == nullptr) return E_INVALIDARG;
  CTaskMemText condition;
  CTaskMemText source;
  HRESULT hr = state->GetConditionName(&condition.p);
  if (SUCCEEDED(hr)) hr = state->GetSource(&source.p);
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaAcknowledgementHandler> handler;
  try {
    // Only the lookup runs under the handler lock. The copied pointer holds a reference, so the
    // handler outlives a concurrent OnStop, and the acknowledgement, which takes other locks, runs
    // after this one is left.
    CWriteLock lock(&m_handlerLock);
    const auto found = m_acknowledgementHandlers.find(HandlerKey(condition.Text(), source.Text()));
    if (found != m_acknowledgementHandlers.end()) handler = found->second;
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return handler ? handler->Acknowledge(state, acknowledgerID, comment)
                 : state->ApplyAcknowledge(acknowledgerID, comment);
}

// The base class's text is kept when it passes IsSafeAlarmMessageFormat; otherwise the refusal is
// traced and the caller gets a copy of the built-in default, to be freed like the original.
STDMETHODIMP COPCAEComponent::GetDefaultAlarmMessageFormat(LPWSTR* format) {
  const HRESULT hr = COPCAEComponentBase::GetDefaultAlarmMessageFormat(format);
  if (FAILED(hr) || IsSafeAlarmMessageFormat(*format)) return hr;
  if (IKeldaComponent* component = GetComponent()) {
    wchar_t text[160];
    // Each doubled percent sign is halved on output, so the trace reads "up to two %s and %%".
    std::swprintf(text, std::size(text),
                  L"DefaultAlarmMessageFormat takes up to two %%s and %%%%; \"%ls\" is used in its place.",
                  kDefaultAlarmMessageFormat);
    component->Trace(text, kTraceLevelFailure);
  }
  // The refused text is freed and the pointer cleared before the copy, so a failing copy does not
  // leave the caller the freed address.
  CoTaskMemFree(*format);
  *format = nullptr;
  return CopyToTaskMemString(kDefaultAlarmMessageFormat, format, FALSE);
}
