/*
 * Carries item values between the tags and the trees of requests and responses. ReportItems clears
 * the address maps, lets the collection fill them through AddItemRange and cuts them into m_query;
 * RunQueryTree sends that tree and keeps the answers in m_result. TakeValues and PlaceValues walk
 * an item piece by piece, as its addresses may be spread over several ranges. Values to write must
 * be placed after the collection and before the run, because a new collection replaces the query
 * tree.
 */
#include "runtime/modbus/QuarnelOperationBase.h"

#include <algorithm>
#include <new>

#include "opc/opcda.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/TimeUtils.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/modbus/IQuarnelScanner.h"

namespace {

// Modbus addresses the device layer sends run from 1 to 65535; an item outside would send a wrapped address.
bool IsDeviceAddressRange(WORD start, WORD count) { return start != 0 && LONG{start} + count - 1 <= 0xFFFF; }

}  // namespace

HRESULT CQuarnelOperationBase::AddItemRange(CQuarnelAddressMap& map, IQuarnelDevice* device, WORD start,
                                            WORD count) {
  if (device == nullptr) return E_POINTER;
  // Skipped with S_OK, so that one such item does not fail the whole collection. From 65530, a
  // count of 6 ends at 65535 and is recorded; a count of 7 is not.
  if (!IsDeviceAddressRange(start, count) || count == 0) return S_OK;
  CWriteLock lock(&m_operationLock);
  try {
    std::set<WORD>& addresses = map[CComPtr<IQuarnelDevice>(device)];
    // The counter is a LONG because a WORD would wrap from 65535 to 0 and the loop would not end.
    // The hint at the end makes ascending inserts cheap.
    for (LONG address = start; address < LONG{start} + count; ++address)
      addresses.insert(addresses.end(), static_cast<WORD>(address));
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return S_OK;
}

HRESULT CQuarnelOperationBase::ReportItems(LONG kind, std::initializer_list<RegisterTypeMap> types,
                                           const std::function<HRESULT()>& collect) {
  CWriteLock lock(&m_operationLock);
  for (const RegisterTypeMap& type : types) type.second->clear();
  m_query.reset();
  const HRESULT collected = collect();
  if (FAILED(collected)) return collected;
  std::unique_ptr<CQuarnelOperationQuery> tree(new (std::nothrow) CQuarnelOperationQuery(kind));
  if (!tree) return TrackOutOfMemory(E_OUTOFMEMORY);
  for (const RegisterTypeMap& type : types) {
    const HRESULT hr = tree->AddRegisterType(type.first, *type.second);
    if (FAILED(hr)) return hr;
  }
  m_query = std::move(tree);
  // Returned instead of S_OK so that a success code such as S_FALSE from the collection reaches
  // the caller.
  return collected;
}

HRESULT CQuarnelOperationBase::RunQueryTree(IKeldaScanner* scanner) {
  CWriteLock lock(&m_operationLock);
  // The last run's tree is made over by the new run; until then the operation has no result.
  std::unique_ptr<CQuarnelOperationQuery> last = std::move(m_result);
  // Taken even when there is nothing to run: TakeValues stamps ranges without a response with this
  // time.
  GetCurrentFileTime(&m_runTime);
  if (!m_query) return S_OK;
  CComQIPtr<IQuarnelScanner> quarnelScanner(scanner);
  // An empty tree may go on with a null scanner, since Perform returns before using it.
  if (!quarnelScanner && !m_query->IsEmpty()) return E_NOINTERFACE;
  m_result = std::move(last);
  return m_query->Perform(quarnelScanner, m_result);
}

WORD CQuarnelOperationBase::NoDataQuality(IQuarnelDevice* device) const {
  CComPtr<IQuarnelPort> port;
  // A port present in the result tree did run, so the missing response is the device's doing; an
  // absent port means the line itself failed.
  if (m_result && SUCCEEDED(device->GetPort(&port)) && m_result->FindPort(port) != nullptr) return OPC_QUALITY_BAD;
  return OPC_QUALITY_COMM_FAILURE;
}

HRESULT CQuarnelOperationBase::TakeValues(IQuarnelDevice* device, LONG registerType, WORD start, WORD count,
                                          FILETIME* timeStamp, WORD* quality, const TakeRange& take) const {
  CWriteLock lock(&m_operationLock);
  *timeStamp = {0, 0};
  *quality = OPC_QUALITY_GOOD;
  if (!IsDeviceAddressRange(start, count)) {
    *timeStamp = m_runTime;
    *quality = OPC_QUALITY_BAD;
    return S_OK;
  }
  for (WORD done = 0; done < count;) {
    const WORD address = static_cast<WORD>(start + done);
    CQuarnelRangeData* range = nullptr;
    WORD remaining = 0;
    HRESULT hr = m_result ? m_result->FindRange(device, registerType, address, &range, &remaining) : E_FAIL;
    FILETIME rangeTime = m_runTime;
    WORD rangeQuality = OPC_QUALITY_GOOD;
    WORD n = 0;
    // E_FAIL from the result tree is read as no response here, and the query tree then tells
    // whether the address was requested at all. Other failures end the walk.
    if (hr == E_FAIL) {
      // A range that got no response still must not leave the item its former value.
      hr = m_query ? m_query->FindRange(device, registerType, address, &range, &remaining) : E_FAIL;
      if (FAILED(hr)) return hr;
      n = std::min<WORD>(static_cast<WORD>(count - done), remaining);
      rangeQuality = NoDataQuality(device);
    } else {
      if (FAILED(hr)) return hr;
      n = std::min<WORD>(static_cast<WORD>(count - done), remaining);
      // A result tree holds responses only.
      hr = take(*static_cast<const CQuarnelRangeResponse*>(range), address, n, done, &rangeTime, &rangeQuality);
      if (FAILED(hr)) return hr;
    }
    *timeStamp = FileTimeMax(*timeStamp, rangeTime);
    *quality = Min16(*quality, rangeQuality);
    // With a count of 10 and 4 addresses remaining in the first range, n is 4 and the next pass
    // looks up start + 4 for the other 6.
    done = static_cast<WORD>(done + n);
  }
  return S_OK;
}

HRESULT CQuarnelOperationBase::PlaceValues(IQuarnelDevice* device, LONG registerType, WORD start, WORD count,
                                           const PlaceRange& place) const {
  if (!IsDeviceAddressRange(start, count)) return E_INVALIDARG;
  CWriteLock lock(&m_operationLock);
  for (WORD done = 0; done < count;) {
    const WORD address = static_cast<WORD>(start + done);
    CQuarnelRangeData* range = nullptr;
    WORD remaining = 0;
    HRESULT hr = m_query ? m_query->FindRange(device, registerType, address, &range, &remaining) : E_FAIL;
    // Pieces placed in earlier passes stay in their requests when a later one fails.
    if (FAILED(hr)) return hr;
    const WORD n = std::min<WORD>(static_cast<WORD>(count - done), remaining);
    // A query tree holds queries only.
    hr = place(*static_cast<CQuarnelRangeQuery*>(range), address, n, done);
    if (FAILED(hr)) return hr;
    done = static_cast<WORD>(done + n);
  }
  return S_OK;
}
