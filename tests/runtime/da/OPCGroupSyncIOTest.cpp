// A group's synchronous reads and writes over memory data items: cache and device reads, the
// freshness rules of ReadMaxAge on an injected clock, access rights and refused value types.
#include <atomic>
#include <optional>
#include <set>

#include "platform/automation/oleauto.h"
#include "platform/com/ComVariant.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "tests/runtime/da/GroupIOFixture.h"

namespace quarnel::test {
namespace {

// A clock that stands still until a test moves it.
class CManualClock : public IFileTimeSource {
 public:
  explicit CManualClock(ULONGLONG start) : m_now(start) {}
  // Two calls with no Advance between them give the same value, so a test can compare time stamps
  // for equality instead of allowing a tolerance.
  HRESULT Now(FILETIME* now) override {
    *now = FileTimeFromValue(m_now.load());
    return S_OK;
  }
  // Takes milliseconds but keeps the clock in FILETIME units: Advance(1000) adds 1000 *
  // kFileTimeUnitsPerMs to m_now.
  void Advance(ULONGLONG milliseconds) { m_now += milliseconds * kFileTimeUnitsPerMs; }
  ULONGLONG Value() const { return m_now.load(); }

 private:
  // Atomic, so a thread that asks for the time while a test moves the clock gets the old or the
  // new value, never a mix.
  std::atomic<ULONGLONG> m_now;
};

// Frees the four arrays of a read on every way out of a test.
struct SReadResult {
  ~SReadResult() {
    // A value may own a string or an array, so each one is cleared before the block that holds
    // them is freed. The null check covers a call that failed and left count set without an array.
    if (values != nullptr)
      for (DWORD i = 0; i < count; ++i) VariantClear(&values[i]);
    CoTaskMemFree(values);
    CoTaskMemFree(qualities);
    CoTaskMemFree(timeStamps);
    CoTaskMemFree(errors);
    CoTaskMemFree(handles);
  }
  // Bounds the clearing loop, so it has to match the values array. ReadMaxAge reports no count and
  // the test sets it beforehand; RefreshItems writes it itself.
  DWORD count = 0;
  VARIANT* values = nullptr;
  WORD* qualities = nullptr;
  FILETIME* timeStamps = nullptr;
  HRESULT* errors = nullptr;
  // Filled by RefreshItems alone; after a ReadMaxAge it is still null, which CoTaskMemFree
  // accepts.
  DWORD* handles = nullptr;
};

// The call counter of IOPCSyncIO::Read.
constexpr DWORD kCountSyncRead = 103;

class OPCGroupSyncIOTest : public GroupIOFixture {
 protected:
  // Returns the result of the call and hands out the item's own code separately. E_UNEXPECTED in
  // itemError means that no error array came back, so a call refused as a whole cannot pass for an
  // item that succeeded.
  HRESULT WriteOne(OPCHANDLE handle, const VARIANT& value, HRESULT* itemError) {
    HRESULT* errors = nullptr;
    // Write takes a non-const VARIANT pointer; the cast lets the tests pass const table entries.
    const HRESULT hr = m_io->Write(1, &handle, const_cast<VARIANT*>(&value), &errors);
    *itemError = errors != nullptr ? errors[0] : E_UNEXPECTED;
    CoTaskMemFree(errors);
    return hr;
  }

