/*
 * Builds a tree of Modbus requests by port, device and range, and runs it into a second tree of
 * the same class that holds the answers. AddRegisterType must fill the tree before Perform runs
 * it. Perform reaches RunPort directly or through PortQueryTask, and RunPort enters the port's
 * result or its failure in the result tree under that tree's lock. Objects of the earlier run
 * travel through these calls with their map nodes and go back into the result. FindRange searches
 * whichever tree it is called on.
 */
#include "runtime/modbus/QuarnelOperationQuery.h"

#include <algorithm>
#include <new>

#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "runtime/core/util/SemaphoreHandle.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/modbus/ModbusTrace.h"
#include "runtime/modbus/PortTaskQueue.h"

// What one port's task works with. The pointers are borrowed from RunInTasks, which keeps their
// targets alive until it has counted a release for every port; the map node is owned and moves on
// into RunPort.
struct CQuarnelOperationQuery::SPortTask {
  CQuarnelOperationQuery* query;
  CQuarnelOperationQuery* result;
  IQuarnelScanner* scanner;
  CQuarnelPortQuery* portQuery;
  CSemaphoreHandle* done;
  PortMap::node_type earlier;
};

namespace {

WORD ProtocolLimit(LONG kind, LONG registerType) {
  const bool bits = registerType == kRegisterCoils || registerType == kRegisterDiscreteInputs;
  if (kind == kRangeWrite) return bits ? kMaxWriteCoils : kMaxWriteRegisters;
  return bits ? kMaxReadBits : kMaxReadRegisters;
}

}  // namespace

CQuarnelOperationQuery::CQuarnelOperationQuery(LONG kind) : m_kind(kind) { InitializeCriticalSection(&m_resultLock); }

CQuarnelOperationQuery::~CQuarnelOperationQuery() { DeleteCriticalSection(&m_resultLock); }

CQuarnelPortQuery* CQuarnelOperationQuery::FindPort(IQuarnelPort* port) const {
  const auto found = m_ports.find(port);
  return found == m_ports.end() ? nullptr : found->second.get();
}

