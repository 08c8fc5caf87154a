/*
 * Serves the calls of one OPC Alarms and Events client and hands the work to the A&E component
 * that the object attaches to during construction. A public IOPCEventServer method wraps its
 * underscore twin, or NotImplemented, in TracedCall. The twin counts the call, checks its
 * arguments and works under the server lock, leaving what it cannot answer itself to the A&E
 * component or to a category, condition or condition state found there. The last-update time has
 * its own lock, because subscriptions write it after sending while GetStatus reads it.
 * FinalConstruct has to attach before the calls have anything to work with, and FinalRelease gives
 * it all back.
 */
#include "runtime/ae/OPCEventServer.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "platform/com/callcontext.h"
#include "platform/com/objbase.h"
#include "runtime/ae/IKeldaEventAreaBrowser.h"
#include "runtime/ae/IKeldaEventConditionState.h"
#include "runtime/ae/OPCEventAreaBrowser.h"
#include "runtime/ae/TaskMemArray.h"
#include "runtime/core/process/CallTrace.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

namespace {

// The call ids: the methods' places in IOPCEventServer.
enum EEventServerCounter : DWORD {
  // The numbers go to the component's CountCall, which also receives the ids in
  // OPCEventSubscription.cpp, so a new id must avoid 0 to 15 here as well as 29 to 36 and 39
  // there.
  kCountGetStatus = 0,
  kCountCreateEventSubscription = 1,
  kCountQueryAvailableFilters = 2,
  kCountQueryEventCategories = 3,
  kCountQueryConditionNames = 4,
  kCountQuerySubConditionNames = 5,
  kCountQuerySourceConditions = 6,
  kCountQueryEventAttributes = 7,
  kCountTranslateToItemIDs = 8,
  kCountGetConditionState = 9,
  kCountEnableConditionByArea = 10,
  kCountEnableConditionBySource = 11,
  kCountDisableConditionByArea = 12,
  kCountDisableConditionBySource = 13,
  kCountAckCondition = 14,
  kCountCreateAreaBrowser = 15,
};

}  // namespace

// The locks are ready before FinalConstruct runs, since AttachComponent takes the server lock. The
// object counter is raised here and lowered in the destructor, so it stays balanced even for an
// object whose FinalConstruct fails.
COPCEventServer::COPCEventServer() {
  InitializeCriticalSection(&m_serverLock);
  InitializeCriticalSection(&m_lastUpdateLock);
  ObjectCount(kObjectEventServer).Raise();
}

COPCEventServer::~COPCEventServer() {
  DeleteCriticalSection(&m_lastUpdateLock);
  DeleteCriticalSection(&m_serverLock);
  ObjectCount(kObjectEventServer).Lower();
}

HRESULT COPCEventServer::FinalConstruct() {
  // A new object holds no component when it enters, so only the leaving line is written.
  return AttachClient(kClientKindAE, L"COPCEventServer::FinalConstruct", [this] { return AttachComponent(); }, true,
                      true);
}

// Expects m_client to hold the component already and takes from it what the calls need: the A&E
// interface, the common part and the scanner. A failing step ends the chain, and what was gained
// before it stays in the members until FinalRelease.
HRESULT COPCEventServer::AttachComponent() {
  CWriteLock lock(&m_serverLock);
  IKeldaComponent* component = m_client.Component();
  IKeldaSubcomponent* subcomponent = m_client.Subcomponent();
  HRESULT hr = subcomponent != nullptr ? subcomponent->QueryInterface(&m_aeComponent) : E_FAIL;
  if (FAILED(hr)) return hr;
  AttachCommon(COPCCommon::kKindAE, component);
  hr = component->GetScanner(&m_scanner);
  // A success code with a null scanner becomes a failure, because the next line calls through the
  // pointer.
  if (SUCCEEDED(hr) && !m_scanner) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = m_scanner->AddScanClient();
  // Remembers whether AddScanClient succeeded, so that FinalRelease calls RemoveScanClient only
  // when there is a registration to take back.
  m_scanClient = SUCCEEDED(hr);
  return hr;
}

