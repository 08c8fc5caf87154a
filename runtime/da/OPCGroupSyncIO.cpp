// The group's synchronous reads and writes (IOPCSyncIO, IOPCSyncIO2) and the read and write bodies
// that its asynchronous requests share with them.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/com/objbase.h"
#include "runtime/core/process/CallTrace.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/tags/IKeldaOperation.h"
#include "runtime/core/tags/IKeldaTag.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/da/ClientArray.h"
#include "runtime/da/OPCGroup.h"

namespace {

// Counted in the bodies of the client calls. The group's own methods, such as ReadItems,
// WriteItemsVQT and RefreshItems, do not count, so internal use of them leaves these counters
// alone.
enum ESyncIOCounter : DWORD {
  kCountRead = 103,
  kCountWrite = 104,
  kCountReadMaxAge = 136,
  kCountWriteVQT = 137,
};

constexpr WORD kQualityBad = 0x00;

// Temporary per-position arrays of a read, freed (values cleared) with the call.
struct SReadArrays {
  // Allocation does not throw: a failed array stays null and Allocated reports it, so the caller
  // can answer E_OUTOFMEMORY. The trailing parentheses zero the elements. For the VARIANTs this is
  // essential, as the destructor clears every one of them, including those that no read ever
  // filled, and a zeroed VARIANT is a valid empty one.
  explicit SReadArrays(DWORD count)
      : clientHandles(new (std::nothrow) DWORD[count]()),
        timeStamps(new (std::nothrow) FILETIME[count]()),
        qualities(new (std::nothrow) WORD[count]()),
        values(new (std::nothrow) VARIANT[count]()),
        errors(new (std::nothrow) HRESULT[count]()),
        count(count) {}
  ~SReadArrays() {
    // Also runs when another array failed to allocate, in which case the values may be null or
    // merely empty.
    if (values)
      for (DWORD i = 0; i < count; ++i) VariantClear(&values[i]);
  }
  bool Allocated() const { return clientHandles && timeStamps && qualities && values && errors; }

  std::unique_ptr<DWORD[]> clientHandles;
  std::unique_ptr<FILETIME[]> timeStamps;
  std::unique_ptr<WORD[]> qualities;
  std::unique_ptr<VARIANT[]> values;
  std::unique_ptr<HRESULT[]> errors;
  DWORD count;
};

// The four result arrays that ReadItems and RefreshItems hand to the caller.
struct SResultArrays {
  explicit SResultArrays(DWORD count) : values(count), qualities(count), timeStamps(count), errors(count) {}
  bool Allocated() const { return values && qualities && timeStamps && errors; }
  // Must be the last step of a call that succeeds: until then the arrays belong to this struct and
  // an early return frees them, afterwards they belong to the caller. The four pointers are
  // written without a test, so they have to be checked beforehand.
  void HandOut(VARIANT** valuesOut, WORD** qualitiesOut, FILETIME** timeStampsOut, HRESULT** errorsOut) {
    *valuesOut = values.Detach();
    *qualitiesOut = qualities.Detach();
    *timeStampsOut = timeStamps.Detach();
    *errorsOut = errors.Detach();
  }

  CClientArray<VARIANT> values;
  CClientArray<WORD> qualities;
  CClientArray<FILETIME> timeStamps;
  CClientArray<HRESULT> errors;
};

// Clears any number of output pointers of different types and skips null ones, so it can run
// before the argument checks. A call that fails later then leaves null and not an undefined
// pointer that the client might free.
template <class... T>
void ClearOutputs(T**... outputs) {
  ((outputs != nullptr ? void(*outputs = nullptr) : void()), ...);
}

}  // namespace

STDMETHODIMP COPCGroup::Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer, OPCITEMSTATE** ppItemValues,
                             HRESULT** ppErrors) {
  return TracedCall(m_component, L"IOPCSyncIO::Read",
                    [&] { return _Read(dwSource, dwCount, phServer, ppItemValues, ppErrors); });
}

STDMETHODIMP COPCGroup::Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors) {
  return TracedCall(m_component, L"IOPCSyncIO::Write", [&] { return _Write(dwCount, phServer, pItemValues, ppErrors); });
}

STDMETHODIMP COPCGroup::ReadMaxAge(DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwMaxAge, VARIANT** ppvValues,
                                   WORD** ppwQualities, FILETIME** ppftTimeStamps, HRESULT** ppErrors) {
  return TracedCall(m_component, L"IOPCSyncIO2::ReadMaxAge", [&] {
    return _ReadMaxAge(dwCount, phServer, pdwMaxAge, ppvValues, ppwQualities, ppftTimeStamps, ppErrors);
  });
}

