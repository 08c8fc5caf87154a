/*
 * Runs client reads and writes on pooled operations and manages the scanner's start, stop and its
 * links to component and configuration. FinalConstruct fills both pools. ExecuteRead and
 * ExecuteWrite then take an operation, bind it to this scanner, prepare it, run it, unbind it and
 * return it to its pool. The scanner lock guards the component, configuration and started flag,
 * while each pool has its own lock and semaphore. Start copies the write settings into atomics,
 * which RunWrite reads without the scanner lock.
 */
#include "runtime/core/OPCScanner.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/com/objbase.h"
#include "platform/kernel/system.h"
#include "runtime/core/CoreUtils.h"
#include "runtime/core/CreateComObject.h"
#include "runtime/core/Counters.h"
#include "runtime/core/OPCReadOperation.h"
#include "runtime/core/OPCWriteOperation.h"
#include "runtime/core/WriteLock.h"

COPCScanner::COPCScanner() {
  InitializeCriticalSection(&m_lock);
  InitScanning();
  ObjectCount(kObjectScanner).Raise();
}

COPCScanner::~COPCScanner() {
  ObjectCount(kObjectScanner).Lower();
  TermScanning();
  DeleteCriticalSection(&m_lock);
}

STDMETHODIMP COPCScanner::Start() {
  CComPtr<IKeldaComponent> component;
  GetComponent(&component);
  // The component is called outside the scanner lock, as GetComponent has already left it. With no
  // component, or when a call fails, the setting keeps its previous value, at first 0 for tracking
  // and 1 for automatic cache update.
  if (component) {
    DWORD tracking = 0;
    DWORD autoUpdate = 1;
    if (SUCCEEDED(component->GetTrackingWrites(&tracking))) m_trackingWrites = tracking;
    if (SUCCEEDED(component->GetWriteAutoUpdateCache(&autoUpdate))) m_writeAutoUpdateCache = autoUpdate;
    ReadScanSettings(component);
  }
  CWriteLock lock(&m_lock);
  m_started = true;
  return S_OK;
}

STDMETHODIMP COPCScanner::Stop() {
  CancelPeriodicWork();
  StopPendingDelayedStop();
  // Released outside the lock: a channel's last release must not run under it.
  const std::map<std::wstring, ChannelSet> channels = DetachChannels();
  // Declared after channels, so the guard is destroyed first and the map lets go of its channels
  // with the lock already left.
  CWriteLock lock(&m_lock);
  m_started = false;
  return S_OK;
}

bool COPCScanner::IsStarted() {
  CWriteLock lock(&m_lock);
  return m_started;
}

STDMETHODIMP COPCScanner::SetComponent(IKeldaComponent* component) {
  CComPtr<IKeldaComponent> previous;  // released after the lock is left
  CWriteLock lock(&m_lock);
  previous = std::move(m_component);
  m_component = component;
  return S_OK;
}

STDMETHODIMP COPCScanner::SetConfiguration(IKeldaConfiguration* configuration) {
  // Declared before the guard so that the old configuration is released after the lock is left, as
  // in SetComponent.
  CComPtr<IKeldaConfiguration> previous;
  CWriteLock lock(&m_lock);
  previous = std::move(m_configuration);
  m_configuration = configuration;
  return S_OK;
}

