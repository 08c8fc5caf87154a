/*
 * Turns a data change into an alarm judgement: Evaluate drops values that cannot be judged,
 * converts the rest to the type JudgedType gives, and lets Judge work between the start and end of
 * one condition state update. The other methods prepare that state and build message texts from
 * the format, the data item's prefix and a body. Some take the item's lock and then call others
 * that take it again, so it has to be re-entrant.
 */
#include "runtime/ae/OPCAlarmItem.h"

#include <new>

#include "platform/automation/oleauto.h"
#include "platform/kernel/system.h"
#include "runtime/addressspace/IKeldaMemoryLeaf.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/ae/AlarmMessageFormat.h"
#include "runtime/ae/StandardEventIds.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/WriteLock.h"

STDMETHODIMP COPCAlarmItem::Evaluate(const VARIANT* value, WORD quality, const FILETIME* time, HRESULT error) {
  if (FAILED(error)) return S_OK;
  if (value == nullptr || time == nullptr) return E_POINTER;
  CWriteLock lock(&m_itemLock);
  HRESULT hr = COPCAlarmItemBase::Evaluate(value, quality, time, error);
  if (FAILED(hr)) return hr;
  // Both quality bits must be set: 0xD8 masks to 0xC0 and is judged, while uncertain, 0x40, masks
  // to 0x40 and is not. The base has already been given the value by then.
  if ((quality & OPC_QUALITY_GOOD) != OPC_QUALITY_GOOD) return S_OK;
  CComVariant converted;
  if (FAILED(VariantChangeTypeEx(&converted, value, LOCALE_USER_DEFAULT, 0, JudgedType()))) return S_OK;
  // Nothing returns early after this point, so each BeginUpdate gets its EndUpdate.
  m_conditionState->BeginUpdate();
  Judge(converted, *time);
  return m_conditionState->EndUpdate();
}

STDMETHODIMP COPCAlarmItem::SetAreas(LPCWSTR areas) {
  CWriteLock lock(&m_itemLock);
  return StoreText(&m_areas, areas);
}

STDMETHODIMP COPCAlarmItem::SetMessageFormat(LPCWSTR format) {
  CWriteLock lock(&m_itemLock);
  return StoreText(&m_messageFormat, format);
}

HRESULT COPCAlarmItem::UpdateQuality(WORD quality, const FILETIME* time) {
  CWriteLock lock(&m_itemLock);
  m_lastQuality = quality;
  HRESULT hr = m_conditionState->SetQuality(quality);
  if (SUCCEEDED(hr)) hr = m_conditionState->SetEventTime(time);
  return hr;
}

HRESULT COPCAlarmItem::FormatText(const std::wstring& prefix, const std::wstring& body, std::wstring* text) {
  CWriteLock lock(&m_itemLock);
  try {
    *text = FormatAlarmMessage(m_messageFormat.c_str(), prefix, body);
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return S_OK;
}

HRESULT COPCAlarmItem::GetLoopDescription(LPWSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  CWriteLock lock(&m_itemLock);
  CComQIPtr<IKeldaMemoryLeaf> leaf(m_dataItem);
  // A data item that is not a leaf, or none at all, has no description to give.
  return leaf ? leaf->GetDescription(text) : E_NOTIMPL;
}

HRESULT COPCAlarmItem::ComposeMessage(LPCWSTR body, std::wstring* text) {
  CWriteLock lock(&m_itemLock);
  if (!m_dataItem) return E_FAIL;
  CTaskMemText prefix;
  const HRESULT hr = m_dataItem->GetMessagePrefix(&prefix.p);
  if (FAILED(hr)) return hr;
  try {
    // The try block is for the strings built as arguments here; FormatText handles its own memory
    // failures.
    return FormatText(prefix.Text(), body != nullptr ? body : L"", text);
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
}

void COPCAlarmItem::AttachDefinition(IKeldaAlarmDefinitionBase* definition) {
  m_alarmDefinition.Release();
  // If the definition lacks this interface the pointer stays null, and SetUpConditionState then
  // fails with E_FAIL.
  if (definition != nullptr) definition->QueryInterface(IID_IKeldaAlarmDefinition, reinterpret_cast<void**>(&m_alarmDefinition));
}

HRESULT COPCAlarmItem::SetUpConditionState() {
  if (!m_alarmDefinition) return E_FAIL;
  BOOL enable = FALSE;
  std::wstring message;
  HRESULT hr = m_alarmDefinition->GetReturnToNormalEnable(&enable);
  if (SUCCEEDED(hr))
    hr = ComposeDefinitionText([this](LPWSTR* body) { return m_alarmDefinition->GetReturnToNormalMessage(body); },
                               &message);
  return FAILED(hr) ? hr : m_conditionState->SetReturnToNormal(0, enable, message.c_str());
}

HRESULT COPCAlarmItem::SetLoopDescription() {
  CTaskMemText description;
  // The description is optional: without one the attribute is left unset and setup goes on.
  if (FAILED(GetLoopDescription(&description.p))) return S_OK;
  CComVariant text(description.Text());
  return m_conditionState->SetAttribute(kAttributeLoopDescription, &text);
}
