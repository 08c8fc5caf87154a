// Data objects across a connection: formats, global-memory media and advise sinks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/dataobject.h"
#include "platform/com/global.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"

namespace rpc_test {
namespace {

// Copies the characters without a terminating zero, so the block's size is the text's only length.
// The caller owns the handle, which the tests free through ReleaseStgMedium.
HGLOBAL Block(const std::string& text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size());
  std::memcpy(GlobalLock(block), text.data(), text.size());
  GlobalUnlock(block);
  return block;
}

// Takes the length from GlobalSize because Block stores no terminator. The characters are copied
// before the unlock, since the pointer holds only while the block is locked, and the handle stays
// with the caller.
std::string Text(HGLOBAL block) {
  const std::string text(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
  GlobalUnlock(block);
  return text;
}

// The medium belongs to whoever notifies, so the sink keeps copies of the text and the format and
// releases nothing.
class CTestSink : public CComObjectRootEx<CComMultiThreadModel>, public IAdviseSink {
 public:
  BEGIN_COM_MAP(CTestSink)
  COM_INTERFACE_ENTRY(IAdviseSink)
  END_COM_MAP()
  std::string received;
  CLIPFORMAT format = 0;
  STDMETHOD_(void, OnDataChange)(FORMATETC* formatetc, STGMEDIUM* medium) override {
    format = formatetc->cfFormat;
    received = Text(medium->hGlobal);
  }
  STDMETHOD_(void, OnViewChange)(DWORD, LONG) override {}
  STDMETHOD_(void, OnRename)(IMoniker*) override {}
  STDMETHOD_(void, OnSave)() override {}
  STDMETHOD_(void, OnClose)() override {}
};

class CTestData : public CComObjectRootEx<CComMultiThreadModel>, public IDataObject {
 public:
  BEGIN_COM_MAP(CTestData)
  COM_INTERFACE_ENTRY(IDataObject)
  END_COM_MAP()
  std::string stored;
  DWORD targetBytes = 0;

  STDMETHOD(GetData)(FORMATETC* formatetc, STGMEDIUM* medium) override {
    // An exact comparison, not a mask test: TYMED_HGLOBAL combined with another medium is refused
    // as well.
    if (formatetc == nullptr || formatetc->tymed != TYMED_HGLOBAL) return DV_E_TYMED;
    targetBytes = formatetc->ptd != nullptr ? formatetc->ptd->tdSize : 0;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = Block("values of format " + std::to_string(formatetc->cfFormat));
    // With no release object, ReleaseStgMedium frees the block itself, so ownership passes to the
    // receiver of the medium.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  STDMETHOD(GetDataHere)(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHOD(QueryGetData)(FORMATETC*) override { return S_OK; }
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  STDMETHOD(SetData)(FORMATETC*, STGMEDIUM* medium, BOOL release) override {
    stored = Text(medium->hGlobal);
    // The text is copied first, because releasing the medium frees its block.
    if (release) ReleaseStgMedium(medium);
    return S_OK;
  }
  STDMETHOD(EnumFormatEtc)(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  STDMETHOD(DAdvise)(FORMATETC* formatetc, DWORD, IAdviseSink* sink, DWORD* connection) override {
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = Block("advised");
    // The sink is called before DAdvise returns, so the notification must get through while the
    // advising call is still outstanding. The medium remains this method's to release afterwards.
    sink->OnDataChange(formatetc, &medium);
    ReleaseStgMedium(&medium);
    *connection = 1;
    return S_OK;
  }
  STDMETHOD(DUnadvise)(DWORD) override { return S_OK; }
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

TEST(DataTransferTest, MediaFormatsAndSinksTravel) {
  ConnectedPair pair;
  CComPtr<CTestData> object = MakeObject<CTestData>();
  CComPtr<IDataObject> proxy = pair.Import<IDataObject>(static_cast<IDataObject*>(object));
  ASSERT_TRUE(proxy);

  // A target device has variable length: tdSize counts the fixed part and the bytes after it, and
  // the object must see that whole size.
  struct {
    DVTARGETDEVICE device;
    BYTE more[12];
  } target{};
  target.device.tdSize = sizeof(target);
  // 0xC001 is 49153 in decimal, the number GetData puts in its text.
  FORMATETC format{0xC001, &target.device, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  ASSERT_EQ(proxy->GetData(&format, &medium), S_OK);
  EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
  EXPECT_EQ(Text(medium.hGlobal), "values of format 49153");
  EXPECT_EQ(object->targetBytes, sizeof(target));
  ReleaseStgMedium(&medium);

  // A medium handed over with fRelease is released in the caller's process too.
  STGMEDIUM written{};
  written.tymed = TYMED_HGLOBAL;
  written.hGlobal = Block("written");
  ASSERT_EQ(proxy->SetData(&format, &written, TRUE), S_OK);
  EXPECT_EQ(object->stored, "written");
  EXPECT_EQ(written.tymed, static_cast<DWORD>(TYMED_NULL));

  CComPtr<CTestSink> sink = MakeObject<CTestSink>();
  DWORD connection = 0;
  ASSERT_EQ(proxy->DAdvise(&format, ADVF_PRIMEFIRST, sink, &connection), S_OK);
  EXPECT_EQ(sink->received, "advised");
  EXPECT_EQ(sink->format, 0xC001);

  // Only the requested medium changes, to one that the tymed check in CTestData refuses.
  format.tymed = TYMED_ISTREAM;
  EXPECT_EQ(proxy->GetData(&format, &medium), DV_E_TYMED);
}

}  // namespace
}  // namespace rpc_test