STDMETHODIMP COPCScanner::GetConfiguration(IKeldaConfiguration** configuration) {
  if (configuration == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  // The caller's reference is taken under the lock, so a SetConfiguration on another thread cannot
  // release the object in between.
  return m_configuration.CopyTo(configuration);
}

STDMETHODIMP COPCScanner::GetComponent(IKeldaComponent** component) {
  if (component == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  return m_component.CopyTo(component);
}

HRESULT COPCScanner::NoTags(DWORD* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

// --- operation pools ---

template <class I>
COPCScanner::SPool<I>::SPool() {
  InitializeCriticalSection(&lock);
}

template <class I>
COPCScanner::SPool<I>::~SPool() {
  semaphore.Close();
  idle.clear();
  DeleteCriticalSection(&lock);
}

template <class I>
HRESULT COPCScanner::SPool<I>::Fill(LONG size, COPCScanner* scanner, HRESULT (COPCScanner::*create)(I**)) {
  // The count starts at size although the map is still empty. That holds only because
  // FinalConstruct fills the pools before clients can use the scanner, and a failure part way
  // fails the creation.
  if (!semaphore.Create(size, size)) return HRESULT_FROM_WIN32(GetLastError());
  for (LONG i = 0; i < size; ++i) {
    CComPtr<I> operation;
    const HRESULT hr = (scanner->*create)(&operation);
    if (FAILED(hr)) return hr;
    if (!operation) return E_FAIL;
    idle.emplace(operation.p, operation);
  }
  return S_OK;
}

template <class I>
CComPtr<I> COPCScanner::SPool<I>::Take() {
  // The wait comes before the lock: waiting inside it would keep Return from putting an operation
  // back. Each successful wait stands for one idle operation, so begin() below is valid. A failed
  // wait gives null, which the callers turn into E_FAIL.
  if (semaphore.Wait(INFINITE) != WAIT_OBJECT_0) return nullptr;
  CWriteLock guard(&lock);
  CComPtr<I> operation = std::move(idle.begin()->second);
  idle.erase(idle.begin());
  return operation;
}

template <class I>
void COPCScanner::SPool<I>::Return(CComPtr<I> operation) {
  {
    CWriteLock guard(&lock);
    // The key is copied out before the move empties the pointer.
    I* key = operation.p;
    idle.emplace(key, std::move(operation));
  }
  // Signalled only after the operation is in the map. The other way round, a waiting Take could
  // wake and find the map empty.
  semaphore.Release(1);
}

HRESULT COPCScanner::FinalConstruct() {
  // Done here and not in the constructor, because virtual calls made there would not reach a
  // derived scanner's factories.
  const HRESULT hr = m_readPool.Fill(kReadPoolSize, this, &COPCScanner::CreateReadOperationPublic);
  if (FAILED(hr)) return hr;
  return m_writePool.Fill(kWritePoolSize, this, &COPCScanner::CreateWriteOperationPublic);
}

HRESULT COPCScanner::CreateReadOperation(IKeldaReadOperation** operation) {
  return CreateComObject<COPCReadOperation>(operation);
}

HRESULT COPCScanner::CreateWriteOperation(IKeldaWriteOperation** operation) {
  return CreateComObject<COPCWriteOperation>(operation);
}

STDMETHODIMP COPCScanner::CreateReadOperationPublic(IKeldaReadOperation** operation) {
  const HRESULT hr = CreateReadOperation(operation);
  // Any success code is reduced to S_OK, while failures pass through unchanged.
  return SUCCEEDED(hr) ? S_OK : hr;
}

STDMETHODIMP COPCScanner::CreateWriteOperationPublic(IKeldaWriteOperation** operation) {
  const HRESULT hr = CreateWriteOperation(operation);
  return SUCCEEDED(hr) ? S_OK : hr;
}

STDMETHODIMP COPCScanner::ExecuteRead(IKeldaGroup* source, DWORD count, const DWORD* serverHandles,
                                      IKeldaItem** items, DWORD* clientHandles, FILETIME* timeStamps,
                                      WORD* qualities, VARIANT* values, HRESULT* errors) {
  // Blocks without a time limit while all operations are busy: with 20 reads running, the 21st
  // waits here until one is returned.
  CComPtr<IKeldaReadOperation> operation = m_readPool.Take();
  if (!operation) return E_FAIL;
  const HRESULT hr = RunRead(operation, source, count, serverHandles, items, clientHandles, timeStamps, qualities,
                             values, errors);
  // Reached whether the read succeeded or failed. Leaving without it would shrink the pool by one
  // for good, and later callers could wait forever.
  m_readPool.Return(std::move(operation));
  return hr;
}

STDMETHODIMP COPCScanner::ExecuteWrite(IKeldaGroup* source, DWORD count, const DWORD* serverHandles,
                                       IKeldaItem** items, const VARIANT* values, const DWORD* qualityPresent,
                                       const WORD* qualities, const DWORD* timeStampPresent,
                                       const FILETIME* timeStamps, HRESULT* errors) {
  CComPtr<IKeldaWriteOperation> operation = m_writePool.Take();
  if (!operation) return E_FAIL;
  const HRESULT hr = RunWrite(operation, source, count, serverHandles, items, values, qualityPresent, qualities,
                              timeStampPresent, timeStamps, errors);
  m_writePool.Return(std::move(operation));
  return hr;
}

STDMETHODIMP COPCScanner::ExecuteWriteValues(IKeldaGroup* source, DWORD count, const DWORD* serverHandles,
                                             IKeldaItem** items, const VARIANT* values, HRESULT* errors) {
  // Good quality and no time stamp for every position.
  const std::unique_ptr<DWORD[]> absent(new (std::nothrow) DWORD[count]());
  const std::unique_ptr<WORD[]> good(new (std::nothrow) WORD[count]);
  const std::unique_ptr<FILETIME[]> noStamps(new (std::nothrow) FILETIME[count]());
  if (!absent || !good || !noStamps) return TrackOutOfMemory(E_OUTOFMEMORY);
  std::fill(good.get(), good.get() + count, WORD{0xC0});
  return ExecuteWrite(source, count, serverHandles, items, values, absent.get(), good.get(), absent.get(),
                      noStamps.get(), errors);
}

STDMETHODIMP COPCScanner::ExecuteReadOn(IKeldaReadOperation* operation, IUnknown* runSource, DWORD count,
                                        DWORD* clientHandles, FILETIME* timeStamps, WORD* qualities,
                                        VARIANT* values, HRESULT* errors) {
  // The operation must already be prepared, since this method only runs it. RunRead passes a null
  // runSource.
  if (operation == nullptr) return E_FAIL;
  return operation->RunFor(runSource, count, clientHandles, timeStamps, qualities, values, errors);
}

STDMETHODIMP COPCScanner::ExecuteWriteOn(IKeldaWriteOperation* operation, IUnknown* runSource, DWORD count,
                                         const VARIANT* values, const DWORD* qualityPresent, const WORD* qualities,
                                         const DWORD* timeStampPresent, const FILETIME* timeStamps,
                                         HRESULT* errors) {
  if (operation == nullptr) return E_FAIL;
  return operation->RunFor(runSource, count, values, qualityPresent, qualities, timeStampPresent, timeStamps,
                           errors);
}

HRESULT COPCScanner::RunRead(IKeldaReadOperation* operation, IKeldaGroup* source, DWORD count,
                             const DWORD* serverHandles, IKeldaItem** items, DWORD* clientHandles,
                             FILETIME* timeStamps, WORD* qualities, VARIANT* values, HRESULT* errors) {
  CComQIPtr<IKeldaOperation> bound(operation);
  if (!bound) return E_FAIL;
  // Bound before Prepare, so the operation can reach its scanner while it prepares its tags.
  HRESULT hr = bound->SetScanner(this);
  if (FAILED(hr)) return hr;
  const HRESULT prepared = operation->Prepare(source, count, serverHandles, items);
  hr = prepared;
  if (SUCCEEDED(prepared)) {
    hr = ExecuteReadOn(operation, nullptr, count, clientHandles, timeStamps, qualities, values, errors);
    // Keeps a partial failure from Prepare visible. If Prepare gave S_FALSE and the run S_OK, the
    // caller gets S_FALSE, while any other result of the run stands.
    if (hr == S_OK) hr = prepared;
  }
  // The scanner owns the pool and the pool owns the operation, so a scanner reference left in an
  // idle operation would form a cycle that keeps all of them alive.
  bound->SetScanner(nullptr);
  return hr;
}

HRESULT COPCScanner::RunWrite(IKeldaWriteOperation* operation, IKeldaGroup* source, DWORD count,
                              const DWORD* serverHandles, IKeldaItem** items, const VARIANT* values,
                              const DWORD* qualityPresent, const WORD* qualities, const DWORD* timeStampPresent,
                              const FILETIME* timeStamps, HRESULT* errors) {
  CComQIPtr<IKeldaOperation> bound(operation);
  if (!bound) return E_FAIL;
  HRESULT hr = bound->SetScanner(this);
  // Both settings are passed anew for each write, so values changed by a later Start apply from
  // the next write on, even though the operations are reused.
  if (SUCCEEDED(hr)) hr = operation->SetTrackingMode(m_trackingWrites);
  if (SUCCEEDED(hr)) hr = operation->SetAutoUpdateCache(m_writeAutoUpdateCache);
  if (FAILED(hr)) {
    bound->SetScanner(nullptr);  // a pooled operation never keeps the scanner
    return hr;
  }
  const HRESULT prepared = operation->Prepare(source, count, serverHandles, items);
  hr = prepared;
  if (SUCCEEDED(prepared)) {
    hr = ExecuteWriteOn(operation, nullptr, count, values, qualityPresent, qualities, timeStampPresent, timeStamps,
                        errors);
    // Same rule as in RunRead: the result of Prepare replaces only a plain S_OK.
    if (hr == S_OK) hr = prepared;
  }
  bound->SetScanner(nullptr);
  return hr;
}