STDMETHODIMP COPCGroup::WriteVQT(DWORD dwCount, OPCHANDLE* phServer, OPCITEMVQT* pItemVQT, HRESULT** ppErrors) {
  return TracedCall(m_component, L"IOPCSyncIO2::WriteVQT",
                    [&] { return _WriteVQT(dwCount, phServer, pItemVQT, ppErrors); });
}

HRESULT COPCGroup::_Read(DWORD source, DWORD count, const OPCHANDLE* serverHandles, OPCITEMSTATE** itemValues,
                         HRESULT** errors) {
  Count(kCountRead);
  CReadLock state(&m_stateLock);
  CReadLock items(&m_itemsLock);
  ClearOutputs(itemValues, errors);
  // A removed group answers E_FAIL before the arguments are looked at, so even a call with wrong
  // arguments gets that answer.
  if (m_removed) return E_FAIL;
  if (count == 0 || serverHandles == nullptr || itemValues == nullptr || errors == nullptr) return E_INVALIDARG;
  if (source != OPC_DS_CACHE && source != OPC_DS_DEVICE) return E_INVALIDARG;
  CClientArray<OPCITEMSTATE> states(count);
  CClientArray<HRESULT> errorArray(count);
  SReadArrays read(count);
  if (!states || !errorArray || !read.Allocated()) return E_OUTOFMEMORY;

  // Stays E_FAIL when a device read is asked for and the group has no scanner.
  HRESULT hr = E_FAIL;
  if (source == OPC_DS_CACHE) {
    // ReadCache takes the two group locks again on this thread, so the read locks held here must
    // nest.
    hr = ReadCache(count, serverHandles, nullptr, read.clientHandles.get(), read.timeStamps.get(),
                   read.qualities.get(), read.values.get(), errorArray.Get());
  } else if (m_scanner) {
    hr = m_scanner->ExecuteRead(this, count, serverHandles, nullptr, read.clientHandles.get(), read.timeStamps.get(),
                                read.qualities.get(), read.values.get(), errorArray.Get());
  }
  // A failure here concerns the whole call, and the arrays free themselves. Failures of single
  // items arrive in errorArray with a success code and are carried on below.
  if (FAILED(hr)) return hr;
  for (DWORD i = 0; i < count; ++i) {
    OPCITEMSTATE& entry = states[i];
    // Copied and not moved: the temporary array still owns its values and clears them at the end,
    // so sharing a string or array between the two would free it twice. A copy that fails becomes
    // the error of its item and leaves the others valid.
    const HRESULT copied = VariantCopy(&entry.vDataValue, &read.values[i]);
    if (FAILED(copied)) errorArray[i] = copied;
    entry.wQuality = read.qualities[i];
    entry.ftTimeStamp = read.timeStamps[i];
    entry.hClient = read.clientHandles[i];
  }
  ClearItemStateResults(count, states.Get(), errorArray.Get(), FALSE);
  // Scanned only now, since the copies above can add failures that the read itself did not report.
  bool failed = false;
  for (DWORD i = 0; i < count; ++i) failed = failed || FAILED(errorArray[i]);
  // The states own their values from here on; the caller frees them.
  *itemValues = states.Detach();
  *errors = errorArray.Detach();
  return failed ? S_FALSE : S_OK;
}

STDMETHODIMP COPCGroup::Read(DWORD source, DWORD count, const DWORD* serverHandles, OPCITEMSTATE** itemValues,
                             HRESULT** errors) {
  // The same body without trace step, for callers that pass plain DWORD handles; it is still
  // counted as a read.
  return _Read(source, count, serverHandles, itemValues, errors);
}

