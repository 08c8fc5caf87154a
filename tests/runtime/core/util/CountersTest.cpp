// Counter ids and names, the counter array, and the counters as the component manager answers them.
#include <cmath>
#include <thread>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/com/ComBstr.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/tags/OPCInternalCounterTag.h"
#include "runtime/core/util/StatisticsCounts.h"
#include "runtime/core/util/StripedCount.h"
#include "runtime/core/tags/TagStatistics.h"
#include "runtime/core/util/TimeUtils.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"

namespace quarnel::test {
namespace {

TEST(CounterNamesTest, NamesAsTheCounterItemsCarryThem) {
  // The samples sit largely at the edges of the name groups, where a missing or extra entry would
  // shift the rest. Instance counters come in pairs 21 apart: COPCScanner is 200 and its total is
  // 221.
  const std::pair<DWORD, const wchar_t*> cases[] = {
      {0, L"OPCEventServer_IOPCEventServer_GetStatus"},
      {21, L"OPCEventServer_IOPCEventServer2_GetEnableStateBySource"},
      {27, L"OPCEventServer_IConnectionPointContainer_"},
      {28, L"OPCEventServer_IOPCShutdown_"},
      {39, L"OPCEventSubscription_IOPCEventSink_OnEvent"},
      {43, L"OPCEventAreaBrowser_IOPCEventAreaBrowser_GetQualifiedSourceName"},
      {44, L"OPCServer_IOPCServer_AddGroup"},
      {62, L"OPCServer_IPersistFile_GetClassID"},
      {77, L"OPCServer_IOPCShutdown_ShutdownRequest"},
      {96, L"OPCGroup_IOPCItemMgt_CreateEnumerator"},
      {117, L"OPCGroup_IDataObject_EnumFormatEtc"},
      {130, L"OPCGroup_IOPCDataCallback_OnDataChange"},
      {148, L"OPCGroup_IOPCItemSamplingMgt_GetItemBufferEnable"},
      {156, L"OPCEnumAccessPath_IEnumString_Clone"},
      {157, L"Performance_OPCGroup_IOPCDataCallback_OnDataChange_CPCount"},
      {158, L"ItemAdd(Total)"},
      {165, L"ComponentNumThreads"},
      {178, L"TagDeviceWrite"},
      {190, L"BackgroundTags"},
      {191, L"COPCServer"},
      {200, L"COPCScanner"},
      {211, L"COPCEventSubscription"},
      {212, L"COPCServer(Total)"},
      {221, L"COPCScanner(Total)"},
      {232, L"COPCEventSubscription(Total)"},
      {233, L"_ClearCounters"},
      {234, L"_CountersClearedDateTime"},
  };
  for (const auto& [id, name] : cases) {
    ASSERT_NE(GetCounterName(id), nullptr) << id;
    EXPECT_STREQ(GetCounterName(id), name) << id;
  }
  // The samples leave gaps, so this checks that each id up to the last has some name.
  for (DWORD id = 0; id <= kCounterLastId; ++id) EXPECT_NE(GetCounterName(id), nullptr) << id;
  EXPECT_EQ(GetCounterName(235), nullptr);
  EXPECT_EQ(GetCounterName(999), nullptr);
}

TEST(CounterArrayTest, AdditionsOutsideTheArrayAreIgnoredAndClearingChecksItsRange) {
  CCounterArray counters;
  counters.Add(999, 3);
  // 999 is the last slot; 1000 and 0xFFFFFFFF must change nothing and must not wrap round into the
  // array.
  counters.Add(1000, 1);
  counters.Add(0xFFFFFFFF, 1);
  EXPECT_EQ(counters.Get(999), 3u);
  struct Case {
    DWORD first, count;
    bool accepted;
  };
  // The range 999,2 runs one past the end, and an empty range is refused as well. For 0xFFFFFFFF,2
  // a 32-bit sum of first and count wraps to 1, so a check on the sum alone would let it through.
  for (const Case& c : {Case{999, 2, false}, Case{1000, 1, false}, Case{5, 0, false}, Case{0xFFFFFFFF, 2, false},
                        Case{999, 1, true}}) {
    // Makes the slot non-zero before each case, so that a refused clearing can be told from one
    // that was carried out.
    counters.Add(999, 1);
    EXPECT_EQ(counters.Clear(c.first, c.count), c.accepted) << c.first << "," << c.count;
    EXPECT_EQ(counters.Get(999) == 0, c.accepted);
  }
}

// Holds one DA client on a component for the length of each test and reaches the counters through
// the component's manager interface.
class ComponentManagerTest : public ComponentFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(Acquire(kClientKindDA, &m_component, &m_da), S_OK);
    ASSERT_EQ(m_component->QueryInterface(&m_manager), S_OK);
  }
  // Runs before the fixture's members are destroyed, so the component and subcomponent pointers
  // are still valid when the client is given back.
  void TearDown() override { m_module.ReleaseComponent(0, m_component, kClientKindDA, m_da); }