// The order matters: subscriptions and the scan registration are removed while the interfaces
// needed for it are still held, then the client is detached, and the pointers go last. The null
// check and the flag let this run on an object that attached only partway.
void COPCEventServer::FinalRelease() {
  if (m_aeComponent) m_aeComponent->RemoveSubscriptionsOfServer(this);
  if (m_scanClient) m_scanner->RemoveScanClient();
  m_scanClient = false;
  DetachClient();
  m_scanner.Release();
  m_aeComponent.Release();
}

void COPCEventServer::CountCall(DWORD id) {
  // With no component attached the call simply goes uncounted; the implementation that follows
  // decides what to answer.
  if (IKeldaComponent* component = m_client.Component()) component->CountCall(id);
}

// --- IOPCEventServer entry points ------------------------------------------------------

STDMETHODIMP COPCEventServer::GetStatus(OPCEVENTSERVERSTATUS** ppEventServerStatus) {
  // The pattern of the entry points: the trace encloses the whole call, and the server lock is
  // taken inside the implementation. Capturing the parameters by reference works because
  // TracedCall has the lambda's result before it returns.
  return TracedCall(m_client.Component(), L"IOPCEventServer::GetStatus",
                    [&] { return _GetStatus(ppEventServerStatus); });
}

STDMETHODIMP COPCEventServer::CreateEventSubscription(BOOL bActive, DWORD dwBufferTime, DWORD dwMaxSize,
                                                      OPCHANDLE hClientSubscription, REFIID riid, LPUNKNOWN* ppUnk,
                                                      DWORD* pdwRevisedBufferTime, DWORD* pdwRevisedMaxSize) {
  return TracedCall(m_client.Component(), L"IOPCEventServer::CreateEventSubscription", [&] {
    return _CreateEventSubscription(bActive, dwBufferTime, dwMaxSize, hClientSubscription, riid, ppUnk,
                                    pdwRevisedBufferTime, pdwRevisedMaxSize);
  });
}

STDMETHODIMP COPCEventServer::QueryAvailableFilters(DWORD* pdwFilterMask) {
  return TracedCall(m_client.Component(), L"IOPCEventServer::QueryAvailableFilters",
                    [&] { return _QueryAvailableFilters(pdwFilterMask); });
}

STDMETHODIMP COPCEventServer::QueryEventCategories(DWORD dwEventType, DWORD* pdwCount, DWORD** ppdwEventCategories,
                                                   LPWSTR** ppszEventCategoryDescs) {
  return TracedCall(m_client.Component(), L"IOPCEventServer::QueryEventCategories", [&] {
    return _QueryEventCategories(dwEventType, pdwCount, ppdwEventCategories, ppszEventCategoryDescs);
  });
}

STDMETHODIMP COPCEventServer::QueryConditionNames(DWORD dwEventCategory, DWORD* pdwCount,
                                                  LPWSTR** ppszConditionNames) {
  return TracedCall(m_client.Component(), L"IOPCEventServer::QueryConditionNames",
                    [&] { return _QueryConditionNames(dwEventCategory, pdwCount, ppszConditionNames); });
}

STDMETHODIMP COPCEventServer::QuerySubConditionNames(LPWSTR szConditionName, DWORD* pdwCount,
                                                     LPWSTR** ppszSubConditionNames) {
  return TracedCall(m_client.Component(), L"IOPCEventServer::QuerySubConditionNames",
                    [&] { return _QuerySubConditionNames(szConditionName, pdwCount, ppszSubConditionNames); });
}

STDMETHODIMP COPCEventServer::QuerySourceConditions(LPWSTR szSource, DWORD* pdwCount, LPWSTR** ppszConditionNames) {
  return TracedCall(m_client.Component(), L"IOPCEventServer::QuerySourceConditions",
                    [&] { return _QuerySourceConditions(szSource, pdwCount, ppszConditionNames); });
}

STDMETHODIMP COPCEventServer::QueryEventAttributes(DWORD dwEventCategory, DWORD* pdwCount, DWORD** ppdwAttrIDs,
                                                   LPWSTR** ppszAttrDescs, VARTYPE** ppvtAttrTypes) {
  return TracedCall(m_client.Component(), L"IOPCEventServer::QueryEventAttributes", [&] {
    return _QueryEventAttributes(dwEventCategory, pdwCount, ppdwAttrIDs, ppszAttrDescs, ppvtAttrTypes);
  });
}

