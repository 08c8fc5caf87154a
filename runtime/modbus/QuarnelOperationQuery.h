#pragma once
// The Modbus requests of one device operation: the needed addresses of every device cut into ranges,
// one port query per port, one device query per device. Perform runs the tree into a result tree of the
// same shape holding the range responses; FindRange finds the range that covers an item's address.
//
// A read operation adds its register types in the order discrete inputs, input registers, coils,
// holding registers (a write operation: coils, holding registers); that order is the order on the wire.
// Ranges never exceed the protocol's limits whatever the device's limits say.
//
// Ports run at the same time, one one-shot task each on the component scheduler, while the caller waits;
// one port runs on the caller's thread. On a worker of the component scheduler every port runs on the
// caller's thread: waiting there for tasks of the same pool could starve it.

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/kernel/sync.h"
#include "runtime/modbus/QuarnelPortQuery.h"

// Protocol limits of one request.
inline constexpr WORD kMaxReadRegisters = 125;
inline constexpr WORD kMaxReadBits = 2000;
inline constexpr WORD kMaxWriteRegisters = 123;
inline constexpr WORD kMaxWriteCoils = 1968;

// Orders held interfaces by the object's identity.
struct SInterfaceIdentityLess {
  template <class T>
  bool operator()(const CComPtr<T>& a, const CComPtr<T>& b) const {
    return std::less<T*>()(a.p, b.p);
  }
};

// The addresses (1 to 65535) that an operation's items need of one register type, by device. The
// operations record their items' addresses into one map per register type.
using CQuarnelAddressMap = std::map<CComPtr<IQuarnelDevice>, std::set<WORD>, SInterfaceIdentityLess>;

class CQuarnelOperationQuery {
 public:
  explicit CQuarnelOperationQuery(LONG kind);
  ~CQuarnelOperationQuery();
  CQuarnelOperationQuery(const CQuarnelOperationQuery&) = delete;
  CQuarnelOperationQuery& operator=(const CQuarnelOperationQuery&) = delete;

  // Cuts every device's addresses of the type into ranges within the device's read or write limits.
  // S_OK or the first failure (devices after it are not added); E_INVALIDARG for a write of a type
  // other than coils and holding registers.
  HRESULT AddRegisterType(LONG registerType, const CQuarnelAddressMap& addresses);
  // Runs the tree. S_OK; S_FALSE when a port's task could not be queued, or a single port's own
  // outcome; a single port's failure; E_OUTOFMEMORY. A port that fails among several is missing from
  // the result, which keeps its failure (PortFailure; E_FAIL for a task not queued). A result tree handed
  // in (the last run's) is made over as this run's result, its objects and buffers used again, so that a
  // poll allocates nothing once its tree has run.
  HRESULT Perform(IQuarnelScanner* scanner, std::unique_ptr<CQuarnelOperationQuery>& result);
  // Of a result tree: the failure of the port in its run (its line could not be opened or its task not
  // queued); S_OK for a port that ran or was not in the run.
  HRESULT PortFailure(IQuarnelPort* port) const;
  // The first range of the device covering the address (query or response, by the tree), with the
  // addresses left in it; E_FAIL when there is none; the device's failure.
  HRESULT FindRange(IQuarnelDevice* device, LONG registerType, WORD address, CQuarnelRangeData** range,
                    WORD* remaining) const;

  CQuarnelPortQuery* FindPort(IQuarnelPort* port) const;
  bool IsEmpty() const { return m_ports.empty(); }

 private:
  // Ordered by the port object's identity; the port query holds the reference.
  using PortMap = std::map<IQuarnelPort*, std::unique_ptr<CQuarnelPortQuery>>;
  struct SPortTask;
  static DWORD PortQueryTask(void* context);
  // Runs one port and enters its result, made over from the earlier run's entry when there is one; the
  // port's outcome.
  HRESULT RunPort(IQuarnelScanner* scanner, CQuarnelPortQuery& query, CQuarnelOperationQuery& result,
                  PortMap::node_type earlier);
  HRESULT RunInTasks(IQuarnelScanner* scanner, CQuarnelOperationQuery& result, PortMap& earlier);

  LONG m_kind;
  PortMap m_ports;
  // Of a result tree: the ports that failed in its run, with their failures.
  std::vector<std::pair<CComPtr<IQuarnelPort>, HRESULT>> m_portFailures;
  // Guards m_ports and m_portFailures of a result tree while the ports' tasks enter their results.
  CRITICAL_SECTION m_resultLock;
};
