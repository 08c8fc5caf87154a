/*
 * Adds message texts to the base group's work: connecting first fetches the component's default
 * message format, and an item initialised afterwards gets that format and its areas before the
 * base joins it to the group. An item initialised earlier keeps the built-in default, because
 * connecting does not go back to it.
 */
#include "runtime/ae/OPCAlarmGroup.h"

#include <new>

#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/interfaces/IKeldaEvent.h"
#include "runtime/core/util/WriteLock.h"

STDMETHODIMP COPCAlarmGroup::ConnectToServer() {
  CWriteLock lock(&m_groupLock);
  CComPtr<IKeldaAEComponent> component;
  HRESULT hr = GetAEComponent(&component);
  // GetAEComponent succeeds with a null pointer when no component was set, so that case becomes a
  // failure here.
  if (SUCCEEDED(hr) && !component) hr = E_FAIL;
  CTaskMemText format;
  if (SUCCEEDED(hr)) hr = component->GetDefaultAlarmMessageFormat(&format.p);
  if (FAILED(hr)) return hr;
  try {
    m_messageFormat = format.Text();
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return COPCAlarmGroupBase::ConnectToServer();
}

HRESULT COPCAlarmGroup::InitAlarmItem(IKeldaAlarmItemBase* item, IKeldaMemoryDataItem* dataItem, LPCWSTR itemID,
                                      LPCWSTR source, LPCWSTR areas, LPCWSTR condition) {
  CComQIPtr<IKeldaAlarmItem> alarmItem(item);
  if (!alarmItem) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  {
    CWriteLock lock(&m_groupLock);
    hr = alarmItem->SetMessageFormat(m_messageFormat.c_str());
  }
  if (SUCCEEDED(hr)) hr = alarmItem->SetAreas(areas);
  return FAILED(hr) ? hr : COPCAlarmGroupBase::InitAlarmItem(item, dataItem, itemID, source, areas, condition);
}