  ULONG Counter(LONG id) {
    // A start value that no test expects, so an output left unwritten is not mistaken for a zero
    // count.
    ULONG value = 0xDEAD;
    EXPECT_EQ(m_manager->get_Counter(id, &value), S_OK) << id;
    return value;
  }

  CComPtr<IKeldaComponent> m_component;
  CComPtr<IKeldaSubcomponent> m_da;
  CComPtr<IKeldaComponentManager> m_manager;
};

constexpr int kRaisingThreads = 20;
constexpr int kRaisesEach = 1000;
// 20 threads times 1000 raises, 20000 in all.
constexpr DWORD kRaisedOnManyThreads = kRaisingThreads * kRaisesEach;

// Raises count kRaisesEach times on each of kRaisingThreads threads at once.
template <class Count>
void RaiseOnManyThreads(Count& count) {
  // Works for any type with a Raise method that may be called from several threads; the joins make
  // sure that all raises are done before the caller reads.
  std::vector<std::thread> threads;
  for (int t = 0; t < kRaisingThreads; ++t)
    threads.emplace_back([&count] {
      for (int i = 0; i < kRaisesEach; ++i) count.Raise();
    });
  for (std::thread& thread : threads) thread.join();
}

// Each thread counts on a line of its own (more threads than lines share some): the reading adds
// them up exactly, and a clearing empties every line.
TEST(StripedCountTest, CountsOfManyThreadsAddUpAndClearTogether) {
  CStripedCount count;
  RaiseOnManyThreads(count);
  EXPECT_EQ(count.Load(), kRaisedOnManyThreads);
  count.Clear();
  EXPECT_EQ(count.Load(), 0u);
  // Shows that a cleared count goes on counting from zero.
  count.Raise();
  EXPECT_EQ(count.Load(), 1u);
}

// Threads that end hand their slots on with their counts in them: threads one after another, more
// than there are slots, and a clearing between them, add up to what each raised.
TEST(StripedCountTest, SlotsOfEndedThreadsKeepTheirCounts) {
  CStripedCount count;
  const auto raiseOnNewThread = [&count] {
    // Joined at once, so each thread has ended before the next starts and its slot can be taken
    // over.
    std::thread([&count] {
      for (int i = 0; i < kRaisesEach; ++i) count.Raise();
    }).join();
  };
  for (int t = 0; t < 2 * kRaisingThreads; ++t) raiseOnNewThread();
  // 40 threads in turn raise 1000 each, giving 40000. A slot reset when its thread ended or was
  // replaced would make the sum smaller.
  EXPECT_EQ(count.Load(), 2 * kRaisedOnManyThreads);
  count.Clear();
  raiseOnNewThread();
  // Only the thread started after the clearing counts; anything above 1000 would be left over from
  // a reused slot.
  EXPECT_EQ(count.Load(), static_cast<DWORD>(kRaisesEach));
}

// Live counts are lowered where an instance goes, which need not be the thread that made it.
TEST(InstanceCountTest, InstancesMadeOnManyThreadsAndGoneOnAnotherLeaveNoneLive) {
  CInstanceCount count;
  RaiseOnManyThreads(count);
  EXPECT_EQ(count.Live(), kRaisedOnManyThreads);
  // Starts at 1 and so lowers 19999 times, leaving exactly one live before the last step.
  for (DWORD i = 1; i < kRaisedOnManyThreads; ++i) count.Lower();
  EXPECT_EQ(count.Live(), 1u);
  count.Lower();
  EXPECT_EQ(count.Live(), 0u);
  // Lowering touches the live count only; the total still tells how many were ever made.
  EXPECT_EQ(count.Total(), kRaisedOnManyThreads);
}

TEST_F(ComponentManagerTest, CountersByIdFromTheirOwners) {
  // CountCall adds one to a counter, AddToCounter a given amount; both are read back through the
  // same call.
  m_component->CountCall(44);
  m_component->AddToCounter(157, 12);
  EXPECT_EQ(Counter(44), 1u);
  EXPECT_EQ(Counter(157), 12u);
  EXPECT_EQ(Counter(165), 5u);
  EXPECT_EQ(Counter(166), 13u);
  EXPECT_EQ(Counter(167), 3u);
  EXPECT_EQ(Counter(168), 2u);  // the configuration check and the dormant-tag collection wait
  EXPECT_GE(Counter(162), Counter(161));
  EXPECT_GE(Counter(161), 1u);
  EXPECT_EQ(Counter(186), 0u);
  EXPECT_GE(Counter(221), 1u);  // COPCScanner(Total)
  // Instance counts are process-wide and other tests may have raised them, so only relations are
  // checked: a total is never below its live count.
  EXPECT_GE(Counter(221), Counter(200));
  EXPECT_GE(Counter(228), Counter(207));
  ULONG value = 7;
  // 235 is refused although the counter array has room for it, since the last known id is 234.
  EXPECT_EQ(m_manager->get_Counter(235, &value), E_INVALIDARG);
  EXPECT_EQ(m_manager->get_Counter(-1, &value), E_INVALIDARG);
  EXPECT_EQ(m_manager->get_Counter(1000, &value), E_INVALIDARG);
}

