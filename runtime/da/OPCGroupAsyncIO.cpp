// The group's asynchronous entry points (IOPCAsyncIO2, IOPCAsyncIO3 and the DA 1.0 IOPCAsyncIO
// tear-off's bodies) and its pending requests. Each call makes one request, sets it up and queues
// it; the request runs later on a DA scheduler worker and reports through the subscription.
#include <vector>

#include "runtime/core/process/CallTrace.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/da/ClientArray.h"
#include "runtime/da/OPCAsyncRequest.h"
#include "runtime/da/OPCGroup.h"

namespace {

// Each body passes its value to Count as its first step, before any check, so a refused call is
// counted just like one that gets queued. The DA 1.0 bodies and the newer ones have separate
// values even where the operation is the same.
enum EAsyncIOCounter : DWORD {
  kCountAsyncIORead = 105,
  kCountAsyncIOWrite = 106,
  kCountAsyncIORefresh = 107,
  kCountAsyncIOCancel = 108,
  kCountRead2 = 118,
  kCountWrite2 = 119,
  kCountRefresh2 = 120,
  kCountCancel2 = 121,
  kCountSetEnable = 122,
  kCountGetEnable = 123,
  kCountReadMaxAge3 = 138,
  kCountWriteVQT3 = 139,
  kCountRefreshMaxAge3 = 140,
};

// Called before the arguments are judged, so a caller that ignores a failed call finds 0 and not
// an uninitialised ID. A null pointer is skipped without an error, which lets the bodies clear
// first and answer later.
void ClearID(DWORD* id) {
  if (id != nullptr) *id = 0;
}

// After a failed call the client finds a null array and has nothing to free. Null is skipped here
// too; QueueItemRequest and QueueDA10ItemRequest are the ones that refuse it.
void ClearErrors(HRESULT** errors) {
  if (errors != nullptr) *errors = nullptr;
}

// No set-up beyond the items.
HRESULT NoExtra(HRESULT*, DWORD*) { return S_OK; }

// S_OK when a callback sink is connected, CONNECT_E_NOCONNECTION when none.
HRESULT RequireCallback(IKeldaSubscription* subscription) {
  if (subscription == nullptr) return E_FAIL;
  const HRESULT hr = subscription->HasNoCallback();
  if (FAILED(hr)) return hr;
  return hr == S_FALSE ? CONNECT_E_NOCONNECTION : S_OK;
}

}  // namespace

// IOPCAsyncIO2

STDMETHODIMP COPCGroup::Read(DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID, DWORD* pdwCancelID,
                             HRESULT** ppErrors) {
  // The entry points hold no logic of their own: counting, locks and checks sit in the body, so a
  // change in behaviour belongs there. This Read and the synchronous ones are overloads told apart
  // by their parameters alone.
  return TracedCall(m_component, L"IOPCASyncIO2::Read",
                    [&] { return _AsyncRead(dwCount, phServer, dwTransactionID, pdwCancelID, ppErrors); });
}

STDMETHODIMP COPCGroup::Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, DWORD dwTransactionID,
                              DWORD* pdwCancelID, HRESULT** ppErrors) {
  return TracedCall(m_component, L"IOPCASyncIO2::Write", [&] {
    return _AsyncWrite(dwCount, phServer, pItemValues, dwTransactionID, pdwCancelID, ppErrors);
  });
}

STDMETHODIMP COPCGroup::Refresh2(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID) {
  return TracedCall(m_component, L"IOPCASyncIO2::Refresh2",
                    [&] { return _Refresh2(dwSource, dwTransactionID, pdwCancelID); });
}

STDMETHODIMP COPCGroup::Cancel2(DWORD dwCancelID) {
  return TracedCall(m_component, L"IOPCASyncIO2::Cancel2", [&] { return _Cancel2(dwCancelID); });
}

