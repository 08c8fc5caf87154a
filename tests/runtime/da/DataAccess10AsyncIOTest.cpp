// DA 1.0 asynchronous reads, writes and refreshes of a group: their results arrive as one stream to
// the advise of the connection named in the call, under the transaction ID the call answered. The
// DA scheduler has one worker, so draining it means every queued request has run.
#include <cstring>
#include <map>
#include <vector>

#include "platform/com/ComVariant.h"
#include "platform/com/dataobject.h"
#include "runtime/core/util/Counters.h"
#include "runtime/da/ClipboardFormats.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"
#include "tests/runtime/da/GroupIOFixture.h"
#include "tests/runtime/da/StreamSink.h"

namespace quarnel::test {
namespace {

// Reads four bytes of a stream at a byte offset, through memcpy because offsets need not be
// aligned. Beyond the end it gives 0, so a short stream fails a comparison with a nonzero value
// instead of being read out of bounds.
DWORD Dword(const std::vector<BYTE>& bytes, size_t offset) {
  DWORD value = 0;
  if (offset + sizeof(value) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

class DataAccess10AsyncIOTest : public GroupIOFixture {
 protected:
  // The base fixture must run first, since the group queried here is its work. The new sink has no
  // reference of its own until m_sinkHolder takes one.
  void SetUp() override {
    GroupIOFixture::SetUp();
    m_async = CComQIPtr<IOPCAsyncIO>(m_group);
    m_data = CComQIPtr<IDataObject>(m_group);
    ASSERT_TRUE(m_async && m_data);
    ASSERT_EQ(CComObject<CLockedStreamSink>::CreateInstance(&m_sink), S_OK);
    m_sinkHolder = m_sink;
  }
  // Drops the references to the group and the sink before the base fixture tears down what lies
  // beneath them.
  void TearDown() override {
    m_async.Release();
    m_data.Release();
    m_sinkHolder.Release();
    GroupIOFixture::TearDown();
  }

  // Connects the one shared sink for a format and returns the connection. Since every connection
  // made here ends in the same sink, a stream sent to the wrong one shows up as an extra stream in
  // the tests' counts.
  DWORD Advise(UINT format) {
    FORMATETC wanted{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    DWORD connection = 0;
    EXPECT_EQ(m_data->DAdvise(&wanted, 0, m_sink, &connection), S_OK);
    return connection;
  }

  // Queues a read and answers its transaction ID; the per-handle codes go to codes.
  DWORD Read(DWORD connection, OPCDATASOURCE source, std::vector<OPCHANDLE> handles, std::vector<HRESULT>* codes) {
    DWORD transactionID = 0;
    HRESULT* errors = nullptr;
    // S_OK is expected even when some or all handles are bad, because those are reported per
    // handle in errors. A test that expects the whole call to fail must call m_async directly.
    EXPECT_EQ(m_async->Read(connection, source, static_cast<DWORD>(handles.size()), handles.data(),
                            &transactionID, &errors),
              S_OK);
    // The codes are copied out first, because the array is the caller's to free.
    if (errors != nullptr) codes->assign(errors, errors + handles.size());
    CoTaskMemFree(errors);
    return transactionID;
  }

  CComQIPtr<IOPCAsyncIO> m_async;
  CComQIPtr<IDataObject> m_data;
  // Not an owner: it is valid only while m_sinkHolder keeps the object alive, and gives access to
  // the recorded streams.
  CComObject<CLockedStreamSink>* m_sink = nullptr;
  CComPtr<IAdviseSink> m_sinkHolder;
};

// Reads the same item through both data formats and both sources, each time with one bad handle
// beside the good one. The stream must hold the good item alone, while the bad one is reported by
// the call itself.
TEST_F(DataAccess10AsyncIOTest, ReadsArriveAsDataStreamsWithTheirTransactionID) {
  const DWORD withTime = Advise(g_cfOPCDataTime);
  const DWORD withoutTime = Advise(g_cfOPCData);
  Deliver(kCount, CComVariant(42), OPC_QUALITY_GOOD, 1000);
  struct SCase {
    DWORD connection;
    OPCDATASOURCE source;
    // Bytes of one item's header: 20 when it carries the eight-byte timestamp, 12 when it does
    // not.
    DWORD headerSize;
  };
  const SCase cases[] = {{withTime, OPC_DS_CACHE, 20}, {withoutTime, OPC_DS_CACHE, 12}, {withTime, OPC_DS_DEVICE, 20}};
  for (const SCase& c : cases) {
    std::vector<HRESULT> codes;
    const DWORD transactionID = Read(c.connection, c.source, {m_handles[kCount], 0xDEAD}, &codes);
    ASSERT_NE(transactionID, 0u);
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0], S_OK);
    EXPECT_EQ(codes[1], OPC_E_INVALIDHANDLE);
    // The sink may be looked at only after draining. As each round drains, the last completion
    // belongs to the read just made.
    DrainDAScheduler();
    const std::vector<std::vector<BYTE>> streams = m_sink->Completions();
    ASSERT_FALSE(streams.empty());
    const std::vector<BYTE>& stream = streams.back();
    EXPECT_EQ(Dword(stream, 0), stream.size());
    EXPECT_EQ(Dword(stream, 4), 1u) << "only the valid handle";
    EXPECT_EQ(Dword(stream, 12), transactionID);
    EXPECT_EQ(Dword(stream, 16), static_cast<DWORD>(S_OK));
    // Client handles are 100 plus the item's index, so kCount answers as 101.
    EXPECT_EQ(Dword(stream, 20), 101u);
    const DWORD valueOffset = Dword(stream, 24);
    // Value offsets count from the start of the stream. With one item the value follows the
    // 20-byte stream header and one item header: 40 with time, 32 without.
    EXPECT_EQ(valueOffset, 20 + c.headerSize);
    // A scalar is its 16-byte VARIANT: the type first, the value at offset 8.
    ASSERT_EQ(valueOffset + 16, stream.size());
    // The type fills only the low 16 bits of this word, so the rest is masked off.
    EXPECT_EQ(Dword(stream, valueOffset) & 0xFFFF, static_cast<DWORD>(VT_I4));
    // Only a cache read is bound to return the delivered 42, so for the device just the layout and
    // the type are checked.
    if (c.source == OPC_DS_CACHE) {
      EXPECT_EQ(Dword(stream, valueOffset + 8), 42u);
    }
  }
  EXPECT_EQ(m_sink->Completions().size(), std::size(cases)) << "one stream per read, to its connection only";
}

// A read whose handles are all bad is still queued and answered by a stream with no items, so a
// client waiting for the transaction ID gets its answer. The first advise is there to show that
// only the named connection receives it.
TEST_F(DataAccess10AsyncIOTest, ReadWithNoValidHandleStillCompletes) {
  Advise(g_cfOPCData);
  const DWORD connection = Advise(g_cfOPCData);
  std::vector<HRESULT> codes;
  const DWORD transactionID = Read(connection, OPC_DS_CACHE, {0xDEAD, 0xBEEF}, &codes);
  EXPECT_NE(transactionID, 0u);
  EXPECT_EQ(codes, (std::vector<HRESULT>{OPC_E_INVALIDHANDLE, OPC_E_INVALIDHANDLE}));
  DrainDAScheduler();
  const std::vector<std::vector<BYTE>> streams = m_sink->Completions();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(Dword(streams[0], 4), 0u);
  EXPECT_EQ(Dword(streams[0], 12), transactionID);
}

// Writes to a writable item, a read-only one and an unknown handle. The unknown handle is refused
// in the call and gets no record, while the refusal for missing rights travels in the stream.
TEST_F(DataAccess10AsyncIOTest, WriteCompletesWithAWriteCompleteStream) {
  const DWORD connection = Advise(g_cfOPCWriteComplete);
  OPCHANDLE handles[] = {m_handles[kCount], m_handles[kReadOnly], 0xDEAD};
  VARIANT values[3];
  for (VARIANT& value : values) {
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 7;
  }
  DWORD transactionID = 0;
  HRESULT* errors = nullptr;
  ASSERT_EQ(m_async->Write(connection, 3, handles, values, &transactionID, &errors), S_OK);
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(errors[2], OPC_E_INVALIDHANDLE);
  CoTaskMemFree(errors);
  DrainDAScheduler();
  const std::vector<std::vector<BYTE>> streams = m_sink->Streams();
  ASSERT_EQ(streams.size(), 1u);
  const std::vector<BYTE>& stream = streams[0];
  // A 16-byte header and one 8-byte record of client handle and result for each of the two known
  // items, 32 bytes in all.
  ASSERT_EQ(stream.size(), 16u + 2 * 8);
  EXPECT_EQ(Dword(stream, 0), 2u);
  // This header has no size field and starts with the count, so the transaction ID sits at 8
  // rather than at 12 as in a data stream.
  EXPECT_EQ(Dword(stream, 8), transactionID);
  EXPECT_EQ(Dword(stream, 16), 101u);
  EXPECT_EQ(Dword(stream, 20), static_cast<DWORD>(S_OK));
  EXPECT_EQ(Dword(stream, 24), 102u);
  EXPECT_EQ(Dword(stream, 28), static_cast<DWORD>(OPC_E_BADRIGHTS));
}

// One item is made inactive first, so a refresh from either source must carry one item fewer than
// the group holds.
TEST_F(DataAccess10AsyncIOTest, RefreshSendsEveryActiveItem) {
  const DWORD connection = Advise(g_cfOPCDataTime);
  HRESULT* errors = nullptr;
  OPCHANDLE inactive = m_handles[kWriteOnly];
  ASSERT_EQ(m_items->SetActiveState(1, &inactive, FALSE, &errors), S_OK);
  CoTaskMemFree(errors);
  for (OPCDATASOURCE source : {OPC_DS_CACHE, OPC_DS_DEVICE}) {
    DWORD transactionID = 0;
    ASSERT_EQ(m_async->Refresh(connection, source, &transactionID), S_OK);
    EXPECT_NE(transactionID, 0u);
    DrainDAScheduler();
    const std::vector<std::vector<BYTE>> streams = m_sink->Completions();
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(Dword(streams.back(), 4), static_cast<DWORD>(kItemCount - 1));
    EXPECT_EQ(Dword(streams.back(), 12), transactionID);
  }
}

// A cache refresh sends every member as the cache holds it: a BAD value is cleared unless it is the
// last known one, and an item whose read failed stays BAD rather than being read from the device.
TEST_F(DataAccess10AsyncIOTest, CacheRefreshSendsBadItemsAsTheCacheHoldsThem) {
  const DWORD connection = Advise(g_cfOPCDataTime);
  Deliver(kLevel, CComVariant(2.5), OPC_QUALITY_LAST_KNOWN, 1000);
  Deliver(kCount, CComVariant(42), OPC_QUALITY_COMM_FAILURE, 1000);
  // The value and quality look good, but the item's own error makes the cache hold it as BAD
  // without a value.
  Deliver(kReadOnly, CComVariant(7), OPC_QUALITY_GOOD, 1000, E_FAIL);
  DWORD transactionID = 0;
  ASSERT_EQ(m_async->Refresh(connection, OPC_DS_CACHE, &transactionID), S_OK);
  DrainDAScheduler();
  const std::vector<std::vector<BYTE>> streams = m_sink->Completions();
  ASSERT_EQ(streams.size(), 1u);
  const std::vector<BYTE>& stream = streams[0];
  EXPECT_EQ(Dword(stream, 12), transactionID);
  // The refresh itself worked; S_FALSE tells that at least one item's quality is not good.
  EXPECT_EQ(Dword(stream, 16), static_cast<DWORD>(S_FALSE));
  ASSERT_EQ(Dword(stream, 4), static_cast<DWORD>(kItemCount));
  struct SSent {
    WORD quality;
    VARTYPE type;
  };
  // Keyed by client handle, so the test does not depend on the order of items in the stream.
  std::map<DWORD, SSent> sent;
  for (DWORD i = 0; i < kItemCount; ++i) {
    // Item headers follow the stream header back to back, 20 bytes each with time: item 2 starts
    // at 60. The value offset is at 4 within the header, the quality at 8.
    const size_t header = 20 + i * 20;
    const DWORD quality = Dword(stream, header + 8) & 0xFFFF;
    const DWORD type = Dword(stream, Dword(stream, header + 4)) & 0xFFFF;
    sent[Dword(stream, header)] = {static_cast<WORD>(quality), static_cast<VARTYPE>(type)};
  }
  // The last known value keeps its type although its quality is bad; the other two arrive as
  // VT_EMPTY.
  const struct {
    DWORD client;
    WORD quality;
    VARTYPE type;
  } expected[] = {{100 + kLevel, OPC_QUALITY_LAST_KNOWN, VT_R8},
                  {100 + kCount, OPC_QUALITY_COMM_FAILURE, VT_EMPTY},
                  {100 + kReadOnly, OPC_QUALITY_BAD, VT_EMPTY}};
  for (const auto& e : expected) {
    ASSERT_EQ(sent.count(e.client), 1u) << e.client;
    EXPECT_EQ(sent[e.client].quality, e.quality) << e.client;
    EXPECT_EQ(sent[e.client].type, e.type) << e.client;
  }
}

// Each call is refused before anything is queued: for a connection of the wrong format, an unknown
// connection, or a source that is neither cache nor device.
TEST_F(DataAccess10AsyncIOTest, ConnectionMustCarryAFormatTheCallSends) {
  const DWORD data = Advise(g_cfOPCData);
  const DWORD writeComplete = Advise(g_cfOPCWriteComplete);
  OPCHANDLE handle = m_handles[kCount];
  CComVariant value(1);
  // Starts at 1 so that the 0 checked below must have been written by a refused call.
  DWORD transactionID = 1;
  HRESULT* errors = nullptr;
  EXPECT_EQ(m_async->Read(writeComplete, OPC_DS_CACHE, 1, &handle, &transactionID, &errors), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(m_async->Read(0xDEAD, OPC_DS_CACHE, 1, &handle, &transactionID, &errors), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(m_async->Read(data, static_cast<OPCDATASOURCE>(3), 1, &handle, &transactionID, &errors), E_INVALIDARG);
  EXPECT_EQ(m_async->Write(data, 1, &handle, &value, &transactionID, &errors), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(m_async->Refresh(writeComplete, OPC_DS_CACHE, &transactionID), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(m_async->Refresh(data, static_cast<OPCDATASOURCE>(0), &transactionID), E_INVALIDARG);
  EXPECT_EQ(transactionID, 0u);
  EXPECT_EQ(errors, nullptr);
  DrainDAScheduler();
  EXPECT_TRUE(m_sink->Completions().empty());
  // A refused call must not leave a request object behind.
  EXPECT_EQ(ObjectCount(kObjectAsyncRequest).Live(), 0u);
}

// A completion to a sink in another process whose connection has ended drops its advise: a later
// call naming it has no connection. The group is inactive, so that no data change drops it first.
TEST_F(DataAccess10AsyncIOTest, ACompletionToASinkWhoseClientIsGoneDropsItsAdvise) {
  ASSERT_EQ(SetGroupActive(FALSE), S_OK);
  rpc_test::ConnectedPair pair;
  CComPtr<IAdviseSink> remote = pair.Import<IAdviseSink>(m_sinkHolder);
  ASSERT_TRUE(remote);
  FORMATETC wanted{static_cast<CLIPFORMAT>(g_cfOPCData), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  DWORD connection = 0;
  ASSERT_EQ(m_data->DAdvise(&wanted, 0, remote, &connection), S_OK);
  // The test gives up its own reference, so the read below reaches the sink through the one the
  // advise holds.
  remote.Release();
  std::vector<HRESULT> codes;
  ASSERT_NE(Read(connection, OPC_DS_DEVICE, {m_handles[kCount]}, &codes), 0u);
  DrainDAScheduler();
  EXPECT_EQ(m_sink->Completions().size(), 1u) << "a sink still reached stays";

  pair.client->Close();
  // The close must be complete before the next read, or its completion could still reach the sink.
  pair.client->WaitClosed();
  // This call still succeeds, because the advise is dropped only when sending the completion
  // fails. The drain after it is what makes the following refusal certain.
  ASSERT_NE(Read(connection, OPC_DS_DEVICE, {m_handles[kCount]}, &codes), 0u);
  DrainDAScheduler();
  OPCHANDLE handle = m_handles[kCount];
  DWORD transactionID = 0;
  HRESULT* errors = nullptr;
  // Called directly, since the Read helper expects S_OK.
  EXPECT_EQ(m_async->Read(connection, OPC_DS_DEVICE, 1, &handle, &transactionID, &errors), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(errors, nullptr);
}

// A request can be cancelled only while it waits in the queue, and only once. Cancelling it also
// releases the request object and sends nothing to the sink.
TEST_F(DataAccess10AsyncIOTest, CancelWithdrawsAQueuedRequestOnceWithoutAStream) {
  const DWORD connection = Advise(g_cfOPCData);
  DWORD transactionID = 0;
  {
    // Keeps the worker from running the read before it is cancelled. The block ends the hold
    // before the drain, which needs the worker.
    CWorkerHold hold;
    std::vector<HRESULT> codes;
    transactionID = Read(connection, OPC_DS_DEVICE, {m_handles[kCount]}, &codes);
    EXPECT_EQ(m_async->Cancel(transactionID), S_OK);
    EXPECT_EQ(m_async->Cancel(transactionID), E_FAIL);
  }
  DrainDAScheduler();
  EXPECT_TRUE(m_sink->Completions().empty());
  EXPECT_EQ(ObjectCount(kObjectAsyncRequest).Live(), 0u);
  EXPECT_EQ(m_async->Cancel(transactionID), E_FAIL);
}

}  // namespace
}  // namespace quarnel::test
