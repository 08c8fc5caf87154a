/*
 * Collects the fields of one event and copies them out as an ONEVENTSTRUCT. The setters and
 * GetEventStruct share one lock, so a subscription can read while another thread writes. The
 * category must be set before any attribute, because SetAttribute asks it for the declared type.
 * GetEventStruct fills the common fields first and then lets a derived record add its own through
 * FillOwnFields.
 */
#include "runtime/ae/OPCEvent.h"

#include <new>

#include "platform/automation/oleauto.h"
#include "platform/com/objbase.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

COPCEvent::COPCEvent() {
  InitializeCriticalSection(&m_lock);
  Count().Raise();
}

COPCEvent::~COPCEvent() {
  // Attributes and category are let go here, while the lock still exists and the instance is still
  // counted.
  m_attributes.clear();
  m_category.Release();
  DeleteCriticalSection(&m_lock);
  Count().Lower();
}

CInstanceCount& COPCEvent::Count() {
  static CInstanceCount count;
  return count;
}

HRESULT COPCEvent::StoreText(std::wstring* field, LPCWSTR text) {
  CWriteLock lock(&m_lock);
  *field = text != nullptr ? text : L"";
  return S_OK;
}

STDMETHODIMP COPCEvent::GetAreas(LPWSTR* areas) {
  if (areas == nullptr) return E_POINTER;
  CReadLock lock(&m_lock);
  return CopyToTaskMemString(m_areas.c_str(), areas, FALSE);
}

STDMETHODIMP COPCEvent::GetCategory(IKeldaEventCategory** category) {
  if (category == nullptr) return E_POINTER;
  CReadLock lock(&m_lock);
  // Without a category the caller gets null, which SetAttribute tests for.
  return m_category.CopyTo(category);
}

HRESULT COPCEvent::FillCommonFields(DWORD count, const DWORD* attributeIDs, ONEVENTSTRUCT* event) {
  HRESULT hr = CopyToTaskMemString(m_source.c_str(), &event->szSource, FALSE);
  if (SUCCEEDED(hr)) hr = CopyToTaskMemString(m_message.c_str(), &event->szMessage, FALSE);
  // Empty strings rather than null pointers: a simple event has no condition, and a condition
  // record replaces them in FillOwnFields.
  if (SUCCEEDED(hr)) hr = CopyToTaskMemString(L"", &event->szConditionName, FALSE);
  if (SUCCEEDED(hr)) hr = CopyToTaskMemString(L"", &event->szSubconditionName, FALSE);
  if (SUCCEEDED(hr)) hr = CopyToTaskMemString(L"", &event->szActorID, FALSE);
  if (FAILED(hr)) return hr;
  event->ftTime = m_time;
  event->dwEventType = m_eventType;
  event->dwSeverity = m_severity;
  if (m_category) {
    hr = m_category->GetID(&event->dwEventCategory);
    if (FAILED(hr)) return hr;
  }
  if (count == 0) return S_OK;
  event->pEventAttributes = static_cast<VARIANT*>(CoTaskMemAlloc(count * sizeof(VARIANT)));
  if (event->pEventAttributes == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  // The entries become valid empty VARIANTs before any copy, since VariantCopy clears its target
  // first and must not meet raw memory.
  for (DWORD i = 0; i < count; ++i) VariantInit(&event->pEventAttributes[i]);
  for (DWORD i = 0; i < count; ++i) {
    const auto found = m_attributes.find(attributeIDs[i]);
    if (found != m_attributes.end()) {
      hr = VariantCopy(&event->pEventAttributes[i], &found->second);
      if (FAILED(hr)) return hr;
    }
    // An attribute that is not stored stays VT_EMPTY but still counts, so the entries line up with
    // the IDs. For IDs 5 and 9 with only 9 stored, entry 0 is empty, entry 1 has the value and the
    // count ends at 2.
    event->dwNumEventAttrs = i + 1;
  }
  return S_OK;
}

STDMETHODIMP COPCEvent::GetEventStruct(DWORD count, const DWORD* attributeIDs, ONEVENTSTRUCT* event) {
  if (event == nullptr || (count > 0 && attributeIDs == nullptr)) return E_POINTER;
  CReadLock lock(&m_lock);
  // Done before anything can fail, so that the clearing below does not meet leftover pointers in
  // the caller's struct.
  InitOnEventStruct(event);
  HRESULT hr = FillCommonFields(count, attributeIDs, event);
  if (SUCCEEDED(hr)) hr = FillOwnFields(event);
  if (FAILED(hr)) ClearOnEventStruct(event);
  return hr;
}

STDMETHODIMP COPCEvent::SetAreas(LPCWSTR areas) { return StoreText(&m_areas, areas); }

STDMETHODIMP COPCEvent::SetAttribute(DWORD attributeID, const VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  CComPtr<IKeldaEventCategory> category;
  // Takes a reference under the lock, so the category can then be asked without holding it.
  GetCategory(&category);
  if (!category) return E_NOINTERFACE;
  VARTYPE declared = VT_EMPTY;
  HRESULT hr = category->GetAttributeType(attributeID, &declared);
  if (FAILED(hr)) return hr;
  CComVariant stored;
  hr = stored.Copy(value);
  if (FAILED(hr)) return hr;
  // A value that cannot be converted is stored as it came, and the call fails. An empty value (a
  // limit that does not exist) stays empty: converted it would read as 0.
  if (stored.vt != declared && stored.vt != VT_EMPTY) hr = VariantChangeType(&stored, &stored, 0, declared);
  CWriteLock lock(&m_lock);
  m_attributes[attributeID] = stored;
  return hr;
}

STDMETHODIMP COPCEvent::SetCategory(IKeldaEventCategory* category) {
  if (category == nullptr) return E_INVALIDARG;
  DWORD eventType = 0;
  const HRESULT hr = category->GetEventType(&eventType);
  if (FAILED(hr)) return hr;
  // Declared before the lock and so destroyed after it: the old category is released once the lock
  // is open.
  CComPtr<IKeldaEventCategory> previous;
  CWriteLock lock(&m_lock);
  previous = std::move(m_category);
  m_category = category;
  // This overwrites a type given through SetEventType, so a differing type has to be set after the
  // category.
  m_eventType = eventType;
  return S_OK;
}

STDMETHODIMP COPCEvent::SetEventType(DWORD eventType) {
  CWriteLock lock(&m_lock);
  m_eventType = eventType;
  return S_OK;
}

STDMETHODIMP COPCEvent::SetMessage(LPCWSTR message) { return StoreText(&m_message, message); }

STDMETHODIMP COPCEvent::SetSeverity(DWORD severity) {
  CWriteLock lock(&m_lock);
  m_severity = severity;
  return S_OK;
}

STDMETHODIMP COPCEvent::SetSource(LPCWSTR source) { return StoreText(&m_source, source); }

STDMETHODIMP COPCEvent::SetTime(const FILETIME* time) {
  if (time == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  m_time = *time;
  return S_OK;
}