// Traced under the interface's name SetEnable although the method is called SetCallbackEnable, so
// a search from a trace has to look for both names.
HRESULT COPCGroup::SetCallbackEnable(BOOL enable) {
  return TracedCall(m_component, L"IOPCASyncIO2::SetEnable", [&] { return _SetEnable(enable); });
}

STDMETHODIMP COPCGroup::GetEnable(BOOL* pbEnable) {
  return TracedCall(m_component, L"IOPCASyncIO2::GetEnable", [&] { return _GetEnable(pbEnable); });
}

// IOPCAsyncIO3

STDMETHODIMP COPCGroup::ReadMaxAge(DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwMaxAge, DWORD dwTransactionID,
                                   DWORD* pdwCancelID, HRESULT** ppErrors) {
  return TracedCall(m_component, L"IOPCAsyncIO3::ReadMaxAge", [&] {
    return _AsyncReadMaxAge(dwCount, phServer, pdwMaxAge, dwTransactionID, pdwCancelID, ppErrors);
  });
}

STDMETHODIMP COPCGroup::WriteVQT(DWORD dwCount, OPCHANDLE* phServer, OPCITEMVQT* pItemVQT, DWORD dwTransactionID,
                                 DWORD* pdwCancelID, HRESULT** ppErrors) {
  return TracedCall(m_component, L"IOPCAsyncIO3::WriteVQT", [&] {
    return _AsyncWriteVQT(dwCount, phServer, pItemVQT, dwTransactionID, pdwCancelID, ppErrors);
  });
}

STDMETHODIMP COPCGroup::RefreshMaxAge(DWORD dwMaxAge, DWORD dwTransactionID, DWORD* pdwCancelID) {
  return TracedCall(m_component, L"IOPCAsyncIO3::RefreshMaxAge",
                    [&] { return _RefreshMaxAge(dwMaxAge, dwTransactionID, pdwCancelID); });
}

// Request factories

HRESULT COPCGroup::CreateAsync3ReadMaxAge(IKeldaAsyncRequest** request) {
  // A new request knows neither its group nor a transaction yet; the caller sets these before
  // Register. Until then the caller's smart pointer holds it, so a set-up that fails needs no
  // clean-up beyond returning.
  return CreateComObject<COPCAsync3ReadMaxAge>(request);
}

HRESULT COPCGroup::CreateAsync3WriteVQT(IKeldaAsyncRequest** request) {
  return CreateComObject<COPCAsync3WriteVQT>(request);
}

HRESULT COPCGroup::CreateAsync3RefreshMaxAge(IKeldaAsyncRequest** request) {
  return CreateComObject<COPCAsync3RefreshMaxAge>(request);
}

HRESULT COPCGroup::CreateAsyncCancel2(IKeldaAsyncRequest** request) {
  return CreateComObject<COPCAsyncCancel2>(request);
}

HRESULT COPCGroup::CreateAsyncRead2(IKeldaAsyncRequest** request) { return CreateComObject<COPCAsyncRead2>(request); }

HRESULT COPCGroup::CreateAsyncRefresh2(IKeldaAsyncRequest** request) {
  return CreateComObject<COPCAsyncRefresh2>(request);
}

HRESULT COPCGroup::CreateAsyncWrite2(IKeldaAsyncRequest** request) { return CreateComObject<COPCAsyncWrite2>(request); }

// Pending requests

STDMETHODIMP COPCGroup::RegisterRequest(DWORD transactionID, DWORD cancelID, IKeldaAsyncRequest* request) {
  if (request == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_requestLock);
  // Both maps refer to the same request because the two cancel calls look it up differently: DA
  // 1.0 Cancel by transaction ID, Cancel2 by cancel ID. An ID that is already present has its
  // entry replaced.
  m_pendingByTransaction[transactionID] = request;
  m_pendingByCancel[cancelID] = request;
  return S_OK;
}

