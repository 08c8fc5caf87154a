// The DA 1.0 streams byte for byte: sizes, offsets, headers and values of the published layouts,
// the status rules, the write-complete records and the checks of formats and media.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/com/global.h"
#include "runtime/da/ClipboardFormats.h"
#include "runtime/da/DataStream.h"

namespace {

// A built stream copied out of its block, which is freed.
struct SBuilt {
  HRESULT hr = E_FAIL;
  // Stays empty when the build fails, so tests look at hr first.
  std::vector<BYTE> bytes;

  template <class T>
  T At(DWORD offset) const {
    // A read past the end gives a zero value, so sizes are checked apart from fields that are
    // expected to be 0.
    T value{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
  }
};

// Builds a stream into a block that BuildStream allocates itself. The fixed 0x51 and 9 are the
// group's client handle and the transaction ID that the tests look for in the headers.
SBuilt Build(CLIPFORMAT format, HRESULT status, const SStreamItems& items, bool includeAll = true) {
  STGMEDIUM medium{};
  SBuilt built;
  built.hr = BuildStream(format, 0x51, 9, status, items, &medium, true, includeAll);
  if (SUCCEEDED(built.hr)) {
    EXPECT_EQ(medium.tymed, TYMED_HGLOBAL);
    // With no release object the block belongs to the receiver, which is why it is freed here
    // after copying.
    EXPECT_EQ(medium.pUnkForRelease, nullptr);
    const auto* data = static_cast<const BYTE*>(GlobalLock(medium.hGlobal));
    // Takes the whole block, so the size checks also prove that no more was allocated than the
    // stream needs.
    built.bytes.assign(data, data + GlobalSize(medium.hGlobal));
    GlobalUnlock(medium.hGlobal);
    GlobalFree(medium.hGlobal);
  }
  return built;
}

// The example of two items: a VT_I4 and a VT_BSTR of three characters.
class DataStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_values[0].vt = VT_I4;
    m_values[0].lVal = 1234;
    m_values[1].vt = VT_BSTR;
    m_values[1].bstrVal = SysAllocString(L"abc");
  }
  void TearDown() override {
    // Frees the string held by the second value.
    for (VARIANT& value : m_values) VariantClear(&value);
  }
  // Hands out pointers to the fixture's arrays, not copies: a test changes an array before
  // building, and can see afterwards what the build wrote back.
  SStreamItems Items() { return {2, m_handles, m_times, m_qualities, m_values, m_errors}; }

  OPCHANDLE m_handles[2] = {11, 12};
  FILETIME m_times[2] = {{1, 2}, {3, 4}};
  WORD m_qualities[2] = {0xC0, 0xC0};
  VARIANT m_values[2] = {};
  HRESULT m_errors[2] = {S_OK, S_OK};
};

// The string takes 28 bytes: a 16-byte VARIANT, a 4-byte length, 6 bytes of text and a 2-byte
// terminator. With time the total is 20 + 2 * 20 + 16 + 28 = 104; without it, 20 + 2 * 12 + 16 +
// 28 = 88.
TEST_F(DataStreamTest, DataStreamsOfTheTwoItemExample) {
  struct SCase {
    const char* name;
    CLIPFORMAT format;
    DWORD size;
    DWORD header;
    // All item headers come before the first value, so it starts at 20 + 2 * 20 = 60 or 20 + 2 *
    // 12 = 44.
    DWORD firstValue;
  };
  for (const SCase& c : {SCase{"with time", static_cast<CLIPFORMAT>(g_cfOPCDataTime), 104, 20, 60},
                         SCase{"without time", static_cast<CLIPFORMAT>(g_cfOPCData), 88, 12, 44}}) {
    SCOPED_TRACE(c.name);
    const SBuilt s = Build(c.format, S_OK, Items());
    ASSERT_EQ(s.hr, S_OK);
    ASSERT_EQ(s.bytes.size(), c.size);
    EXPECT_EQ(s.At<DWORD>(0), c.size);
    EXPECT_EQ(s.At<DWORD>(4), 2u);
    EXPECT_EQ(s.At<DWORD>(8), 0x51u);
    EXPECT_EQ(s.At<DWORD>(12), 9u);
    EXPECT_EQ(s.At<HRESULT>(16), S_OK);
    const DWORD second = 20 + c.header;
    EXPECT_EQ(s.At<DWORD>(20), 11u);
    EXPECT_EQ(s.At<DWORD>(24), c.firstValue);
    EXPECT_EQ(s.At<WORD>(28), 0xC0);
    EXPECT_EQ(s.At<WORD>(30), 0);
    EXPECT_EQ(s.At<DWORD>(second), 12u);
    EXPECT_EQ(s.At<DWORD>(second + 4), c.firstValue + 16);
    if (c.header == 20) {
      // The timestamp follows the quality and its two zero bytes, low half first.
      EXPECT_EQ(s.At<DWORD>(32), 1u);
      EXPECT_EQ(s.At<DWORD>(36), 2u);
      EXPECT_EQ(s.At<DWORD>(second + 12), 3u);
    }
    EXPECT_EQ(s.At<VARTYPE>(c.firstValue), VT_I4);
    EXPECT_EQ(s.At<LONG>(c.firstValue + 8), 1234);
    const DWORD text = c.firstValue + 16;
    EXPECT_EQ(s.At<VARTYPE>(text), VT_BSTR);
    EXPECT_EQ(s.At<DWORD>(text + 8), 0u) << "no server address reaches the stream";
    // The length counts bytes without the terminator: three characters of two bytes.
    EXPECT_EQ(s.At<DWORD>(text + 16), 6u);
    EXPECT_EQ(s.At<char16_t>(text + 20), u'a');
    EXPECT_EQ(s.At<char16_t>(text + 24), u'c');
    EXPECT_EQ(s.At<char16_t>(text + 26), 0);
  }
}

