/*
 * Keeps what alarm items have in common and offers an evaluation that follows the quality alone.
 * SetGroup supplies the definition and component; SetConditionState stores the state and runs
 * SetUpConditionState, so a derived item that sets its state up from the definition needs the
 * group first. Evaluate gives E_UNEXPECTED until a state is there. The item lock guards the
 * members, except the client handle, which is fixed once FinalConstruct has run.
 */
#include "runtime/ae/OPCAlarmItemBase.h"

#include <new>

#include "runtime/ae/LiveNumbers.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/interfaces/IKeldaEvent.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/util/WriteLock.h"

namespace {

// One pool for all items, created on first use: FinalConstruct claims a number from it and the
// destructor gives it back.
CLiveNumbers& ClientHandles() {
  static CLiveNumbers handles;
  return handles;
}

}  // namespace

COPCAlarmItemBase::COPCAlarmItemBase() {
  InitializeCriticalSection(&m_itemLock);
  Count().Raise();
}

COPCAlarmItemBase::~COPCAlarmItemBase() {
  // Zero means that no handle was claimed, so there is nothing to give back.
  if (m_clientHandle != 0) ClientHandles().Release(m_clientHandle);
  m_conditionState.Release();
  m_dataItem.Release();
  m_definition.Release();
  m_group.Release();
  DeleteCriticalSection(&m_itemLock);
  Count().Lower();
}

CInstanceCount& COPCAlarmItemBase::Count() {
  static CInstanceCount count;
  return count;
}

HRESULT COPCAlarmItemBase::FinalConstruct() {
  m_clientHandle = ClientHandles().Claim();
  return S_OK;
}

STDMETHODIMP COPCAlarmItemBase::GetItemID(LPWSTR* itemID) {
  if (itemID == nullptr) return E_POINTER;
  CWriteLock lock(&m_itemLock);
  return CopyToTaskMemString(m_itemID.c_str(), itemID, FALSE);
}

STDMETHODIMP COPCAlarmItemBase::GetSourceName(LPWSTR* source) {
  if (source == nullptr) return E_POINTER;
  CWriteLock lock(&m_itemLock);
  return CopyToTaskMemString(m_sourceName.c_str(), source, FALSE);
}

STDMETHODIMP COPCAlarmItemBase::Evaluate(const VARIANT*, WORD quality, const FILETIME* time, HRESULT error) {
  // A failed read counts as handled and leaves the state untouched, even when time is null.
  if (FAILED(error)) return S_OK;
  if (time == nullptr) return E_POINTER;
  CWriteLock lock(&m_itemLock);
  if (!m_conditionState) return E_UNEXPECTED;
  m_conditionState->BeginUpdate();
  // The result is dropped so that EndUpdate still closes the bracket.
  if (quality != m_lastQuality) UpdateQuality(quality, time);
  return m_conditionState->EndUpdate();
}

HRESULT COPCAlarmItemBase::StoreText(std::wstring* field, LPCWSTR text) {
  try {
    *field = text != nullptr ? text : L"";
  } catch (const std::bad_alloc&) {
    // The exception stops here, and the field keeps its old text.
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return S_OK;
}

HRESULT COPCAlarmItemBase::UpdateQuality(WORD, const FILETIME*) { return S_OK; }

// The group's definition and component are read before the item lock is taken: the group's lock
// comes before the item's.
STDMETHODIMP COPCAlarmItemBase::SetGroup(IKeldaAlarmGroupBase* group) {
  CComPtr<IKeldaAlarmDefinitionBase> definition;
  CComPtr<IKeldaAEComponent> component;
  if (group != nullptr) {
    HRESULT hr = group->GetDefinition(&definition);
    if (SUCCEEDED(hr)) hr = group->GetAEComponent(&component);
    if (FAILED(hr)) return hr;
  }
  // A failed lookup has already returned above, with the old group, definition and component still
  // in place; a null group clears all three.
  CWriteLock lock(&m_itemLock);
  m_group = group;
  m_definition = definition;
  m_aeComponent = component;
  AttachDefinition(definition);
  return S_OK;
}

void COPCAlarmItemBase::AttachDefinition(IKeldaAlarmDefinitionBase*) {}

STDMETHODIMP COPCAlarmItemBase::SetDataItem(IKeldaMemoryDataItem* dataItem) {
  CWriteLock lock(&m_itemLock);
  m_dataItem = dataItem;
  return S_OK;
}

STDMETHODIMP COPCAlarmItemBase::SetConditionState(IKeldaEventConditionState* state) {
  CWriteLock lock(&m_itemLock);
  m_conditionState = state;
  // Null takes the state away and needs no set-up. When the set-up fails the caller gets the
  // error, but the new state stays stored.
  if (!m_conditionState) return S_OK;
  return SetUpConditionState();
}

HRESULT COPCAlarmItemBase::SetUpConditionState() { return S_OK; }

STDMETHODIMP COPCAlarmItemBase::SetSourceName(LPCWSTR source) {
  CWriteLock lock(&m_itemLock);
  return StoreText(&m_sourceName, source);
}

STDMETHODIMP COPCAlarmItemBase::SetServerHandle(OPCHANDLE handle) {
  CWriteLock lock(&m_itemLock);
  m_serverHandle = handle;
  return S_OK;
}

STDMETHODIMP COPCAlarmItemBase::GetServerHandle(OPCHANDLE* handle) {
  if (handle == nullptr) return E_POINTER;
  CWriteLock lock(&m_itemLock);
  *handle = m_serverHandle;
  return S_OK;
}

STDMETHODIMP COPCAlarmItemBase::SetItemID(LPCWSTR itemID) {
  CWriteLock lock(&m_itemLock);
  return StoreText(&m_itemID, itemID);
}

// Takes no lock: the handle is written once, in FinalConstruct, and does not change afterwards.
STDMETHODIMP COPCAlarmItemBase::GetClientHandle(OPCHANDLE* handle) {
  if (handle == nullptr) return E_POINTER;
  *handle = m_clientHandle;
  return S_OK;
}