STDMETHODIMP COPCGroup::ReadCache(DWORD count, const DWORD* serverHandles, IKeldaItem** items, DWORD* clientHandles,
                                  FILETIME* timeStamps, WORD* qualities, VARIANT* values, HRESULT* errors) {
  // The arrays belong to the caller and must hold count elements each. The handles and items may
  // be null here, because a caller supplies one or the other and GetItemAt sorts that out for each
  // position.
  if (count == 0 || clientHandles == nullptr || timeStamps == nullptr || qualities == nullptr || values == nullptr ||
      errors == nullptr)
    return E_INVALIDARG;
  CReadLock state(&m_stateLock);
  CReadLock itemsLock(&m_itemsLock);
  if (!m_subscription) return E_NOINTERFACE;
  // The group's state is asked once, before the loop, so all positions of one read are judged by
  // the same answer.
  const HRESULT inactive = m_subscription->IsInactive();
  if (FAILED(inactive)) return inactive;
  const bool groupActive = inactive == S_FALSE;
  bool failed = false;
  for (DWORD i = 0; i < count; ++i) {
    DWORD clientHandle = 0;
    CComPtr<IKeldaItem> found;
    // A position that fails here keeps its error through the tests below, each of which requires
    // success so far. The loop goes on, so one bad handle does not cost the other items their
    // values.
    HRESULT hr = GetItemAt(count, serverHandles, items, i, &clientHandle, &found);
    CComQIPtr<IKeldaDAItem> item(found);
    if (SUCCEEDED(hr) && !item) hr = E_NOINTERFACE;
    DWORD rights = 0;
    if (SUCCEEDED(hr)) {
      // The tag notices a leaf removed since its channel last passed as a device read does: it goes
      // Bad now, where the item would answer unknown until that channel passes again. Under the
      // group's locks as in a device read, which refreshes its tags the same way.
      CComPtr<IKeldaTag> tag;
      if (SUCCEEDED(found->GetTag(&tag))) tag->RefreshLeafSettings();
      hr = item->GetAccessRights(&rights);
    }
    // Rights are tested before activity, so an item that may not be read answers OPC_E_BADRIGHTS
    // even in an inactive group, and its client handle is not filled in.
    if (SUCCEEDED(hr) && (rights & OPC_READABLE) == 0) {
      hr = OPC_E_BADRIGHTS;
      qualities[i] = kQualityBad;
    }
    if (SUCCEEDED(hr)) {
      clientHandles[i] = clientHandle;
      // Being inactive is not an error: the item succeeds with quality out of service, while its
      // value and time stamp stay as the caller prepared them. Anything but a clear S_FALSE counts
      // as inactive, a failed query included.
      if (!groupActive || item->IsInactive() != S_FALSE) {
        qualities[i] = OPC_QUALITY_OUT_OF_SERVICE;
        hr = S_OK;
      } else {
        HRESULT error = S_OK;
        // There are two results: the return value tells whether the item could be asked, the last
        // argument how the item itself stands. The second counts only if the first succeeded, and
        // both end in the same error slot.
        hr = item->GetVQT(&values[i], &qualities[i], &timeStamps[i], &error);
        if (SUCCEEDED(hr)) hr = error;
      }
    }
    errors[i] = hr;
    failed = failed || FAILED(hr);
  }
  // Example: of three handles the second is not readable. The errors are success, OPC_E_BADRIGHTS,
  // success, and the call returns S_FALSE, so a caller has to look at the array and not just at
  // SUCCEEDED.
  return failed ? S_FALSE : S_OK;
}

HRESULT COPCGroup::_Write(DWORD count, const OPCHANDLE* serverHandles, const VARIANT* values, HRESULT** errors) {
  Count(kCountWrite);
  CReadLock state(&m_stateLock);
  CReadLock items(&m_itemsLock);
  ClearOutputs(errors);
  if (m_removed) return E_FAIL;
  if (count == 0 || serverHandles == nullptr || values == nullptr || errors == nullptr) return E_INVALIDARG;
  CClientArray<HRESULT> errorArray(count);
  if (!errorArray) return E_OUTOFMEMORY;
  if (!m_scanner) return E_FAIL;
  const HRESULT hr = m_scanner->ExecuteWriteValues(this, count, serverHandles, nullptr, values, errorArray.Get());
  // The scanner's success code is returned unchanged below, so an S_FALSE from it reaches the
  // client together with the array. On failure the array is freed and the client keeps the null
  // set earlier.
  if (FAILED(hr)) return hr;
  *errors = errorArray.Detach();
  return hr;
}

HRESULT COPCGroup::_WriteVQT(DWORD count, const OPCHANDLE* serverHandles, const OPCITEMVQT* values,
                             HRESULT** errors) {
  Count(kCountWriteVQT);
  // No lock or check here, because WriteItemsVQT does both; this step adds the count for client
  // calls.
  return WriteItemsVQT(count, serverHandles, values, errors);
}

