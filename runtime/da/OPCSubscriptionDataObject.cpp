// The subscription's DA 1.0 data transfer: its IDataObject (which the group's forwards to), the
// advises and the streams that leave for the advise sinks.

#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/com/ComEnum.h"
#include "platform/com/global.h"
#include "runtime/core/process/CallTrace.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/OPCSubscription.h"

namespace {

// The server's own enumeration in SendStreamDataChange counts under kCountEnumAdvise too, so that
// counter is not one of client calls alone; HasAdvise and GetAdviseFormat enumerate uncounted.
enum EAdviseCounter : DWORD {
  kCountAdvise = 126,
  kCountUnadvise = 127,
  kCountEnumAdvise = 128,
  kCountSendOnDataChange = 129,
};

// For asking whether a format is supported at all, where m_dataAvailable tells whether data can be
// had now: a client may advise before the first data change, while GetData still refuses it.
constexpr DWORD kAllStreamFormats = kStreamFormatData | kStreamFormatWriteComplete;

// The per-item arrays of the item set, freed with it.
struct SItemArrays {
  explicit SItemArrays(size_t count)
      : handles(count, 0), timeStamps(count, FILETIME{0, 0}), qualities(count, 0), values(count), errors(count, S_OK) {
    for (VARIANT& value : values) VariantInit(&value);
  }
  ~SItemArrays() {
    for (VARIANT& value : values) VariantClear(&value);
  }
  // A copy would share the strings and arrays inside the VARIANTs, and two destructors would free
  // them.
  SItemArrays(const SItemArrays&) = delete;
  SItemArrays& operator=(const SItemArrays&) = delete;

  SStreamItems Items() {
    return {static_cast<DWORD>(handles.size()), handles.data(), timeStamps.data(), qualities.data(), values.data(),
            errors.data()};
  }

  std::vector<OPCHANDLE> handles;
  std::vector<FILETIME> timeStamps;
  std::vector<WORD> qualities;
  std::vector<VARIANT> values;
  std::vector<HRESULT> errors;
};

}  // namespace

STDMETHODIMP COPCSubscription::GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) {
  return GetItemsData(pformatetcIn, pmedium, true);
}

STDMETHODIMP COPCSubscription::GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) {
  return GetItemsData(pformatetc, pmedium, false);
}

HRESULT COPCSubscription::GetItemsData(FORMATETC* format, STGMEDIUM* medium, bool allocate) {
  if (format == nullptr || medium == nullptr) return E_INVALIDARG;
  {
    // Released before the item lock is taken: the settings lock comes after it in the lock order.
    CReadLock settings(&m_settingsLock);
    const HRESULT hr = CheckStreamFormat(m_dataAvailable, true, format);
    if (FAILED(hr)) return hr;
  }
  // Held to the end, so that no item joins or leaves between the sizing of the arrays and the
  // loop; index then stays within them.
  CWriteLock items(&m_itemLock);
  SItemArrays arrays(m_items.size());
  size_t index = 0;
  HRESULT status = S_OK;
  for (IKeldaDAItem* item : m_items.Items()) {
    item->GetClientHandle(&arrays.handles[index]);
    // The item's own error goes into the stream; the call's result is not used.
    item->GetVQT(&arrays.values[index], &arrays.qualities[index], &arrays.timeStamps[index], &arrays.errors[index]);
    // One bad item marks the whole stream but drops nothing: with three items of which the second
    // has an error, all three entries are passed on and the status is S_FALSE. An empty set gives
    // a count of 0 and S_OK.
    if (arrays.errors[index] != S_OK) status = S_FALSE;
    ++index;
  }
  CWriteLock settings(&m_settingsLock);
  return BuildStream(format->cfFormat, m_clientGroupHandle, 0, status, arrays.Items(), medium, allocate, false);
}

STDMETHODIMP COPCSubscription::QueryGetData(FORMATETC* pformatetc) {
  if (pformatetc == nullptr) return E_INVALIDARG;
  CReadLock settings(&m_settingsLock);
  return CheckStreamFormat(m_dataAvailable, true, pformatetc);
}

