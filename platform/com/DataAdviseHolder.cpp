/*
 * Implements a data advise holder, the object a data source uses to remember its listeners and
 * tell them about changes. Advise stores an owned copy of each request under a new connection
 * number, and SendOnDataChange walks a snapshot, fetching the data anew for each sink. The lock
 * covers the list but is released before a sink is notified or a removed entry is destroyed.
 * Ownership of entries passes by plain struct copy, so each one must end up in exactly one
 * StatDataSnapshot. The file also has the routine that frees a storage medium.
 */
#include "platform/com/DataAdviseHolder.h"

#include <algorithm>

#include "platform/com/ComEnum.h"
#include "platform/com/Cookie.h"
#include "platform/com/global.h"

namespace {

// Frees a snapshot of advises when it goes out of scope.
class StatDataSnapshot {
 public:
  // Takes ownership of what the items refer to; the caller must not destroy them as well.
  explicit StatDataSnapshot(std::vector<STATDATA> items) : items_(std::move(items)) {}
  ~StatDataSnapshot() {
    for (auto& item : items_) _CopyStatData::destroy(&item);
  }
  // A copy would destroy the same items twice.
  StatDataSnapshot(const StatDataSnapshot&) = delete;
  StatDataSnapshot& operator=(const StatDataSnapshot&) = delete;
  std::vector<STATDATA>& Items() { return items_; }

 private:
  std::vector<STATDATA> items_;
};

}  // namespace

void CDataAdviseHolder::FinalRelease() {
  std::vector<STATDATA> advises;
  {
    std::lock_guard<std::mutex> guard(adviseLock_);
    // Swapping empties the list under the lock, leaving the entries to be destroyed after it is
    // released.
    advises.swap(advises_);
  }
  StatDataSnapshot released(std::move(advises));
}

STDMETHODIMP CDataAdviseHolder::Advise(IDataObject* pDataObject, FORMATETC* pFetc, DWORD advf, IAdviseSink* pAdvise,
                                       DWORD* pdwConnection) {
  if (pdwConnection == nullptr) return E_INVALIDARG;
  *pdwConnection = 0;
  if (pFetc == nullptr || pAdvise == nullptr) return E_INVALIDARG;
  // This struct only borrows the caller's pointers; the deep copy below is what the list keeps.
  STATDATA advise{*pFetc, advf, pAdvise, 0};
  STATDATA owned{};
  const HRESULT hr = _CopyStatData::copy(&owned, &advise);
  if (FAILED(hr)) return hr;
  STATDATA prime{};
  {
    std::lock_guard<std::mutex> guard(adviseLock_);
    owned.dwConnection = platform::com::NextCookie(lastConnection_, [this](DWORD candidate) {
      return std::any_of(advises_.begin(), advises_.end(),
                         [candidate](const STATDATA& existing) { return existing.dwConnection == candidate; });
    });
    advises_.push_back(owned);
    // Priming works on a second owned copy, so an Unadvise from another thread can't free the
    // entry while it is being sent. If prime.pAdvSink stays null, the priming step is skipped and
    // the advise still succeeds.
    if ((advf & ADVF_PRIMEFIRST) != 0 && pDataObject != nullptr) _CopyStatData::copy(&prime, &owned);
  }
  *pdwConnection = owned.dwConnection;
  if (prime.pAdvSink != nullptr) {
    StatDataSnapshot primed({prime});
    Send(pDataObject, primed.Items().front());
    // The one permitted notification has now been used, so the connection number handed back no
    // longer names a live advise.
    if ((advf & ADVF_ONLYONCE) != 0) Unadvise(prime.dwConnection);
  }
  return S_OK;
}

