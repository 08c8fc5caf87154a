/*
 * Carries out a prepared write in three layers. Run and RunFor copy the caller's quality and
 * time-stamp arrays into members for the length of one call, CompleteWrite walks the prepared
 * entries and settles a result for each of their positions, and CompleteWriteItem hands one
 * converted value to its tag. Preparation must come first and for the same number of positions,
 * because m_errors and the entries come from it. Failures of single positions go into the errors
 * array and turn the answer into S_FALSE; they do not stop the other positions.
 */
#include "runtime/core/tags/OPCWriteOperation.h"

#include <memory>

#include "platform/automation/oleauto.h"
#include "platform/com/ComVariant.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/tags/TagStatistics.h"
#include "runtime/core/values/VariantUtils.h"
#include "runtime/core/util/WriteLock.h"

namespace {

// Serves both as the default for positions without a quality and as the exact value that lets a
// write go to the tag's Write.
constexpr WORD kQualityGood = 0xC0;

// The texts of the write events.
constexpr LPCWSTR kWriteSucceeded = L"Write operation succeeded.";
constexpr LPCWSTR kWriteFailed = L"Write operation failed.";
constexpr LPCWSTR kNotWriteable = L"An attempt was made to write into non-writeable item.";
constexpr LPCWSTR kNoDeviceType = L"Unable to convert the value into the device data type.";
constexpr LPCWSTR kNoCanonicalType = L"Unable to convert the value into the canonical data type.";
constexpr LPCWSTR kErrorSpecified = L"FAILED Error field specified.";
constexpr LPCWSTR kEmptyValue = L"Incorrect empty value specified.";

// The standard categories of write events: "Advanced Control" (tracking), "System Message" (simple).
constexpr DWORD kCategoryAdvancedControl = 0xEC00000A;
constexpr DWORD kCategorySystemMessage = 0xEC000007;

// Pairs with the CoTaskMemAlloc in CopyArray; the default deleter of unique_ptr would use delete[]
// on memory that did not come from new[].
struct STaskMemFree {
  void operator()(const void* memory) const { CoTaskMemFree(const_cast<void*>(memory)); }
};

// An empty result has two meanings, so failure is reported apart from it: a zero count or null
// source gives an empty pointer and leaves failed alone, while a failed allocation sets it. The
// flag is only ever set, never cleared, so one flag can gather several calls.
template <class T>
std::unique_ptr<T[], STaskMemFree> CopyArray(const T* source, DWORD count, bool* failed) {
  std::unique_ptr<T[], STaskMemFree> copy;
  if (count == 0 || source == nullptr) return copy;
  copy.reset(static_cast<T*>(CoTaskMemAlloc(count * sizeof(T))));
  if (!copy) {
    *failed = true;
    return copy;
  }
  std::copy(source, source + count, copy.get());
  return copy;
}

}  // namespace

COPCWriteOperation::COPCWriteOperation() { ObjectCount(kObjectWriteOperation).Raise(); }

COPCWriteOperation::~COPCWriteOperation() { ObjectCount(kObjectWriteOperation).Lower(); }

// Any number is stored; FireWriteEvents acts on 1, 2 and 3 and treats the rest as off.
STDMETHODIMP COPCWriteOperation::SetTrackingMode(DWORD mode) {
  CWriteLock lock(&m_lock);
  m_trackingMode = mode;
  return S_OK;
}

STDMETHODIMP COPCWriteOperation::SetAutoUpdateCache(BOOL update) {
  CWriteLock lock(&m_lock);
  m_autoUpdateCache = update;
  return S_OK;
}

// The tag receives this operation itself, the same object that CompleteWriteItem later passes to
// Write.
HRESULT COPCWriteOperation::PrepareTag(IKeldaTag* tag, DWORD count, const DWORD* keys) {
  return tag->PrepareWrite(this, count, keys);
}

STDMETHODIMP COPCWriteOperation::Run(DWORD count, const VARIANT* values, const DWORD* qualityPresent,
                                     const WORD* qualities, const DWORD* timeStampPresent,
                                     const FILETIME* timeStamps, HRESULT* errors) {
  return RunFor(nullptr, count, values, qualityPresent, qualities, timeStampPresent, timeStamps, errors);
}