// When the whole operation failed, the two items passed in are ignored and the count is 0. What
// remains is 20 bytes for data and 16 for write complete, with the status as the last field.
TEST_F(DataStreamTest, FailureStatusGivesTheHeaderAlone) {
  const SBuilt data = Build(static_cast<CLIPFORMAT>(g_cfOPCDataTime), E_FAIL, Items());
  ASSERT_EQ(data.hr, S_OK);
  ASSERT_EQ(data.bytes.size(), 20u);
  EXPECT_EQ(data.At<DWORD>(0), 20u);
  EXPECT_EQ(data.At<DWORD>(4), 0u);
  EXPECT_EQ(data.At<HRESULT>(16), E_FAIL);
  const SBuilt write = Build(static_cast<CLIPFORMAT>(g_cfOPCWriteComplete), E_FAIL, Items());
  ASSERT_EQ(write.bytes.size(), 16u);
  EXPECT_EQ(write.At<DWORD>(0), 0u);
  EXPECT_EQ(write.At<HRESULT>(12), E_FAIL);
}

// A quality that is not good turns the status from S_OK into S_FALSE. A bad one also empties the
// value, except for last known (0x14), and 0x17 shows that the two low limit bits do not change
// that. The second item stays good, so the first alone decides.
TEST_F(DataStreamTest, QualitiesDecideStatusAndValues) {
  struct SCase {
    WORD quality;
    HRESULT status;
    VARTYPE written;
  };
  for (const SCase& c : {SCase{0x40, S_FALSE, VT_I4}, SCase{0x00, S_FALSE, VT_EMPTY}, SCase{0x14, S_FALSE, VT_I4},
                         SCase{0x17, S_FALSE, VT_I4}, SCase{0x18, S_FALSE, VT_EMPTY}, SCase{0xD8, S_OK, VT_I4}}) {
    SCOPED_TRACE(c.quality);
    // Set anew in each round, so that no round depends on what the previous build left in the
    // value.
    m_values[0].vt = VT_I4;
    m_values[0].lVal = 1;
    m_qualities[0] = c.quality;
    const SBuilt s = Build(static_cast<CLIPFORMAT>(g_cfOPCData), S_OK, Items());
    ASSERT_EQ(s.hr, S_OK);
    EXPECT_EQ(s.At<HRESULT>(16), c.status);
    // 44 is the first value's offset without time: 20 + 2 * 12.
    EXPECT_EQ(s.At<VARTYPE>(44), c.written);
  }
}

// An item error of S_FALSE marks an item without a new value. Left out, it takes neither header
// nor value, so the string item moves up and its value starts at 20 + 12 = 32.
TEST_F(DataStreamTest, ItemsWithoutANewValueAreLeftOutUnlessAllAreAsked) {
  m_errors[0] = S_FALSE;
  const SBuilt some = Build(static_cast<CLIPFORMAT>(g_cfOPCData), S_OK, Items(), false);
  ASSERT_EQ(some.bytes.size(), 20u + 12 + 28);
  EXPECT_EQ(some.At<DWORD>(4), 1u);
  EXPECT_EQ(some.At<DWORD>(20), 12u);
  EXPECT_EQ(some.At<DWORD>(24), 32u);
  m_errors[0] = S_FALSE;
  const SBuilt all = Build(static_cast<CLIPFORMAT>(g_cfOPCData), S_OK, Items(), true);
  EXPECT_EQ(all.At<DWORD>(4), 2u);
  // Including such an item also resets its error to S_OK in the caller's own array.
  EXPECT_EQ(m_errors[0], S_OK);
}

