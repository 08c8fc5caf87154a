#pragma once
// The ranges of one device in an operation: range queries in a query tree, range responses in a result
// tree, both in the order they were added (register type by register type, ascending addresses).

#include <memory>
#include <set>
#include <vector>

#include "platform/com/ComPtr.h"
#include "runtime/modbus/IQuarnelScanner.h"
#include "runtime/modbus/QuarnelRangeQuery.h"
#include "runtime/modbus/QuarnelRangeResponse.h"

class CQuarnelDeviceQuery {
 public:
  CQuarnelDeviceQuery(LONG kind, IQuarnelDevice* device, IQuarnelPort* port);
  CQuarnelDeviceQuery(const CQuarnelDeviceQuery&) = delete;
  CQuarnelDeviceQuery& operator=(const CQuarnelDeviceQuery&) = delete;

  // Cuts the ascending addresses into ranges: a range never crosses a block of blockSize addresses
  // counted from address 1 (0: no blocks), spans at most maxCount addresses (0 taken as 1), and merges
  // at most gap unneeded addresses between two needed ones. Address 0 is no Modbus reference and is
  // never requested. S_OK or AddRange's failure.
  HRESULT CutIntoRanges(LONG registerType, const std::set<WORD>& addresses, WORD gap, WORD maxCount, WORD blockSize);
  // Prepares the range with this device query's port and device and appends it; the preparation's
  // failure is returned and the range not added.
  HRESULT AddRange(std::unique_ptr<CQuarnelRangeQuery> range);
  // Runs every range one after another on port; result holds the responses of the ranges whose exchange
  // ended without a failure. S_OK when the last range succeeded, else S_FALSE; E_OUTOFMEMORY. A result
  // handed in (of an earlier run of a device query) is made over, its responses' objects used again.
  HRESULT Perform(IQuarnelScanner* scanner, ISerialIO* port, std::unique_ptr<CQuarnelDeviceQuery>& result);
  // The first range of the type that covers address, with the addresses left in it from there. E_FAIL
  // when there is none.
  HRESULT FindRange(LONG registerType, WORD address, CQuarnelRangeData** range, WORD* remaining) const;

  const std::vector<std::unique_ptr<CQuarnelRangeQuery>>& GetQueries() const { return m_queries; }
  const std::vector<std::unique_ptr<CQuarnelRangeResponse>>& GetResponses() const { return m_responses; }

 private:
  // Sends a write range's filled places only: a place that no item filled still holds filler.
  HRESULT ExecuteWrite(IQuarnelScanner* scanner, ISerialIO* port, CQuarnelRangeQuery& range,
                       CQuarnelDeviceQuery& result);
  HRESULT ExecuteOne(IQuarnelScanner* scanner, ISerialIO* port, CQuarnelRangeQuery& range, CQuarnelDeviceQuery& result);

  LONG m_kind;
  CComPtr<IQuarnelDevice> m_device;
  CComPtr<IQuarnelPort> m_port;
  std::vector<std::unique_ptr<CQuarnelRangeQuery>> m_queries;
  std::vector<std::unique_ptr<CQuarnelRangeResponse>> m_responses;
  // A result's responses of the earlier run while a run makes it over; empty otherwise.
  std::vector<std::unique_ptr<CQuarnelRangeResponse>> m_spareResponses;
};