HRESULT CQuarnelOperationQuery::AddRegisterType(LONG registerType, const CQuarnelAddressMap& addresses) {
  if (m_kind == kRangeWrite && registerType != kRegisterCoils && registerType != kRegisterHoldingRegisters)
    return E_INVALIDARG;
  for (const auto& [device, set] : addresses) {
    CComPtr<IQuarnelPort> port;
    HRESULT hr = device->GetPort(&port);
    if (FAILED(hr)) return hr;
    if (!port) return E_FAIL;
    // The lookup inserts a null entry for a new port, which the failure path below has to erase,
    // because running the tree dereferences its entries. A port that already holds other devices
    // is kept.
    std::unique_ptr<CQuarnelPortQuery>& portQuery = m_ports[port];
    if (!portQuery) portQuery.reset(new (std::nothrow) CQuarnelPortQuery(port));
    CQuarnelDeviceQuery* deviceQuery = portQuery ? portQuery->FindOrAddDevice(m_kind, device) : nullptr;
    if (deviceQuery == nullptr) {
      if (!portQuery || portQuery->IsEmpty()) m_ports.erase(port);
      return TrackOutOfMemory(E_OUTOFMEMORY);
    }
    WORD maxCount = 0;
    WORD gap = 0;
    WORD blockSize = 0;
    hr = m_kind == kRangeWrite ? device->GetWriteLimits(registerType, &maxCount, &gap, &blockSize)
                               : device->GetReadLimits(registerType, &maxCount, &gap, &blockSize);
    if (FAILED(hr)) return hr;
    // A write takes no gap, since addresses between the items have no values to send.
    if (m_kind == kRangeWrite) gap = 0;
    // A device limit of 200 holding registers becomes 125 for a read and 123 for a write; a limit
    // of 50 stays 50.
    maxCount = std::min(maxCount, ProtocolLimit(m_kind, registerType));
    hr = deviceQuery->CutIntoRanges(registerType, set, gap, maxCount, blockSize);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CQuarnelOperationQuery::RunPort(IQuarnelScanner* scanner, CQuarnelPortQuery& query,
                                        CQuarnelOperationQuery& result, PortMap::node_type earlier) {
  // Takes the object out but keeps the emptied node, which can carry the new result back into the
  // map without an allocation.
  std::unique_ptr<CQuarnelPortQuery> portResult = earlier ? std::move(earlier.mapped()) : nullptr;
  const HRESULT hr = query.Perform(scanner, portResult);
  // Locked only after the exchanges are over, so ports running at the same time do not wait for
  // each other's traffic.
  CWriteLock lock(&result.m_resultLock);
  if (FAILED(hr)) {
    // Never allocates: Perform made room for every port.
    result.m_portFailures.emplace_back(query.GetPort(), hr);
  } else if (earlier) {
    earlier.mapped() = std::move(portResult);
    result.m_ports.insert(std::move(earlier));
  } else {
    result.m_ports[query.GetPort()] = std::move(portResult);
  }
  return hr;
}

DWORD CQuarnelOperationQuery::PortQueryTask(void* context) {
  SPortTask* task = static_cast<SPortTask*>(context);
  task->query->RunPort(task->scanner, *task->portQuery, *task->result, std::move(task->earlier));
  // Has to be the task's last use of its context: after the final release RunInTasks may return
  // and destroy the task array. The port's outcome is not passed on here, as RunPort has already
  // recorded a failure in the result tree.
  task->done->Release(1);
  return 0;
}

HRESULT CQuarnelOperationQuery::RunInTasks(IQuarnelScanner* scanner, CQuarnelOperationQuery& result,
                                           PortMap& earlier) {
  const LONG n = static_cast<LONG>(m_ports.size());
  std::unique_ptr<SPortTask[]> tasks(new (std::nothrow) SPortTask[n]);
  if (!tasks) return TrackOutOfMemory(E_OUTOFMEMORY);
  CSemaphoreHandle done;
  if (!done.CreateEmpty(n)) return TrackOutOfMemory(E_OUTOFMEMORY);
  HRESULT outcome = S_OK;
  LONG i = 0;
  for (const auto& [port, query] : m_ports) {
    // The earlier entry is extracted on the calling thread, so the tasks do not touch the shared
    // map of earlier ports.
    tasks[i] = SPortTask{this, &result, scanner, query.get(), &done, earlier.extract(port)};
    if (!QueuePortTask(port, &PortQueryTask, &tasks[i])) {
      {
        // Kept as a port whose line could not be opened is, or a write would report its items written.
        CWriteLock lock(&result.m_resultLock);
        result.m_portFailures.emplace_back(query->GetPort(), E_FAIL);
      }
      // Stands in for the task that will not run. With three ports and one not queued, two tasks
      // and this line still give the three releases the wait below counts.
      done.Release(1);
      ModbusTrace(L"failure in CQuarnelOperationQuery::Perform", kModbusTraceFailure);
      outcome = S_FALSE;
    }
    ++i;
  }
  // Waits even after a queuing failure, because the queued tasks still point into this call's
  // locals.
  for (LONG waited = 0; waited < n; ++waited) done.Wait(INFINITE);
  done.Close();
  return outcome;
}

HRESULT CQuarnelOperationQuery::Perform(IQuarnelScanner* scanner, std::unique_ptr<CQuarnelOperationQuery>& result) {
  if (!result) result.reset(new (std::nothrow) CQuarnelOperationQuery(m_kind));
  if (!result) return TrackOutOfMemory(E_OUTOFMEMORY);
  result->m_kind = m_kind;
  // The earlier run's ports, taken out with their map nodes; those that serve no port of this run go.
  PortMap earlier;
  earlier.swap(result->m_ports);
  result->m_portFailures.clear();
  if (m_ports.empty()) return S_OK;
  try {
    // A port enters at most one failure in a run, so this room suffices for both RunPort and
    // RunInTasks.
    result->m_portFailures.reserve(m_ports.size());
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  if (m_ports.size() == 1) {
    const auto& [port, query] = *m_ports.begin();
    return RunPort(scanner, *query, *result, earlier.extract(port));
  }
  const CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler);
  if (scheduler == nullptr || !scheduler->IsCurrentThreadWorker()) return RunInTasks(scanner, *result, earlier);
  // Outcomes are dropped so that one failed port does not stop the others; PortFailure gives them
  // afterwards.
  for (const auto& [port, query] : m_ports) RunPort(scanner, *query, *result, earlier.extract(port));
  return S_OK;
}

HRESULT CQuarnelOperationQuery::PortFailure(IQuarnelPort* port) const {
  for (const auto& [failed, hr] : m_portFailures) {
    if (failed.p == port) return hr;
  }
  return S_OK;
}

HRESULT CQuarnelOperationQuery::FindRange(IQuarnelDevice* device, LONG registerType, WORD address,
                                          CQuarnelRangeData** range, WORD* remaining) const {
  *range = nullptr;
  *remaining = 0;
  CComPtr<IQuarnelPort> port;
  const HRESULT hr = device->GetPort(&port);
  if (FAILED(hr)) return hr;
  const CQuarnelPortQuery* portQuery = FindPort(port);
  const CQuarnelDeviceQuery* deviceQuery = portQuery != nullptr ? portQuery->FindDevice(device) : nullptr;
  // Covers a port or device that is not in the tree. TakeValues relies on this code to turn from
  // the result tree to the query tree.
  if (deviceQuery == nullptr) return E_FAIL;
  return deviceQuery->FindRange(registerType, address, range, remaining);
}