STDMETHODIMP COPCSubscription::GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) {
  if (pformatectIn == nullptr || pformatetcOut == nullptr) return E_INVALIDARG;
  const HRESULT hr = CheckStreamFormat(kAllStreamFormats, false, pformatectIn);
  if (FAILED(hr)) return hr;
  *pformatetcOut = *pformatectIn;
  pformatetcOut->ptd = nullptr;
  return DATA_S_SAMEFORMATETC;
}

STDMETHODIMP COPCSubscription::SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL) {
  return pformatetc != nullptr && pmedium != nullptr ? E_NOTIMPL : E_INVALIDARG;
}

STDMETHODIMP COPCSubscription::EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) {
  if (ppenumFormatEtc == nullptr || (dwDirection != DATADIR_GET && dwDirection != DATADIR_SET)) return E_INVALIDARG;
  *ppenumFormatEtc = nullptr;
  return E_NOTIMPL;
}

CComPtr<IKeldaComponent> COPCSubscription::TraceCalling(LPCWSTR traceName) {
  CComPtr<IKeldaComponent> component = Component();
  if (IsTraced(component, kTraceLevelCall)) TraceCallLine(component, L"Calling ", traceName);
  return component;
}

void COPCSubscription::NoteAdviseCall(DWORD counter, LPCWSTR traceName) {
  if (CComPtr<IKeldaComponent> component = TraceCalling(traceName)) component->CountCall(counter);
}

STDMETHODIMP COPCSubscription::DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink,
                                       DWORD* pdwConnection) {
  // Cleared ahead of the checks, so that a refused advise leaves 0, which GetAdviseFormat takes as
  // no connection.
  if (pdwConnection != nullptr) *pdwConnection = 0;
  if (pformatetc == nullptr) return E_INVALIDARG;
  const HRESULT hr = CheckStreamFormat(kAllStreamFormats, true, pformatetc);
  if (FAILED(hr)) return hr;
  NoteAdviseCall(kCountAdvise, L"IDataAdviseHolder.Advise");
  // The holder keeps no data object: the data source is named at each send.
  return m_adviseHolder->Advise(nullptr, pformatetc, advf, pAdvSink, pdwConnection);
}

STDMETHODIMP COPCSubscription::DUnadvise(DWORD dwConnection) {
  NoteAdviseCall(kCountUnadvise, L"IDataAdviseHolder.Unadvise");
  return m_adviseHolder->Unadvise(dwConnection);
}

STDMETHODIMP COPCSubscription::EnumDAdvise(IEnumSTATDATA** ppenumAdvise) {
  // Counted before the argument check, so a call refused for a null pointer is counted; DAdvise
  // counts only after its format check.
  NoteAdviseCall(kCountEnumAdvise, L"IDataAdviseHolder.EnumAdvise");
  if (ppenumAdvise == nullptr) return E_INVALIDARG;
  *ppenumAdvise = nullptr;
  return m_adviseHolder->EnumAdvise(ppenumAdvise);
}

// IKeldaStreamSender

bool COPCSubscription::HasAdvise() {
  CComPtr<IEnumSTATDATA> advises;
  STATDATA first{};
  ULONG fetched = 0;
  // One entry is enough to know. Next answers S_OK only when it delivered the entry asked for, so
  // an empty list gives false.
  if (FAILED(m_adviseHolder->EnumAdvise(&advises)) || advises->Next(1, &first, &fetched) != S_OK)
    return false;
  // Next hands out a counted sink and an allocated target device, both the receiver's to free.
  first.pAdvSink->Release();
  CoTaskMemFree(first.formatetc.ptd);
  return true;
}

