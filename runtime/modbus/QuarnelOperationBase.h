#pragma once
// What the product's read and write operations share: the query tree built at each collection from the
// addresses the tags recorded, the result tree of the last run, and the walks that take an item's values
// out of the answers or place them into the requests range by range, for items that span several ranges.
//
// Everything here runs under the operation's lock (a critical section, so the toolkit's calls that already
// hold it may call in); only the ports' tasks of a run touch the result tree from other threads, and the
// run has waited for them before it returns.

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include "runtime/core/tags/IKeldaScanner.h"
#include "runtime/modbus/QuarnelOperationQuery.h"

class CQuarnelOperationBase {
 public:
  CQuarnelOperationBase(const CQuarnelOperationBase&) = delete;
  CQuarnelOperationBase& operator=(const CQuarnelOperationBase&) = delete;

 protected:
  // One register type of an operation and the map its addresses are recorded in.
  using RegisterTypeMap = std::pair<LONG, CQuarnelAddressMap*>;
  // Takes n values for the item's places from done on out of one response; its time stamp and quality.
  using TakeRange = std::function<HRESULT(const CQuarnelRangeResponse& response, WORD address, WORD n, WORD done,
                                          FILETIME* timeStamp, WORD* quality)>;
  // Places n of the item's values from done on into one request.
  using PlaceRange = std::function<HRESULT(CQuarnelRangeQuery& query, WORD address, WORD n, WORD done)>;

  explicit CQuarnelOperationBase(CRITICAL_SECTION& operationLock) : m_operationLock(operationLock) {}
  ~CQuarnelOperationBase() = default;

  // Records start .. start + count - 1 under the device. An item at address 0 or past 65535 is not
  // recorded: no request ever carries it. S_OK; E_POINTER without a device; E_OUTOFMEMORY.
  HRESULT AddItemRange(CQuarnelAddressMap& map, IQuarnelDevice* device, WORD start, WORD count);
  // Empties the maps, runs the toolkit's collection (which has the tags record their addresses) and builds
  // a new query tree of kind with the types in the order given. The collection's result; a failure to
  // build leaves no query tree.
  HRESULT ReportItems(LONG kind, std::initializer_list<RegisterTypeMap> types, const std::function<HRESULT()>& collect);
  // Runs the query tree with the operation's scanner, which must answer IQuarnelScanner, into a new result
  // tree (made over from the last run's); the outcome of CQuarnelOperationQuery::Perform.
  HRESULT RunQueryTree(IKeldaScanner* scanner);
  // The item's values range by range out of the result tree: the latest time stamp and the worst quality.
  // A range the run left without a response gives a bad quality (0x18 when its port failed) with the run's
  // time stamp and writes nothing; an item at address 0 or past 65535 gets the bad quality alone. E_FAIL for
  // an address no range covers; the device's failure; the failure of take.
  HRESULT TakeValues(IQuarnelDevice* device, LONG registerType, WORD start, WORD count, FILETIME* timeStamp,
                     WORD* quality, const TakeRange& take) const;
  // The item's values range by range into the query tree. E_INVALIDARG for an item at address 0 or past
  // 65535; E_FAIL for an address no range covers; the device's failure; the failure of place.
  HRESULT PlaceValues(IQuarnelDevice* device, LONG registerType, WORD start, WORD count,
                      const PlaceRange& place) const;

  std::unique_ptr<CQuarnelOperationQuery> m_query;
  std::unique_ptr<CQuarnelOperationQuery> m_result;

 private:
  // The quality of a range the run left without a response.
  WORD NoDataQuality(IQuarnelDevice* device) const;

  CRITICAL_SECTION& m_operationLock;
  FILETIME m_runTime = {0, 0};
};