STDMETHODIMP COPCEventServer::TranslateToItemIDs(LPWSTR, DWORD, LPWSTR, LPWSTR, DWORD, DWORD*,
                                                 LPWSTR** ppszAttrItemIDs, LPWSTR** ppszNodeNames, CLSID** ppCLSIDs) {
  // The outputs are cleared although the call is refused, so a client that frees or reads them
  // after the error meets null and not whatever its variables held.
  if (ppszAttrItemIDs != nullptr) *ppszAttrItemIDs = nullptr;
  if (ppszNodeNames != nullptr) *ppszNodeNames = nullptr;
  if (ppCLSIDs != nullptr) *ppCLSIDs = nullptr;
  return TracedCall(m_client.Component(), L"IOPCEventServer::TranslateToItemIDs",
                    [&] { return NotImplemented(kCountTranslateToItemIDs); });
}

STDMETHODIMP COPCEventServer::GetConditionState(LPWSTR szSource, LPWSTR szConditionName, DWORD dwNumEventAttrs,
                                                DWORD* pdwAttributeIDs, OPCCONDITIONSTATE** ppConditionState) {
  return TracedCall(m_client.Component(), L"IOPCEventServer::GetConditionState", [&] {
    return _GetConditionState(szSource, szConditionName, dwNumEventAttrs, pdwAttributeIDs, ppConditionState);
  });
}

STDMETHODIMP COPCEventServer::EnableConditionByArea(DWORD, LPWSTR*) {
  return TracedCall(m_client.Component(), L"IOPCEventServer::EnableConditionByArea",
                    [&] { return NotImplemented(kCountEnableConditionByArea); });
}

STDMETHODIMP COPCEventServer::EnableConditionBySource(DWORD, LPWSTR*) {
  return TracedCall(m_client.Component(), L"IOPCEventServer::EnableConditionBySource",
                    [&] { return NotImplemented(kCountEnableConditionBySource); });
}

STDMETHODIMP COPCEventServer::DisableConditionByArea(DWORD, LPWSTR*) {
  return TracedCall(m_client.Component(), L"IOPCEventServer::DisableConditionByArea",
                    [&] { return NotImplemented(kCountDisableConditionByArea); });
}

STDMETHODIMP COPCEventServer::DisableConditionBySource(DWORD, LPWSTR*) {
  return TracedCall(m_client.Component(), L"IOPCEventServer::DisableConditionBySource",
                    [&] { return NotImplemented(kCountDisableConditionBySource); });
}

STDMETHODIMP COPCEventServer::AckCondition(DWORD dwCount, LPWSTR szAcknowledgerID, LPWSTR szComment,
                                           LPWSTR* pszSource, LPWSTR* pszConditionName, FILETIME* pftActiveTime,
                                           DWORD* pdwCookie, HRESULT** ppErrors) {
  return TracedCall(m_client.Component(), L"IOPCEventServer::AckCondition", [&] {
    return _AckCondition(dwCount, szAcknowledgerID, szComment, pszSource, pszConditionName, pftActiveTime, pdwCookie,
                         ppErrors);
  });
}

STDMETHODIMP COPCEventServer::CreateAreaBrowser(REFIID riid, LPUNKNOWN* ppUnk) {
  return TracedCall(m_client.Component(), L"IOPCEventServer::CreateAreaBrowser",
                    [&] { return _CreateAreaBrowser(riid, ppUnk); });
}

// --- implementations ------------------------------------------------------------------

HRESULT COPCEventServer::NotImplemented(DWORD counterId) {
  // Counted before the refusal, so calls to operations that are not offered show up in the
  // counters too.
  CountCall(counterId);
  return E_NOTIMPL;
}