STDMETHODIMP COPCSubscription::SendStreamDataChange() {
  {
    CWriteLock settings(&m_settingsLock);
    // Must come before SendOnDataChange, whose GetData calls back to this object would otherwise
    // fail the format check on the first change. It is set without any advise too, so that a
    // client which only polls GetData is served from now on.
    m_dataAvailable = kStreamFormatData;
  }
  NoteAdviseCall(kCountEnumAdvise, L"IDataAdviseHolder.EnumAdvise");
  CComPtr<IEnumSTATDATA> advises;
  const HRESULT hr = m_adviseHolder->EnumAdvise(&advises);
  if (FAILED(hr)) return hr;
  if (!advises) return S_OK;
  CComPtr<IDataObject> source;
  {
    // Held just long enough to take a counted reference, which keeps the source alive if the group
    // clears its pointer afterwards. The lock is free again before the sinks are called, as they
    // may call back into the group.
    CReadLock group(&m_groupLock);
    if (m_group == nullptr || FAILED(m_group->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&source))))
      return E_NOINTERFACE;
  }
  NoteAdviseCall(kCountSendOnDataChange, L"IDataAdviseHolder::SendOnDataChange");
  CClientCallScope call;
  return m_adviseHolder->SendOnDataChange(source, 0, 0);
}

// On S_OK the caller owns the sink reference and the target device in advise and must free both,
// as SendStreamToConnection does; when no entry is found, advise stays zeroed.
STDMETHODIMP COPCSubscription::GetAdviseFormat(DWORD connection, STATDATA* advise) {
  if (advise == nullptr) return E_INVALIDARG;
  *advise = {};
  CComPtr<IEnumSTATDATA> advises;
  HRESULT hr = m_adviseHolder->EnumAdvise(&advises);
  if (FAILED(hr)) return hr;
  STATDATA entry{};
  ULONG fetched = 0;
  // With connections 3, 5 and 9 in the list and 5 asked for, 3 is fetched and destroyed, 5 is
  // handed over and 9 is not fetched. Connection 0 skips the search.
  while (connection != 0 && advises->Next(1, &entry, &fetched) == S_OK) {
    if (entry.dwConnection == connection) {
      *advise = entry;  // the enumerator's copy passes to the caller
      return S_OK;
    }
    _CopyStatData::destroy(&entry);
  }
  return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP COPCSubscription::SendStreamToConnection(DWORD connection, CLIPFORMAT formatOverride,
                                                      DWORD transactionID, HRESULT status,
                                                      const SStreamItems* items) {
  if (items == nullptr) return E_INVALIDARG;
  STATDATA advise{};
  STGMEDIUM medium{};
  {
    CWriteLock settings(&m_settingsLock);
    HRESULT hr = GetAdviseFormat(connection, &advise);
    if (FAILED(hr)) return hr;
    // 0 keeps the advised format. Another value changes this copy only: the advise stays as it
    // was, and the sink is told the format actually sent.
    if (formatOverride != 0) advise.formatetc.cfFormat = formatOverride;
    hr = BuildStream(advise.formatetc.cfFormat, m_clientGroupHandle, transactionID, status, *items, &medium, true,
                     true);
    // The advise copy is owned by now, so this exit must free it; the exit above has nothing to
    // free.
    if (FAILED(hr)) {
      advise.pAdvSink->Release();
      CoTaskMemFree(advise.formatetc.ptd);
      return hr;
    }
  }
  TraceCalling(L"IAdviseSink::OnDataChange");
  {
    CClientCallScope call;
    advise.pAdvSink->OnDataChange(&advise.formatetc, &medium);
  }
  // The advise of a client that is gone is dropped: every later stream would wait on it in vain.
  if (!CoIsHandlerConnected(advise.pAdvSink)) m_adviseHolder->Unadvise(connection);
  // This reference kept the sink alive through the call and the connection test, even if the
  // client unadvised meanwhile.
  advise.pAdvSink->Release();
  CoTaskMemFree(advise.formatetc.ptd);
  // GlobalFree answers null on success. OnDataChange returns nothing, so S_OK means that the
  // stream was built and its memory freed, not that the client took it.
  return GlobalFree(medium.hGlobal) == nullptr ? S_OK : E_FAIL;
}