STDMETHODIMP COPCGroup::WriteItemsVQT(DWORD count, const DWORD* serverHandles, const OPCITEMVQT* values,
                                      HRESULT** errors) {
  ClearOutputs(errors);
  CReadLock state(&m_stateLock);
  if (m_removed) return E_FAIL;
  if (count == 0 || serverHandles == nullptr || values == nullptr || errors == nullptr) return E_INVALIDARG;
  // The values are viewed, not copied: the caller's array outlives the write, and a copy would
  // take references on interfaces that the write refuses anyway.
  const std::unique_ptr<VARIANT[]> view(new (std::nothrow) VARIANT[count]);
  const std::unique_ptr<DWORD[]> qualityPresent(new (std::nothrow) DWORD[count]);
  const std::unique_ptr<WORD[]> qualities(new (std::nothrow) WORD[count]);
  const std::unique_ptr<DWORD[]> stampPresent(new (std::nothrow) DWORD[count]);
  const std::unique_ptr<FILETIME[]> stamps(new (std::nothrow) FILETIME[count]);
  CClientArray<HRESULT> errorArray(count);
  if (!view || !qualityPresent || !qualities || !stampPresent || !stamps || !errorArray) return E_OUTOFMEMORY;
  for (DWORD i = 0; i < count; ++i) {
    std::memcpy(&view[i], &values[i].vDataValue, sizeof(VARIANT));
    // The interface's BOOL may be any nonzero value, so it is brought to 0 or 1: a 5 becomes 1.
    // The quality and the time stamp are copied either way, and the flag tells whether they count.
    qualityPresent[i] = values[i].bQualitySpecified ? 1 : 0;
    qualities[i] = values[i].wQuality;
    stampPresent[i] = values[i].bTimeStampSpecified ? 1 : 0;
    stamps[i] = values[i].ftTimeStamp;
  }
  if (!m_scanner) return E_FAIL;
  const HRESULT hr = m_scanner->ExecuteWrite(this, count, serverHandles, nullptr, view.get(), qualityPresent.get(),
                                             qualities.get(), stampPresent.get(), stamps.get(), errorArray.Get());
  if (FAILED(hr)) return hr;
  *errors = errorArray.Detach();
  return hr;
}

HRESULT COPCGroup::_ReadMaxAge(DWORD count, const OPCHANDLE* serverHandles, const DWORD* maxAges, VARIANT** values,
                               WORD** qualities, FILETIME** timeStamps, HRESULT** errors) {
  Count(kCountReadMaxAge);
  // Without handles ReadItems gives the answer (removed group first, then the arguments).
  if (count == 0 || serverHandles == nullptr)
    return ReadItems(count, nullptr, maxAges, values, qualities, timeStamps, errors);
  // The references live in this vector until ReadItems returns, as the second one holds plain
  // pointers. A handle that is not found leaves null at its position, which ReadItems turns into
  // OPC_E_INVALIDHANDLE, so results stay aligned with the handles.
  std::vector<CComPtr<IKeldaDAItem>> found(count);
  std::vector<IKeldaDAItem*> items(count, nullptr);
  for (DWORD i = 0; i < count; ++i) {
    if (SUCCEEDED(LookupItem(serverHandles[i], &found[i]))) items[i] = found[i];
  }
  return ReadItems(count, items.data(), maxAges, values, qualities, timeStamps, errors);
}

HRESULT COPCGroup::ReadFromDevice(DWORD count, IKeldaDAItem* const* items, DWORD* clientHandles, FILETIME* timeStamps,
                                  WORD* qualities, VARIANT* values, HRESULT* errors) {
  if (!m_scanner) return E_FAIL;
  // An array of IKeldaDAItem pointers cannot be passed as an array of IKeldaItem pointers, since
  // converting to the base may change each address; every pointer is converted singly here.
  std::vector<IKeldaItem*> positions(items, items + count);
  CComPtr<IKeldaReadOperation> operation;
  HRESULT hr = m_scanner->CreateReadOperationPublic(&operation);
  if (FAILED(hr)) return hr;
  CComQIPtr<IKeldaOperation> bound(operation);
  if (!bound) return E_NOINTERFACE;
  // The operation has to know its scanner before it is prepared. From here on the paths run
  // through the SetScanner(nullptr) below, which takes the binding off again, even when Prepare
  // fails.
  hr = bound->SetScanner(m_scanner);
  if (FAILED(hr)) return hr;
  const HRESULT prepared = operation->Prepare(this, count, nullptr, positions.data());
  hr = prepared;
  if (SUCCEEDED(prepared)) {
    hr = m_scanner->ExecuteReadOn(operation, nullptr, count, clientHandles, timeStamps, qualities, values, errors);
    // Keeps a partial success of Prepare: if that gave S_FALSE and the read S_OK, the result is
    // S_FALSE. A failure or an S_FALSE of the read itself stands as it is.
    if (hr == S_OK) hr = prepared;
  }
  bound->SetScanner(nullptr);
  return hr;
}