// Fills a task-memory block that the local array owns until every step has succeeded. Only Detach
// passes it to the client, who then has to free it; on a later failure the client keeps the null
// written at the start.
HRESULT COPCEventServer::_GetStatus(OPCEVENTSERVERSTATUS** status) {
  CountCall(kCountGetStatus);
  if (status == nullptr) return E_INVALIDARG;
  *status = nullptr;
  CReadLock lock(&m_serverLock);
  IKeldaComponent* component = m_client.Component();
  if (component == nullptr || !m_aeComponent) return E_UNEXPECTED;
  CTaskMemArray<OPCEVENTSERVERSTATUS> created;
  HRESULT hr = created.Allocate(1);
  if (FAILED(hr)) return hr;
  OPCEVENTSERVERSTATUS& filled = created[0];
  {
    // FILETIME is two DWORDs, so copying it without this lock could mix the halves of two
    // different updates. The lock is held for the copy alone, inside the server lock.
    CReadLock lastUpdate(&m_lastUpdateLock);
    filled.ftLastUpdateTime = m_lastUpdateTime;
  }
  hr = component->GetCurrentTime(&filled.ftCurrentTime);
  // GetServerState writes a DWORD while the field is an enum, hence the local and the cast. If the
  // call fails, the 0 stored below never reaches the client, because the block is not handed over.
  DWORD state = 0;
  if (SUCCEEDED(hr)) hr = m_aeComponent->GetServerState(&state);
  filled.dwServerState = static_cast<OPCEVENTSERVERSTATE>(state);
  if (SUCCEEDED(hr)) hr = component->GetStartTime(&filled.ftStartTime);
  if (SUCCEEDED(hr)) hr = component->GetVersion(&filled.wMajorVersion, &filled.wMinorVersion, &filled.wBuildNumber);
  // The vendor text is the one field that brings memory of its own. Asking for it last means that
  // no later step can fail and leave the string behind.
  if (SUCCEEDED(hr)) hr = component->GetVendorInfo(&filled.szVendorInfo);
  if (FAILED(hr)) return hr;
  *status = created.Detach();
  return S_OK;
}

// Creates, sets up, registers and only then hands out the subscription. The outputs are cleared
// first, so a failure leaves a null interface and revised values of 0.
HRESULT COPCEventServer::_CreateEventSubscription(BOOL active, DWORD bufferTime, DWORD maxSize,
                                                  OPCHANDLE clientHandle, REFIID riid, LPUNKNOWN* subscription,
                                                  DWORD* revisedBufferTime, DWORD* revisedMaxSize) {
  CountCall(kCountCreateEventSubscription);
  CReadLock lock(&m_serverLock);
  if (subscription != nullptr) *subscription = nullptr;
  if (subscription == nullptr || revisedBufferTime == nullptr || revisedMaxSize == nullptr) return E_INVALIDARG;
  *revisedBufferTime = 0;
  *revisedMaxSize = 0;
  if (!m_aeComponent) return E_UNEXPECTED;
  CComPtr<IKeldaEventSubscription> created;
  HRESULT hr = m_aeComponent->CreateSubscriptionObject(&created);
  if (SUCCEEDED(hr)) hr = InitSubscription(created, active, bufferTime, maxSize, clientHandle);
  // Registered only once it is fully set up; otherwise the A&E component could pass events to a
  // subscription that still lacks its server or its sizes.
  if (SUCCEEDED(hr)) hr = m_aeComponent->AddSubscription(created);
  if (FAILED(hr)) return hr;
  DWORD bufferTimeNow = 0;
  DWORD maxSizeNow = 0;
  // The values in force are read back from the subscription, which may have adjusted the requested
  // ones. They stay in locals until nothing can fail any more.
  hr = created->GetBufferTime(&bufferTimeNow);
  if (SUCCEEDED(hr)) hr = created->GetMaxSize(&maxSizeNow);
  if (SUCCEEDED(hr)) hr = created->QueryInterface(riid, reinterpret_cast<void**>(subscription));
  if (FAILED(hr)) {
    // The A&E component already lists the subscription at this point, for example when riid is not
    // supported. Releasing the local pointer alone would leave that entry in place.
    m_aeComponent->RemoveSubscription(created);
    return hr;
  }
  *revisedBufferTime = bufferTimeNow;
  *revisedMaxSize = maxSizeNow;
  // Only one revision fits in the result, and the max size goes first. COPCEventSubscription turns
  // a max size of 0 into kMaxMaxSize, so a request for 0 returns OPC_S_INVALIDMAXSIZE with the
  // real limit, even if the buffer time was changed as well.
  if (maxSizeNow != maxSize) return OPC_S_INVALIDMAXSIZE;
  return bufferTimeNow != bufferTime ? OPC_S_INVALIDBUFFERTIME : S_OK;
}

