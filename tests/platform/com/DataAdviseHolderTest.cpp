/*
 * Checks the data advise holder, which keeps a list of sinks and passes data changes on to them. A
 * test source serves a running number as data, so the value a sink receives tells which GetData
 * call produced it. The fixture creates the holder and the source, and its helper adds a sink with
 * a format and flags. Sending a change then makes the holder fetch data and call the sinks. One
 * sink stores what it received for single-threaded tests; another only counts and serves the
 * concurrent one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/com/ComEnum.h"
#include "platform/com/DataAdviseHolder.h"
#include "platform/com/global.h"
#include "tests/platform/com/TestObjects.h"

namespace {

using com_test::MakeObject;

// Registered format ids lie between 0xC000 and 0xFFFF, so the narrowing to 16 bits loses nothing.
const CLIPFORMAT kDataFormat = static_cast<CLIPFORMAT>(RegisterClipboardFormatA("OPCSTMFORMATDATA"));
const CLIPFORMAT kOtherFormat = static_cast<CLIPFORMAT>(RegisterClipboardFormatA("OPCSTMFORMATWRITECOMPLETE"));

// Gives a 4-byte global block holding a running number, for kDataFormat only.
class CDataSource : public CComObjectRootEx<CComMultiThreadModel>, public IDataObject {
 public:
  BEGIN_COM_MAP(CDataSource)
  COM_INTERFACE_ENTRY(IDataObject)
  END_COM_MAP()

  STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) override {
    // The tymed field is a set of bits: a caller may accept several media, and global memory only
    // has to be among them.
    if (format->cfFormat != kDataFormat || (format->tymed & TYMED_HGLOBAL) == 0) return DV_E_FORMATETC;
    // Incremented before use, so the first block served holds 1.
    const DWORD value = ++served;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = GlobalAlloc(GMEM_FIXED, sizeof(value));
    // With no release object named, the receiver owns the block and frees it when it releases the
    // medium.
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
  STDMETHOD(DAdvise)(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(DUnadvise)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA**) override { return E_NOTIMPL; }

  // A plain counter, so data must be fetched from one thread at a time. The concurrent test keeps
  // to this by advising with ADVF_NODATA.
  DWORD served = 0;
};

// An advise sink without the notifications that data advise holders never send.
class CDataSinkBase : public IAdviseSink {
 public:
  STDMETHOD_(void, OnViewChange)(DWORD, LONG) override {}
  STDMETHOD_(void, OnRename)(IMoniker*) override {}
  STDMETHOD_(void, OnSave)() override {}
  STDMETHOD_(void, OnClose)() override {}
};

// Records what each OnDataChange received.
class CRecordingSink : public CComObjectRootEx<CComMultiThreadModel>, public CDataSinkBase {
 public:
  BEGIN_COM_MAP(CRecordingSink)
  COM_INTERFACE_ENTRY(IAdviseSink)
  END_COM_MAP()

  STDMETHOD_(void, OnDataChange)(FORMATETC* format, STGMEDIUM* medium) override {
    DWORD value = 0;
    // A notification without data arrives as TYMED_NULL; it skips this block and is recorded with
    // the value 0.
    if (medium->tymed == TYMED_HGLOBAL && GlobalSize(medium->hGlobal) == sizeof(value)) {
      std::memcpy(&value, GlobalLock(medium->hGlobal), sizeof(value));
      GlobalUnlock(medium->hGlobal);
    }
    // Only the number is kept, because the medium belongs to the caller and may be freed once this
    // call returns.
    received.push_back({format->cfFormat, medium->tymed, value});
    if (holderToLeave != nullptr) holderToLeave->Unadvise(connectionToLeave);
  }

  struct Call {
    CLIPFORMAT format;
    DWORD tymed;
    DWORD value;
  };
  std::vector<Call> received;
  // Not counted as a reference: the holder must outlive the sink's callbacks.
  IDataAdviseHolder* holderToLeave = nullptr;
  DWORD connectionToLeave = 0;
};

class DataAdviseHolderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, CreateDataAdviseHolder(&holder_));
    source_ = MakeObject<CDataSource>();
  }

  // The prime source matters for ADVF_PRIMEFIRST, where the holder sends data during Advise
  // itself; other callers leave it null.
  DWORD Advise(IAdviseSink* sink, CLIPFORMAT format, DWORD advf, IDataObject* prime = nullptr) {
    // An lindex of -1 asks for the whole content, the usual choice for DVASPECT_CONTENT.
    FORMATETC fe{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    DWORD connection = 0;
    EXPECT_EQ(S_OK, holder_->Advise(prime, &fe, advf, sink, &connection));
    EXPECT_NE(0u, connection);
    return connection;
  }

  IDataObject* Source() { return source_; }

  CComPtr<IDataAdviseHolder> holder_;
  CComPtr<CComObject<CDataSource>> source_;
};

TEST_F(DataAdviseHolderTest, SendsEachSinkItsData) {
  auto first = MakeObject<CRecordingSink>();
  auto second = MakeObject<CRecordingSink>();
  const DWORD a = Advise(first, kDataFormat, 0);
  const DWORD b = Advise(second, kDataFormat, 0);
  EXPECT_NE(a, b);
  Advise(second, kOtherFormat, 0);  // the source cannot give this format: skipped

  ASSERT_EQ(S_OK, holder_->SendOnDataChange(Source(), 0, 0));
  ASSERT_EQ(1u, first->received.size());
  EXPECT_EQ(kDataFormat, first->received[0].format);
  EXPECT_EQ(static_cast<DWORD>(TYMED_HGLOBAL), first->received[0].tymed);
  EXPECT_EQ(1u, first->received[0].value);
  ASSERT_EQ(1u, second->received.size());
  // The holder asks the source anew for each sink, so the first gets 1 and the second gets 2.
  EXPECT_EQ(2u, second->received[0].value);

  EXPECT_EQ(S_OK, holder_->Unadvise(a));
  EXPECT_EQ(OLE_E_NOCONNECTION, holder_->Unadvise(a));
  ASSERT_EQ(S_OK, holder_->SendOnDataChange(Source(), 0, 0));
  EXPECT_EQ(1u, first->received.size());
  // Only the second sink is still advised for a format the source can give, so it grows to two
  // calls while the first stays at one.
  EXPECT_EQ(2u, second->received.size());
  EXPECT_EQ(E_INVALIDARG, holder_->SendOnDataChange(nullptr, 0, 0));
}

TEST_F(DataAdviseHolderTest, AdviseFlags) {
  auto noData = MakeObject<CRecordingSink>();
  auto once = MakeObject<CRecordingSink>();
  auto primed = MakeObject<CRecordingSink>();
  Advise(noData, kDataFormat, ADVF_NODATA);
  Advise(once, kDataFormat, ADVF_ONLYONCE);
  Advise(primed, kDataFormat, ADVF_PRIMEFIRST, Source());
  ASSERT_EQ(1u, primed->received.size());  // sent at once
  EXPECT_EQ(1u, primed->received[0].value);

  // The primed sink already has value 1. This send gives the once sink value 2 and the primed sink
  // value 3, and ends the once connection. The next send reaches only the other two, which makes
  // 2, 1 and 3 calls in total.
  holder_->SendOnDataChange(Source(), 0, 0);
  holder_->SendOnDataChange(Source(), 0, 0);
  ASSERT_EQ(2u, noData->received.size());
  EXPECT_EQ(static_cast<DWORD>(TYMED_NULL), noData->received[0].tymed);
  EXPECT_EQ(1u, once->received.size());
  EXPECT_EQ(3u, primed->received.size());
}

TEST_F(DataAdviseHolderTest, SinkMayUnadviseFromItsCallback) {
  auto sink = MakeObject<CRecordingSink>();
  sink->holderToLeave = holder_;
  // The connection number exists only after Advise returns. That is early enough, as nothing is
  // sent to this sink during an Advise without ADVF_PRIMEFIRST.
  sink->connectionToLeave = Advise(sink, kDataFormat, 0);
  holder_->SendOnDataChange(Source(), 0, 0);
  holder_->SendOnDataChange(Source(), 0, 0);
  // The sink leaves during the first send, so the second one finds no connection.
  EXPECT_EQ(1u, sink->received.size());
}

TEST_F(DataAdviseHolderTest, EnumeratesAdvises) {
  auto sink = MakeObject<CRecordingSink>();
  const DWORD connection = Advise(sink, kDataFormat, ADVF_NODATA);
  CComPtr<IEnumSTATDATA> advises;
  ASSERT_EQ(S_OK, holder_->EnumAdvise(&advises));
  STATDATA data[2] = {};
  ULONG count = 0;
  // Two entries are asked for and one exists, hence S_FALSE with a count of 1.
  EXPECT_EQ(S_FALSE, advises->Next(2, data, &count));
  ASSERT_EQ(1u, count);
  EXPECT_EQ(connection, data[0].dwConnection);
  EXPECT_EQ(static_cast<DWORD>(ADVF_NODATA), data[0].advf);
  EXPECT_EQ(kDataFormat, data[0].formatetc.cfFormat);
  EXPECT_EQ(static_cast<IAdviseSink*>(sink), data[0].pAdvSink);
  // The fetched entry holds a reference to the sink, which has to be given back.
  _CopyStatData::destroy(&data[0]);

  FORMATETC fe{kDataFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  // A non-zero start shows that a refused Advise clears the connection number.
  DWORD refused = 5;
  EXPECT_EQ(E_INVALIDARG, holder_->Advise(nullptr, &fe, 0, nullptr, &refused));
  EXPECT_EQ(0u, refused);
}

// Counts its calls; safe to call from many threads.
class CCountingSink : public CComObjectRootEx<CComMultiThreadModel>, public CDataSinkBase {
 public:
  BEGIN_COM_MAP(CCountingSink)
  COM_INTERFACE_ENTRY(IAdviseSink)
  END_COM_MAP()

  STDMETHOD_(void, OnDataChange)(FORMATETC*, STGMEDIUM*) override { ++calls; }

  // Atomic, since four threads send to this one sink.
  std::atomic<int> calls{0};
};

TEST_F(DataAdviseHolderTest, ConcurrentAdviseUnadviseAndSend) {
  auto sink = MakeObject<CCountingSink>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, &sink] {
      FORMATETC fe{kDataFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
      for (int i = 0; i < 300; ++i) {
        DWORD connection = 0;
        // Without data in play the source is not asked, so the threads contend only for the
        // holder's own list.
        ASSERT_EQ(S_OK, holder_->Advise(nullptr, &fe, ADVF_NODATA, sink, &connection));
        ASSERT_EQ(S_OK, holder_->SendOnDataChange(Source(), 0, 0));
        ASSERT_EQ(S_OK, holder_->Unadvise(connection));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Four threads with 300 rounds each give at least 1200 calls. A send may also reach connections
  // that other threads hold at that moment, which adds more.
  EXPECT_GE(sink->calls, 1200);
  CComPtr<IEnumSTATDATA> advises;
  ASSERT_EQ(S_OK, holder_->EnumAdvise(&advises));
  STATDATA data{};
  // COM allows a null count only when a single element is requested. S_FALSE shows that every
  // connection was removed.
  EXPECT_EQ(S_FALSE, advises->Next(1, &data, nullptr));
}

}  // namespace