STDMETHODIMP COPCGroup::UnregisterRequest(DWORD transactionID, DWORD cancelID) {
  CWriteLock lock(&m_requestLock);
  // Both erases run before either result is tested. Joined directly with &&, a missing transaction
  // entry would skip the second erase and leave the request referenced under its cancel ID. E_FAIL
  // therefore means that at least one entry was absent, not that nothing was removed.
  const bool byTransaction = m_pendingByTransaction.erase(transactionID) != 0;
  const bool byCancel = m_pendingByCancel.erase(cancelID) != 0;
  return byTransaction && byCancel ? S_OK : E_FAIL;
}

// Withdraws what is pending and then empties both maps. S_FALSE tells the caller that at least one
// request could not be withdrawn, for instance because it had already started; the others are
// withdrawn all the same.
HRESULT COPCGroup::CancelAllRequests() {
  CWriteLock lock(&m_requestLock);
  std::vector<CComPtr<IKeldaAsyncRequest>> pending;
  // The loop below works on a copy, since Withdraw takes a request out of the maps and would
  // invalidate an iterator walking them. The copy also keeps each request alive until its Withdraw
  // has returned.
  for (const auto& [id, request] : m_pendingByTransaction) pending.push_back(request);
  HRESULT result = S_OK;
  // A request that already started finds itself unknown to the group and does nothing more.
  for (IKeldaAsyncRequest* request : pending)
    if (FAILED(request->Withdraw())) result = S_FALSE;
  // Requests that refused Withdraw are still in the maps at this point, so they are cleared here
  // and the group keeps no reference to them.
  m_pendingByTransaction.clear();
  m_pendingByCancel.clear();
  return result;
}

// Decides whether a refresh has anything to report: the group must be present and active, with at
// least one active item. An active group whose three items are all inactive gets E_FAIL. The
// caller must hold m_stateLock, because m_removed and m_subscription are read here without taking
// it; the items lock is taken here.
HRESULT COPCGroup::CheckRefreshable() {
  if (m_removed || !m_subscription) return E_FAIL;
  // IsInactive answers with two success codes, S_OK for inactive and S_FALSE for active, so
  // SUCCEEDED cannot tell them apart and the exact value has to be compared.
  const HRESULT inactive = m_subscription->IsInactive();
  if (FAILED(inactive)) return inactive;
  if (inactive == S_OK) return E_FAIL;
  CReadLock items(&m_itemsLock);
  for (IKeldaDAItem* item : m_items.Items())
    if (item->IsInactive() == S_FALSE) return S_OK;
  return E_FAIL;
}

// Last step of the request calls. The request must be fully set up by now, since a worker may run
// it as soon as Schedule accepts it. The flag chooses which ID the client gets: the transaction ID
// for DA 1.0, the cancel ID for the later interfaces.
HRESULT COPCGroup::QueueRequest(IKeldaAsyncRequest* request, bool transactionID, DWORD* id) {
  // Registered before it is scheduled, so a worker finds the request known to the group and a
  // cancel can find it from the moment it is queued.
  HRESULT hr = request->Register();
  if (FAILED(hr)) return hr;
  // The ID is written before Schedule because the callback may arrive before this call returns. If
  // no ID can be given, the client could never cancel the request, so it is taken out again and
  // not queued.
  hr = transactionID ? request->GetTransactionID(id) : request->GetCancelID(id);
  if (FAILED(hr)) {
    request->Unregister();
    return hr;
  }
  // A refused request has unregistered itself.
  hr = request->Schedule();
  // Takes back the ID written above, so that a failed call leaves no ID of a request that will not
  // run.
  if (FAILED(hr)) *id = 0;
  return hr;
}