// The active flag is set last, so delivery starts with the final buffer time, batch size and
// client handle. The first failure ends the setup, and the caller then drops the object without
// registering it.
HRESULT COPCEventServer::InitSubscription(IKeldaEventSubscription* subscription, BOOL active, DWORD bufferTime,
                                          DWORD maxSize, OPCHANDLE clientHandle) {
  HRESULT hr = subscription->SetComponent(m_client.Component());
  if (SUCCEEDED(hr)) hr = subscription->SetServer(this);
  if (FAILED(hr)) return hr;
  const HRESULT buffered = subscription->SetBufferTime(bufferTime);
  if (FAILED(buffered)) return buffered;
  const HRESULT sized = subscription->SetMaxSize(maxSize);
  if (FAILED(sized)) return sized;
  hr = subscription->SetClientHandle(clientHandle);
  if (SUCCEEDED(hr)) hr = subscription->SetActive(active);
  if (FAILED(hr)) return hr;
  // SetActive has overwritten hr, so a success code other than S_OK from the two earlier setters
  // is passed on here, the buffer time's first. The caller tests only for success and finds
  // revisions by comparing values.
  return buffered != S_OK ? buffered : sized;
}

// Every failed look-up, whatever its code, and a missing A&E component become the same
// E_INVALIDARG, so callers can return the result as it is.
HRESULT COPCEventServer::FindCategory(DWORD id, IKeldaEventCategory** category) {
  return m_aeComponent && SUCCEEDED(m_aeComponent->GetCategory(id, category)) ? S_OK : E_INVALIDARG;
}

HRESULT COPCEventServer::_QueryAvailableFilters(DWORD* filterMask) {
  CountCall(kCountQueryAvailableFilters);
  CReadLock lock(&m_serverLock);
  // The mask written below is a constant naming the five criteria that
  // COPCEventSubscription::IsFilteredOut tests: type, category, severity, area and source.
  // Changing the tests there means changing kAvailableFilters too.
  if (filterMask == nullptr) return E_INVALIDARG;
  *filterMask = kAvailableFilters;
  return S_OK;
}

HRESULT COPCEventServer::_QueryEventCategories(DWORD eventType, DWORD* count, DWORD** ids, LPWSTR** descriptions) {
  CountCall(kCountQueryEventCategories);
  CReadLock lock(&m_serverLock);
  // An event type of 0 selects no type at all and is refused as a bad argument, not answered with
  // an empty list.
  if (eventType == 0 || count == nullptr || ids == nullptr || descriptions == nullptr) return E_INVALIDARG;
  if (!m_aeComponent) return E_UNEXPECTED;
  return m_aeComponent->QueryEventCategories(eventType, count, ids, descriptions);
}

HRESULT COPCEventServer::_QueryConditionNames(DWORD category, DWORD* count, LPWSTR** names) {
  CountCall(kCountQueryConditionNames);
  CReadLock lock(&m_serverLock);
  // Once the pointers are known to be good, the outputs are cleared before the look-up, so an
  // unknown category leaves a count of 0 and a null array.
  if (count == nullptr || names == nullptr) return E_INVALIDARG;
  *count = 0;
  *names = nullptr;
  CComPtr<IKeldaEventCategory> found;
  const HRESULT hr = FindCategory(category, &found);
  return FAILED(hr) ? hr : found->QueryConditionNames(count, names);
}

