/*
 * Keeps a list of advises, each with its own copy of the format and its own reference to the sink,
 * and notifies them of data changes. A notification works on a snapshot of the list: for each
 * advise it fetches the data from the given object in the advised format and hands it to the sink.
 * The lock guards the list and the last connection number, and is free while sinks and the data
 * object are called.
 */
#include "runtime/da/SIDataAdviseHolder.h"

#include <algorithm>

#include "platform/com/ComEnum.h"
#include "platform/com/Cookie.h"
#include "platform/com/global.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/da/EnumSTATDATA.h"

HRESULT CSIDataAdviseHolder::CreateDataAdviseHolder(IDataAdviseHolder** holder) {
  return CreateComObject<CSIDataAdviseHolder>(holder);
}

CSIDataAdviseHolder::CSIDataAdviseHolder() { InitializeCriticalSection(&m_lock); }

CSIDataAdviseHolder::~CSIDataAdviseHolder() {
  for (STATDATA& entry : m_entries) _CopyStatData::destroy(&entry);
  DeleteCriticalSection(&m_lock);
}

STDMETHODIMP CSIDataAdviseHolder::Advise(IDataObject*, FORMATETC* pFetc, DWORD advf, IAdviseSink* pAdvise,
                                         DWORD* pdwConnection) {
  if (pdwConnection == nullptr) return E_INVALIDARG;
  *pdwConnection = 0;
  if (pFetc == nullptr || pAdvise == nullptr) return E_INVALIDARG;
  const STATDATA given{*pFetc, advf, pAdvise, 0};
  STATDATA entry{};
  // Copied before the lock is taken, since this calls the client's sink to add the reference; a
  // failure leaves the list untouched.
  const HRESULT hr = _CopyStatData::copy(&entry, &given);
  if (FAILED(hr)) return hr;
  CWriteLock lock(&m_lock);
  // Runs under the lock, as the test for numbers in use reads the list.
  entry.dwConnection = platform::com::NextCookie(m_lastConnection, [this](DWORD candidate) {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [candidate](const STATDATA& live) { return live.dwConnection == candidate; });
  });
  m_entries.push_back(entry);
  *pdwConnection = entry.dwConnection;
  return S_OK;
}

STDMETHODIMP CSIDataAdviseHolder::Unadvise(DWORD dwConnection) {
  STATDATA removed{};
  {
    CWriteLock lock(&m_lock);
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [dwConnection](const STATDATA& live) { return live.dwConnection == dwConnection; });
    if (dwConnection == 0 || it == m_entries.end()) return OLE_E_NOCONNECTION;
    // A plain struct copy: the sink reference moves to removed, and erase releases nothing.
    removed = *it;
    m_entries.erase(it);
  }
  // The sink is released outside the lock: its last release may call back into the group.
  _CopyStatData::destroy(&removed);
  return S_OK;
}

STDMETHODIMP CSIDataAdviseHolder::EnumAdvise(IEnumSTATDATA** ppenumAdvise) {
  if (ppenumAdvise == nullptr) return E_INVALIDARG;
  *ppenumAdvise = nullptr;
  CWriteLock lock(&m_lock);
  return CEnumSTATDATA::Create(m_entries.data(), m_entries.size(), 0, nullptr, ppenumAdvise);
}

// The caller must destroy each copy. An advise that cannot be copied is left out and misses that
// one notification.
std::vector<STATDATA> CSIDataAdviseHolder::Snapshot() {
  CWriteLock lock(&m_lock);
  std::vector<STATDATA> copies;
  copies.reserve(m_entries.size());
  for (const STATDATA& live : m_entries) {
    STATDATA copy{};
    if (SUCCEEDED(_CopyStatData::copy(&copy, &live))) copies.push_back(copy);
  }
  return copies;
}

// If GetData fails for the second of three advises, the first and third are still notified and the
// result is S_OK. A sink may advise or unadvise during its call, since the loop runs over copies;
// an advise removed meanwhile still gets this round.
STDMETHODIMP CSIDataAdviseHolder::SendOnDataChange(IDataObject* pDataObject, DWORD, DWORD) {
  if (pDataObject == nullptr) return E_INVALIDARG;
  std::vector<STATDATA> advises = Snapshot();
  for (STATDATA& advise : advises) {
    STGMEDIUM medium{};
    if (SUCCEEDED(pDataObject->GetData(&advise.formatetc, &medium))) {
      advise.pAdvSink->OnDataChange(&advise.formatetc, &medium);
      ReleaseStgMedium(&medium);
      // The notification answers nothing: a sink whose client is gone is known by its proxy, and
      // dropped, as every later notification would wait on it again in vain.
      if (!CoIsHandlerConnected(advise.pAdvSink)) Unadvise(advise.dwConnection);
    }
    _CopyStatData::destroy(&advise);
  }
  return S_OK;
}