// Common path of the item calls of IOPCAsyncIO2 and IOPCAsyncIO3. The extra step runs between
// SetItems and queueing, where the per-item errors exist but no worker can see the request yet; it
// may add data to the request, refuse further items through the two pointers, or fail the whole
// call.
template <class Extra>
HRESULT COPCGroup::QueueItemRequest(IKeldaAsyncRequest* request, DWORD transactionID, DWORD count,
                                    const OPCHANDLE* serverHandles, const VARIANT* values, DWORD* cancelID,
                                    HRESULT** errors, Extra extra) {
  HRESULT hr = request->SetGroup(this);
  if (SUCCEEDED(hr)) hr = request->SetClientTransactionID(transactionID);
  // Without a client callback there is nobody to report to, so this is settled before the items
  // are looked at, and it also takes precedence over a null errors pointer.
  if (SUCCEEDED(hr)) hr = request->CheckCallback();
  if (FAILED(hr)) return hr;
  if (errors == nullptr) return E_INVALIDARG;
  HRESULT* errorArray = nullptr;
  DWORD accepted = 0;
  hr = request->SetItems(count, serverHandles, values, &errorArray, &accepted);
  if (FAILED(hr)) return hr;
  // Takes ownership at once, so the returns below free the array. It passes to the client through
  // Detach only when the call has succeeded.
  CClientArray<HRESULT> ownedErrors(errorArray, count);
  hr = extra(errorArray, &accepted);
  if (FAILED(hr)) return hr;
  // With no item left the request is dropped: the call answers the errors, and no callback comes.
  if (accepted != 0) {
    hr = QueueRequest(request, false, cancelID);
    if (FAILED(hr)) return hr;
  }
  // Example with three handles of which the second is refused: two are accepted, the request is
  // queued, and the call answers S_FALSE with the failure at index 1. If all three are refused,
  // nothing is queued, the cancel ID stays 0 and the answer is again S_FALSE.
  bool failed = false;
  for (DWORD i = 0; i < count; ++i) failed = failed || FAILED(errorArray[i]);
  *errors = ownedErrors.Detach();
  return failed ? S_FALSE : S_OK;
}

HRESULT COPCGroup::_AsyncRead(DWORD count, const OPCHANDLE* serverHandles, DWORD transactionID, DWORD* cancelID,
                              HRESULT** errors) {
  Count(kCountRead2);
  // Both locks are held until the request is queued, so the removed flag and the items stay as
  // checked during set-up. The order is state, then items, in every body here that takes both;
  // keep it, or two threads could block each other.
  CReadLock state(&m_stateLock);
  CReadLock items(&m_itemsLock);
  ClearErrors(errors);
  ClearID(cancelID);
  if (m_removed) return E_FAIL;
  if (count == 0) return E_INVALIDARG;
  CComPtr<IKeldaAsyncRequest> request;
  const HRESULT hr = CreateAsyncRead2(&request);
  if (FAILED(hr)) return hr;
  return QueueItemRequest(request, transactionID, count, serverHandles, nullptr, cancelID, errors, NoExtra);
}

HRESULT COPCGroup::_AsyncWrite(DWORD count, const OPCHANDLE* serverHandles, const VARIANT* values,
                               DWORD transactionID, DWORD* cancelID, HRESULT** errors) {
  Count(kCountWrite2);
  CReadLock state(&m_stateLock);
  CReadLock items(&m_itemsLock);
  ClearErrors(errors);
  ClearID(cancelID);
  if (m_removed) return E_FAIL;
  // Null values have to be refused here: further down, null is what a read passes to SetItems, so
  // it could no longer be told from a call without values.
  if (count == 0 || values == nullptr) return E_INVALIDARG;
  CComPtr<IKeldaAsyncRequest> request;
  const HRESULT hr = CreateAsyncWrite2(&request);
  if (FAILED(hr)) return hr;
  return QueueItemRequest(request, transactionID, count, serverHandles, values, cancelID, errors, NoExtra);
}