STDMETHODIMP COPCGroup::ReadItems(DWORD count, IKeldaDAItem** items, const DWORD* maxAges, VARIANT** values,
                                  WORD** qualities, FILETIME** timeStamps, HRESULT** errors) {
  ClearOutputs(values, qualities, timeStamps, errors);
  CReadLock state(&m_stateLock);
  if (m_removed) return E_FAIL;
  if (count == 0 || items == nullptr || maxAges == nullptr || values == nullptr || qualities == nullptr ||
      timeStamps == nullptr || errors == nullptr)
    return E_INVALIDARG;
  SResultArrays result(count);
  if (!result.Allocated()) return E_OUTOFMEMORY;
  // Taken once, so all ages in this call are measured against the same moment and not against the
  // progress of the loop.
  FILETIME now{};
  GetCurrentFileTime(&now);
  bool anyFailed = false;
  bool cacheAnswered = false;
  // Holds positions in the caller's arrays, not items, so that the device results can be put back
  // where they belong.
  std::vector<DWORD> device;
  for (DWORD i = 0; i < count; ++i) {
    if (items[i] == nullptr) {
      result.errors[i] = OPC_E_INVALIDHANDLE;
      anyFailed = true;
      continue;
    }
    const HRESULT hr = items[i]->GetVQTByMaxAge(now, maxAges[i], &result.values[i], &result.qualities[i],
                                                &result.timeStamps[i], &result.errors[i]);
    // A failed return means the item could not be asked at all and ends the call; the item's own
    // state is in the error slot.
    if (FAILED(hr)) return hr;
    // S_FALSE means the cached value is older than allowed. An item still waiting for its first
    // data goes to the device as well, whatever its age, because the cache has no value for it
    // yet.
    if (hr == S_FALSE || result.qualities[i] == OPC_QUALITY_WAITING_FOR_INITIAL_DATA)
      device.push_back(i);
    else if (SUCCEEDED(result.errors[i]))
      cacheAnswered = true;
  }
  if (!device.empty()) {
    const auto deviceCount = static_cast<DWORD>(device.size());
    SReadArrays read(deviceCount);
    std::vector<IKeldaDAItem*> deviceItems(deviceCount);
    if (!read.Allocated()) return E_OUTOFMEMORY;
    for (DWORD k = 0; k < deviceCount; ++k) {
      deviceItems[k] = items[device[k]];
      // The array starts zeroed, which would read as S_OK. Preset to E_FAIL, an item the device
      // read never reached comes out as failed and not as a good empty value.
      read.errors[k] = E_FAIL;
    }
    const HRESULT hr = ReadFromDevice(deviceCount, deviceItems.data(), read.clientHandles.get(), read.timeStamps.get(),
                                      read.qualities.get(), read.values.get(), read.errors.get());
    // A device read that failed whole would also throw away what the cache answered: the call fails only
    // when the cache answered nothing, and the device's items keep what the read left them.
    if (FAILED(hr) && !cacheAnswered) return hr;
    for (DWORD k = 0; k < deviceCount; ++k) {
      // Maps the compact device arrays back. With three items of which the second is stale, device
      // is {1}: the read fills index 0 of its arrays, and k = 0 stores that at i = 1.
      const DWORD i = device[k];
      // GetVQTByMaxAge may have left a stale value here, which must go first so that a failed
      // device read does not show it beside its error.
      VariantClear(&result.values[i]);
      result.qualities[i] = read.qualities[k];
      result.timeStamps[i] = read.timeStamps[k];
      result.errors[i] = read.errors[k];
      if (SUCCEEDED(read.errors[k])) {
        const HRESULT copied = VariantCopy(&result.values[i], &read.values[k]);
        if (FAILED(copied)) result.errors[i] = copied;
      }
      anyFailed = anyFailed || FAILED(result.errors[i]);
    }
  }
  result.HandOut(values, qualities, timeStamps, errors);
  return anyFailed ? S_FALSE : S_OK;
}