STDMETHODIMP COPCWriteOperation::RunFor(IUnknown* runSource, DWORD count, const VARIANT* values,
                                        const DWORD* qualityPresent, const WORD* qualities,
                                        const DWORD* timeStampPresent, const FILETIME* timeStamps,
                                        HRESULT* errors) {
  // With a count of 0 the arrays may be null; otherwise all six are needed, since the loops index
  // them without further checks.
  if (count > 0 && (values == nullptr || qualityPresent == nullptr || qualities == nullptr ||
                    timeStampPresent == nullptr || timeStamps == nullptr || errors == nullptr))
    return E_POINTER;
  // Declared before the copies, so it is destroyed after them: the arrays are freed while the lock
  // is still held. CompleteWrite takes m_lock again on the same thread, so the lock has to allow
  // re-entry.
  CWriteLock lock(&m_lock);
  m_runSource = runSource;
  bool failed = false;
  const auto present = CopyArray(qualityPresent, count, &failed);
  const auto copiedQualities = CopyArray(qualities, count, &failed);
  const auto stampPresent = CopyArray(timeStampPresent, count, &failed);
  const auto copiedStamps = CopyArray(timeStamps, count, &failed);
  // One check covers all four copies and stands before any tag is touched.
  if (failed) return TrackOutOfMemory(E_OUTOFMEMORY);
  m_qualityPresent = present.get();
  m_qualities = copiedQualities.get();
  m_timeStampPresent = stampPresent.get();
  m_timeStamps = copiedStamps.get();
  const HRESULT hr = CompleteWrite(count, values, errors);
  // The copies end with this call, so the members must not keep pointing at them.
  m_qualityPresent = m_timeStampPresent = nullptr;
  m_qualities = nullptr;
  m_timeStamps = nullptr;
  return hr;
}

HRESULT COPCWriteOperation::CompleteWrite(DWORD count, const VARIANT* values, HRESULT* errors) {
  CWriteLock lock(&m_lock);
  // Read once, so that all positions without a time stamp of their own get the same one.
  const FILETIME now = FileTimeFromValue(GetCurrentFileTimeValue());
  // The positions stored in the entries index the caller's arrays, so the count has to match the
  // preparation: 5 positions prepared and 4 passed gives E_FAIL, with errors left unwritten.
  if (count != m_errors.size()) return E_FAIL;
  // A position that could not be prepared is in no entry; it still makes the answer S_FALSE.
  HRESULT result = S_OK;
  for (DWORD i = 0; i < count; ++i) {
    errors[i] = m_errors[i];
    if (FAILED(errors[i])) result = S_FALSE;
  }
  for (const SEntry& entry : Entries()) {
    IKeldaTag* tag = entry.tag;
    const DWORD key = entry.key;
    VARTYPE canonical = VT_EMPTY;
    const HRESULT start = tag->GetValueCanonicalType(key, &canonical);
    // A failed type lookup marks the whole entry as failed.
    bool keyFailed = FAILED(start);
    for (DWORD p : Positions(entry)) {
      const bool hasQuality = m_qualityPresent[p] != 0;
      const bool hasStamp = m_timeStampPresent[p] != 0;
      const WORD quality = hasQuality ? m_qualities[p] : kQualityGood;
      const FILETIME stamp = hasStamp ? m_timeStamps[p] : now;
      // The lookup's result is only the starting value: the three checks below replace it with
      // their own error, and if none applies a failed lookup is reported as it is, without an
      // event.
      HRESULT outcome = start;
      if (FAILED(m_errors[p])) {
        FireWriteEvents(tag, kErrorSpecified, m_errors[p]);
        outcome = m_errors[p];
      } else if (values[p].vt == VT_EMPTY && !hasQuality && !hasStamp) {
        FireWriteEvents(tag, kEmptyValue, OPC_E_BADTYPE);
        outcome = OPC_E_BADTYPE;
      } else if (!IsWritableValueType(values[p].vt)) {
        FireWriteEvents(tag, kNoCanonicalType, OPC_E_BADTYPE);
        outcome = OPC_E_BADTYPE;
      } else if (SUCCEEDED(outcome)) {
        // The conversion works in place, so it gets a copy and the caller's value stays unchanged.
        CComVariant copy;
        outcome = copy.Copy(&values[p]);
        // An empty value has nothing to convert and is passed on as VT_EMPTY to carry its quality
        // or time stamp.
        if (SUCCEEDED(outcome) && copy.vt != VT_EMPTY) {
          outcome = tag->ConvertFromRequested(&copy, canonical);
          if (FAILED(outcome)) FireWriteEvents(tag, kNoCanonicalType, outcome);
        }
        if (SUCCEEDED(outcome)) outcome = CompleteWriteItem(tag, key, stamp, quality, &copy);
      }
      errors[p] = outcome;
      keyFailed |= FAILED(outcome);
    }
    // Three positions ending in S_OK, OPC_E_BADTYPE and S_OK leave just those codes in errors and
    // make the call return S_FALSE.
    if (keyFailed) result = S_FALSE;
  }
  return result;
}

