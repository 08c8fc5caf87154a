/*
 * Groups the needed addresses of one device into ranges, runs them on a serial port and collects
 * the responses in a second object of the same class. CutIntoRanges forms the ranges, and AddRange
 * prepares each one before it is kept. Perform then sends them in order, through ExecuteWrite for
 * a write range with unfilled places and through ExecuteOne otherwise. FindRange searches the
 * queries first and then the responses, so it serves both kinds of object.
 */
#include "runtime/modbus/QuarnelDeviceQuery.h"

#include <new>

#include "runtime/core/util/CoreUtils.h"
#include "runtime/modbus/ModbusTrace.h"

CQuarnelDeviceQuery::CQuarnelDeviceQuery(LONG kind, IQuarnelDevice* device, IQuarnelPort* port)
    : m_kind(kind), m_device(device), m_port(port) {}

HRESULT CQuarnelDeviceQuery::CutIntoRanges(LONG registerType, const std::set<WORD>& addresses, WORD gap, WORD maxCount,
                                           WORD blockSize) {
  const LONG limit = maxCount == 0 ? 1 : maxCount;
  // Starting at 1 skips address 0 and keeps s - 1 in the block test from going negative.
  auto next = addresses.lower_bound(1);
  while (next != addresses.end()) {
    const LONG s = *next;
    LONG e = s + 1;
    // The range runs from s up to, but not including, e; both are LONG so that 65535 + 1 does not
    // wrap. With gap 2, limit 10 and no blocks, the addresses 1, 2, 5, 12 work out so: 2 joins, 5
    // joins because 5 - 3 = 2, and 12 does not because 12 - 1 = 11 reaches the limit. The ranges
    // are 1 to 5 and 12.
    for (++next; next != addresses.end(); ++next) {
      const LONG a = *next;
      // With blocks of 16, address 16 gives 15 / 16 = 0 and 17 gives 16 / 16 = 1, so these
      // neighbours are requested separately.
      const bool sameBlock = blockSize == 0 || (s - 1) / blockSize == (a - 1) / blockSize;
      if (!sameBlock || a - s >= limit || a - e > gap) break;
      e = a + 1;
    }
    std::unique_ptr<CQuarnelRangeQuery> range(
        new (std::nothrow) CQuarnelRangeQuery(m_kind, registerType, static_cast<WORD>(s), static_cast<WORD>(e - s)));
    if (!range) return TrackOutOfMemory(E_OUTOFMEMORY);
    const HRESULT hr = AddRange(std::move(range));
    // The ranges added before the failure stay in the list.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CQuarnelDeviceQuery::AddRange(std::unique_ptr<CQuarnelRangeQuery> range) {
  const HRESULT hr = range->Prepare(m_port, m_device);
  if (FAILED(hr)) return hr;
  m_queries.push_back(std::move(range));
  return S_OK;
}

HRESULT CQuarnelDeviceQuery::ExecuteOne(IQuarnelScanner* scanner, ISerialIO* port, CQuarnelRangeQuery& range,
                                        CQuarnelDeviceQuery& result) {
  std::unique_ptr<CQuarnelRangeResponse> response;
  // A response of the earlier run is offered for reuse; once the spares are used up, Execute gets
  // an empty pointer. When the exchange fails, the spare taken for it is destroyed with the local.
  if (!result.m_spareResponses.empty()) {
    response = std::move(result.m_spareResponses.back());
    result.m_spareResponses.pop_back();
  }
  const HRESULT hr = range.Execute(scanner, m_port, m_device, port, response);
  if (FAILED(hr)) {
    ModbusTrace(L"failure in CQuarnelDeviceQuery::Perform", kModbusTraceFailure);
    return hr;
  }
  result.m_responses.push_back(std::move(response));
  return hr;
}

HRESULT CQuarnelDeviceQuery::ExecuteWrite(IQuarnelScanner* scanner, ISerialIO* port, CQuarnelRangeQuery& range,
                                          CQuarnelDeviceQuery& result) {
  std::vector<std::unique_ptr<CQuarnelRangeQuery>> parts;
  HRESULT hr = range.SplitAtUnfilled(m_port, m_device, parts);
  if (FAILED(hr)) {
    ModbusTrace(L"failure in CQuarnelDeviceQuery::Perform", kModbusTraceFailure);
    return hr;
  }
  ModbusTrace(parts.empty() ? L"write range without values not sent" : L"write range sent without its unfilled places",
              kModbusTraceFailure);
  // No parts means nothing was filled, which counts as a failure. Otherwise a failed part does not
  // stop the later ones, and the last part alone decides the result.
  hr = parts.empty() ? E_FAIL : S_OK;
  for (const std::unique_ptr<CQuarnelRangeQuery>& part : parts) hr = ExecuteOne(scanner, port, *part, result);
  return hr;
}

HRESULT CQuarnelDeviceQuery::Perform(IQuarnelScanner* scanner, ISerialIO* port,
                                     std::unique_ptr<CQuarnelDeviceQuery>& result) {
  if (result) {
    result->m_kind = m_kind;
    result->m_device = m_device;
    result->m_port = m_port;
    result->m_queries.clear();
    // Both vectors keep their storage: the responses move aside and are taken again one per exchange.
    result->m_spareResponses.swap(result->m_responses);
  } else {
    result.reset(new (std::nothrow) CQuarnelDeviceQuery(m_kind, m_device, m_port));
    if (!result) return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  HRESULT last = S_OK;
  for (const std::unique_ptr<CQuarnelRangeQuery>& range : m_queries) {
    last = range->GetKind() == kRangeWrite && !range->IsFilled() ? ExecuteWrite(scanner, port, *range, *result)
                                                                 : ExecuteOne(scanner, port, *range, *result);
  }
  // Frees the spares that no exchange took. The next run relies on this list being empty, as its
  // swap must leave the response list empty.
  result->m_spareResponses.clear();
  return SUCCEEDED(last) ? S_OK : S_FALSE;
}

HRESULT CQuarnelDeviceQuery::FindRange(LONG registerType, WORD address, CQuarnelRangeData** range,
                                       WORD* remaining) const {
  *range = nullptr;
  *remaining = 0;
  // The pointer handed out still belongs to this object and is valid only while the range stays in
  // its list.
  for (const auto& query : m_queries) {
    if (query->Covers(registerType, address, remaining)) {
      *range = query.get();
      return S_OK;
    }
  }
  for (const auto& response : m_responses) {
    if (response->Covers(registerType, address, remaining)) {
      *range = response.get();
      return S_OK;
    }
  }
  return E_FAIL;
}
