// The advise holder of the DA 1.0 data transfer and its enumerator: advise errors, connection
// numbers, enumeration over a copy, sending through the data object in each advise's format, and
// dropping the sinks of clients that are gone.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/com/global.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/da/ClipboardFormats.h"
#include "runtime/da/SIDataAdviseHolder.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"
#include "tests/runtime/da/CountingAdviseSink.h"

namespace {

// Drives a data advise holder through its COM interface and checks what it stores, lists and
// sends. The fixture gives each test a new holder and three recording sinks. A source object
// renders a DWORD equal to the requested clipboard format, so the value a sink receives shows
// which format the holder asked for. On a send the holder has the source render the data for an
// advise, passes the medium to that sink and then frees the block. Connection numbers tie the
// tests together: an advise returns one, an unadvise takes it back, and an enumeration lists those
// still present.
FORMATETC Format(UINT format) {
  return {static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// Serves one DWORD (its format) per GetData; refuses the write-complete format.
class CFormatSource : public CComObjectRootEx<CComMultiThreadModel>, public IDataObject {
 public:
  BEGIN_COM_MAP(CFormatSource)
  COM_INTERFACE_ENTRY(IDataObject)
  END_COM_MAP()

  STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) override {
    // Gives the send test an advise whose rendering fails, so that its sink must get nothing while
    // the others are still served.
    if (format->cfFormat == g_cfOPCWriteComplete) return DV_E_FORMATETC;
    const DWORD value = format->cfFormat;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = GlobalAlloc(GMEM_FIXED, sizeof(value));
    // With no release object, the block belongs to whoever releases the medium; the send test
    // relies on this when it checks that the block is gone.
    medium->pUnkForRelease = nullptr;
    std::memcpy(GlobalLock(medium->hGlobal), &value, sizeof(value));
    GlobalUnlock(medium->hGlobal);
    return S_OK;
  }
  STDMETHOD(GetDataHere)(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHOD(QueryGetData)(FORMATETC*) override { return E_NOTIMPL; }
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  STDMETHOD(SetData)(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHOD(EnumFormatEtc)(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  // The tests advise on the holder directly and use this object just as the source of data, so it
  // keeps no connections of its own.
  STDMETHOD(DAdvise)(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(DUnadvise)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

// Records the format and value of each notification; may unadvise itself from inside it.
class CRecordingSink : public CComObjectRootEx<CComMultiThreadModel>, public IAdviseSink {
 public:
  BEGIN_COM_MAP(CRecordingSink)
  COM_INTERFACE_ENTRY(IAdviseSink)
  END_COM_MAP()

  STDMETHOD_(void, OnDataChange)(FORMATETC* format, STGMEDIUM* medium) override {
    DWORD value = 0;
    // Copies a whole DWORD, so this sink must be paired with a source that renders at least that
    // much.
    std::memcpy(&value, GlobalLock(medium->hGlobal), sizeof(value));
    GlobalUnlock(medium->hGlobal);
    received.push_back({format->cfFormat, value});
    // Kept as a bare handle value to ask about later; the memory is the sender's and must not be
    // read after this method returns.
    lastBlock = medium->hGlobal;
    if (leave != nullptr) leave->Unadvise(connection);
  }
  STDMETHOD_(void, OnViewChange)(DWORD, LONG) override {}
  STDMETHOD_(void, OnRename)(IMoniker*) override {}
  STDMETHOD_(void, OnSave)() override {}
  STDMETHOD_(void, OnClose)() override {}

  // No lock guards this list. The tests that use this sink send from one thread and look after the
  // send has returned; the threaded test advises another sink class.
  std::vector<std::pair<CLIPFORMAT, DWORD>> received;
  HGLOBAL lastBlock = nullptr;
  // Not counted: the holder refers to the sink while it is advised, and a counted pointer back
  // would close a reference cycle.
  IDataAdviseHolder* leave = nullptr;
  DWORD connection = 0;
};

class SIDataAdviseHolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CSIDataAdviseHolder::CreateDataAdviseHolder(&m_holder), S_OK);
    for (auto& sink : m_sinks) {
      ASSERT_EQ(CComObject<CRecordingSink>::CreateInstance(&sink), S_OK);
      // CreateInstance returns an object with a count of zero. This reference keeps the sink
      // readable after the holder drops its own on Unadvise.
      sink->AddRef();
    }
  }
  void TearDown() override {
    m_holder.Release();
    // The array holds plain pointers, so the reference taken in SetUp is given back by hand.
    for (auto* sink : m_sinks) sink->Release();
  }

  // The connection numbers an enumeration of the holder lists.
  std::vector<DWORD> Connections() {
    CComPtr<IEnumSTATDATA> advises;
    EXPECT_EQ(m_holder->EnumAdvise(&advises), S_OK);
    std::vector<DWORD> numbers;
    STATDATA entry{};
    ULONG fetched = 0;
    // EXPECT_EQ does not end the function when EnumAdvise fails, hence the null test. Asking for
    // one entry at a time makes S_FALSE the end of the list.
    while (advises && advises->Next(1, &entry, &fetched) == S_OK) {
      numbers.push_back(entry.dwConnection);
      // Next hands the caller a reference to the sink, which would leak here. The formats in these
      // tests have no target device, so nothing else in the entry needs freeing.
      entry.pAdvSink->Release();
    }
    return numbers;
  }

  CComPtr<IDataAdviseHolder> m_holder;
  CComObject<CRecordingSink>* m_sinks[3] = {};
};

TEST_F(SIDataAdviseHolderTest, AdviseAndUnadviseErrors) {
  FORMATETC format = Format(g_cfOPCData);
  // Starts at a nonzero value so that the check for 0 proves a refused advise clears its output.
  DWORD connection = 99;
  EXPECT_EQ(m_holder->Advise(nullptr, nullptr, 0, m_sinks[0], &connection), E_INVALIDARG);
  EXPECT_EQ(connection, 0u);
  EXPECT_EQ(m_holder->Advise(nullptr, &format, 0, nullptr, &connection), E_INVALIDARG);
  EXPECT_EQ(m_holder->Advise(nullptr, &format, 0, m_sinks[0], nullptr), E_INVALIDARG);
  DWORD first = 0, second = 0;
  // The flag asks for data at once, but the holder is given no data object, and the sink must stay
  // empty until a send.
  ASSERT_EQ(m_holder->Advise(nullptr, &format, ADVF_PRIMEFIRST, m_sinks[0], &first), S_OK);
  ASSERT_EQ(m_holder->Advise(nullptr, &format, 0, m_sinks[1], &second), S_OK);
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, second);
  EXPECT_TRUE(m_sinks[0]->received.empty()) << "an advise sends nothing of its own";
  // 0 is no connection, and the second value lies well past the numbers handed out so far.
  for (DWORD unknown : {0u, second + 100}) EXPECT_EQ(m_holder->Unadvise(unknown), OLE_E_NOCONNECTION);
  EXPECT_EQ(Connections(), (std::vector<DWORD>{first, second}));
  EXPECT_EQ(m_holder->Unadvise(first), S_OK);
  EXPECT_EQ(m_holder->Unadvise(first), OLE_E_NOCONNECTION);
  EXPECT_EQ(Connections(), (std::vector<DWORD>{second}));
}

TEST_F(SIDataAdviseHolderTest, EnumeratorWorksOnItsOwnCopy) {
  CComPtr<IEnumSTATDATA> empty;
  ASSERT_EQ(m_holder->EnumAdvise(&empty), S_OK);
  STATDATA entries[4] = {};
  // Starts at 7 to show that Next writes the count even when it has nothing to return.
  ULONG fetched = 7;
  EXPECT_EQ(empty->Next(1, entries, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  FORMATETC format = Format(g_cfOPCDataTime);
  DWORD connections[2] = {};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(m_holder->Advise(nullptr, &format, 0, m_sinks[i], &connections[i]), S_OK);
  CComPtr<IEnumSTATDATA> advises;
  ASSERT_EQ(m_holder->EnumAdvise(&advises), S_OK);
  DWORD third = 0;
  // Comes after the enumerator was made, so it must not appear there: two entries are listed, not
  // three.
  ASSERT_EQ(m_holder->Advise(nullptr, &format, 0, m_sinks[2], &third), S_OK);

  // The count may be left out only when a single entry is asked for. Neither refused call moves
  // the position, since the next fetch still returns the first advise.
  EXPECT_EQ(advises->Next(2, entries, nullptr), E_POINTER);
  EXPECT_EQ(advises->Next(1, nullptr, &fetched), E_POINTER);
  ASSERT_EQ(advises->Next(1, entries, nullptr), S_OK);
  EXPECT_EQ(entries[0].dwConnection, connections[0]);
  EXPECT_EQ(entries[0].formatetc.cfFormat, g_cfOPCDataTime);
  EXPECT_EQ(entries[0].pAdvSink, static_cast<IAdviseSink*>(m_sinks[0]));
  entries[0].pAdvSink->Release();
  CComPtr<IEnumSTATDATA> clone;
  EXPECT_EQ(advises->Clone(nullptr), E_POINTER);
  // The clone takes over the position as well. Both stand after the first entry here, and running
  // the original to its end leaves the clone at the second.
  ASSERT_EQ(advises->Clone(&clone), S_OK);
  // A large count copies only what remains.
  ASSERT_EQ(advises->Next(1000000, entries, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(entries[0].dwConnection, connections[1]);
  entries[0].pAdvSink->Release();
  ASSERT_EQ(clone->Next(1, entries, &fetched), S_OK);
  EXPECT_EQ(entries[0].dwConnection, connections[1]);
  entries[0].pAdvSink->Release();
  // The original is at its end, so skipping one falls short. After Reset, skipping two passes
  // exactly both entries and succeeds, which leaves nothing for Next.
  EXPECT_EQ(advises->Skip(1), S_FALSE);
  EXPECT_EQ(advises->Reset(), S_OK);
  EXPECT_EQ(advises->Skip(2), S_OK);
  EXPECT_EQ(advises->Next(1, entries, &fetched), S_FALSE);
}

TEST_F(SIDataAdviseHolderTest, SendGivesEachAdviseItsOwnFormatAndFreesTheBlock) {
  CComPtr<IDataObject> source;
  ASSERT_EQ(CreateComObject<CFormatSource>(&source), S_OK);
  FORMATETC data = Format(g_cfOPCData);
  FORMATETC time = Format(g_cfOPCDataTime);
  FORMATETC write = Format(g_cfOPCWriteComplete);
  DWORD connections[3] = {};
  ASSERT_EQ(m_holder->Advise(source, &data, 0, m_sinks[0], &connections[0]), S_OK);
  ASSERT_EQ(m_holder->Advise(source, &write, 0, m_sinks[1], &connections[1]), S_OK);
  ASSERT_EQ(m_holder->Advise(source, &time, 0, m_sinks[2], &connections[2]), S_OK);
  // The first sink leaves from inside its notification: the holder's lock is not held then.
  m_sinks[0]->leave = m_holder;
  m_sinks[0]->connection = connections[0];

  // Succeeds although the source refuses the second advise's format: one failed rendering does not
  // fail the send.
  EXPECT_EQ(m_holder->SendOnDataChange(source, 0, 0), S_OK);
  ASSERT_EQ(m_sinks[0]->received.size(), 1u);
  EXPECT_EQ(m_sinks[0]->received[0].second, g_cfOPCData);
  EXPECT_TRUE(m_sinks[1]->received.empty());
  // The first sink removed its own advise during this same send, and that must not make the holder
  // pass over a later one.
  ASSERT_EQ(m_sinks[2]->received.size(), 1u);
  EXPECT_EQ(m_sinks[2]->received[0].second, g_cfOPCDataTime);
  // GlobalSize reports 0 for a handle that is no longer valid, so the block itself is not touched.
  EXPECT_EQ(GlobalSize(m_sinks[2]->lastBlock), 0u) << "the block is freed once the sink returns";

  EXPECT_EQ(m_holder->SendOnDataChange(source, 0, 0), S_OK);
  EXPECT_EQ(m_sinks[0]->received.size(), 1u);
  EXPECT_EQ(m_sinks[2]->received.size(), 2u);
}

// A sink in another process whose connection has ended is dropped at its first notification; the
// other sinks stay.
TEST_F(SIDataAdviseHolderTest, ASinkWhoseClientIsGoneIsDroppedAtItsFirstNotification) {
  CComPtr<IDataObject> source;
  ASSERT_EQ(CreateComObject<CFormatSource>(&source), S_OK);
  FORMATETC data = Format(g_cfOPCData);
  rpc_test::ConnectedPair pair;
  CComPtr<IAdviseSink> remote = pair.Import<IAdviseSink>(static_cast<IAdviseSink*>(m_sinks[0]));
  ASSERT_TRUE(remote);
  DWORD connections[2] = {};
  ASSERT_EQ(m_holder->Advise(source, &data, 0, remote, &connections[0]), S_OK);
  ASSERT_EQ(m_holder->Advise(source, &data, 0, m_sinks[1], &connections[1]), S_OK);
  // Drops the test's own reference; the holder's must keep the imported sink usable for the send
  // that follows.
  remote.Release();
  EXPECT_EQ(m_holder->SendOnDataChange(source, 0, 0), S_OK);
  EXPECT_EQ(m_sinks[0]->received.size(), 1u);
  EXPECT_EQ(Connections(), (std::vector<DWORD>{connections[0], connections[1]})) << "a sink still reached stays";

  pair.client->Close();
  // Waits for the end of the connection so that the next send meets a closed one instead of racing
  // with the close.
  pair.client->WaitClosed();
  EXPECT_EQ(m_holder->SendOnDataChange(source, 0, 0), S_OK);
  EXPECT_EQ(Connections(), std::vector<DWORD>{connections[1]});
  EXPECT_EQ(m_sinks[1]->received.size(), 2u);
  EXPECT_EQ(m_holder->SendOnDataChange(source, 0, 0), S_OK);
  // The local sink has had one notification from each of the three sends, including the one that
  // dropped the other advise.
  EXPECT_EQ(m_sinks[1]->received.size(), 3u);
}

TEST_F(SIDataAdviseHolderTest, AdvisesComeAndGoWhileDataIsSent) {
  CComPtr<IDataObject> source;
  ASSERT_EQ(CreateComObject<CFormatSource>(&source), S_OK);
  constexpr int kAdvisers = 4;
  constexpr int kRounds = 300;
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kAdvisers; ++t) {
    // Captures by reference, which holds because the threads are joined before the locals go out
    // of scope. Failures are counted in an atomic and checked once at the end.
    threads.emplace_back([&] {
      CComPtr<IAdviseSink> sink;
      if (FAILED(CreateComObject<quarnel::test::CCountingAdviseSink>(&sink))) {
        ++refused;
        return;
      }
      FORMATETC format = Format(g_cfOPCData);
      for (int round = 0; round < kRounds; ++round) {
        DWORD connection = 0;
        // A failed Advise skips the Unadvise, so a round adds at most one to the count.
        if (m_holder->Advise(nullptr, &format, 0, sink, &connection) != S_OK ||
            m_holder->Unadvise(connection) != S_OK)
          ++refused;
      }
    });
  }
  threads.emplace_back([&] {
    // Each adviser has at most one advise at a time, so a send may meet from none to four of them
    // and must succeed in every case.
    for (int round = 0; round < kRounds; ++round)
      if (m_holder->SendOnDataChange(source, 0, 0) != S_OK) ++refused;
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused, 0);
  // Every successful round took back its own connection, so an entry left here would mean a lost
  // removal.
  EXPECT_TRUE(Connections().empty());
}

}  // namespace
