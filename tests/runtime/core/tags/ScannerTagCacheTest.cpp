/*
 * Drives the scanner's tag cache through a running component: tags are shared by item ID, wait as
 * dormant after their last client leaves, and are removed by collection, by release or by Stop. A
 * test puts its settings in place first, because StartComponent is what makes the scanner read
 * them, then requests and releases tags and compares the scanner's counts. Time comes from a clock
 * that the tests move, so a due time can be checked to a fraction of a second. The fixture gives
 * back the scanner and component before the clock and its override go.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/core/tags/TagStatistics.h"
#include "tests/platform/automation/AutomationTestSupport.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"
#include "tests/runtime/core/scheduling/FixedClock.h"
#include "tests/runtime/core/tags/OperationTestSupport.h"

namespace {

using namespace quarnel::test;

// A running component whose configuration holds a fake address space, on a clock that stands
// still until a test moves it; the dormant collection is driven by hand.
class ScannerTagCacheTest : public ComponentFixture {
 protected:
  // m_clock is declared before the override, so it exists when its address is passed and outlives
  // the override on destruction.
  ScannerTagCacheTest() : m_clockOverride(&m_clock) {
    m_space = MakeObject<CTagSpace>();
    CTestComponent::Behaviour().addressSpace = m_space;
  }
  // The scanner reference goes before the component that supplied it. m_component is null when a
  // test never started one or has already given it back.
  ~ScannerTagCacheTest() override {
    m_scanner.Release();
    if (m_component) m_module.ReleaseComponent(0, m_component, kClientKindDA, m_da);
    m_module.WaitForPendingReleases(INFINITE);  // no scheduler reads the test clock afterwards
    // The behaviour is shared beyond this fixture, so the address space and any scanner factory
    // are cleared for the next test.
    CTestComponent::Behaviour() = {};
  }

  void StartComponent() {
    ASSERT_EQ(Acquire(kClientKindDA, &m_component, &m_da), S_OK);
    ASSERT_EQ(m_component->GetScanner(&m_scanner), S_OK);
  }
  // The tests call CollectDormantTags on the class, while m_scanner holds only the interface.
  COPCScanner* Scanner() { return dynamic_cast<COPCScanner*>(m_scanner.p); }

  CComPtr<IKeldaTag> Request(LPCWSTR itemID, LPCWSTR accessPath = L"") {
    CComPtr<IKeldaTag> tag;
    EXPECT_EQ(m_scanner->RequestTagPublic(accessPath, itemID, &tag), S_OK);
    return tag;
  }
  // Takes the getter as a member pointer, so one helper serves all the counts. The preset 0xFFFF
  // keeps an unwritten result from passing as 0.
  DWORD Count(HRESULT (STDMETHODCALLTYPE IKeldaScanner::*count)(DWORD*)) {
    DWORD value = 0xFFFF;
    EXPECT_EQ((m_scanner.p->*count)(&value), S_OK);
    return value;
  }
  // Adding 0 reports the client count without changing it.
  static LONG Clients(IKeldaTag* tag) {
    LONG clients = -1;
    tag->AddClientRef(0, &clients);
    return clients;
  }

  CFixedClock m_clock;
  CFileTimeSourceOverride m_clockOverride;
  CComPtr<CComObject<CTagSpace>> m_space;
  CComPtr<IKeldaComponent> m_component;
  CComPtr<IKeldaSubcomponent> m_da;
  CComPtr<IKeldaScanner> m_scanner;
};

TEST_F(ScannerTagCacheTest, OneTagPerItemIdKeptDormantUntilItsTimeHasPassed) {
  SetDword("DormantTime", 60000);
  SetDword("DormantCollectionRate", 10000);
  StartComponent();
  // The totals may already hold work from earlier, so the test compares differences from this
  // snapshot.
  const STagStatistics before = GetTagStatistics();
  CComPtr<IKeldaTag> first = Request(L"A.B");
  // The access path plays no part in the match: the same item ID gives the same tag and a second
  // client.
  CComPtr<IKeldaTag> second = Request(L"A.B", L"any path");
  ASSERT_NE(first.p, nullptr);
  EXPECT_EQ(first.p, second.p);
  EXPECT_EQ(Clients(first), 2);
  EXPECT_EQ(m_space->created, 1);
  EXPECT_EQ(GetTagStatistics().requestedTotal - before.requestedTotal, 1u);  // activated once
  EXPECT_EQ(Count(&IKeldaScanner::GetTagCount), 1u);
  EXPECT_EQ(Count(&IKeldaScanner::GetRequestedTagCount), 1u);

  EXPECT_EQ(m_scanner->ReleaseTagPublic(first), S_OK);
  EXPECT_EQ(m_scanner->ReleaseTagPublic(second), S_OK);
  // Two releases count as one, because only the last client's leaving makes the tag dormant.
  EXPECT_EQ(GetTagStatistics().releasedTotal - before.releasedTotal, 1u);
  EXPECT_EQ(Count(&IKeldaScanner::GetDormantTagCount), 1u);
  EXPECT_EQ(Count(&IKeldaScanner::GetRequestedTagCount), 0u);

  // A dormant tag that gets a client back is the same object, activated again.
  m_clock.SetSecondsAfterStart(59.9999999);
  // One 100 ns step short of the 60 s, so the tag stays. The answer is S_OK although nothing was
  // due; S_FALSE comes further down, when no tag is dormant.
  EXPECT_EQ(Scanner()->CollectDormantTags(), S_OK);
  CComPtr<IKeldaTag> again = Request(L"A.B");
  EXPECT_EQ(again.p, first.p);
  EXPECT_EQ(m_space->created, 1);
  EXPECT_EQ(Count(&IKeldaScanner::GetDormantTagCount), 0u);
  EXPECT_EQ(GetTagStatistics().requestedTotal - before.requestedTotal, 2u);
  EXPECT_EQ(Scanner()->CollectDormantTags(), S_FALSE);

  // Released again at 60 s: due at 120 s and not a moment before.
  m_clock.SetSecondsAfterStart(60);
  EXPECT_EQ(m_scanner->ReleaseTagPublic(again), S_OK);
  m_clock.SetSecondsAfterStart(119.9999999);
  Scanner()->CollectDormantTags();
  EXPECT_EQ(Count(&IKeldaScanner::GetTagCount), 1u);
  m_clock.SetSecondsAfterStart(120);
  Scanner()->CollectDormantTags();  // the scheduled collection may have come first
  EXPECT_EQ(Count(&IKeldaScanner::GetTagCount), 0u);
  EXPECT_EQ(Count(&IKeldaScanner::GetDormantTagCount), 0u);
  CComPtr<IKeldaTag> looked;
  // A lookup does not create a tag. The count of 2 at the end confirms it: one creation for each
  // of the two objects requested.
  EXPECT_EQ(m_scanner->LookupTag(L"", L"A.B", &looked), S_FALSE);
  EXPECT_EQ(looked.p, nullptr);
  // The test's pointer keeps the object alive, but the scanner has dropped its entry and refuses
  // the release.
  EXPECT_EQ(m_scanner->ReleaseTagPublic(first), E_FAIL);
  // Since first still holds the old object, its address cannot be reused and the comparison means
  // something.
  EXPECT_NE(Request(L"A.B").p, first.p);
  EXPECT_EQ(m_space->created, 2);
}

TEST_F(ScannerTagCacheTest, DormantTimeBelowTheCollectionRateRemovesAtOnce) {
  SetDword("DormantTime", 5000);
  SetDword("DormantCollectionRate", 10000);
  StartComponent();
  CComPtr<IKeldaTag> tag = Request(L"A.B");
  // 5000 is below the rate of 10000, so the release itself removes the tag; no collection is
  // driven here.
  EXPECT_EQ(m_scanner->ReleaseTagPublic(tag), S_OK);
  EXPECT_EQ(Count(&IKeldaScanner::GetTagCount), 0u);
  EXPECT_EQ(Count(&IKeldaScanner::GetDormantTagCount), 0u);
}

TEST_F(ScannerTagCacheTest, ItemIdsDifferingInCaseAreDifferentEntriesAndUnknownOnesNone) {
  StartComponent();
  CComPtr<IKeldaTag> upper = Request(L"A.B");
  CComPtr<IKeldaTag> lower = Request(L"a.b");
  EXPECT_NE(upper.p, lower.p);
  CComPtr<IKeldaTag> unknown;
  // A failed request leaves the pointer null and adds no entry, so the count below stays at 2.
  EXPECT_EQ(m_scanner->RequestTagPublic(L"", L"Unknown.X", &unknown), OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(unknown.p, nullptr);
  EXPECT_EQ(Count(&IKeldaScanner::GetTagCount), 2u);
}

TEST_F(ScannerTagCacheTest, InvalidatedTagIsNeverFoundAgainAndStaysThroughStop) {
  StartComponent();
  CComPtr<IKeldaTag> old = Request(L"A.B");
  dynamic_cast<COPCTag*>(old.p)->Invalidate();
  CComPtr<IKeldaTag> renewed = Request(L"A.B");
  EXPECT_NE(renewed.p, old.p);
  // The old entry still has its client and remains beside the new one under the same item ID.
  EXPECT_EQ(Count(&IKeldaScanner::GetTagCount), 2u);

  // Stop removes the valid entry; the invalidated one stays until its client gives it back.
  EXPECT_EQ(m_scanner->Stop(), S_OK);
  EXPECT_EQ(Count(&IKeldaScanner::GetTagCount), 1u);
  // Stop has already taken this entry out, so there is nothing left to give back.
  EXPECT_EQ(m_scanner->ReleaseTagPublic(renewed), E_FAIL);
  EXPECT_EQ(m_scanner->ReleaseTagPublic(old), S_OK);
  // It could never be found again, so it does not wait as a dormant tag.
  EXPECT_EQ(Count(&IKeldaScanner::GetTagCount), 0u);
  EXPECT_EQ(Count(&IKeldaScanner::GetDormantTagCount), 0u);
}

TEST_F(ScannerTagCacheTest, TagInvalidatedWhileDormantIsCollected) {
  StartComponent();
  CComPtr<IKeldaTag> tag = Request(L"A.B");
  m_scanner->ReleaseTagPublic(tag);
  dynamic_cast<COPCTag*>(tag.p)->Invalidate();
  // The clock has not moved since the release, so it is the invalidation that makes the tag due,
  // not its dormant time.
  EXPECT_EQ(Scanner()->CollectDormantTags(), S_OK);
  EXPECT_EQ(Count(&IKeldaScanner::GetTagCount), 0u);
  EXPECT_EQ(Count(&IKeldaScanner::GetDormantTagCount), 0u);
}

TEST_F(ScannerTagCacheTest, UpdatesByItemIdReachOnlyCachedTags) {
  StartComponent();
  SKeldaTagUpdate record{};
  // An empty batch and a missing array are both refused before any tag is looked for.
  EXPECT_EQ(m_scanner->UpdateTagsByItemId(0, &record), E_INVALIDARG);
  EXPECT_EQ(m_scanner->UpdateTagsByItemId(1, nullptr), E_INVALIDARG);
  CComPtr<IKeldaTag> tag = Request(L"A.B");
  wchar_t known[] = L"A.B";
  wchar_t unknown[] = L"A.C";
  wchar_t path[] = L"";
  const FILETIME stamp = m_clock.Time();
  // The unknown ID comes first: it must neither end the batch nor turn the result into a failure,
  // or the known tag would miss its value.
  SKeldaTagUpdate records[2] = {{path, unknown, 0, stamp, stamp, 0xC0, {}, S_OK},
                                {path, known, 0, stamp, stamp, 0xC0, {}, S_OK}};
  for (SKeldaTagUpdate& r : records) {
    r.value.vt = VT_R8;
    r.value.dblVal = 2.5;
  }
  EXPECT_EQ(m_scanner->UpdateTagsByItemId(2, records), S_OK);
  // The update for A.C made no tag, either in the cache or in the address space.
  EXPECT_EQ(Count(&IKeldaScanner::GetTagCount), 1u);
  EXPECT_EQ(m_space->created, 1);
  FILETIME updateTime{}, valueTime{};
  WORD quality = 0;
  Var value;
  HRESULT error = E_FAIL;
  ASSERT_EQ(tag->ReadCacheEntry(0, &updateTime, &valueTime, &quality, &value, &error), S_OK);
  EXPECT_EQ(value->dblVal, 2.5);
  EXPECT_EQ(quality, 0xC0);
}

TEST_F(ScannerTagCacheTest, CountsByValueQualityExpiryAndClients) {
  StartComponent();
  // good: a good value and a foreground client; bad: a bad value and no client; empty: no value
  // yet and a background client.
  CComPtr<IKeldaTag> good = Request(L"Good");
  CComPtr<IKeldaTag> bad = Request(L"Bad");
  CComPtr<IKeldaTag> empty = Request(L"Empty");
  const FILETIME now = m_clock.Time();
  const Var value = R8(1.0);
  good->UpdateCacheEntry(0, now, now, 0xC0, &value, S_OK);
  bad->UpdateCacheEntry(0, now, now, 0x00, &value, S_OK);
  auto foreground = MakeObject<CFakeActivation>();
  auto background = MakeObject<CFakeActivation>();
  background->foreground = false;
  auto item1 = MakeObject<CFakeItem>();
  auto item2 = MakeObject<CFakeItem>();
  good->AddClientItem(foreground, 0, item1);
  empty->AddClientItem(background, 0, item2);

  struct Case {
    HRESULT (STDMETHODCALLTYPE IKeldaScanner::*count)(DWORD*);
    DWORD expected;
  };
  // The bad count is 2 because a tag without a value counts as bad along with the one updated with
  // quality 0. The expired one is the empty tag, and it is also the background one. All three
  // count as requested: Request made each a client, even the tag that has no client item.
  const Case cases[] = {
      {&IKeldaScanner::GetGoodTagCount, 1},           {&IKeldaScanner::GetBadTagCount, 2},
      {&IKeldaScanner::GetExpiredTagCount, 1},        {&IKeldaScanner::GetBackgroundExpiredTagCount, 1},
      {&IKeldaScanner::GetForegroundTagCount, 1},     {&IKeldaScanner::GetBackgroundTagCount, 1},
      {&IKeldaScanner::GetForegroundOnlyTagCount, 1}, {&IKeldaScanner::GetBackgroundOnlyTagCount, 1},
      {&IKeldaScanner::GetTagCount, 3},               {&IKeldaScanner::GetRequestedTagCount, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Count(c.count), c.expected);
  good->RemoveClientItem(foreground, 0, item1);
  empty->RemoveClientItem(background, 0, item2);
}

// Clients come and go for a few item IDs on several threads while the clock moves on and the
// collection removes what is due and the counts run; every tag ends up given back and collected.
TEST_F(ScannerTagCacheTest, ConcurrentRequestsReleasesCollectionAndCounts) {
  SetDword("DormantTime", 10000);
  SetDword("DormantCollectionRate", 10000);
  StartComponent();
  const wchar_t* const ids[] = {L"A.1", L"A.2", L"A.3"};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        CComPtr<IKeldaTag> tag;
        // The four threads share three IDs, so some always meet: in round 0 threads 0 and 3 both
        // ask for A.1, while thread 1 asks for A.2.
        ASSERT_EQ(m_scanner->RequestTagPublic(L"", ids[(t + round) % 3], &tag), S_OK);
        EXPECT_EQ(m_scanner->ReleaseTagPublic(tag), S_OK);
      }
    });
  }
  // Only the clock thread changes this while threads run; the test reads it after the joins, so it
  // needs no lock.
  double seconds = 0;
  threads.emplace_back([&] {
    for (int round = 0; round < 200; ++round) {
      // A step is as long as the dormant time, so a tag released before it can be due at the very
      // next collection, while other threads ask for it again.
      m_clock.SetSecondsAfterStart(seconds += 10);
      Scanner()->CollectDormantTags();
      DWORD count = 0;
      m_scanner->GetExpiredTagCount(&count);
      m_scanner->GetForegroundTagCount(&count);
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Count(&IKeldaScanner::GetRequestedTagCount), 0u);
  // With no clients left, whatever is still cached must be dormant. How many tags that is depends
  // on how the threads interleaved.
  EXPECT_EQ(Count(&IKeldaScanner::GetDormantTagCount), Count(&IKeldaScanner::GetTagCount));
  // One more step makes even a tag released at the last clock value due.
  m_clock.SetSecondsAfterStart(seconds + 10);
  Scanner()->CollectDormantTags();
  EXPECT_EQ(Count(&IKeldaScanner::GetTagCount), 0u);
}

// Start hands "TrackingWrites" and "WriteAutoUpdateCache" to every pooled write.
TEST_F(ScannerTagCacheTest, StartReadsTheWriteSettings) {
  struct Case {
    DWORD tracking;
    DWORD autoUpdate;
    size_t events;
    bool cached;
  };
  // In the first case one write fires two events and leaves the cache without a good value; in the
  // second it fires none and the cache holds the written value.
  for (const Case& c : {Case{3, 0, 2, false}, Case{0, 1, 0, true}}) {
    SCOPED_TRACE(c.tracking);
    SetDword("TrackingWrites", c.tracking);
    SetDword("WriteAutoUpdateCache", c.autoUpdate);
    // Must be set before StartComponent, so that the component's scanner is one that records its
    // events.
    CTestComponent::Behaviour().createScanner = [](IKeldaScanner** scanner) {
      return CreateComObject<CEventScanner>(scanner);
    };
    StartComponent();
    // A plain pointer without a reference: m_scanner keeps the object alive, so it must not be
    // used after the release below.
    auto* scanner = dynamic_cast<CEventScanner*>(m_scanner.p);
    ASSERT_NE(scanner, nullptr);
    // The tag is made here and bound to the scanner, not requested from the cache, so that the
    // write ends in a recording device tag.
    CComPtr<CComObject<CDeviceTag>> tag = MakeBoundTag<CDeviceTag>(m_space, scanner);
    auto group = MakeObject<CFakeGroup>();
    auto item = MakeObject<CFakeItem>();
    item->tag = tag;
    group->byHandle[1] = item;
    const DWORD handle = 1;
    const Var written = R8(4.0);
    HRESULT error = E_FAIL;
    EXPECT_EQ(scanner->ExecuteWriteValues(group, 1, &handle, nullptr, &written, &error), S_OK);
    EXPECT_EQ(scanner->events.size(), c.events);
    EXPECT_EQ(tag->IsGoodQuality(0) == S_OK, c.cached);
    item->tag.Release();
    m_scanner.Release();
    EXPECT_EQ(m_module.ReleaseComponent(0, m_component, kClientKindDA, m_da), S_OK);
    // Leaves the pointer null, so the fixture's destructor does not release the component a second
    // time.
    m_component.Release();
    m_da.Release();
    // The old component must be gone before the next case, which needs a fresh start to read its
    // changed settings.
    ASSERT_TRUE(m_module.WaitForPendingReleases(INFINITE));
  }
}

}  // namespace