HRESULT COPCGroup::_Refresh2(DWORD source, DWORD transactionID, DWORD* cancelID) {
  Count(kCountRefresh2);
  CReadLock state(&m_stateLock);
  CReadLock items(&m_itemsLock);
  ClearID(cancelID);
  // CheckRefreshable takes the items lock for reading once more on this thread, so this body
  // relies on read locks that nest.
  HRESULT hr = CheckRefreshable();
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaAsyncRequest> request;
  hr = CreateAsyncRefresh2(&request);
  if (SUCCEEDED(hr)) hr = request->SetGroup(this);
  if (SUCCEEDED(hr)) hr = request->SetClientTransactionID(transactionID);
  if (SUCCEEDED(hr)) hr = request->CheckCallback();
  if (SUCCEEDED(hr)) hr = request->SetSource(source);
  if (FAILED(hr)) return hr;
  return QueueRequest(request, false, cancelID);
}

HRESULT COPCGroup::_Cancel2(DWORD cancelID) {
  Count(kCountCancel2);
  // The state lock comes before the request lock, the same order as in _AsyncIOCancel.
  CReadLock state(&m_stateLock);
  if (m_removed) return E_FAIL;
  // The request lock stays held until the cancel is queued, so one Cancel2 of an ID wins.
  CWriteLock requests(&m_requestLock);
  const auto pending = m_pendingByCancel.find(cancelID);
  if (pending == m_pendingByCancel.end()) return E_FAIL;
  // A reference of its own, since Withdraw removes the map entry, which ends both the map's
  // reference and the iterator.
  const CComPtr<IKeldaAsyncRequest> target = pending->second;
  // A request that has started runs to its own completion, and no cancel completion is sent. The
  // target is touched only once withdrawn, so a running one is never locked under the group's locks.
  // Withdrawn, it also leaves the pending maps: left there, a second Cancel2 of its ID would be
  // answered S_OK with a second cancel completion of one transaction, and it would be held until
  // the group goes.
  if (FAILED(target->Withdraw())) return E_FAIL;
  // The cancel is a request too, and goes through Register and Schedule like the others so that
  // its completion is reported from a worker and not from inside this call.
  CComPtr<IKeldaAsyncRequest> cancel;
  HRESULT hr = CreateAsyncCancel2(&cancel);
  if (SUCCEEDED(hr)) hr = cancel->SetGroup(this);
  if (SUCCEEDED(hr)) hr = cancel->SetTarget(target);
  if (SUCCEEDED(hr)) hr = cancel->Register();
  // No ID of the cancel goes to the client; a refused one has unregistered itself.
  if (SUCCEEDED(hr)) hr = cancel->Schedule();
  return hr;
}

HRESULT COPCGroup::_SetEnable(BOOL enable) {
  Count(kCountSetEnable);
  // Held across both uses of m_subscription, so the subscription that was checked for a callback
  // is the one that gets the new setting.
  CReadLock state(&m_stateLock);
  const HRESULT hr = RequireCallback(m_subscription);
  if (FAILED(hr)) return hr;
  return m_subscription->SetEnable(enable);
}

HRESULT COPCGroup::_GetEnable(BOOL* enable) {
  Count(kCountGetEnable);
  if (enable == nullptr) return E_INVALIDARG;
  *enable = FALSE;
  // Works on its own reference and not under the state lock, so the subscription stays alive for
  // both calls below even if the group lets go of it meanwhile.
  const CComPtr<IKeldaSubscription> subscription = Subscription();
  const HRESULT hr = RequireCallback(subscription);
  if (FAILED(hr)) return hr;
  return subscription->GetEnable(enable);
}

HRESULT COPCGroup::_AsyncReadMaxAge(DWORD count, const OPCHANDLE* serverHandles, const DWORD* maxAges,
                                    DWORD transactionID, DWORD* cancelID, HRESULT** errors) {
  Count(kCountReadMaxAge3);
  ClearErrors(errors);
  // The cancel ID is mandatory here and is checked before the removed group, so a null pointer
  // gets E_INVALIDARG even on a group that has gone.
  if (cancelID == nullptr) return E_INVALIDARG;
  *cancelID = 0;
  if (IsRemoved() == S_OK) return E_FAIL;
  CComPtr<IKeldaAsyncRequest> request;
  const HRESULT hr = CreateAsync3ReadMaxAge(&request);
  if (FAILED(hr)) return hr;
  return QueueItemRequest(request, transactionID, count, serverHandles, nullptr, cancelID, errors,
                          [&](HRESULT*, DWORD*) {
                            // The ages go in through a separate interface of the same request.
                            // They match the handles by position, which is why the full count is
                            // passed and not the number of accepted items.
                            CComQIPtr<IKeldaAsync3ReadMaxAge> ages(request);
                            return ages ? ages->SetMaxAges(count, maxAges) : E_NOINTERFACE;
                          });
}