TEST_F(DataStreamTest, WriteCompleteRecords) {
  const OPCHANDLE handles[3] = {1, 2, 3};
  HRESULT errors[3] = {S_OK, OPC_E_BADRIGHTS, E_FAIL};
  // Times, qualities and values stay unset, because write-complete records use only handles and
  // errors.
  SStreamItems items;
  items.count = 3;
  items.clientHandles = handles;
  items.errors = errors;
  const SBuilt s = Build(static_cast<CLIPFORMAT>(g_cfOPCWriteComplete), S_FALSE, items);
  ASSERT_EQ(s.hr, S_OK);
  ASSERT_EQ(s.bytes.size(), 40u);
  EXPECT_EQ(s.At<DWORD>(0), 3u);
  EXPECT_EQ(s.At<DWORD>(4), 0x51u);
  EXPECT_EQ(s.At<DWORD>(8), 9u);
  EXPECT_EQ(s.At<HRESULT>(12), S_FALSE);
  for (DWORD i = 0; i < 3; ++i) {
    // Records start at 16 and take 8 bytes each: the second has its handle at 24 and its result at
    // 28.
    EXPECT_EQ(s.At<DWORD>(16 + 8 * i), handles[i]);
    EXPECT_EQ(s.At<HRESULT>(20 + 8 * i), errors[i]);
  }
}

// Which arrays are required depends on the format: data needs values, write complete needs errors.
// A block supplied by the caller is only filled, so the test frees it whether or not the build
// succeeds.
TEST_F(DataStreamTest, MissingArraysUnknownFormatsAndCallerMedia) {
  SStreamItems noValues = Items();
  noValues.values = nullptr;
  EXPECT_EQ(Build(static_cast<CLIPFORMAT>(g_cfOPCData), S_OK, noValues).hr, E_INVALIDARG);
  SStreamItems noErrors = Items();
  noErrors.errors = nullptr;
  EXPECT_EQ(Build(static_cast<CLIPFORMAT>(g_cfOPCWriteComplete), S_OK, noErrors).hr, E_INVALIDARG);
  EXPECT_EQ(Build(1, S_OK, Items()).hr, E_INVALIDARG);

  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  // One byte less than the 104 that the two items need with time; the exact size below is enough.
  medium.hGlobal = GlobalAlloc(GMEM_FIXED, 103);
  EXPECT_EQ(BuildStream(g_cfOPCDataTime, 1, 0, S_OK, Items(), &medium, false, true), STG_E_MEDIUMFULL);
  GlobalFree(medium.hGlobal);
  medium.hGlobal = GlobalAlloc(GMEM_FIXED, 104);
  EXPECT_EQ(BuildStream(g_cfOPCDataTime, 1, 0, S_OK, Items(), &medium, false, true), S_OK);
  EXPECT_EQ(static_cast<const DWORD*>(GlobalLock(medium.hGlobal))[0], 104u);
  GlobalUnlock(medium.hGlobal);
  GlobalFree(medium.hGlobal);
  medium.tymed = TYMED_ISTREAM;
  // The medium's handle and stream pointer share storage, so this also clears the handle just
  // freed.
  medium.pstm = nullptr;
  EXPECT_EQ(BuildStream(g_cfOPCDataTime, 1, 0, S_OK, Items(), &medium, false, true), DV_E_TYMED);
}

TEST(StreamFormatTest, FormatEtcChecks) {
  DVTARGETDEVICE device{};
  struct SCase {
    const char* name;
    FORMATETC format;
    // Bit 1 admits the two data formats, bit 2 write complete, so 3 admits both.
    DWORD mask;
    // When false, the medium is not looked at, and a format offering only a stream passes.
    bool checkMedium;
    HRESULT expected;
  };
  const auto data = static_cast<CLIPFORMAT>(g_cfOPCData);
  const auto time = static_cast<CLIPFORMAT>(g_cfOPCDataTime);
  const auto write = static_cast<CLIPFORMAT>(g_cfOPCWriteComplete);
  const SCase cases[] = {
      {"data", {data, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, 1, true, S_OK},
      {"data with time", {time, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM}, 1, true, S_OK},
      {"write complete outside the mask", {write, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, 1, true,
       DV_E_FORMATETC},
      {"write complete", {write, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, 3, true, S_OK},
      {"data outside the mask", {data, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, 2, true, DV_E_FORMATETC},
      {"other format", {1, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, 3, true, DV_E_FORMATETC},
      {"icon aspect", {data, nullptr, DVASPECT_ICON, -1, TYMED_HGLOBAL}, 3, true, DV_E_FORMATETC},
      {"target device", {data, &device, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, 3, true, DV_E_FORMATETC},
      {"lindex", {data, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL}, 3, true, DV_E_LINDEX},
      {"stream medium", {data, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM}, 3, true, DV_E_TYMED},
      {"medium unchecked", {data, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM}, 3, false, S_OK},
  };
  // The offered media are a set of bits: global memory together with a stream is accepted, a
  // stream alone is not. The lindex must be -1, meaning the whole object.
  for (const SCase& c : cases) EXPECT_EQ(CheckStreamFormat(c.mask, c.checkMedium, &c.format), c.expected) << c.name;
  EXPECT_EQ(CheckStreamFormat(3, true, nullptr), E_INVALIDARG);
}

}  // namespace