HRESULT COPCWriteOperation::CompleteWriteItem(IKeldaTag* tag, DWORD key, FILETIME timeStamp, WORD quality,
                                              const VARIANT* value) {
  // These calls form a chain in which the first failure skips the rest and is returned without an
  // event.
  HRESULT hr = tag->RefreshLeafSettings();
  DWORD rights = 0;
  BOOL manual = FALSE;
  if (SUCCEEDED(hr)) hr = tag->GetAccessRights(key, &rights);
  if (SUCCEEDED(hr)) hr = tag->GetManualFlag(&manual);
  if (FAILED(hr)) return hr;
  // A bit test, as rights is a mask: readable only (1) is refused, readable and writeable (3)
  // passes.
  if ((rights & OPC_WRITEABLE) == 0) {
    FireWriteEvents(tag, kNotWriteable, OPC_E_BADRIGHTS);
    return OPC_E_BADRIGHTS;
  }
  CComVariant raw;
  // For an empty value raw stays VT_EMPTY and the device conversion is skipped.
  if (value->vt != VT_EMPTY) {
    hr = tag->ToDevice(key, value, &raw);
    if (FAILED(hr)) {
      FireWriteEvents(tag, kNoDeviceType, hr);
      return hr;
    }
  }
  const FILETIME now = FileTimeFromValue(GetCurrentFileTimeValue());
  // The manual value stands for the device's and is read back through the conversion, so it takes
  // the raw value. The cache keeps the engineering value, as every read stores it: the raw one would
  // show clients the device's number as engineering units until the next read.
  HRESULT written = S_OK;
  if (manual && MapCacheKey(key) == 0) {
    written = tag->SetCachedValue(&raw);
  } else if (quality == kQualityGood) {
    // The quality test is for equality: 0xC0 comes here, while 0x40 or 0xC4 takes the last branch
    // and never reaches Write.
    CountTagDeviceWrite();
    written = tag->Write(static_cast<IKeldaWriteOperation*>(this), key, timeStamp, kQualityGood, &raw);
  } else {
    written = tag->ApplyDeviceResult(key, now, timeStamp, quality, value, S_OK);
  }
  FireWriteEvents(tag, FAILED(written) ? kWriteFailed : kWriteSucceeded, written);
  // Runs after the event and does not change the returned result. It passes value, not raw, for
  // the reason given above.
  if (m_autoUpdateCache && SUCCEEDED(written)) tag->ApplyDeviceResult(key, now, timeStamp, quality, value, written);
  return written;
}

// Does nothing unless a scanner is set and the mode is 1 (tracking), 2 (simple) or 3 (both). In
// mode 3 the result of the simple event replaces that of the tracking event. The callers here
// ignore the result, so a failed event does not fail a write.
HRESULT COPCWriteOperation::FireWriteEvents(IKeldaTag* tag, LPCWSTR text, HRESULT outcome) {
  const DWORD mode = m_trackingMode;
  if (mode == 0 || mode > 3 || !m_scanner) return S_OK;
  LPWSTR itemID = nullptr;
  tag->GetItemID(&itemID);
  const std::wstring source = WStringFromTaskMem(itemID);
  const FILETIME now = FileTimeFromValue(GetCurrentFileTimeValue());
  // S_OK gives 100, another success code such as S_FALSE gives 200, and a failure gives 500.
  const DWORD severity = outcome == S_OK ? 100 : SUCCEEDED(outcome) ? 200 : 500;
  HRESULT hr = S_OK;
  if (mode == 1 || mode == 3)
    hr = m_scanner->FireTrackingEvent(source.c_str(), L"", now, text, kCategoryAdvancedControl, severity, L"", 0,
                                      nullptr, nullptr);
  if (mode == 2 || mode == 3)
    hr = m_scanner->FireSimpleEvent(source.c_str(), L"", now, text, kCategorySystemMessage, severity, 0, nullptr,
                                    nullptr);
  return hr;
}