TEST_F(ComponentManagerTest, OnlyTheTagPerformanceCountsAreCleared) {
  // Read first because this count is not cleared and may already hold requests from earlier tests.
  const ULONG requested = Counter(163);
  CountTagRequested();
  CountTagDeviceRead();
  CountTagCacheUpdate();
  // At least one, not exactly one: the tag counts are shared by the process and may have been
  // raised before.
  EXPECT_GE(Counter(177), 1u);
  EXPECT_GE(Counter(179), 1u);
  EXPECT_EQ(m_manager->ClearTagPerformanceCounts(), S_OK);
  EXPECT_EQ(Counter(177), 0u);
  EXPECT_EQ(Counter(178), 0u);
  EXPECT_EQ(Counter(179), 0u);
  // The request counted above survives the clearing, which empties 177 to 179 but not 163.
  EXPECT_EQ(Counter(163), requested + 1);
}

TEST_F(ComponentManagerTest, ClearingCountersSetsTheClearedTime) {
  m_component->CountCall(0);
  m_component->CountCall(999);
  EXPECT_EQ(m_manager->ClearCounters2(999, 2), E_INVALIDARG);
  EXPECT_EQ(m_manager->ClearCounters2(1000, 1), E_INVALIDARG);
  EXPECT_EQ(m_manager->ClearCounters2(5, 0), E_INVALIDARG);
  // The refused calls did not fall back to clearing the whole array.
  EXPECT_EQ(Counter(0), 1u);
  DATE before = 0;
  ASSERT_TRUE(FileTimeToDate(FileTimeFromValue(GetCurrentFileTimeValue()), &before));
  EXPECT_EQ(m_manager->ClearCounters(), S_OK);
  EXPECT_EQ(Counter(0), 0u);
  DATE cleared = 0;
  ASSERT_EQ(m_manager->get_CountersClearedDateTime(&cleared), S_OK);
  // A DATE counts days, so 5.0 / 86400 is five seconds. A stamp in UTC would be off by the zone's
  // offset wherever local time differs from it.
  EXPECT_LT(std::fabs(cleared - before), 5.0 / 86400);  // local time of the call, within seconds
}

// A counter tag bound to the test's component.
CComPtr<IKeldaTag> CounterTag(IKeldaComponent* component, LONG id) {
  CComPtr<IKeldaTag> tag;
  EXPECT_EQ(CreateComObject<COPCInternalCounterTag>(&tag), S_OK);
  // A second interface on the same object: binding and the id are set through it, while the caller
  // gets the plain tag interface.
  CComQIPtr<IKeldaInternalCounterTag> counter(tag);
  EXPECT_EQ(counter->BindCounterLeaf(component), S_OK);
  // Any id is accepted at this point, even -1; a bad one only shows when the tag is read.
  EXPECT_EQ(counter->SetCounterId(id), S_OK);
  return tag;
}

