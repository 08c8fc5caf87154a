/*
 * Carries a batch read from its tags to the caller's parallel arrays. PrepareTag tells a tag which
 * cache keys will be read; Run and RunFor then hand over to CompleteRead, which gets one answer
 * per entry from CompleteReadItem and copies it to the positions that share the entry. Handles,
 * errors, items and entries are state inherited from the base operation, so preparation must come
 * before a run and the run's count must equal the prepared one. The operation's lock is held for
 * the whole run.
 */
#include "runtime/core/tags/OPCReadOperation.h"

#include "platform/automation/oleauto.h"
#include "platform/com/ComVariant.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/tags/TagStatistics.h"
#include "runtime/core/util/WriteLock.h"

namespace {
constexpr WORD kQualityGood = 0xC0;
}

COPCReadOperation::COPCReadOperation() { ObjectCount(kObjectReadOperation).Raise(); }

COPCReadOperation::~COPCReadOperation() { ObjectCount(kObjectReadOperation).Lower(); }

STDMETHODIMP COPCReadOperation::Run(DWORD count, DWORD* clientHandles, FILETIME* timeStamps, WORD* qualities,
                                    VARIANT* values, HRESULT* errors) {
  return RunFor(nullptr, count, clientHandles, timeStamps, qualities, values, errors);
}

STDMETHODIMP COPCReadOperation::RunFor(IUnknown* runSource, DWORD count, DWORD* clientHandles,
                                       FILETIME* timeStamps, WORD* qualities, VARIANT* values, HRESULT* errors) {
  // Null arrays pass when the count is zero, which lets Refresh call Run without buffers.
  if (count > 0 &&
      (clientHandles == nullptr || timeStamps == nullptr || qualities == nullptr || values == nullptr ||
       errors == nullptr))
    return E_POINTER;
  CWriteLock lock(&m_lock);
  m_runSource = runSource;
  return CompleteRead(count, clientHandles, timeStamps, qualities, values, errors);
}

STDMETHODIMP COPCReadOperation::SetItemIDText(LPCWSTR text) {
  CWriteLock lock(&m_lock);
  m_itemIDText = text != nullptr ? text : L"";
  return S_OK;
}

STDMETHODIMP COPCReadOperation::GetItemIDText(LPWSTR* text) {
  if (text == nullptr) return E_POINTER;
  CReadLock lock(&m_lock);
  return CopyToTaskMemString(m_itemIDText.c_str(), text, FALSE);
}

HRESULT COPCReadOperation::PrepareTag(IKeldaTag* tag, DWORD count, const DWORD* keys) {
  // Works on a copy because the caller's keys are const; CompleteReadItem maps the unmapped entry
  // key again for its read.
  std::vector<DWORD> mapped(keys, keys + count);
  for (DWORD& key : mapped) key = MapCacheKey(key);
  return tag->PrepareRead(this, count, mapped.data());
}

HRESULT COPCReadOperation::CompleteRead(DWORD count, DWORD* clientHandles, FILETIME* timeStamps, WORD* qualities,
                                        VARIANT* values, HRESULT* errors) {
  CWriteLock lock(&m_lock);
  const FILETIME now = FileTimeFromValue(GetCurrentFileTimeValue());
  // The arrays are indexed by prepared position, so three prepared positions accept a count of 3
  // and nothing else.
  if (count != m_errors.size()) return E_FAIL;
  // A position that could not be prepared is in no entry; it still makes the answer S_FALSE.
  HRESULT result = S_OK;
  for (DWORD i = 0; i < count; ++i) {
    clientHandles[i] = m_clientHandles[i];
    errors[i] = m_errors[i];
    if (FAILED(errors[i])) result = S_FALSE;
  }
  for (const SEntry& entry : Entries()) {
    FILETIME stamp = g_ftNull;
    WORD quality = 0;
    CComVariant value;
    const HRESULT outcome = CompleteReadItem(entry.tag, entry.key, &stamp, &quality, &value);
    // A refusal for missing read rights is cached as well; after other failures this method leaves
    // the cache entry alone.
    if (SUCCEEDED(outcome) || outcome == OPC_E_BADRIGHTS)
      entry.tag->UpdateCacheEntry(entry.key, now, stamp, quality, &value, outcome);
    for (DWORD p : Positions(entry)) {
      CComVariant converted;
      HRESULT hr = outcome;
      if (SUCCEEDED(hr)) {
        VARTYPE requested = VT_EMPTY;
        // Each position converts its own copy, so two items with different requested types both
        // start from the same engineering value.
        hr = converted.Copy(&value);
        if (SUCCEEDED(hr) && m_items[p]) hr = m_items[p]->GetRequestedType(&requested);
        if (SUCCEEDED(hr)) hr = entry.tag->ConvertToRequested(&converted, requested);
      }
      const bool ok = SUCCEEDED(hr);
      // A failed position reports the batch's time and quality 0.
      timeStamps[p] = ok ? stamp : now;
      qualities[p] = ok ? quality : 0;
      // Frees what the element held, so the caller must pass initialised VARIANTs.
      VariantClear(&values[p]);
      if (ok) {
        const HRESULT copied = VariantCopy(&values[p], &converted);
        if (FAILED(copied)) hr = copied;
      }
      // An error from the preparation outranks the outcome of the read.
      if (SUCCEEDED(m_errors[p])) errors[p] = hr;
      if (FAILED(errors[p])) result = S_FALSE;
    }
  }
  return result;
}

HRESULT COPCReadOperation::CompleteReadItem(IKeldaTag* tag, DWORD key, FILETIME* timeStamp, WORD* quality,
                                            VARIANT* value) {
  HRESULT hr = tag->RefreshLeafSettings();
  if (FAILED(hr)) return hr;
  DWORD rights = 0;
  hr = tag->GetAccessRights(key, &rights);
  if (FAILED(hr)) return hr;
  if ((rights & OPC_READABLE) == 0) {
    *quality = 0;
    return OPC_E_BADRIGHTS;
  }
  CountTagDeviceRead();
  const DWORD mapped = MapCacheKey(key);
  CComVariant raw;
  hr = tag->Read(static_cast<IKeldaReadOperation*>(this), mapped, timeStamp, quality, &raw);
  if (FAILED(hr)) return hr;
  VariantClear(value);
  // With bad quality the scaling is skipped and the value stays VT_EMPTY.
  if (!IsQualityBad(*quality)) {
    hr = tag->ToEngineering(mapped, &raw, value);
    if (FAILED(hr)) return hr;
  }
  if (!FileTimeIsSet(*timeStamp)) *timeStamp = FileTimeFromValue(GetCurrentFileTimeValue());
  // A property key replaces the value by the quality or time just read. A tag with quality 0 thus
  // gives the value 0, itself reported with quality 0xC0.
  if (key == OPC_PROPERTY_QUALITY) {
    VariantClear(value);
    value->vt = VT_I2;
    value->iVal = static_cast<SHORT>(*quality);
    *quality = kQualityGood;
  } else if (key == OPC_PROPERTY_TIMESTAMP) {
    VariantClear(value);
    DATE date = 0;
    FileTimeToDate(*timeStamp, &date);
    value->vt = VT_DATE;
    value->date = date;
    *quality = kQualityGood;
  }
  return S_OK;
}