STDMETHODIMP CDataAdviseHolder::Unadvise(DWORD dwConnection) {
  std::vector<STATDATA> removed;
  {
    std::lock_guard<std::mutex> guard(adviseLock_);
    for (auto it = advises_.begin(); it != advises_.end(); ++it) {
      if (it->dwConnection != dwConnection) continue;
      // STATDATA has no destructor, so this copy takes over the references and erase releases
      // nothing.
      removed.push_back(*it);
      advises_.erase(it);
      break;
    }
  }
  if (removed.empty()) return OLE_E_NOCONNECTION;
  StatDataSnapshot released(std::move(removed));  // the sink's release runs with no lock held
  return S_OK;
}

STDMETHODIMP CDataAdviseHolder::EnumAdvise(IEnumSTATDATA** ppenumAdvise) {
  if (ppenumAdvise == nullptr) return E_INVALIDARG;
  *ppenumAdvise = nullptr;
  // The lock keeps the array from changing while Create reads it.
  std::lock_guard<std::mutex> guard(adviseLock_);
  return CComEnumSTATDATA::Create(advises_.data(), static_cast<ULONG>(advises_.size()), IID_IEnumSTATDATA,
                                  reinterpret_cast<void**>(ppenumAdvise));
}

STDMETHODIMP CDataAdviseHolder::SendOnDataChange(IDataObject* pDataObject, DWORD, DWORD) {
  if (pDataObject == nullptr) return E_INVALIDARG;
  StatDataSnapshot snapshot(Snapshot());
  for (auto& advise : snapshot.Items()) {
    Send(pDataObject, advise);
    // Removes the entry from the list, not from the snapshot, so the loop is undisturbed. If the
    // sink has already unadvised itself, Unadvise finds nothing and its result is ignored.
    if ((advise.advf & ADVF_ONLYONCE) != 0) Unadvise(advise.dwConnection);
  }
  return S_OK;
}

std::vector<STATDATA> CDataAdviseHolder::Snapshot() {
  std::lock_guard<std::mutex> guard(adviseLock_);
  std::vector<STATDATA> copies;
  copies.reserve(advises_.size());
  for (const auto& advise : advises_) {
    STATDATA copy{};
    // An advise that can't be copied is left out, and its sink misses this round but stays
    // connected.
    if (SUCCEEDED(_CopyStatData::copy(&copy, &advise))) copies.push_back(copy);
  }
  return copies;
}

void CDataAdviseHolder::Send(IDataObject* dataObject, STATDATA& advise) {
  STGMEDIUM medium{};
  medium.tymed = TYMED_NULL;
  // With ADVF_NODATA the data object is not asked, and the sink receives the format with an empty
  // medium.
  if ((advise.advf & ADVF_NODATA) == 0 && FAILED(dataObject->GetData(&advise.formatetc, &medium))) return;
  advise.pAdvSink->OnDataChange(&advise.formatetc, &medium);
  // The medium is freed as soon as the sink returns, so a sink must copy whatever it wants to
  // keep.
  ReleaseStgMedium(&medium);
}

HRESULT CreateDataAdviseHolder(IDataAdviseHolder** ppDAHolder) {
  if (ppDAHolder == nullptr) return E_INVALIDARG;
  *ppDAHolder = nullptr;
  return CComCreator<CComObject<CDataAdviseHolder>>::CreateInstance(nullptr, IID_IDataAdviseHolder,
                                                                    reinterpret_cast<void**>(ppDAHolder));
}

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (medium == nullptr) return;
  // A release object, when present, owns the storage, so the handle itself must not be freed here
  // too.
  if (medium->pUnkForRelease != nullptr) {
    medium->pUnkForRelease->Release();
  } else if (medium->tymed == TYMED_HGLOBAL) {
    GlobalFree(medium->hGlobal);
  } else if (medium->tymed == TYMED_FILE) {
    CoTaskMemFree(medium->lpszFileName);
  }
  // Stream, storage and GDI media are never made in this system; nothing here can free them.
  medium->tymed = TYMED_NULL;
  // With the fields reset, a second call on the same medium frees nothing.
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}