HRESULT COPCGroup::_AsyncWriteVQT(DWORD count, const OPCHANDLE* serverHandles, const OPCITEMVQT* values,
                                  DWORD transactionID, DWORD* cancelID, HRESULT** errors) {
  Count(kCountWriteVQT3);
  ClearErrors(errors);
  if (cancelID == nullptr) return E_INVALIDARG;
  *cancelID = 0;
  if (IsRemoved() == S_OK) return E_FAIL;
  CComPtr<IKeldaAsyncRequest> request;
  const HRESULT hr = CreateAsync3WriteVQT(&request);
  if (FAILED(hr)) return hr;
  // SetItems gets no values, because the VQTs follow in the extra step. That step receives the
  // error array and the accepted count, so an item whose handle was good can still be refused for
  // its value; if this leaves none, nothing is queued.
  return QueueItemRequest(request, transactionID, count, serverHandles, nullptr, cancelID, errors,
                          [&](HRESULT* itemErrors, DWORD* accepted) {
                            CComQIPtr<IKeldaAsync3WriteVQT> vqts(request);
                            return vqts ? vqts->SetVQTs(count, itemErrors, values, accepted) : E_NOINTERFACE;
                          });
}

HRESULT COPCGroup::_RefreshMaxAge(DWORD maxAge, DWORD transactionID, DWORD* cancelID) {
  Count(kCountRefreshMaxAge3);
  if (cancelID == nullptr) return E_INVALIDARG;
  *cancelID = 0;
  HRESULT hr = S_OK;
  {
    // The inner block limits the state lock to the check; the request is made and queued after it
    // is released.
    CReadLock state(&m_stateLock);
    hr = CheckRefreshable();
  }
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaAsyncRequest> request;
  hr = CreateAsync3RefreshMaxAge(&request);
  if (SUCCEEDED(hr)) hr = request->SetGroup(this);
  if (SUCCEEDED(hr)) hr = request->SetClientTransactionID(transactionID);
  if (SUCCEEDED(hr)) hr = request->CheckCallback();
  if (FAILED(hr)) return hr;
  CComQIPtr<IKeldaAsync3RefreshMaxAge> age(request);
  // The age must be in place before QueueRequest, since a worker may run the request right after
  // that.
  hr = age ? age->SetMaxAge(maxAge) : E_NOINTERFACE;
  if (FAILED(hr)) return hr;
  return QueueRequest(request, false, cancelID);
}

// DA 1.0

HRESULT COPCGroup::QueueDA10ItemRequest(IKeldaAsyncRequest* request, DWORD connection, bool hasSource,
                                        DWORD source, DWORD count, const OPCHANDLE* serverHandles,
                                        const VARIANT* values, DWORD* transactionID, HRESULT** errors) {
  // The DA 1.0 counterpart of QueueItemRequest. The client names a connection where the later
  // calls give their own transaction ID and rely on the group's callback, and it gets back the
  // transaction ID as its handle for Cancel.
  HRESULT hr = request->SetGroup(this);
  if (SUCCEEDED(hr)) hr = request->SetConnection(connection);
  // A write has no source; _AsyncIOWrite passes false, and its 0 is then ignored.
  if (SUCCEEDED(hr) && hasSource) hr = request->SetSource(source);
  if (FAILED(hr)) return hr;
  // Tested after the connection and the source, so an error in one of those is answered first.
  if (transactionID == nullptr || errors == nullptr) return E_INVALIDARG;
  HRESULT* errorArray = nullptr;
  DWORD accepted = 0;
  hr = request->SetItems(count, serverHandles, values, &errorArray, &accepted);
  if (FAILED(hr)) return hr;
  CClientArray<HRESULT> ownedErrors(errorArray, count);
  hr = QueueRequest(request, true, transactionID);
  if (FAILED(hr)) return hr;
  *errors = ownedErrors.Detach();
  return S_OK;
}

