/*
 * Checks how the read and write operations carry a request from item handles through a group to a
 * tag's device and cache. A test adds items to the group, then ReadAll or WriteOne attaches the
 * scanner, calls Prepare and Run in that order and detaches the scanner again. Results are checked
 * by position, along with the device reads, the written values, the cached value and the fired
 * events. The tag, its access rights and the event list last for the whole test, so later steps
 * build on earlier ones.
 */
#include <gtest/gtest.h>

#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/tags/OPCReadOperation.h"
#include "runtime/core/tags/OPCWriteOperation.h"
#include "tests/platform/automation/AutomationTestSupport.h"
#include "tests/runtime/core/scheduling/FixedClock.h"
#include "tests/runtime/core/tags/OperationTestSupport.h"

namespace {

using namespace quarnel::test;

class OperationTest : public ::testing::Test {
 protected:
  OperationTest() : m_override(&m_clock) {
    m_space = MakeObject<CFakeLeafSpace>();
    m_scanner = MakeObject<CEventScanner>();
    m_tag = MakeBoundTag<CDeviceTag>(m_space, m_scanner, L"Dev.Value");
    // Slightly earlier than the clock, so a stamp taken from the device can be told from one taken
    // from the clock.
    m_tag->deviceTime = FileTimeFromValue(FileTimeValue(m_clock.Time()) - 5);
    m_group = MakeObject<CFakeGroup>();
    CreateComObject<COPCReadOperation>(&m_read);
    CreateComObject<COPCWriteOperation>(&m_write);
  }

  // An item of the tag under a server handle that is also its client handle.
  CComObject<CFakeItem>* AddItem(DWORD handle, DWORD key = 0, VARTYPE requested = VT_EMPTY) {
    auto item = MakeObject<CFakeItem>();
    item->handle = handle;
    item->key = key;
    item->requested = requested;
    item->tag = m_tag;
    m_group->byHandle[handle] = item;
    return item;
  }

  // The arrays run parallel and are indexed by position in the request, not by handle. ReadAll
  // fills them by aggregate initialization, so the order of the fields matters.
  struct SReadResults {
    std::vector<DWORD> handles;
    std::vector<FILETIME> stamps;
    std::vector<WORD> qualities;
    std::vector<Var> values;
    std::vector<HRESULT> errors;
    HRESULT prepared = S_OK;
    HRESULT result = S_OK;
  };

  SReadResults ReadAll(const std::vector<DWORD>& serverHandles) {
    const DWORD n = static_cast<DWORD>(serverHandles.size());
    SReadResults r{std::vector<DWORD>(n), std::vector<FILETIME>(n), std::vector<WORD>(n), std::vector<Var>(n),
                   std::vector<HRESULT>(n)};
    CComQIPtr<IKeldaOperation> operation(m_read);
    operation->SetScanner(m_scanner);
    r.prepared = m_read->Prepare(m_group, n, serverHandles.data(), nullptr);
    // The request must not be empty, because values[0] needs an element to point at.
    r.result = m_read->Run(n, r.handles.data(), r.stamps.data(), r.qualities.data(), &r.values[0], r.errors.data());
    operation->SetScanner(nullptr);
    return r;
  }

  HRESULT WriteOne(DWORD handle, const VARIANT& value, HRESULT* error, const WORD* quality = nullptr) {
    CComQIPtr<IKeldaOperation> operation(m_write);
    operation->SetScanner(m_scanner);
    m_write->SetTrackingMode(m_trackingMode);
    m_write->SetAutoUpdateCache(m_autoUpdate);
    m_write->Prepare(m_group, 1, &handle, nullptr);
    // Without a quality the flag is 0, which keeps the placeholder 0 in q from counting as a bad
    // quality. No write here supplies a time stamp.
    const DWORD present = quality != nullptr ? 1 : 0;
    const WORD q = quality != nullptr ? *quality : 0;
    const DWORD noStamp = 0;
    const FILETIME stamp{};
    const HRESULT hr = m_write->Run(1, &value, &present, &q, &noStamp, &stamp, error);
    operation->SetScanner(nullptr);
    return hr;
  }

  // Goes through VT_R8 so that tests can compare numbers whatever type the cache holds. The
  // results of both calls are ignored, so use it only when the cached value converts to a number.
  double CachedValue() {
    FILETIME updateTime{}, valueTime{};
    WORD quality = 0;
    Var value;
    HRESULT error = S_OK;
    m_tag->ReadCacheEntry(0, &updateTime, &valueTime, &quality, &value, &error);
    Var r8;
    VariantChangeType(&r8, &value, 0, VT_R8);
    return r8->dblVal;
  }