HRESULT COPCEventServer::_QuerySubConditionNames(LPWSTR conditionName, DWORD* count, LPWSTR** names) {
  CountCall(kCountQuerySubConditionNames);
  CReadLock lock(&m_serverLock);
  if (conditionName == nullptr || count == nullptr || names == nullptr) return E_INVALIDARG;
  *count = 0;
  *names = nullptr;
  CComPtr<IKeldaEventCondition> found;
  // An unknown condition name and a missing A&E component both give E_INVALIDARG here, as in
  // FindCategory.
  if (!m_aeComponent || FAILED(m_aeComponent->GetCondition(conditionName, &found))) return E_INVALIDARG;
  return found->QuerySubConditionNames(count, names);
}

HRESULT COPCEventServer::_QuerySourceConditions(LPWSTR source, DWORD* count, LPWSTR** names) {
  CountCall(kCountQuerySourceConditions);
  CReadLock lock(&m_serverLock);
  if (source == nullptr || count == nullptr || names == nullptr) return E_INVALIDARG;
  if (!m_aeComponent) return E_UNEXPECTED;
  return m_aeComponent->QuerySourceConditions(source, count, names);
}

HRESULT COPCEventServer::_QueryEventAttributes(DWORD category, DWORD* count, DWORD** ids, LPWSTR** names,
                                               VARTYPE** types) {
  CountCall(kCountQueryEventAttributes);
  CReadLock lock(&m_serverLock);
  if (count == nullptr || ids == nullptr || names == nullptr || types == nullptr) return E_INVALIDARG;
  *count = 0;
  *ids = nullptr;
  *names = nullptr;
  *types = nullptr;
  CComPtr<IKeldaEventCategory> found;
  const HRESULT hr = FindCategory(category, &found);
  return FAILED(hr) ? hr : found->QueryEventAttributes(count, ids, names, types);
}

HRESULT COPCEventServer::_GetConditionState(LPWSTR source, LPWSTR conditionName, DWORD count, DWORD* attributeIDs,
                                            OPCCONDITIONSTATE** state) {
  CountCall(kCountGetConditionState);
  CReadLock lock(&m_serverLock);
  if (state != nullptr) *state = nullptr;
  // The attribute array may be null only when its count is 0. Empty names are refused like null
  // ones, before the A&E component is asked.
  if (source == nullptr || *source == L'\0' || conditionName == nullptr || *conditionName == L'\0' ||
      (count != 0 && attributeIDs == nullptr) || state == nullptr)
    return E_INVALIDARG;
  if (!m_aeComponent) return E_UNEXPECTED;
  CComPtr<IKeldaEventConditionState> found;
  HRESULT hr = m_aeComponent->GetConditionState(source, conditionName, &found);
  if (FAILED(hr)) return hr;
  CTaskMemArray<OPCCONDITIONSTATE> created;
  hr = created.Allocate(1);
  // The condition state fills the block while the local array still owns it, so a failure hands
  // nothing to the client.
  if (SUCCEEDED(hr)) hr = found->GetConditionStateStruct(count, attributeIDs, created.Get());
  if (FAILED(hr)) return hr;
  *state = created.Detach();
  return S_OK;
}

// Tests from the specific to the general: a failed query, a caller in this process, a remote
// caller with or without a name, and finally a local user with its process. The text is only used
// in the trace and decides nothing about the call.
std::wstring COPCEventServer::DescribeCaller() {
  COCALLERIDENTITY caller{};
  if (FAILED(CoQueryCallerIdentity(&caller))) return L"an unknown caller";
  if (caller.inProcess) return L"a caller in the server's process";
  if (caller.remote)
    return caller.remoteUser[0] == L'\0' ? L"an anonymous remote caller"
                                         : L"remote user \"" + std::wstring(caller.remoteUser) + L"\"";
  // The longest result, with two ten-digit numbers, is "user 4294967295 (process 4294967295)": 36
  // characters and the terminator, well within 96.
  wchar_t text[96];
  std::swprintf(text, std::size(text), L"user %lu (process %lu)", static_cast<unsigned long>(caller.userId),
                static_cast<unsigned long>(caller.processId));
  return text;
}