HRESULT COPCGroup::_AsyncIORead(COPCGroupAsIOPCAsyncIO& asyncIO, DWORD connection, DWORD source, DWORD count,
                                const OPCHANDLE* serverHandles, DWORD* transactionID, HRESULT** errors) {
  Count(kCountAsyncIORead);
  CReadLock state(&m_stateLock);
  CReadLock items(&m_itemsLock);
  ClearErrors(errors);
  ClearID(transactionID);
  if (m_removed) return E_FAIL;
  CComPtr<IKeldaAsyncRequest> request;
  const HRESULT hr = asyncIO.CreateAsyncRead(&request);
  if (FAILED(hr)) return hr;
  return QueueDA10ItemRequest(request, connection, true, source, count, serverHandles, nullptr, transactionID,
                              errors);
}

HRESULT COPCGroup::_AsyncIOWrite(COPCGroupAsIOPCAsyncIO& asyncIO, DWORD connection, DWORD count,
                                 const OPCHANDLE* serverHandles, const VARIANT* values, DWORD* transactionID,
                                 HRESULT** errors) {
  Count(kCountAsyncIOWrite);
  CReadLock state(&m_stateLock);
  CReadLock items(&m_itemsLock);
  ClearErrors(errors);
  ClearID(transactionID);
  if (m_removed) return E_FAIL;
  if (values == nullptr) return E_INVALIDARG;
  CComPtr<IKeldaAsyncRequest> request;
  const HRESULT hr = asyncIO.CreateAsyncWrite(&request);
  if (FAILED(hr)) return hr;
  return QueueDA10ItemRequest(request, connection, false, 0, count, serverHandles, values, transactionID, errors);
}

HRESULT COPCGroup::_AsyncIORefresh(COPCGroupAsIOPCAsyncIO& asyncIO, DWORD connection, DWORD source,
                                   DWORD* transactionID) {
  Count(kCountAsyncIORefresh);
  CReadLock state(&m_stateLock);
  CReadLock items(&m_itemsLock);
  ClearID(transactionID);
  // Comes before the null test, so a group that cannot be refreshed answers with that failure even
  // when the pointer is null.
  HRESULT hr = CheckRefreshable();
  if (FAILED(hr)) return hr;
  if (transactionID == nullptr) return E_INVALIDARG;
  CComPtr<IKeldaAsyncRequest> request;
  hr = asyncIO.CreateAsyncRefresh(&request);
  if (SUCCEEDED(hr)) hr = request->SetGroup(this);
  if (SUCCEEDED(hr)) hr = request->SetConnection(connection);
  if (SUCCEEDED(hr)) hr = request->SetSource(source);
  if (FAILED(hr)) return hr;
  return QueueRequest(request, true, transactionID);
}

HRESULT COPCGroup::_AsyncIOCancel(DWORD transactionID) {
  Count(kCountAsyncIOCancel);
  CReadLock state(&m_stateLock);
  if (m_removed) return E_FAIL;
  CWriteLock requests(&m_requestLock);
  const auto pending = m_pendingByTransaction.find(transactionID);
  if (pending == m_pendingByTransaction.end()) return E_FAIL;
  // Held beyond Withdraw, which drops the map's reference.
  const CComPtr<IKeldaAsyncRequest> request = pending->second;
  // The result of Withdraw is the answer. Unlike _Cancel2, no cancel request is queued from here.
  return request->Withdraw();
}