  // Needs a fresh result for each call: Read stores new array pointers over the old ones without
  // freeing what they pointed to.
  HRESULT ReadOne(OPCDATASOURCE source, OPCHANDLE handle, SItemStates* result) {
    result->count = 1;
    return m_io->Read(source, 1, &handle, &result->states, &result->errors);
  }

};

TEST_F(OPCGroupSyncIOTest, WrittenValueIsReadFromCacheAndDevice) {
  CComVariant value(42.5);
  HRESULT error = E_FAIL;
  // The call's result is kept and asserted only after the item's error has been checked, so a
  // failing write still shows the item's code in the log.
  const HRESULT written = WriteOne(m_handles[kLevel], value, &error);
  EXPECT_EQ(error, S_OK) << std::hex << error;
  ASSERT_EQ(written, S_OK);
  // The cache comes first. After a device read, which refreshes the cache, a cache read would no
  // longer show that the write itself had reached it.
  for (OPCDATASOURCE source : {OPC_DS_CACHE, OPC_DS_DEVICE}) {
    SCOPED_TRACE(source);
    SItemStates read;
    ASSERT_EQ(ReadOne(source, m_handles[kLevel], &read), S_OK);
    EXPECT_EQ(read.errors[0], S_OK);
    EXPECT_EQ(read.states[0].hClient, 100u);
    EXPECT_EQ(read.states[0].wQuality, OPC_QUALITY_GOOD);
    EXPECT_NE(FileTimeValue(read.states[0].ftTimeStamp), 0u);
    // Asserted, not just expected, because dblVal on the next line has a meaning only while vt is
    // VT_R8.
    ASSERT_EQ(read.states[0].vDataValue.vt, VT_R8);
    EXPECT_EQ(read.states[0].vDataValue.dblVal, 42.5);
  }
}

TEST_F(OPCGroupSyncIOTest, CacheReadReportsRightsUnknownHandlesAndInactiveItems) {
  Deliver(kLevel, CComVariant(7.0), OPC_QUALITY_GOOD, GetCurrentFileTimeValue());
  // One good item, one that may not be read and one unknown handle. The call answers S_FALSE as
  // soon as an entry fails, and each entry keeps its own code at its own index.
  OPCHANDLE handles[] = {m_handles[kLevel], m_handles[kWriteOnly], 0xDEAD};
  SItemStates read;
  read.count = 3;
  ASSERT_EQ(m_io->Read(OPC_DS_CACHE, 3, handles, &read.states, &read.errors), S_FALSE);
  EXPECT_EQ(read.errors[0], S_OK);
  EXPECT_EQ(read.states[0].vDataValue.dblVal, 7.0);
  EXPECT_EQ(read.errors[1], OPC_E_BADRIGHTS);
  EXPECT_EQ(read.states[1].wQuality, 0);
  EXPECT_EQ(read.errors[2], OPC_E_INVALIDHANDLE);
  // The failed entry is zeroed rather than left unset, so a client that overlooks the error finds
  // no stray handle, quality or time.
  EXPECT_EQ(read.states[2].hClient, 0u);
  EXPECT_EQ(read.states[2].wQuality, 0);
  EXPECT_EQ(FileTimeValue(read.states[2].ftTimeStamp), 0u);

  // An inactive item, then an inactive group: out of service, no value, still a success.
  HRESULT* errors = nullptr;
  ASSERT_EQ(m_items->SetActiveState(1, &m_handles[kCount], FALSE, &errors), S_OK);
  CoTaskMemFree(errors);
  SItemStates inactiveItem;
  ASSERT_EQ(ReadOne(OPC_DS_CACHE, m_handles[kCount], &inactiveItem), S_OK);
  EXPECT_EQ(inactiveItem.states[0].wQuality, OPC_QUALITY_OUT_OF_SERVICE);
  EXPECT_EQ(inactiveItem.states[0].hClient, 101u);
  // kLevel itself is still active here, so the out-of-service answer below can come only from the
  // group's flag.
  ASSERT_EQ(SetGroupActive(FALSE), S_OK);
  SItemStates inactiveGroup;
  ASSERT_EQ(ReadOne(OPC_DS_CACHE, m_handles[kLevel], &inactiveGroup), S_OK);
  EXPECT_EQ(inactiveGroup.errors[0], S_OK);
  EXPECT_EQ(inactiveGroup.states[0].wQuality, OPC_QUALITY_OUT_OF_SERVICE);
  // The 7.0 delivered at the start is held back while the group is inactive, although the item's
  // error is S_OK.
  EXPECT_EQ(inactiveGroup.states[0].vDataValue.vt, VT_EMPTY);
}

TEST_F(OPCGroupSyncIOTest, BadValueIsClearedUnlessLastKnown) {
  // The top two bits of the low quality byte give the class: 0x18 and 0x14 are bad (00), 0x40 is
  // uncertain (01). Of the bad ones only 0x14, last known value, keeps its 3.0; 0x18 is answered
  // with VT_EMPTY. The quality itself is passed on unchanged in all three cases.
  const struct {
    WORD quality;
    VARTYPE expected;
  } cases[] = {{0x18, VT_EMPTY}, {0x14, VT_R8}, {0x40, VT_R8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    Deliver(kLevel, CComVariant(3.0), c.quality, GetCurrentFileTimeValue());
    SItemStates read;
    ASSERT_EQ(ReadOne(OPC_DS_CACHE, m_handles[kLevel], &read), S_OK);
    EXPECT_EQ(read.states[0].wQuality, c.quality);
    EXPECT_EQ(read.states[0].vDataValue.vt, c.expected);
  }
}

TEST_F(OPCGroupSyncIOTest, ReadAndWriteRefuseBadCallsWithoutArrays) {
  OPCHANDLE handle = m_handles[kLevel];
  CComVariant value(1.0);
  const struct {
    const char* name;
    OPCDATASOURCE source;
    DWORD count;
    OPCHANDLE* handles;
    VARIANT* values;
  } cases[] = {
      {"source 3", static_cast<OPCDATASOURCE>(3), 1, &handle, &value},
      {"source 0", static_cast<OPCDATASOURCE>(0), 1, &handle, &value},
      {"no items", OPC_DS_CACHE, 0, &handle, &value},
      {"no handles", OPC_DS_CACHE, 1, nullptr, &value},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to a non-null pattern, so that finding null afterwards proves the call wrote the
    // output. The pattern is no real block and must not be freed.
    OPCITEMSTATE* states = reinterpret_cast<OPCITEMSTATE*>(1);
    HRESULT* errors = reinterpret_cast<HRESULT*>(1);
    EXPECT_EQ(m_io->Read(c.source, c.count, c.handles, &states, &errors), E_INVALIDARG);
    EXPECT_EQ(states, nullptr);
    EXPECT_EQ(errors, nullptr);
  }
  HRESULT* errors = reinterpret_cast<HRESULT*>(1);
  EXPECT_EQ(m_io->Write(1, &handle, nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(errors, nullptr);

  // From here on the arguments are valid and the same calls answer E_FAIL: m_io keeps the object
  // reachable, but the group is removed.
  ASSERT_EQ(RemoveGroup(), S_OK);
  errors = reinterpret_cast<HRESULT*>(1);
  EXPECT_EQ(m_io->Write(1, &handle, &value, &errors), E_FAIL);
  EXPECT_EQ(errors, nullptr);
  OPCITEMSTATE* states = nullptr;
  EXPECT_EQ(m_io->Read(OPC_DS_DEVICE, 1, &handle, &states, &errors), E_FAIL);
  EXPECT_EQ(states, nullptr);
}

// The server's own groups read through the toolkit: the body and the count of the client's read,
// without its entry trace.
TEST_F(OPCGroupSyncIOTest, ToolkitReadIsTheClientReadWithoutItsTrace) {
  // The same group object as m_io, reached through its toolkit interface, so both paths share
  // items, cache and call counter.
  CComQIPtr<IKeldaDAGroup> group(m_io);
  ASSERT_TRUE(group);
  Deliver(kLevel, CComVariant(7.0), OPC_QUALITY_GOOD, GetCurrentFileTimeValue());
  const ULONG reads = Counter(kCountSyncRead);
  m_trace.Clear();
  const DWORD handles[] = {m_handles[kLevel], 0xDEAD};
  SItemStates read;
  read.count = 2;
  ASSERT_EQ(group->Read(OPC_DS_CACHE, 2, handles, &read.states, &read.errors), S_FALSE);
  EXPECT_EQ(read.errors[0], S_OK);
  EXPECT_EQ(read.states[0].hClient, 100u);
  EXPECT_EQ(read.states[0].vDataValue.dblVal, 7.0);
  EXPECT_EQ(read.errors[1], OPC_E_INVALIDHANDLE);
  OPCITEMSTATE* states = reinterpret_cast<OPCITEMSTATE*>(1);
  HRESULT* errors = reinterpret_cast<HRESULT*>(1);
  EXPECT_EQ(group->Read(3, 1, handles, &states, &errors), E_INVALIDARG);
  EXPECT_EQ(states, nullptr);
  EXPECT_EQ(errors, nullptr);
  // Both toolkit calls count, the partly failed one and the one refused for source 3: reads + 2.
  // The client's read below makes it reads + 3.
  EXPECT_EQ(Counter(kCountSyncRead), reads + 2);
  EXPECT_FALSE(m_trace.Contains("IOPCSyncIO::Read"));

  SItemStates client;
  ASSERT_EQ(ReadOne(OPC_DS_CACHE, m_handles[kLevel], &client), S_OK);
  EXPECT_TRUE(m_trace.Contains("Entering IOPCSyncIO::Read")) << "the client's read is traced";
  EXPECT_EQ(Counter(kCountSyncRead), reads + 3);

  ASSERT_EQ(RemoveGroup(), S_OK);
  EXPECT_EQ(group->Read(OPC_DS_DEVICE, 1, handles, &states, &errors), E_FAIL);
  EXPECT_EQ(states, nullptr);
}

// An object that records every call into it: a write must never reach into a client's object.
class CSentinel : public IUnknown {
 public:
  // Refuses every interface, and counts the attempt before it does so.
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    ++calls;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The comma operator counts the call and then answers a constant 1. No reference count is kept,
  // because the sentinel lives on the test's stack and must never delete itself.
  STDMETHOD_(ULONG, AddRef)() override { return ++calls, 1; }
  STDMETHOD_(ULONG, Release)() override { return ++calls, 1; }
  int calls = 0;
};

TEST_F(OPCGroupSyncIOTest, WriteAnswersRightsAndRefusedTypesPerItem) {
  CSentinel sentinel;
  double number = 5.0;
  VARIANT byReference{};
  byReference.vt = VT_BYREF | VT_R8;
  byReference.pdblVal = &number;
  VARIANT object{};
  object.vt = VT_UNKNOWN;
  object.punkVal = &sentinel;
  VARIANT dispatch{};
  dispatch.vt = VT_DISPATCH;
  // Only the three IUnknown slots exist behind this pointer. The refusal must therefore be decided
  // from vt, without a call into the object.
  dispatch.pdispVal = reinterpret_cast<IDispatch*>(&sentinel);
  VARIANT record{};
  record.vt = VT_RECORD;
  VARIANT objects{};
  // The array pointer stays null, as does the record's data above: the type alone has to be enough
  // for the refusal.
  objects.vt = VT_ARRAY | VT_UNKNOWN;
  // The value column holds plain bitwise copies of the variants. A VariantCopy here would call
  // AddRef on the sentinel and spoil the zero expected at the end.
  const struct {
    const char* name;
    EItem item;
    VARIANT value;
    HRESULT expected;
  } cases[] = {
      {"value", kLevel, CComVariant(2.5), S_OK},
      {"read-only item", kReadOnly, CComVariant(LONG{2}), OPC_E_BADRIGHTS},
      {"by reference", kLevel, byReference, OPC_E_BADTYPE},
      {"interface", kLevel, object, OPC_E_BADTYPE},
      {"dispatch", kLevel, dispatch, OPC_E_BADTYPE},
      {"record", kLevel, record, OPC_E_BADTYPE},
      {"interface array", kLevel, objects, OPC_E_BADTYPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT error = E_UNEXPECTED;
    EXPECT_EQ(WriteOne(m_handles[c.item], c.value, &error), c.expected == S_OK ? S_OK : S_FALSE);
    EXPECT_EQ(error, c.expected);
    // Zeroed, so the flags for a given quality and time stamp are off and WriteVQT has just the
    // value to write. It has to give the same answers as Write.
    OPCITEMVQT vqt{};
    vqt.vDataValue = c.value;
    HRESULT* errors = nullptr;
    OPCHANDLE handle = m_handles[c.item];
    EXPECT_EQ(m_io->WriteVQT(1, &handle, &vqt, &errors), c.expected == S_OK ? S_OK : S_FALSE);
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(errors[0], c.expected);
    CoTaskMemFree(errors);
  }
  // The interface and dispatch cases each passed the sentinel to both write calls, four times in
  // all, and none of them touched it.
  EXPECT_EQ(sentinel.calls, 0);
  // The refused writes left the last accepted value.
  SItemStates read;
  ASSERT_EQ(ReadOne(OPC_DS_DEVICE, m_handles[kLevel], &read), S_OK);
  EXPECT_EQ(read.states[0].vDataValue.dblVal, 2.5);

  OPCHANDLE unknown = 0xDEAD;
  HRESULT* errors = nullptr;
  CComVariant value(1.0);
  EXPECT_EQ(m_io->Write(1, &unknown, &value, &errors), S_FALSE);
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(errors[0], OPC_E_INVALIDHANDLE);
  CoTaskMemFree(errors);
}

class OPCGroupReadMaxAgeTest : public OPCGroupSyncIOTest {
 protected:
  static constexpr ULONGLONG kStart = 133000000000000000ULL;

  // Runs before SetUp, so the manual clock is already in force while the base fixture builds its
  // server and group.
  OPCGroupReadMaxAgeTest() : m_clock(kStart), m_override(&m_clock) {}

  // A clock that stands still or leaps looks like a jumped system clock to the scheduler, which
  // then runs the channel's hourly pass at once and refreshes the cache under the test. Holding
  // the DA worker keeps that pass queued; these reads run on the calling thread.
  void SetUp() override {
    OPCGroupSyncIOTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before the worker is held.
    if (!HasFatalFailure()) m_hold.emplace();
  }
  void TearDown() override {
    // Lets the worker go first, so the base teardown does not run against a held worker. Resetting
    // is harmless if SetUp never took the hold.
    m_hold.reset();
    OPCGroupSyncIOTest::TearDown();
  }

  // The time stamp a ReadMaxAge of one item answers: the cached one, or the clock's for a device read.
  ULONGLONG ReadStamp(EItem item, DWORD maxAge, HRESULT* error = nullptr) {
    SReadResult read;
    read.count = 1;
    OPCHANDLE handle = m_handles[item];
    // EXPECT_EQ and not ASSERT_EQ, which returns without a value and does not compile in a
    // function returning a number. The null check below stands in for the early exit.
    EXPECT_EQ(m_io->ReadMaxAge(1, &handle, &maxAge, &read.values, &read.qualities, &read.timeStamps, &read.errors),
              S_OK);
    if (read.timeStamps == nullptr) return 0;
    if (error != nullptr) *error = read.errors[0];
    return FileTimeValue(read.timeStamps[0]);
  }

  // Declared before m_override, which keeps its address: members are destroyed in reverse order,
  // so the override ends while the clock still exists.
  CManualClock m_clock;
  CFileTimeSourceOverride m_override;
  std::optional<CWorkerHold> m_hold;
};

TEST_F(OPCGroupReadMaxAgeTest, FreshValuesComeFromCacheOthersFromDevice) {
  const ULONGLONG cached = kStart;
  Deliver(kLevel, CComVariant(1.0), OPC_QUALITY_GOOD, cached);
  // The cached value is now exactly 1000 ms old. A maximum age of 1000 still accepts it, so the
  // limit is inclusive; 999 does not, and the device read is stamped with the clock's time.
  m_clock.Advance(1000);
  const ULONGLONG now = m_clock.Value();
  // Oldest-first: a device read refreshes the cache, so the ages shrink from case to case.
  const struct {
    DWORD maxAge;
    ULONGLONG expected;
  } cases[] = {{0xFFFFFFFF, cached}, {1000, cached}, {999, now}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxAge);
    EXPECT_EQ(ReadStamp(kLevel, c.maxAge), c.expected);
  }
  // The 999 case left the cache stamped with now. Without this step a cached answer and a device
  // answer would carry the same stamp, and the case of age 0 would prove nothing.
  m_clock.Advance(1);
  EXPECT_EQ(ReadStamp(kLevel, 0), now + kFileTimeUnitsPerMs);
}

TEST_F(OPCGroupReadMaxAgeTest, WaitingForInitialDataGoesToDevice) {
  // Stamped 5000 ms before the clock's time, so the two sources can be told apart. Even an
  // unlimited age does not make this quality acceptable from the cache.
  Deliver(kCount, CComVariant(LONG{3}), OPC_QUALITY_WAITING_FOR_INITIAL_DATA, kStart - 5000 * kFileTimeUnitsPerMs);
  EXPECT_EQ(ReadStamp(kCount, 0xFFFFFFFF), kStart);
}

TEST_F(OPCGroupReadMaxAgeTest, UnknownHandleFailsItsEntryOnly) {
  Deliver(kLevel, CComVariant(1.0), OPC_QUALITY_GOOD, kStart);
  // The bad handle comes first, so the good item's results must stay at index 1 and not move up.
  OPCHANDLE handles[] = {0xDEAD, m_handles[kLevel]};
  DWORD ages[] = {0, 0xFFFFFFFF};
  SReadResult read;
  read.count = 2;
  ASSERT_EQ(m_io->ReadMaxAge(2, handles, ages, &read.values, &read.qualities, &read.timeStamps, &read.errors), S_FALSE);
  EXPECT_EQ(read.errors[0], OPC_E_INVALIDHANDLE);
  EXPECT_EQ(read.qualities[0], 0);
  EXPECT_EQ(read.values[0].vt, VT_EMPTY);
  EXPECT_EQ(read.errors[1], S_OK);
  EXPECT_EQ(read.values[1].dblVal, 1.0);
}

TEST_F(OPCGroupSyncIOTest, RefreshItemsAnswersActiveItemsOnly) {
  HRESULT* errors = nullptr;
  ASSERT_EQ(m_items->SetActiveState(1, &m_handles[kCount], FALSE, &errors), S_OK);
  CoTaskMemFree(errors);
  CComQIPtr<IKeldaDAGroup> group(m_io);
  ASSERT_TRUE(group);
  SReadResult read;
  // RefreshItems chooses the items itself, so it also answers how many there are and their client
  // handles.
  ASSERT_EQ(group->RefreshItems(0xFFFFFFFF, &read.count, &read.handles, &read.values, &read.qualities,
                                &read.timeStamps, &read.errors),
            S_OK);
  ASSERT_EQ(read.count, 3u);
  // Compared as a set, since the order is not part of what is tested. 101, the client handle of
  // the inactive kCount, is the one missing.
  std::set<DWORD> clients(read.handles, read.handles + read.count);
  EXPECT_EQ(clients, (std::set<DWORD>{100, 102, 103}));
}

}  // namespace
}  // namespace quarnel::test