TEST_F(ComponentManagerTest, CounterTagsReadTheirCounters) {
  m_component->AddToCounter(157, 12);
  struct Case {
    LONG id;
    HRESULT result;
    VARTYPE type;
  };
  // The cleared time is read like a counter but comes as a date. An unknown id fails the read and
  // leaves the value empty.
  for (const Case& c : {Case{157, S_OK, VT_UI4}, Case{kCounterClearedTime, S_OK, VT_DATE},
                        Case{-1, E_INVALIDARG, VT_EMPTY}}) {
    SCOPED_TRACE(c.id);
    CComPtr<IKeldaTag> tag = CounterTag(m_component, c.id);
    FILETIME stamp{};
    WORD quality = 0;
    CComVariant value;
    EXPECT_EQ(tag->Read(nullptr, 0, &stamp, &quality, &value), c.result);
    EXPECT_EQ(value.vt, c.type);
    // Quality and time stamp are only checked for reads that succeeded.
    if (c.result != S_OK) continue;
    EXPECT_EQ(quality, 0xC0);
    EXPECT_NE(FileTimeValue(stamp), 0u);
    if (c.type == VT_UI4) {
      EXPECT_EQ(value.ulVal, 12u);
    }
  }
  // Other keys are the toolkit's: the client count.
  CComPtr<IKeldaTag> tag = CounterTag(m_component, 157);
  FILETIME stamp{};
  WORD quality = 0;
  CComVariant value;
  // The key picks what is read: with key 0 this same tag gives counter 157, with this key a VT_I4
  // that has nothing to do with the counter id.
  EXPECT_EQ(tag->Read(nullptr, kKeyClientCount, &stamp, &quality, &value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);

  // A counter past 2^31 keeps its value and converts to the leaf's canonical type.
  m_component->AddToCounter(157, 0x7FFFFFFF);
  value.Clear();
  ASSERT_EQ(tag->Read(nullptr, 0, &stamp, &quality, &value), S_OK);
  ASSERT_EQ(value.vt, VT_UI4);
  // 12 + 2147483647 is 2147483659, above the largest signed 32-bit value, so passing it through a
  // LONG anywhere would turn it negative or fail the conversion below.
  EXPECT_EQ(value.ulVal, 12u + 0x7FFFFFFFu);
  EXPECT_EQ(tag->ConvertToRequested(&value, VT_UI4), S_OK);
  EXPECT_EQ(value.ulVal, 12u + 0x7FFFFFFFu);
}

TEST_F(ComponentManagerTest, WritingAnyCounterTagClearsOnlyTheCounterArray) {
  m_component->AddToCounter(157, 12);
  m_component->CountCall(44);
  const ULONG scanners = Counter(221);  // a process-wide instance count
  const ULONG requested = Counter(163);
  CComPtr<IKeldaTag> tag = CounterTag(m_component, 44);
  // The written value plays no part; the write itself is the command to clear.
  const CComVariant anything(L"whatever");
  EXPECT_EQ(tag->Write(nullptr, 0, FILETIME{}, 0xC0, &anything), S_OK);
  // The tag stands for counter 44, yet 157 is emptied too.
  EXPECT_EQ(Counter(157), 0u);
  EXPECT_EQ(Counter(44), 0u);
  // Instance and tag request counts live outside the array, so they must keep their values.
  EXPECT_EQ(Counter(221), scanners);
  EXPECT_EQ(Counter(163), requested);
}

TEST_F(ComponentManagerTest, StatusNamesAndBandWidth) {
  ULONG bandWidth = 0;
  EXPECT_EQ(m_manager->get_BandWidth(&bandWidth), S_OK);
  EXPECT_EQ(bandWidth, 0xFFFFFFFFu);
  ULONG state = 0, band = 0;
  DATE now = 0, start = 0;
  USHORT major = 0, minor = 0, build = 0;
  BSTR vendor = nullptr;
  // One missing output pointer fails the whole call, and the state checked next has not been
  // touched.
  EXPECT_EQ(m_manager->GetServerStatus(&state, &now, &start, nullptr, &major, &minor, &build, &vendor), E_INVALIDARG);
  EXPECT_EQ(state, 0u);
  ASSERT_EQ(m_manager->GetServerStatus(&state, &now, &start, &band, &major, &minor, &build, &vendor), S_OK);
  EXPECT_EQ(state, 1u);
  EXPECT_EQ(band, 0xFFFFFFFFu);
  EXPECT_GE(now, start);
  EXPECT_EQ(major, 3);
  // The vendor text is the company name and the application name joined by a space, the same two
  // names read singly below.
  EXPECT_STREQ(vendor, L"Testvendor Test Server");
  // Returned strings belong to the caller, so each is freed before its variable is used again.
  SysFreeString(vendor);
  BSTR name = nullptr;
  ASSERT_EQ(m_manager->GetCompanyName(&name), S_OK);
  EXPECT_STREQ(name, L"Testvendor");
  SysFreeString(name);
  ASSERT_EQ(m_manager->GetApplicationName(&name), S_OK);
  EXPECT_STREQ(name, L"Test Server");
  SysFreeString(name);
}

TEST_F(ComponentManagerTest, CounterThroughLateBinding) {
  CComPtr<IDispatch> dispatch;
  ASSERT_EQ(m_component->QueryInterface(&dispatch), S_OK);
  // GetIDsOfNames takes a non-const pointer but only reads the name, hence the cast.
  LPOLESTR name = const_cast<LPOLESTR>(L"Counter");
  DISPID id = 0;
  ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  VARIANT index;
  index.vt = VT_I4;
  index.lVal = 165;
  // One positional argument and no named ones: the index is passed the way a script would write
  // Counter(165).
  DISPPARAMS params{&index, nullptr, 1, 0};
  VARIANT result;
  // Starts the result as empty, so that the type check below sees what Invoke stored and not stack
  // contents.
  VariantInit(&result);
  ASSERT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_UI4);
  // The same 5 that a direct get_Counter call gives for id 165.
  EXPECT_EQ(result.ulVal, 5u);
}

}  // namespace
}  // namespace quarnel::test
