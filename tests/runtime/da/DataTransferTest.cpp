// DA 1.0 data transfer through a group's IDataObject in a running runtime: advise errors, the
// data-available rule of GetData, data changes delivered to advise sinks in their own formats and
// completion streams to one connection.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/automation/types.h"
#include "platform/com/global.h"
#include "runtime/da/ClipboardFormats.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaStreamSender.h"
#include "runtime/da/IKeldaSubscription.h"
#include "tests/runtime/da/CountingAdviseSink.h"
#include "tests/runtime/da/DAServerTestSupport.h"
#include "tests/support/Eventually.h"

namespace quarnel::test {
namespace {

// Exercises a group's data object with hand-made sends instead of the group's own timing. The
// fixture starts a server, gives it two memory items and an inactive group, and takes two ways in:
// the data object a client would use, and the stream sender of the group's subscription. A test
// advises sinks on the first, sends through the second, then reads the stream bytes the sinks
// copied. Only one test activates the group and waits for its own update. Counter values show
// which calls reached the server and its advise holder.
FORMATETC Format(UINT format) {
  return {static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// A read that would pass the end gives 0 instead of touching foreign memory, so a stream that is
// too short fails any comparison with a nonzero value. The copy also spares the offset from having
// to be aligned.
DWORD Dword(const std::vector<BYTE>& bytes, size_t offset) {
  DWORD value = 0;
  if (offset + sizeof(value) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

// Keeps each stream it receives; may unadvise itself from inside the notification.
class CStreamSink : public CComObjectRootEx<CComMultiThreadModel>, public IAdviseSink {
 public:
  BEGIN_COM_MAP(CStreamSink)
  COM_INTERFACE_ENTRY(IAdviseSink)
  END_COM_MAP()

  STDMETHOD_(void, OnDataChange)(FORMATETC* format, STGMEDIUM* medium) override {
    // The medium stays the sender's and is only good during the call, so the bytes are copied out
    // and the handle is not freed here.
    const auto* data = static_cast<const BYTE*>(GlobalLock(medium->hGlobal));
    streams.emplace_back(data, data + GlobalSize(medium->hGlobal));
    GlobalUnlock(medium->hGlobal);
    formats.push_back(format->cfFormat);
    // Leaving comes last, so the notification that triggers it is still recorded.
    if (leaveFrom != nullptr) leaveFrom->DUnadvise(connection);
  }
  STDMETHOD_(void, OnViewChange)(DWORD, LONG) override {}
  STDMETHOD_(void, OnRename)(IMoniker*) override {}
  STDMETHOD_(void, OnSave)() override {}
  STDMETHOD_(void, OnClose)() override {}

  // Grows in step with formats: the same index in both belongs to the same notification.
  std::vector<std::vector<BYTE>> streams;
  std::vector<CLIPFORMAT> formats;
  // Borrowed, not counted: the test that sets it keeps the data object alive. Null means the sink
  // stays advised.
  IDataObject* leaveFrom = nullptr;
  DWORD connection = 0;
};

class DataTransferTest : public DAServerFixture {
 protected:
  void SetUp() override {
    DAServerFixture::SetUp();
    // The server comes before the items, because creating it starts the runtime whose address
    // space takes them.
    m_server = CreateServer();
    ASSERT_TRUE(m_server);
    m_ids = AddMemoryItems({{L"Count", VT_I4}, {L"Name", VT_BSTR}});
    ASSERT_EQ(AddGroup(m_server, L"Old", &m_groupHandle, &m_group), S_OK);
    // The assignment queries for the interface and leaves null if the group lacks it, hence the
    // check that follows.
    m_data = m_group;
    ASSERT_TRUE(m_data);
    // Inactive, the group's own updates stay out of the sends the tests make themselves.
    SetActive(FALSE);
    CComQIPtr<IKeldaDAGroup> group(m_group);
    CComPtr<IKeldaSubscription> subscription;
    ASSERT_TRUE(group && group->GetSubscription(&subscription) == S_OK);
    // The sender interface is queried from the subscription, not from the group itself.
    m_sender = subscription;
    ASSERT_TRUE(m_sender);
    for (auto& sink : m_sinks) {
      ASSERT_EQ(CComObject<CStreamSink>::CreateInstance(&sink), S_OK);
      // A new ATL object starts with a count of zero. This reference is the fixture's own, so an
      // unadvise cannot delete a sink whose streams a test still reads; TearDown gives it back.
      sink->AddRef();
    }
  }
  void TearDown() override {
    // Released by hand because the members' destructors would run only after the base TearDown.
    // The group's pointers go before the server's.
    m_sender.Release();
    m_data.Release();
    m_group.Release();
    m_server.Release();
    for (auto* sink : m_sinks) sink->Release();
    DAServerFixture::TearDown();
  }

  void SetActive(BOOL active) {
    CComQIPtr<IOPCGroupStateMgt> state(m_group);
    DWORD revised = 0;
    ASSERT_TRUE(state);
    // Null arguments leave those settings as they are; only the active flag changes. The revised
    // rate is an output the call needs even though it is not used.
    ASSERT_EQ(state->SetState(nullptr, &revised, &active, nullptr, nullptr, nullptr, nullptr), S_OK);
  }

  // Adds the items with client handles 101, 102, ... as active items.
  void AddItems(size_t count) {
    CComQIPtr<IOPCItemMgt> items(m_group);
    std::vector<OPCITEMDEF> definitions(count);
    // count may be at most 2, the number of IDs SetUp made. With 2, Count gets handle 101 and Name
    // gets 102.
    for (size_t i = 0; i < count; ++i)
      definitions[i] = {const_cast<LPWSTR>(L""), const_cast<LPWSTR>(m_ids[i].c_str()), TRUE,
                        static_cast<OPCHANDLE>(101 + i), 0, nullptr, VT_EMPTY, 0};
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    ASSERT_EQ(items->AddItems(static_cast<DWORD>(count), definitions.data(), &results, &errors), S_OK);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
  }

  DWORD Advise(UINT format, CStreamSink* sink) {
    FORMATETC wanted = Format(format);
    DWORD connection = 0;
    // EXPECT, since a fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(m_data->DAdvise(&wanted, 0, sink, &connection), S_OK);
    return connection;
  }

  std::vector<std::wstring> m_ids;
  CComPtr<IOPCServer> m_server;
  OPCHANDLE m_groupHandle = 0;
  CComPtr<IUnknown> m_group;
  CComQIPtr<IDataObject> m_data;
  CComQIPtr<IKeldaStreamSender> m_sender;
  CComObject<CStreamSink>* m_sinks[3] = {};
};

TEST_F(DataTransferTest, AdviseErrorsAndTheOtherDataObjectCalls) {
  struct SCase {
    const char* name;
    FORMATETC format;
    HRESULT expected;
  };
  const auto data = static_cast<CLIPFORMAT>(g_cfOPCData);
  // Each entry departs from an acceptable format in one field, so the expected error can be put
  // down to that field.
  const SCase cases[] = {
      {"icon aspect", {data, nullptr, DVASPECT_ICON, -1, TYMED_HGLOBAL}, DV_E_FORMATETC},
      {"lindex", {data, nullptr, DVASPECT_CONTENT, 2, TYMED_HGLOBAL}, DV_E_LINDEX},
      {"file medium", {data, nullptr, DVASPECT_CONTENT, -1, TYMED_FILE}, DV_E_TYMED},
      {"unregistered format", {1, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, DV_E_FORMATETC},
  };
  // Starts nonzero so that the later check for 0 proves a refused advise clears it.
  DWORD connection = 5;
  // Copied per case because DAdvise takes a pointer to a non-const format.
  for (SCase c : cases) EXPECT_EQ(m_data->DAdvise(&c.format, 0, m_sinks[0], &connection), c.expected) << c.name;
  EXPECT_EQ(m_data->DAdvise(nullptr, 0, m_sinks[0], &connection), E_INVALIDARG);
  FORMATETC good = Format(g_cfOPCWriteComplete);
  EXPECT_EQ(m_data->DAdvise(&good, 0, nullptr, &connection), E_INVALIDARG);
  EXPECT_EQ(connection, 0u);
  EXPECT_EQ(m_data->DUnadvise(0), OLE_E_NOCONNECTION);
  EXPECT_EQ(m_data->DUnadvise(77), OLE_E_NOCONNECTION);
  CComPtr<IEnumSTATDATA> advises;
  ASSERT_EQ(m_data->EnumDAdvise(&advises), S_OK);
  STATDATA entry{};
  // Starts at 9 to prove that Next writes 0. The list is empty because none of the refused advises
  // left an entry.
  ULONG fetched = 9;
  EXPECT_EQ(advises->Next(1, &entry, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  FORMATETC canonical{};
  FORMATETC withTime = Format(g_cfOPCDataTime);
  EXPECT_EQ(m_data->GetCanonicalFormatEtc(&withTime, &canonical), DATA_S_SAMEFORMATETC);
  EXPECT_EQ(canonical.cfFormat, g_cfOPCDataTime);
  STGMEDIUM medium{};
  EXPECT_EQ(m_data->SetData(&withTime, &medium, FALSE), E_NOTIMPL);
  EXPECT_EQ(m_data->SetData(nullptr, &medium, FALSE), E_INVALIDARG);
  IEnumFORMATETC* formats = nullptr;
  EXPECT_EQ(m_data->EnumFormatEtc(DATADIR_GET, &formats), E_NOTIMPL);
  // 3 is neither DATADIR_GET nor DATADIR_SET; the argument is checked before the call answers that
  // it is not implemented.
  EXPECT_EQ(m_data->EnumFormatEtc(3, &formats), E_INVALIDARG);
  // Six DAdvise calls were made: four from the table, one with a null format and one with a null
  // sink. Only the last carried a good format.
  EXPECT_EQ(Counter(109), 6u);
  EXPECT_EQ(Counter(126), 1u) << "only the advise with a good format reached the holder";
  EXPECT_EQ(Counter(127), 2u);
}

TEST_F(DataTransferTest, GetDataWaitsForADataChangeAfterEveryItemSetChange) {
  AddItems(1);
  FORMATETC data = Format(g_cfOPCData);
  FORMATETC write = Format(g_cfOPCWriteComplete);
  STGMEDIUM medium{};
  EXPECT_EQ(m_data->QueryGetData(&data), DV_E_FORMATETC);
  EXPECT_EQ(m_data->GetData(&data, &medium), DV_E_FORMATETC);
  EXPECT_EQ(m_data->GetData(nullptr, &medium), E_INVALIDARG);

  // Works although the group is inactive and has no advise; this send is what makes data available
  // to GetData.
  ASSERT_EQ(m_sender->SendStreamDataChange(), S_OK);
  EXPECT_EQ(Counter(129), 1u) << "every send goes to the holder, also one without an advise";
  EXPECT_EQ(m_data->QueryGetData(&data), S_OK);
  EXPECT_EQ(m_data->QueryGetData(&write), DV_E_FORMATETC);
  ASSERT_EQ(m_data->GetData(&data, &medium), S_OK);
  // The second DWORD is the item count, here the single item added so far.
  EXPECT_EQ(static_cast<const DWORD*>(GlobalLock(medium.hGlobal))[1], 1u);
  GlobalUnlock(medium.hGlobal);
  // GetData hands the medium to the caller, who must free it.
  ReleaseStgMedium(&medium);

  CComQIPtr<IOPCItemMgt> items(m_group);
  OPCITEMDEF definition{const_cast<LPWSTR>(L""), const_cast<LPWSTR>(m_ids[1].c_str()), TRUE, 102, 0, nullptr,
                        VT_EMPTY, 0};
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(items->AddItems(1, &definition, &results, &errors), S_OK);
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  // The new item has not been in a data change yet, so the data available a moment ago is
  // withdrawn until the next send.
  EXPECT_EQ(m_data->QueryGetData(&data), DV_E_FORMATETC);
}

TEST_F(DataTransferTest, DataChangesReachEveryAdviseInItsOwnFormat) {
  AddItems(2);
  Advise(g_cfOPCDataTime, m_sinks[0]);
  const DWORD leaving = Advise(g_cfOPCData, m_sinks[1]);
  Advise(g_cfOPCWriteComplete, m_sinks[2]);
  // This sink leaves from inside its notification: nothing is locked while a sink runs.
  m_sinks[1]->leaveFrom = m_data;
  m_sinks[1]->connection = leaving;

  ASSERT_EQ(m_sender->SendStreamDataChange(), S_OK);
  ASSERT_EQ(m_sinks[0]->streams.size(), 1u);
  ASSERT_EQ(m_sinks[1]->streams.size(), 1u);
  EXPECT_TRUE(m_sinks[2]->streams.empty()) << "a write-complete advise gets no data changes";
  EXPECT_EQ(m_sinks[0]->formats[0], g_cfOPCDataTime);
  for (int sink = 0; sink < 2; ++sink) {
    const std::vector<BYTE>& stream = m_sinks[sink]->streams[0];
    // Size of one item header: 12 bytes, or 20 with an 8-byte timestamp. Item headers start after
    // the 20-byte group header, so the second client handle lies at 40 with time and at 32
    // without.
    const size_t header = sink == 0 ? 20 : 12;
    EXPECT_EQ(Dword(stream, 0), stream.size());
    EXPECT_EQ(Dword(stream, 4), 2u);
    EXPECT_EQ(Dword(stream, 8), 7u) << "the group's client handle";
    EXPECT_EQ(Dword(stream, 12), 0u);
    std::vector<DWORD> handles{Dword(stream, 20), Dword(stream, 20 + header)};
    // Sorted because the stream's item order need not be the order of adding.
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(handles, (std::vector<DWORD>{101, 102}));
  }

  ASSERT_EQ(m_sender->SendStreamDataChange(), S_OK);
  EXPECT_EQ(m_sinks[0]->streams.size(), 2u);
  EXPECT_EQ(m_sinks[1]->streams.size(), 1u);
  EXPECT_EQ(Counter(129), 2u);
  // The first send finds three advises and the second two, as one sink has left: 3 + 2 = 5. The
  // write-complete advise counts too, although it receives no stream.
  EXPECT_EQ(Counter(112), 5u) << "each advise's data is read through the group's GetData";
}

TEST_F(DataTransferTest, UpdatesReachAGroupWithOnlyDA10Advises) {
  AddItems(2);
  CComObject<CCountingAdviseSink>* sink = nullptr;
  ASSERT_EQ(CComObject<CCountingAdviseSink>::CreateInstance(&sink), S_OK);
  // Holds the reference that keeps the sink alive, as it is created with a count of zero.
  CComPtr<IAdviseSink> held(sink);
  FORMATETC format = Format(g_cfOPCDataTime);
  DWORD connection = 0;
  ASSERT_EQ(m_data->DAdvise(&format, 0, sink, &connection), S_OK);
  SetActive(TRUE);
  // The update comes from the running group, not from a call made here, so the test has to wait
  // for it.
  ASSERT_TRUE(Eventually([&] { return sink->notifications.load() > 0; }));
  FORMATETC data = Format(g_cfOPCData);
  EXPECT_EQ(m_data->QueryGetData(&data), S_OK);
  EXPECT_EQ(m_data->DUnadvise(connection), S_OK);
}

TEST_F(DataTransferTest, CompletionStreamGoesToOneConnection) {
  const DWORD data = Advise(g_cfOPCData, m_sinks[0]);
  Advise(g_cfOPCData, m_sinks[1]);
  const OPCHANDLE handles[3] = {1, 2, 3};
  HRESULT errors[3] = {S_OK, OPC_E_BADRIGHTS, S_OK};
  SStreamItems items;
  // The structure only points at the local arrays, which must outlive both sends.
  items.count = 3;
  items.clientHandles = handles;
  items.errors = errors;
  EXPECT_EQ(m_sender->SendStreamToConnection(data + 100, g_cfOPCWriteComplete, 5, S_FALSE, &items),
            CONNECT_E_NOCONNECTION);
  // The connection alone picks the receiver: it was advised for the data format, yet gets a
  // write-complete stream.
  ASSERT_EQ(m_sender->SendStreamToConnection(data, g_cfOPCWriteComplete, 5, S_FALSE, &items), S_OK);
  ASSERT_EQ(m_sinks[0]->streams.size(), 1u);
  EXPECT_TRUE(m_sinks[1]->streams.empty());
  const std::vector<BYTE>& stream = m_sinks[0]->streams[0];
  // A 16-byte group header and three 8-byte item entries, each a client handle and an error: 16 +
  // 3 * 8 = 40. The second item's error is therefore at 16 + 8 + 4 = 28.
  ASSERT_EQ(stream.size(), 40u);
  EXPECT_EQ(m_sinks[0]->formats[0], g_cfOPCWriteComplete);
  EXPECT_EQ(Dword(stream, 0), 3u);
  EXPECT_EQ(Dword(stream, 4), 7u);
  EXPECT_EQ(Dword(stream, 8), 5u);
  EXPECT_EQ(Dword(stream, 28), static_cast<DWORD>(OPC_E_BADRIGHTS));
}

TEST_F(DataTransferTest, RemovedGroupRefusesDataCalls) {
  const DWORD connection = Advise(g_cfOPCData, m_sinks[0]);
  // Without force the removal succeeds but reports the group in use, as the fixture still holds
  // its interfaces. The object lives on and answers E_FAIL, even for a connection that was valid
  // before.
  EXPECT_EQ(m_server->RemoveGroup(m_groupHandle, FALSE), OPC_S_INUSE);
  FORMATETC data = Format(g_cfOPCData);
  EXPECT_EQ(m_data->QueryGetData(&data), E_FAIL);
  EXPECT_EQ(m_data->DUnadvise(connection), E_FAIL);
}

}  // namespace
}  // namespace quarnel::test