STDMETHODIMP COPCGroup::RefreshItems(DWORD maxAge, DWORD* count, DWORD** clientHandles, VARIANT** values,
                                     WORD** qualities, FILETIME** timeStamps, HRESULT** errors) {
  if (count != nullptr) *count = 0;
  ClearOutputs(clientHandles, values, qualities, timeStamps, errors);
  CReadLock state(&m_stateLock);
  if (m_removed) return E_FAIL;
  CReadLock itemsLock(&m_itemsLock);
  if (count == nullptr || clientHandles == nullptr || values == nullptr || qualities == nullptr ||
      timeStamps == nullptr || errors == nullptr)
    return E_INVALIDARG;
  // One entry at least, so that an empty group still hands out arrays.
  const DWORD capacity = m_items.empty() ? 1 : static_cast<DWORD>(m_items.size());
  // One slot per item is enough, because each item ends either in the front part from the cache or
  // in the part appended by the device read. Example: A fresh, B stale, C fresh, D inactive gives
  // capacity 4; A takes slot 0, C slot 1, B slot 2 by device read, and the count is 3.
  CClientArray<OPCHANDLE> handles(capacity);
  SResultArrays result(capacity);
  if (!handles || !result.Allocated()) return E_OUTOFMEMORY;
  FILETIME now{};
  GetCurrentFileTime(&now);
  DWORD filled = 0;
  // Plain pointers suffice, as the items lock is held to the end of the call and the group's items
  // keep them alive.
  std::vector<IKeldaDAItem*> device;
  for (IKeldaDAItem* item : m_items.Items()) {
    // Inactive items are left out altogether, so the client handle is what identifies an entry; a
    // position here does not match one in the group.
    if (item->IsInactive() != S_FALSE) continue;
    HRESULT hr = item->GetClientHandle(&handles[filled]);
    if (SUCCEEDED(hr))
      hr = item->GetVQTByMaxAge(now, maxAge, &result.values[filled], &result.qualities[filled],
                                &result.timeStamps[filled], &result.errors[filled]);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) {
      ++filled;
      continue;
    }
    // Not fresh: the slot goes to the next item, the device read appends this one.
    handles[filled] = 0;
    // The next item writes into this same slot, so the stale value has to be released first or its
    // string or array would leak.
    VariantClear(&result.values[filled]);
    result.qualities[filled] = 0;
    result.timeStamps[filled] = FILETIME{};
    result.errors[filled] = S_OK;
    device.push_back(item);
  }
  if (!device.empty()) {
    const auto deviceCount = static_cast<DWORD>(device.size());
    // Same preset as in ReadItems: entries that the device read does not reach must not pass for
    // successes.
    for (DWORD k = 0; k < deviceCount; ++k) result.errors[filled + k] = E_FAIL;
    const HRESULT hr =
        ReadFromDevice(deviceCount, device.data(), &handles[filled], &result.timeStamps[filled],
                       &result.qualities[filled], &result.values[filled], &result.errors[filled]);
    if (FAILED(hr)) return hr;
    filled += deviceCount;
  }
  *count = filled;
  *clientHandles = handles.Detach();
  result.HandOut(values, qualities, timeStamps, errors);
  return S_OK;
}

STDMETHODIMP COPCGroup::GetActiveClientHandles(DWORD* count, DWORD** clientHandles) {
  if (count != nullptr) *count = 0;
  ClearOutputs(clientHandles);
  if (count == nullptr || clientHandles == nullptr) return E_INVALIDARG;
  CReadLock state(&m_stateLock);
  CReadLock itemsLock(&m_itemsLock);
  // At least one element, so a group without items still hands out an array that the client can
  // free, with a count of 0.
  CClientArray<OPCHANDLE> handles(m_items.empty() ? 1 : static_cast<DWORD>(m_items.size()));
  if (!handles) return E_OUTOFMEMORY;
  DWORD filled = 0;
  // The slot advances only after the handle was obtained, so an item that fails here is left out
  // and its slot is used by the next one. The array can thus be longer than the count, and only
  // the first count entries are meant.
  for (IKeldaDAItem* item : m_items.Items())
    if (item->IsInactive() == S_FALSE && SUCCEEDED(item->GetClientHandle(&handles[filled]))) ++filled;
  *count = filled;
  *clientHandles = handles.Detach();
  return S_OK;
}