// Acknowledges each entry on its own and reports one result per entry. The call as a whole fails
// only on bad arguments, a missing component or lack of memory, all found before the first entry
// is touched.
HRESULT COPCEventServer::_AckCondition(DWORD count, LPWSTR acknowledgerID, LPWSTR comment, LPWSTR* sources,
                                       LPWSTR* conditionNames, FILETIME* activeTimes, DWORD* cookies,
                                       HRESULT** errors) {
  CountCall(kCountAckCondition);
  CReadLock lock(&m_serverLock);
  if (errors == nullptr) return E_INVALIDARG;
  *errors = nullptr;
  if (count == 0 || sources == nullptr || conditionNames == nullptr || activeTimes == nullptr || cookies == nullptr ||
      acknowledgerID == nullptr || *acknowledgerID == L'\0')
    return E_INVALIDARG;
  if (!m_aeComponent) return E_UNEXPECTED;
  // Allocated before anything is acknowledged; otherwise a shortage of memory could leave
  // conditions acknowledged with no results to tell the client so.
  CTaskMemArray<HRESULT> results;
  const HRESULT hr = results.Allocate(count);
  if (FAILED(hr)) return hr;
  // The acknowledger is the client's word; the trace keeps who said it.
  IKeldaComponent* component = m_client.Component();
  if (IsTraced(component, kTraceLevelCall)) {
    const std::wstring line = L"IOPCEventServer::AckCondition: acknowledger \"" + std::wstring(acknowledgerID) +
                              L"\" given by " + DescribeCaller();
    component->Trace(line.c_str(), kTraceLevelCall);
  }
  bool allAcknowledged = true;
  for (DWORD i = 0; i < count; ++i) {
    CComPtr<IKeldaEventConditionState> state;
    // A null name or an unknown condition spoils only its own entry, and the loop goes on with the
    // next one.
    HRESULT result = sources[i] == nullptr || conditionNames[i] == nullptr
                         ? E_INVALIDARG
                         : m_aeComponent->GetConditionState(sources[i], conditionNames[i], &state);
    if (SUCCEEDED(result)) result = state->Acknowledge(acknowledgerID, comment, &activeTimes[i], cookies[i]);
    results[i] = result;
    // Any result but S_OK counts against the whole, success codes included. With results S_OK,
    // S_FALSE, S_OK the call returns S_FALSE, and the client finds the second entry in the errors
    // array.
    allAcknowledged = allAcknowledged && result == S_OK;
  }
  *errors = results.Detach();
  return allAcknowledged ? S_OK : S_FALSE;
}

HRESULT COPCEventServer::_CreateAreaBrowser(REFIID riid, LPUNKNOWN* browser) {
  CountCall(kCountCreateAreaBrowser);
  CReadLock lock(&m_serverLock);
  if (browser == nullptr) return E_POINTER;
  *browser = nullptr;
  CComPtr<IKeldaEventAreaBrowser> created;
  HRESULT hr = TrackOutOfMemory(CreateComObject<COPCEventAreaBrowser>(&created));
  // The browser gets its server and component before its interface is handed out, so the client
  // never holds one that is half set up. If riid is not supported, the local pointer's release
  // discards the browser.
  if (SUCCEEDED(hr)) hr = created->SetServer(this);
  if (SUCCEEDED(hr)) hr = created->SetComponent(m_client.Component());
  if (SUCCEEDED(hr)) hr = created->QueryInterface(riid, reinterpret_cast<void**>(browser));
  return hr;
}

// --- IKeldaEventServer ---------------------------------------------------------------

STDMETHODIMP COPCEventServer::GetComponent(IKeldaComponent** component) {
  if (component == nullptr) return E_POINTER;
  CReadLock lock(&m_serverLock);
  *component = m_client.Component();
  // The reference is added below only for a component that exists, and the caller has to release
  // it.
  if (*component == nullptr) return E_FAIL;
  (*component)->AddRef();
  return S_OK;
}

STDMETHODIMP COPCEventServer::SetLastUpdateTime(FILETIME time) {
  CWriteLock lock(&m_lastUpdateLock);
  m_lastUpdateTime = time;
  return S_OK;
}

// No server lock is taken here, so a client that calls the server again while being told of the
// shutdown does not wait for this thread. SendShutdownRequest leads here as well.
STDMETHODIMP COPCEventServer::RequestShutdown(LPCWSTR reason) { return NotifyShutdown(GetConnectionPoint(), reason); }