  // Must stay declared before m_override, which is given its address: members are built in this
  // order and destroyed in reverse.
  CFixedClock m_clock;
  CFileTimeSourceOverride m_override;
  CComPtr<CComObject<CFakeLeafSpace>> m_space;
  CComPtr<CComObject<CEventScanner>> m_scanner;
  CComPtr<CComObject<CDeviceTag>> m_tag;
  CComPtr<CComObject<CFakeGroup>> m_group;
  CComPtr<IKeldaReadOperation> m_read;
  CComPtr<IKeldaWriteOperation> m_write;
  DWORD m_trackingMode = 0;
  BOOL m_autoUpdate = TRUE;
};

TEST_F(OperationTest, SameItemTwiceIsReadOnceAndConvertedPerPosition) {
  AddItem(1, 0, VT_BSTR);
  AddItem(2, 0, VT_I4);
  const SReadResults r = ReadAll({1, 2});
  EXPECT_EQ(r.result, S_OK);
  EXPECT_EQ(m_tag->deviceReads, 1);
  EXPECT_EQ(r.handles, (std::vector<DWORD>{1, 2}));
  EXPECT_EQ(Text(r.values[0]->bstrVal), L"21");
  EXPECT_EQ(r.values[1]->vt, VT_I4);
  EXPECT_EQ(r.values[1]->lVal, 21);
  EXPECT_EQ(r.qualities[0], 0xC0);
  EXPECT_TRUE(FileTimeEquals(r.stamps[1], m_tag->deviceTime));
  EXPECT_EQ(CachedValue(), 21.0);  // the cache holds the engineering value in the canonical type
}

// The six items share four entries, keys 0 and 3 of each tag. Handle 5 comes first in the request
// and is key 0 of m_tag, hence 21; handle 2 follows and is key 0 of the other tag, hence 7.
TEST_F(OperationTest, PositionsOfTwoTagsAndKeysAddedInAnyOrderEachGetTheirOwnEntry) {
  const auto other = MakeBoundTag<CDeviceTag>(m_space, m_scanner, L"Dev.Other");
  other->deviceValue = 7;
  AddItem(1, 3);
  AddItem(2, 0, VT_I4)->tag = other;
  AddItem(3, 0, VT_BSTR);
  AddItem(4, 3)->tag = other;
  AddItem(5, 0, VT_I4);
  AddItem(6, 0, VT_I4)->tag = other;
  // The second run prepares the same operation object again, so anything left over from the first
  // would show in the counts or values.
  for (int run = 0; run < 2; ++run) {
    m_tag->deviceReads = other->deviceReads = 0;
    const SReadResults r = ReadAll({5, 2, 4, 1, 6, 3});
    EXPECT_EQ(r.result, S_OK);
    EXPECT_EQ(r.handles, (std::vector<DWORD>{5, 2, 4, 1, 6, 3}));
    EXPECT_EQ(m_tag->deviceReads, 2);  // keys 0 and 3, once each
    EXPECT_EQ(other->deviceReads, 2);
    EXPECT_EQ(r.values[0]->lVal, 21);
    EXPECT_EQ(r.values[1]->lVal, 7);
    EXPECT_EQ(r.values[2]->iVal, 0xC0);  // the quality of the other tag
    EXPECT_EQ(r.values[3]->iVal, 0xC0);
    EXPECT_EQ(r.values[4]->lVal, 7);
    EXPECT_EQ(Text(r.values[5]->bstrVal), L"21");
  }
}

TEST_F(OperationTest, QualityTimeStampBadQualityAndRights) {
  AddItem(1, 3);
  AddItem(2, 4);
  SReadResults r = ReadAll({1, 2});
  EXPECT_EQ(r.values[0]->vt, VT_I2);
  EXPECT_EQ(r.values[0]->iVal, 0xC0);
  EXPECT_EQ(r.values[1]->vt, VT_DATE);
  EXPECT_EQ(r.qualities[0], 0xC0);
  EXPECT_EQ(m_tag->deviceReads, 2);  // keys 3 and 4 are entries of their own, each read through the value

  // The top two bits of 0x18 are zero, which OPC DA counts as bad. The read itself still succeeds,
  // with an empty value and S_OK as its error.
  m_tag->deviceQuality = 0x18;
  AddItem(3);
  r = ReadAll({3});
  EXPECT_EQ(r.qualities[0], 0x18);
  EXPECT_EQ(r.values[0]->vt, VT_EMPTY);
  EXPECT_EQ(r.errors[0], S_OK);

  // Changed after the item was already read once, so the rights have to be looked up again for the
  // next read.
  m_space->leafRights = OPC_WRITEABLE;
  r = ReadAll({3});
  EXPECT_EQ(r.errors[0], OPC_E_BADRIGHTS);
  EXPECT_EQ(r.result, S_FALSE);
}

TEST_F(OperationTest, FailedConversionToTheRequestedTypeFailsOnlyItsPosition) {
  AddItem(1, 0, VT_DATE);  // 21 as a date is fine; a huge value is not
  AddItem(2, 0, VT_UI1);
  // 300 is a valid day number for VT_DATE but exceeds 255, the largest VT_UI1.
  m_tag->deviceValue = 300;
  // Moves the clock away from the device's stamp, so the failed position must be stamped with the
  // current time.
  m_clock.SetSecondsAfterStart(2.0);
  const SReadResults r = ReadAll({1, 2});
  EXPECT_EQ(r.result, S_FALSE);
  EXPECT_EQ(r.errors[0], S_OK);
  EXPECT_TRUE(FAILED(r.errors[1]));
  EXPECT_EQ(r.qualities[1], 0);
  EXPECT_EQ(r.values[1]->vt, VT_EMPTY);
  EXPECT_TRUE(FileTimeEquals(r.stamps[1], m_clock.Time()));
}

TEST_F(OperationTest, UnknownHandleKeepsTheGroupError) {
  AddItem(1);
  // The unknown handle comes first, so the good item also shows that a failure does not shift
  // later results.
  const SReadResults r = ReadAll({9, 1});
  EXPECT_EQ(r.prepared, S_FALSE);
  EXPECT_EQ(r.result, S_FALSE);
  EXPECT_EQ(r.errors[0], OPC_E_INVALIDHANDLE);
  EXPECT_EQ(r.errors[1], S_OK);

  HRESULT error = S_OK;
  const DWORD unknown = 9;
  const DWORD noFlag = 0;
  const WORD noQuality = 0;
  const FILETIME noStamp{};
  const Var value = R8(1.0);
  m_write->Prepare(m_group, 1, &unknown, nullptr);
  EXPECT_EQ(m_write->Run(1, &value, &noFlag, &noQuality, &noFlag, &noStamp, &error), S_FALSE);
  EXPECT_EQ(error, OPC_E_INVALIDHANDLE);
  EXPECT_TRUE(m_tag->written.empty());
}

TEST_F(OperationTest, GoodWriteGoesToTheDeviceAndCachesTheEngineeringValue) {
  AddItem(1);
  // Starts as a failure, so the S_OK expected below has to come from Run.
  HRESULT error = E_FAIL;
  EXPECT_EQ(WriteOne(1, R8(12.0).Get(), &error), S_OK);
  EXPECT_EQ(error, S_OK);
  ASSERT_EQ(m_tag->written.size(), 1u);
  EXPECT_EQ(m_tag->written[0].vt, VT_I2);  // the device type
  EXPECT_EQ(CachedValue(), 12.0);

  m_autoUpdate = FALSE;
  WriteOne(1, R8(13.0).Get(), &error);
  EXPECT_EQ(CachedValue(), 12.0);  // until the next device read
}

TEST_F(OperationTest, RefusedWritesAndCacheOnlyQualities) {
  AddItem(1);
  HRESULT error = S_OK;
  EXPECT_EQ(WriteOne(1, Var().Get(), &error), S_FALSE);
  EXPECT_EQ(error, OPC_E_BADTYPE);

  // The top bits of 0x40 mean uncertain in OPC DA. Such a write succeeds but changes just the
  // cache, so the device's list stays empty.
  const WORD uncertain = 0x40;
  EXPECT_EQ(WriteOne(1, R8(5.0).Get(), &error, &uncertain), S_OK);
  EXPECT_TRUE(m_tag->written.empty());
  EXPECT_EQ(CachedValue(), 5.0);
  EXPECT_EQ(m_tag->IsUncertainQuality(0), S_OK);

  EXPECT_EQ(WriteOne(1, Bstr(L"no number").Get(), &error), S_FALSE);
  EXPECT_TRUE(FAILED(error));

  m_space->leafRights = OPC_READABLE;
  EXPECT_EQ(WriteOne(1, R8(6.0).Get(), &error), S_FALSE);
  EXPECT_EQ(error, OPC_E_BADRIGHTS);
  EXPECT_TRUE(m_tag->written.empty());
}

TEST_F(OperationTest, TrackingModeThreeFiresTrackingThenSimpleEvents) {
  AddItem(1);
  m_trackingMode = 3;
  HRESULT error = S_OK;
  WriteOne(1, R8(1.0).Get(), &error);
  m_space->leafRights = OPC_READABLE;
  WriteOne(1, R8(1.0).Get(), &error);
  ASSERT_EQ(m_scanner->events.size(), 4u);
  // Refers into the event list, so read it before another write adds events.
  const SFiredEvent& first = m_scanner->events[0];
  EXPECT_TRUE(first.tracking);
  EXPECT_EQ(first.source, L"Dev.Value");
  EXPECT_EQ(first.message, L"Write operation succeeded.");
  EXPECT_EQ(first.category, 0xEC00000Au);
  EXPECT_EQ(first.severity, 100u);
  EXPECT_FALSE(m_scanner->events[1].tracking);
  EXPECT_EQ(m_scanner->events[1].category, 0xEC000007u);
  for (size_t i : {2u, 3u}) {
    EXPECT_EQ(m_scanner->events[i].message, L"An attempt was made to write into non-writeable item.");
    EXPECT_EQ(m_scanner->events[i].severity, 500u);
  }
  EXPECT_TRUE(m_scanner->events[2].tracking);

  m_trackingMode = 2;
  // The leaf is still read-only here, yet the message expected is the one for an empty value: that
  // check comes before the rights check. Mode 2 adds one simple event, making five.
  WriteOne(1, Var().Get(), &error);
  ASSERT_EQ(m_scanner->events.size(), 5u);
  EXPECT_FALSE(m_scanner->events[4].tracking);
  EXPECT_EQ(m_scanner->events[4].message, L"Incorrect empty value specified.");
}

}  // namespace
