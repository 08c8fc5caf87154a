#pragma once
// A client reads from the device, every way it can, a group of a simulated item and an item on a port
// whose line cannot be opened: each item gets its own result, the simulated one its value and the other
// the bad quality of a port error. A group of the port's item alone still fails whole. Written once and
// run by a client in the server's process and by one in a process of its own.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "opc/opcda.h"
#include "platform/com/ComPtr.h"
#include "platform/com/connectionpoint.h"
#include "platform/com/dataobject.h"
#include "platform/com/global.h"
#include "platform/com/objbase.h"
#include "tests/runtime/da/RecordingDataSink.h"
#include "tests/runtime/da/StreamSink.h"
#include "tests/support/Eventually.h"

namespace quarnel::test {

struct SItemOutcome {
  HRESULT error;
  WORD quality;
  VARTYPE type;
};

// What a read gave: the call's answer (for a read that completes through a callback, the callback's
// master error; through a DA 1.0 stream, its status) and each item's outcome in the group's order; no items
// when the call failed.
struct SReadOutcome {
  HRESULT result = E_UNEXPECTED;
  std::vector<SItemOutcome> items;
};

// An active group of the items, with client handles 1, 2, ... in their order, and a sink that records
// its callbacks.
class CUnopenablePortGroup {
 public:
  CUnopenablePortGroup(IOPCServer* server, const std::vector<std::wstring>& itemIDs) : m_server(server), m_ids(itemIDs) {
    OPCHANDLE groupHandle = 0;
    DWORD revised = 0;
    EXPECT_EQ(server->AddGroup(L"", TRUE, 3600000, 1, nullptr, nullptr, 0, &groupHandle, &revised, IID_IOPCItemMgt,
                               reinterpret_cast<IUnknown**>(&m_group)),
              S_OK);
    if (!m_group) return;
    std::vector<OPCITEMDEF> definitions(itemIDs.size());
    for (size_t i = 0; i < itemIDs.size(); ++i) {
      definitions[i] = {};
      definitions[i].szAccessPath = const_cast<LPWSTR>(L"");
      definitions[i].szItemID = const_cast<LPWSTR>(m_ids[i].c_str());
      definitions[i].bActive = TRUE;
      definitions[i].hClient = static_cast<OPCHANDLE>(i + 1);
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    EXPECT_EQ(m_group->AddItems(Count(), definitions.data(), &results, &errors), S_OK);
    for (DWORD i = 0; results != nullptr && i < Count(); ++i) {
      m_handles.push_back(results[i].hServer);
      CoTaskMemFree(results[i].pBlob);
    }
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    m_sinkObject = CRecordingDataSink::Make(&m_sink);
    m_cookie = AdviseDataCallback(m_group, m_sinkObject, &m_point);
    EXPECT_NE(m_cookie, 0u);
    CComObject<CLockedStreamSink>* streams = nullptr;
    EXPECT_EQ(CComObject<CLockedStreamSink>::CreateInstance(&streams), S_OK);
    m_streams = streams;
    m_data = As<IDataObject>(IID_IDataObject);
    FORMATETC format{static_cast<CLIPFORMAT>(RegisterClipboardFormatA(OPCSTMFORMATDATATIME)), nullptr,
                     DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (m_data) {
      EXPECT_EQ(m_data->DAdvise(&format, 0, m_streams, &m_connection), S_OK);
    }
  }
  ~CUnopenablePortGroup() {
    if (m_point) m_point->Unadvise(m_cookie);
    if (m_data) m_data->DUnadvise(m_connection);
  }

  DWORD Count() const { return static_cast<DWORD>(m_ids.size()); }
  OPCHANDLE* Handles() { return m_handles.data(); }
  IOPCServer* Server() const { return m_server; }
  const std::vector<std::wstring>& ItemIDs() const { return m_ids; }
  template <class I>
  CComPtr<I> As(REFIID iid) {
    CComPtr<I> io;
    EXPECT_EQ(m_group->QueryInterface(iid, reinterpret_cast<void**>(&io)), S_OK);
    return io;
  }
  DWORD NextTransaction() { return ++m_transaction; }
  DWORD Connection() const { return m_connection; }

  // The DA 1.0 stream of the transaction, as an outcome: its status, and each item's quality and value
  // type with S_OK for an error (a stream has none).
  SReadOutcome StreamOutcome(DWORD transactionID) {
    const std::vector<BYTE> stream = m_streams->Stream(transactionID);
    SReadOutcome outcome;
    OPCGROUPHEADER header{};
    if (stream.size() < sizeof header) {
      ADD_FAILURE() << "no stream for transaction " << transactionID;
      return outcome;
    }
    std::memcpy(&header, stream.data(), sizeof header);
    outcome.result = header.hrStatus;
    outcome.items.assign(header.dwItemCount, SItemOutcome{E_UNEXPECTED, 0, VT_ILLEGAL});
    for (DWORD k = 0; k < header.dwItemCount; ++k) {
      OPCITEMHEADER1 item{};
      const size_t at = sizeof header + k * sizeof item;
      if (at + sizeof item > stream.size()) break;
      std::memcpy(&item, stream.data() + at, sizeof item);
      VARTYPE type = VT_ILLEGAL;
      if (item.dwValueOffset + sizeof type <= stream.size())
        std::memcpy(&type, stream.data() + item.dwValueOffset, sizeof type);
      if (item.hClient < 1 || item.hClient > outcome.items.size()) {
        ADD_FAILURE() << "client handle " << item.hClient;
        continue;
      }
      outcome.items[item.hClient - 1] = {S_OK, item.wQuality, type};
    }
    return outcome;
  }

  // The callback of the kind that carries the transaction ID, as an outcome.
  SReadOutcome Completion(ECallback kind, DWORD transactionID) {
    SCallbackRecord found;
    const bool arrived = Eventually([&] {
      for (const SCallbackRecord& record : m_sink->Records()) {
        if (record.kind == kind && record.transactionID == transactionID) {
          found = record;
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(arrived) << "transaction " << transactionID;
    SReadOutcome outcome;
    outcome.result = found.masterError;
    outcome.items.assign(found.handles.size(), SItemOutcome{E_UNEXPECTED, 0, VT_ILLEGAL});
    for (size_t k = 0; k < found.handles.size(); ++k) {
      const OPCHANDLE handle = found.handles[k];
      if (handle < 1 || handle > outcome.items.size()) {
        ADD_FAILURE() << "client handle " << handle;
        continue;
      }
      outcome.items[handle - 1] = {found.errors[k], found.qualities[k], found.values[k].vt};
    }
    return outcome;
  }

 private:
  IOPCServer* m_server;
  std::vector<std::wstring> m_ids;
  CComPtr<IOPCItemMgt> m_group;
  std::vector<OPCHANDLE> m_handles;
  CRecordingDataSink* m_sink = nullptr;
  CComPtr<IUnknown> m_sinkObject;
  CComPtr<IConnectionPoint> m_point;
  DWORD m_cookie = 0;
  DWORD m_transaction = 0;
  CComPtr<CComObject<CLockedStreamSink>> m_streams;
  CComPtr<IDataObject> m_data;
  DWORD m_connection = 0;
};

// Outcome of a call that hands back its arrays, which are freed here.
inline SReadOutcome ArraysOutcome(HRESULT hr, DWORD count, VARIANT* values, WORD* qualities, FILETIME* timeStamps,
                                  HRESULT* errors) {
  SReadOutcome outcome;
  outcome.result = hr;
  for (DWORD i = 0; values != nullptr && i < count; ++i) {
    outcome.items.push_back({errors[i], qualities[i], values[i].vt});
    VariantClear(&values[i]);
  }
  CoTaskMemFree(values);
  CoTaskMemFree(qualities);
  CoTaskMemFree(timeStamps);
  CoTaskMemFree(errors);
  return outcome;
}

// How a read that fails whole shows: as the call's failure with no items, as the failure of every item
// in the completion, or as the failure in the DA 1.0 stream's status.
enum class EWholeFailure { Call, EveryItem, Status };

// Max ages that take every item but the last (the port's) from the cache, once a read has filled it.
inline std::vector<DWORD> AgesOfACacheRead(DWORD count) {
  std::vector<DWORD> ages(count, 0xFFFFFFFF);
  ages.back() = 0;
  return ages;
}

inline SReadOutcome SyncReadMaxAge(CUnopenablePortGroup& group, std::vector<DWORD> ages) {
  VARIANT* values = nullptr;
  WORD* qualities = nullptr;
  FILETIME* stamps = nullptr;
  HRESULT* errors = nullptr;
  const HRESULT hr = group.As<IOPCSyncIO2>(IID_IOPCSyncIO2)
                         ->ReadMaxAge(group.Count(), group.Handles(), ages.data(), &values, &qualities, &stamps,
                                      &errors);
  return ArraysOutcome(hr, group.Count(), values, qualities, stamps, errors);
}

inline SReadOutcome AsyncReadMaxAge(CUnopenablePortGroup& group, std::vector<DWORD> ages) {
  const DWORD transaction = group.NextTransaction();
  DWORD cancel = 0;
  HRESULT* errors = nullptr;
  EXPECT_EQ(group.As<IOPCAsyncIO3>(IID_IOPCAsyncIO3)
                ->ReadMaxAge(group.Count(), group.Handles(), ages.data(), transaction, &cancel, &errors),
            S_OK);
  CoTaskMemFree(errors);
  return group.Completion(ECallback::ReadComplete, transaction);
}

struct SDeviceReadWay {
  const char* name;
  EWholeFailure failure;
  HRESULT withBadQuality;  // the result of a read that has an item of bad quality
  std::function<SReadOutcome(CUnopenablePortGroup&)> read;
};

inline const std::vector<SDeviceReadWay>& DeviceReadWays() {
  static const std::vector<SDeviceReadWay> ways = {
      {"IOPCSyncIO::Read from the device", EWholeFailure::Call, S_OK,
       [](CUnopenablePortGroup& group) {
         OPCITEMSTATE* states = nullptr;
         HRESULT* errors = nullptr;
         SReadOutcome outcome;
         outcome.result = group.As<IOPCSyncIO>(IID_IOPCSyncIO)->Read(OPC_DS_DEVICE, group.Count(), group.Handles(),
                                                                     &states, &errors);
         for (DWORD i = 0; states != nullptr && i < group.Count(); ++i) {
           outcome.items.push_back({errors[i], states[i].wQuality, states[i].vDataValue.vt});
           VariantClear(&states[i].vDataValue);
         }
         CoTaskMemFree(states);
         CoTaskMemFree(errors);
         return outcome;
       }},
      {"IOPCSyncIO2::ReadMaxAge 0", EWholeFailure::Call, S_OK,
       [](CUnopenablePortGroup& group) { return SyncReadMaxAge(group, std::vector<DWORD>(group.Count(), 0)); }},
      {"IOPCItemIO::Read max age 0", EWholeFailure::Call, S_OK,
       [](CUnopenablePortGroup& group) {
         CComPtr<IOPCItemIO> io;
         EXPECT_EQ(group.Server()->QueryInterface(IID_IOPCItemIO, reinterpret_cast<void**>(&io)), S_OK);
         std::vector<LPCWSTR> ids;
         for (const std::wstring& id : group.ItemIDs()) ids.push_back(id.c_str());
         std::vector<DWORD> ages(group.Count(), 0);
         VARIANT* values = nullptr;
         WORD* qualities = nullptr;
         FILETIME* stamps = nullptr;
         HRESULT* errors = nullptr;
         const HRESULT hr = io->Read(group.Count(), ids.data(), ages.data(), &values, &qualities, &stamps, &errors);
         return ArraysOutcome(hr, group.Count(), values, qualities, stamps, errors);
       }},
      {"IOPCAsyncIO2::Read", EWholeFailure::EveryItem, S_OK,
       [](CUnopenablePortGroup& group) {
         const DWORD transaction = group.NextTransaction();
         DWORD cancel = 0;
         HRESULT* errors = nullptr;
         EXPECT_EQ(group.As<IOPCAsyncIO2>(IID_IOPCAsyncIO2)
                       ->Read(group.Count(), group.Handles(), transaction, &cancel, &errors),
                   S_OK);
         CoTaskMemFree(errors);
         return group.Completion(ECallback::ReadComplete, transaction);
       }},
      {"IOPCAsyncIO2::Refresh2 from the device", EWholeFailure::EveryItem, S_OK,
       [](CUnopenablePortGroup& group) {
         const DWORD transaction = group.NextTransaction();
         DWORD cancel = 0;
         EXPECT_EQ(group.As<IOPCAsyncIO2>(IID_IOPCAsyncIO2)->Refresh2(OPC_DS_DEVICE, transaction, &cancel), S_OK);
         return group.Completion(ECallback::DataChange, transaction);
       }},
      {"IOPCAsyncIO3::ReadMaxAge 0", EWholeFailure::EveryItem, S_OK,
       [](CUnopenablePortGroup& group) { return AsyncReadMaxAge(group, std::vector<DWORD>(group.Count(), 0)); }},
      {"IOPCAsyncIO3::RefreshMaxAge 0", EWholeFailure::EveryItem, S_OK,
       [](CUnopenablePortGroup& group) {
         const DWORD transaction = group.NextTransaction();
         DWORD cancel = 0;
         EXPECT_EQ(group.As<IOPCAsyncIO3>(IID_IOPCAsyncIO3)->RefreshMaxAge(0, transaction, &cancel), S_OK);
         return group.Completion(ECallback::DataChange, transaction);
       }},
      // The simulated item from the cache, where earlier reads left its value.
      {"IOPCSyncIO2::ReadMaxAge, the port's item alone from the device", EWholeFailure::Call, S_OK,
       [](CUnopenablePortGroup& group) { return SyncReadMaxAge(group, AgesOfACacheRead(group.Count())); }},
      {"IOPCAsyncIO3::ReadMaxAge, the port's item alone from the device", EWholeFailure::EveryItem, S_OK,
       [](CUnopenablePortGroup& group) { return AsyncReadMaxAge(group, AgesOfACacheRead(group.Count())); }},
      {"IOPCAsyncIO::Read from the device", EWholeFailure::Status, S_FALSE,
       [](CUnopenablePortGroup& group) {
         DWORD transaction = 0;
         HRESULT* errors = nullptr;
         EXPECT_EQ(group.As<IOPCAsyncIO>(IID_IOPCAsyncIO)
                       ->Read(group.Connection(), OPC_DS_DEVICE, group.Count(), group.Handles(), &transaction,
                              &errors),
                   S_OK);
         CoTaskMemFree(errors);
         return group.StreamOutcome(transaction);
       }},
      {"IOPCAsyncIO::Refresh from the device", EWholeFailure::Status, S_FALSE,
       [](CUnopenablePortGroup& group) {
         DWORD transaction = 0;
         EXPECT_EQ(group.As<IOPCAsyncIO>(IID_IOPCAsyncIO)->Refresh(group.Connection(), OPC_DS_DEVICE, &transaction),
                   S_OK);
         return group.StreamOutcome(transaction);
       }},
  };
  return ways;
}

// simulatedID names a simulated item, unopenableID an item on a port whose line cannot be opened.
inline void RunUnopenablePortScenario(IOPCServer* server, const std::wstring& simulatedID,
                                      const std::wstring& unopenableID) {
  CUnopenablePortGroup both(server, {simulatedID, unopenableID});
  CUnopenablePortGroup alone(server, {unopenableID});
  for (const SDeviceReadWay& way : DeviceReadWays()) {
    SCOPED_TRACE(way.name);
    const SReadOutcome read = way.read(both);
    EXPECT_EQ(read.result, way.withBadQuality);
    EXPECT_EQ(read.items.size(), 2u);
    if (read.items.size() == 2) {
      EXPECT_EQ(read.items[0].error, S_OK);
      EXPECT_EQ(read.items[0].quality, OPC_QUALITY_GOOD);
      EXPECT_NE(read.items[0].type, VT_EMPTY);
      EXPECT_EQ(read.items[1].error, S_OK);
      EXPECT_EQ(read.items[1].quality, OPC_QUALITY_COMM_FAILURE);
      EXPECT_EQ(read.items[1].type, VT_EMPTY);
    }

    const SReadOutcome failed = way.read(alone);
    if (way.failure == EWholeFailure::EveryItem) {
      EXPECT_EQ(failed.items.size(), 1u);
      if (!failed.items.empty()) {
        EXPECT_EQ(failed.items[0].error, E_FAIL);
      }
    } else {
      EXPECT_EQ(failed.result, E_FAIL);
      if (way.failure == EWholeFailure::Call) {
        EXPECT_TRUE(failed.items.empty());
      }
    }
  }
}

}  // namespace quarnel::test
