/*
 * Exercises COPCTag, the object that caches values per key, through a fixture that gives it a fake
 * leaf space, a channel scanner and a clock the test sets by hand. Two paths are followed.
 * Registering a client item fixes the rate of its key, and the shortest rate decides which of the
 * scanner's channels holds the tag; storing a cache entry carries the value back to the items
 * registered on that key. Clients, items and channels are fakes that record what reached them, so
 * the checks read their counters and entries. Time moves only when a test sets the clock, which
 * makes expiry exact.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/signals/OPCSignal.h"
#include "runtime/core/tags/OPCReadOperation.h"
#include "runtime/core/tags/OPCScanner.h"
#include "runtime/core/tags/SharedBranchPath.h"
#include "runtime/core/values/VariantUtils.h"
#include "tests/platform/automation/AutomationTestSupport.h"
#include "tests/runtime/core/scheduling/FixedClock.h"
#include "tests/runtime/core/tags/TagTestSupport.h"
#include "tests/runtime/core/values/ValueTestSupport.h"

namespace {

using namespace quarnel::test;

// Doubles on the way to engineering units and halves on the way back.
class CDoubling : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaConversion {
 public:
  // QueryInterface answers for IKeldaConversion alone, besides IUnknown, so the tag can use this
  // object only through that interface.
  BEGIN_COM_MAP(CDoubling)
  COM_INTERFACE_ENTRY(IKeldaConversion)
  END_COM_MAP()
  STDMETHOD(GetName)(LPWSTR*) override { return E_NOTIMPL; }
  STDMETHOD(SetName)(LPCWSTR) override { return E_NOTIMPL; }
  STDMETHOD(EUToRaw)(const VARIANT* in, VARIANT* out) override { return Scale(in, out, 0.5); }
  STDMETHOD(RawToEU)(const VARIANT* in, VARIANT* out) override { return Scale(in, out, 2.0); }
  // Matches the type Scale writes, so the announced type and the delivered one agree in both
  // directions.
  STDMETHOD(GetCanonicalType)(VARTYPE* type) override {
    *type = VT_R8;
    return S_OK;
  }
  STDMETHOD(SetClampMode)(LONG) override { return S_OK; }
  STDMETHOD(GetClampMode)(LONG*) override { return E_NOTIMPL; }
  STDMETHOD(SetType)(LONG) override { return S_OK; }
  STDMETHOD(GetType)(LONG*) override { return E_NOTIMPL; }

 private:
  // Converts through a local double and writes the result as VT_R8 whatever type came in. A 16-bit
  // 21 with factor 2.0 gives 42.0, and 42.0 with factor 0.5 gives 21.0 again. The out value must
  // be an initialized VARIANT, because it is cleared before it is written.
  static HRESULT Scale(const VARIANT* in, VARIANT* out, double factor) {
    CComVariant r8;
    const HRESULT hr = VariantChangeType(&r8, in, 0, VT_R8);
    if (FAILED(hr)) return hr;
    // Clearing comes after the conversion for two reasons: input that is not a number returns
    // above with the out value untouched, and a call with the same VARIANT as input and output has
    // already read its number.
    VariantClear(out);
    out->vt = VT_R8;
    out->dblVal = r8.dblVal * factor;
    return S_OK;
  }
};

// A value's type and, where it has one, its number.
std::wstring Describe(const VARIANT& value) {
  // The type stays in front because an empty value also converts to zero: it gives "0:0.000000",
  // while a double zero gives "5:0.000000". Text that is no number gives its type and a dash.
  CComVariant r8;
  return std::to_wstring(value.vt) + L":" +
         (SUCCEEDED(VariantChangeType(&r8, &value, 0, VT_R8)) ? std::to_wstring(r8.dblVal) : L"-");
}

// Gives each test a newly bound tag with no clients and no cache entries. The tag, the leaf space
// and the scanner are held by smart pointers, so a test can change the rights or the canonical
// type of the space after binding and see the tag follow.
class TagTest : public ::testing::Test {
 protected:
  // The clock override is in place before the body makes any object, so the tag is built and bound
  // under the fixed clock.
  TagTest() : m_override(&m_clock) {
    m_space = MakeObject<CFakeLeafSpace>();
    m_scanner = MakeObject<CChannelScanner>();
    m_tag = MakeBoundTag(m_space, m_scanner);
  }

  // Makes a client whose rate is in milliseconds. The fake's fields are written directly, so a
  // test can also change the rate later without telling the tag.
  CComPtr<CComObject<CFakeActivation>> Activation(DWORD rate, bool foreground = true) {
    auto activation = MakeObject<CFakeActivation>();
    activation->rate = rate;
    activation->foreground = foreground;
    return activation;
  }

  // Stores a value under a key with the clock's present time as both update and value time; the
  // defaults give a good value on key 0. The ASSERT leaves only this helper when it fails, and the
  // calling test runs on with the failure recorded.
  void Store(double value, WORD quality = 0xC0, HRESULT error = S_OK, DWORD key = 0) {
    const CComVariant v(value);
    ASSERT_EQ(m_tag->UpdateCacheEntry(key, m_clock.Time(), m_clock.Time(), quality, &v, error), S_OK);
  }

  // The order of the members matters. The clock is built before the override that takes its
  // address, and destruction runs backwards: the tag goes first, then the scanner and the space,
  // then the override, and the clock last.
  CFixedClock m_clock;
  CFileTimeSourceOverride m_override;
  CComPtr<CComObject<CFakeLeafSpace>> m_space;
  CComPtr<CComObject<CChannelScanner>> m_scanner;
  CComPtr<CComObject<COPCTag>> m_tag;
};

// AddClientItem returns S_OK to the client that finds the tag without any and S_FALSE to one that
// joins others. Only the later one is sent the cached entry while registering.
TEST_F(TagTest, FirstClientWaitsAndALaterOneGetsTheCachedEntryAtOnce) {
  auto activation = Activation(1000);
  auto first = MakeObject<CFakeItem>();
  auto second = MakeObject<CFakeItem>();
  // Stored before anyone registers, so the zero updates of the first item below cannot come from
  // an empty cache.
  Store(1.5);
  EXPECT_EQ(m_tag->AddClientItem(activation, 0, first), S_OK);
  EXPECT_EQ(first->updates, 0);
  EXPECT_EQ(m_tag->AddClientItem(activation, 0, second), S_FALSE);
  ASSERT_EQ(second->updates, 1);
  EXPECT_EQ(second->lastValue.dblVal, 1.5);

  // The first item now has its first update and the second one its second, the earlier one being
  // the entry it got on registering.
  Store(2.5);  // every update reaches every item of the key
  EXPECT_EQ(first->updates, 1);
  EXPECT_EQ(second->updates, 2);
  DWORD count = 0;
  m_tag->GetClientItemCount(0, &count);
  EXPECT_EQ(count, 2u);
  m_tag->RemoveClientItem(activation, 0, second);
  m_tag->RemoveClientItem(activation, 0, first);
}

// Takes key 0 through one, two and three registrations and down again. The key's rate is the
// shortest among its clients: 1000, 500 and 1000 give 500, and once the 500 ms client has left it
// is 1000 again.
TEST_F(TagTest, AKeyGoesFromOneClientToSeveralAndBack) {
  auto slow = Activation(1000);
  auto fast = Activation(500);
  auto a = MakeObject<CFakeItem>();
  auto b = MakeObject<CFakeItem>();
  auto c = MakeObject<CFakeItem>();
  // Reads the state anew at each call: registrations on key 0, registrations on the whole tag, and
  // the rate of key 0. The first two stay equal here because no other key is used.
  const auto counts = [&] {
    DWORD key = 0, total = 0, rate = 0;
    m_tag->GetClientItemCount(0, &key);
    m_tag->GetTotalClientItemCount(&total);
    m_tag->GetKeyRate(0, &rate);
    return std::vector<DWORD>{key, total, rate};
  };
  EXPECT_EQ(m_tag->AddClientItem(slow, 0, a), S_OK);
  EXPECT_EQ(m_tag->AddClientItem(fast, 0, b), S_FALSE);
  EXPECT_EQ(m_tag->AddClientItem(slow, 0, c), S_FALSE);
  EXPECT_EQ(counts(), (std::vector<DWORD>{3, 3, 500}));
  Store(1.0);
  EXPECT_EQ(std::vector<int>({a->updates, b->updates, c->updates}), std::vector<int>({1, 1, 1}));

  // S_FALSE says that registrations remain on the tag; S_OK comes with the removal of the last
  // one.
  EXPECT_EQ(m_tag->RemoveClientItem(fast, 0, b), S_FALSE);
  EXPECT_EQ(counts(), (std::vector<DWORD>{2, 2, 1000}));
  // A removal has to match client, key and item together. The next three calls each miss in one
  // way, and the updates after them show that the refusals took nothing away.
  EXPECT_EQ(m_tag->RemoveClientItem(fast, 0, a), E_INVALIDARG);  // fast has no registration left
  EXPECT_EQ(m_tag->RemoveClientItem(slow, 0, b), E_INVALIDARG);  // b is gone
  EXPECT_EQ(m_tag->RemoveClientItem(slow, 1, a), E_INVALIDARG);  // no such key
  Store(2.0);
  // Item b keeps its count of 1 because it left before this store, while a and c go from 1 to 2.
  EXPECT_EQ(std::vector<int>({a->updates, b->updates, c->updates}), std::vector<int>({2, 1, 2}));

  EXPECT_EQ(m_tag->RemoveClientItem(slow, 0, c), S_FALSE);
  EXPECT_EQ(counts(), (std::vector<DWORD>{1, 1, 1000}));
  Store(3.0);
  EXPECT_EQ(std::vector<int>({a->updates, b->updates, c->updates}), std::vector<int>({3, 1, 2}));
  EXPECT_EQ(m_tag->RemoveClientItem(slow, 0, a), S_OK);
  // A key without registrations reports kNoRate, not zero.
  EXPECT_EQ(counts(), (std::vector<DWORD>{0, 0, kNoRate}));
}

// Follows one entry through absence, failure and the three classes of quality. The class sits in
// the two high bits of the low quality byte: 0xC0 is good, 0x40 uncertain and 0x00 bad.
TEST_F(TagTest, CacheEntriesAsStoredAndRead) {
  FILETIME updateTime{}, valueTime{};
  // Starts at a value the read must overwrite, so that the zero expected below cannot be left over
  // from the initialization.
  WORD quality = 0xFF;
  Var value;
  HRESULT error = S_OK;
  // No entry: bad quality, E_FAIL, value time now.
  m_tag->ReadCacheEntry(7, &updateTime, &valueTime, &quality, &value, &error);
  EXPECT_EQ(quality, 0);
  EXPECT_EQ(error, E_FAIL);
  EXPECT_FALSE(FileTimeIsSet(updateTime));
  EXPECT_TRUE(FileTimeEquals(valueTime, m_clock.Time()));
  EXPECT_EQ(m_tag->IsBadQuality(0), S_OK);

  // A failure carried with good quality is never stored as a good value.
  Store(3.0, 0xC0, E_FAIL);
  // The entry comes back changed in three places: quality 0xC0 became 0, the error E_FAIL became
  // E_UNEXPECTED and the value 3.0 is empty. A caller of UpdateCacheEntry therefore cannot expect
  // its own failure code back in this case.
  m_tag->ReadCacheEntry(0, &updateTime, &valueTime, &quality, &value, &error);
  EXPECT_EQ(quality, 0);
  EXPECT_EQ(error, E_UNEXPECTED);
  EXPECT_EQ(value->vt, VT_EMPTY);

  // Waiting for initial data counts as bad.
  Store(4.0, 0x20);
  // 0x20 has neither of the two class bits set, since 0x20 & 0xC0 is 0, so it falls in the bad
  // class and not in the uncertain one.
  EXPECT_EQ(m_tag->IsBadQuality(0), S_OK);
  EXPECT_EQ(m_tag->IsUncertainQuality(0), S_FALSE);
  Store(4.0, 0x40);
  EXPECT_EQ(m_tag->IsUncertainQuality(0), S_OK);
  Store(5.0);
  EXPECT_EQ(m_tag->IsGoodQuality(0), S_OK);
  m_tag->ReadCacheEntry(0, &updateTime, &valueTime, &quality, &value, &error);
  EXPECT_EQ(value->dblVal, 5.0);
}

// Writes each kind of value over each entry and reads back every part of it: value, type, quality,
// error and both times.
TEST_F(TagTest, CacheEntriesKeepEveryKindOfValueWithBothTimes) {
  // Scalars, texts and arrays in the entry itself; a decimal, which fills 16 bytes, apart. The
  // value key's entry lives in the tag and a property key's in the rare block: both are walked.
  std::vector<CComVariant> values = ValuesOfEveryKind();
  // Adds an 8-byte integer whose bytes all differ, so that a value cut to 32 bits or with its
  // halves exchanged would be noticed.
  values.emplace_back();
  values.back().vt = VT_I8;
  values.back().llVal = 0x0102030405060708LL;
  // Counts on through all rounds and both keys, so no stamp is used twice and a time left from an
  // earlier store cannot pass for the new one.
  DWORD time = 1;
  for (const DWORD key : {DWORD{0}, DWORD{5001}}) {
    // Twice round, so that every kind replaces every other, the decimal's box included.
    for (int round = 0; round < 2; ++round) {
      for (size_t index = 0; index < values.size(); ++index) {
        SCOPED_TRACE(::testing::Message() << "key " << key << " value " << index);
        // The two times differ in both halves: the first store has {2, 7} for the update and {3,
        // 3} for the value. Exchanging the times, or mixing their halves, fails the comparison.
        const FILETIME updated{++time, 7};
        const FILETIME valued{++time, 3};
        // Alternating good and uncertain quality shows that quality is stored with each value;
        // both survive as given because the error stored with them is a success code.
        const WORD stored = index % 2 == 0 ? 0xC0 : 0x40;
        // S_FALSE is a success code other than S_OK, so reading it back proves that the error is
        // kept and not merely defaulted.
        ASSERT_EQ(m_tag->UpdateCacheEntry(key, updated, valued, stored, &values[index], S_FALSE), S_OK);
        FILETIME updateTime{}, valueTime{};
        WORD quality = 0;
        Var value;
        HRESULT error = E_FAIL;
        ASSERT_EQ(m_tag->ReadCacheEntry(key, &updateTime, &valueTime, &quality, &value, &error), S_OK);
        EXPECT_TRUE(FileTimeEquals(updateTime, updated));
        EXPECT_TRUE(FileTimeEquals(valueTime, valued));
        EXPECT_EQ(quality, stored);
        EXPECT_EQ(error, S_FALSE);
        // The type has to match before the contents are read through a union member. In a VARIANT
        // the type occupies the first two bytes of the decimal, which is why the decimal
        // comparison starts at scale and covers the remaining 14 of the 16 bytes.
        ASSERT_EQ(value->vt, values[index].vt);
        // Value comparison knows neither decimals nor 8-byte integers: those are compared by their bits.
        if (value->vt == VT_DECIMAL)
          EXPECT_EQ(std::memcmp(&value->decVal.scale, &values[index].decVal.scale, sizeof(DECIMAL) - sizeof(USHORT)),
                    0);
        else if (value->vt == VT_I8)
          EXPECT_EQ(value->llVal, values[index].llVal);
        else
          EXPECT_FALSE(VariantValuesDiffer(&value, &values[index]));
        // The separate getters must give the same times as the full read, each its own.
        FILETIME readBack{};
        m_tag->GetValueTime(key, &readBack);
        EXPECT_TRUE(FileTimeEquals(readBack, valued));
        m_tag->GetUpdateTime(key, &readBack);
        EXPECT_TRUE(FileTimeEquals(readBack, updated));
      }
    }
  }
}

// The rights are asked of the leaf at each call: changing them on the space between calls changes
// the outcome without binding the tag again.
TEST_F(TagTest, RightsDecideWhatIsReadAndStored) {
  m_space->leafRights = OPC_WRITEABLE;
  FILETIME updateTime{}, valueTime{};
  WORD quality = 0xFF;
  Var value;
  HRESULT error = S_OK;
  m_tag->ReadCacheEntry(0, &updateTime, &valueTime, &quality, &value, &error);
  EXPECT_EQ(error, OPC_E_BADRIGHTS);
  EXPECT_EQ(quality, 0);

  const CComVariant v(1.0);
  // A result for a leaf that cannot be read is accepted with S_OK yet not stored, so the return
  // value does not tell a caller whether the cache changed.
  EXPECT_EQ(m_tag->ApplyDeviceResult(0, m_clock.Time(), m_clock.Time(), 0xC0, &v, S_OK), S_OK);
  m_space->leafRights = OPC_READABLE;
  // The rights are already back to readable here. The update time is still unset, which shows that
  // the earlier result was dropped and not just hidden by the rights.
  EXPECT_FALSE(FileTimeIsSet([&] {
    FILETIME t{};
    m_tag->GetUpdateTime(0, &t);
    return t;
  }()));
  // The same call as before now stores its value, the rights being the only difference.
  EXPECT_EQ(m_tag->ApplyDeviceResult(0, m_clock.Time(), m_clock.Time(), 0xC0, &v, S_OK), S_OK);
  EXPECT_EQ(m_tag->IsGoodQuality(0), S_OK);
}

// A tag sits in one channel at a time, that of the shortest rate among its keys. When this rate
// changes, all its keys move together.
TEST_F(TagTest, ShorterRateMovesTheTagAndTheLastClientLeavesTheChannel) {
  auto slow = Activation(1000);
  auto fast = Activation(500);
  auto slowItem = MakeObject<CFakeItem>();
  auto fastItem = MakeObject<CFakeItem>();
  m_tag->AddClientItem(slow, 0, slowItem);
  CFakeChannel* at1000 = m_scanner->Channel(L"$$Default@1000");
  ASSERT_NE(at1000, nullptr);
  // The entries are a multiset of tag and key, so a count of 1 also rules out a key that joined
  // twice.
  EXPECT_EQ(at1000->entries.count({m_tag, 0}), 1u);

  // The new client brings a new key at a shorter rate: each key joins the new channel once.
  m_tag->AddClientItem(fast, 2, fastItem);
  CFakeChannel* at500 = m_scanner->Channel(L"$$Default@500");
  ASSERT_NE(at500, nullptr);
  EXPECT_TRUE(at1000->entries.empty());
  EXPECT_EQ(at500->entries.count({m_tag, 0}), 1u);
  EXPECT_EQ(at500->entries.count({m_tag, 2}), 1u);
  DWORD maxAge = 0;
  m_tag->GetMaxAge(2, &maxAge);
  // The maximum age is twice the rate of the key: 2 * 500 ms.
  EXPECT_EQ(maxAge, 1000u);

  // With the 500 ms client gone the shortest rate is 1000 again, so key 0 returns to the first
  // channel and the other is left empty.
  EXPECT_EQ(m_tag->RemoveClientItem(fast, 2, fastItem), S_FALSE);
  EXPECT_TRUE(at500->entries.empty());
  EXPECT_EQ(at1000->entries.count({m_tag, 0}), 1u);

  EXPECT_EQ(m_tag->RemoveClientItem(slow, 0, slowItem), S_OK);
  EXPECT_TRUE(at1000->entries.empty());
  CComPtr<IKeldaChannel> channel;
  m_tag->GetChannelRef(&channel);
  EXPECT_FALSE(channel);
  DWORD rate = 0;
  m_tag->GetKeyRate(0, &rate);
  EXPECT_EQ(rate, kNoRate);
}

// Twice a rate of 2^31 ms does not fit 32 bits: the item's cached value must not expire at once.
TEST_F(TagTest, ARateOfHalfTheRangeOrMoreHasTheLongestMaxAge) {
  // Doubling 0x80000000 gives 2^32, which is 0 in 32 bits; the maximum age is held at kNoRate
  // instead.
  auto slow = Activation(0x80000000u);
  auto item = MakeObject<CFakeItem>();
  m_tag->AddClientItem(slow, 0, item);
  DWORD maxAge = 0;
  m_tag->GetMaxAge(0, &maxAge);
  EXPECT_EQ(maxAge, kNoRate);
  Store(1.0);
  // One second is enough to tell the cases apart: a maximum age that had wrapped to 0 would have
  // expired the value by now.
  m_clock.SetSecondsAfterStart(1.0);
  BOOL expired = TRUE;
  ASSERT_EQ(m_tag->IsExpired(&expired), S_OK);
  EXPECT_FALSE(expired);
  EXPECT_EQ(m_tag->RemoveClientItem(slow, 0, item), S_OK);
}

TEST_F(TagTest, AStoppedChannelIsNotJoined) {
  // Set before the client is added, because it is the registration that makes the tag look for a
  // channel of its rate.
  m_scanner->stoppedOnce.insert(L"$$Default@250");
  auto activation = Activation(250);
  auto item = MakeObject<CFakeItem>();
  m_tag->AddClientItem(activation, 0, item);
  CFakeChannel* live = m_scanner->Channel(L"$$Default@250");
  ASSERT_NE(live, nullptr);
  // The registration must end in a running channel that holds the key, and the tag must refer to
  // that same channel, as the pointer comparison below checks.
  EXPECT_FALSE(live->stopped);
  EXPECT_EQ(live->entries.count({m_tag, 0}), 1u);
  CComPtr<IKeldaChannel> channel;
  m_tag->GetChannelRef(&channel);
  EXPECT_EQ(channel.p, static_cast<IKeldaChannel*>(live));
  m_tag->RemoveClientItem(activation, 0, item);
}

// Tags of one branch path nearly always share a scanner; one of another scanner, set before or
// after the binding, and one bound again to another path still ask their own.
TEST_F(TagTest, TagsOfOneBranchPathAskTheirOwnScanners) {
  auto other = MakeObject<CChannelScanner>();
  CSharedBranchPath* path = nullptr;
  ASSERT_EQ(CSharedBranchPath::Make(m_space, 0, nullptr, &path), S_OK);
  CSharedBranchPath* second = nullptr;
  ASSERT_EQ(CSharedBranchPath::Make(m_space, 0, nullptr, &second), S_OK);
  // The plain order: the scanner is set first, then the tag is bound to the shared path.
  auto first = MakeObject<COPCTag>();
  first->SetScanner(m_scanner);
  ASSERT_EQ(first->BindSharedPath(path, nullptr), S_OK);
  // Bound before it has a scanner of its own, then given one that differs from that of the first
  // tag on this path.
  auto late = MakeObject<COPCTag>();
  ASSERT_EQ(late->BindSharedPath(path, nullptr), S_OK);
  ASSERT_EQ(late->SetScanner(other), S_OK);
  // Gets its scanner first, is bound to another path and then to the shared one, so the second
  // binding must not replace the scanner it already has.
  auto moved = MakeObject<COPCTag>();
  moved->SetScanner(other);
  ASSERT_EQ(moved->BindSharedPath(second, nullptr), S_OK);
  ASSERT_EQ(moved->BindSharedPath(path, nullptr), S_OK);
  // The test gives up its own references before any client registers, so the registrations below
  // depend on the references the tags hold.
  path->Release();
  second->Release();

  auto activation = Activation(1000);
  auto items = std::vector{MakeObject<CFakeItem>(), MakeObject<CFakeItem>(), MakeObject<CFakeItem>()};
  first->AddClientItem(activation, 0, items[0]);
  late->AddClientItem(activation, 0, items[1]);
  moved->AddClientItem(activation, 0, items[2]);
  CFakeChannel* own = m_scanner->Channel(L"$$Default@1000");
  CFakeChannel* others = other->Channel(L"$$Default@1000");
  ASSERT_NE(own, nullptr);
  ASSERT_NE(others, nullptr);
  // Whole sets are compared, so a tag that turned up in the wrong scanner's channel would fail
  // here as well as one missing from its own.
  EXPECT_EQ(own->entries, (std::multiset<std::pair<IKeldaTag*, DWORD>>{{first, 0}}));
  EXPECT_EQ(others->entries, (std::multiset<std::pair<IKeldaTag*, DWORD>>{{late, 0}, {moved, 0}}));
  first->RemoveClientItem(activation, 0, items[0]);
  late->RemoveClientItem(activation, 0, items[1]);
  moved->RemoveClientItem(activation, 0, items[2]);
}

// With a rate of 100 ms a value lives 200 ms. Stored at 1.0 s, it is still valid at 1.1999 s and
// expired at exactly 1.2 s, so the limit itself counts as expired.
TEST_F(TagTest, ExpiryFollowsTwiceTheValueRate) {
  BOOL expired = FALSE;
  m_tag->IsExpired(&expired);
  EXPECT_TRUE(expired);  // never updated
  auto activation = Activation(100);
  auto item = MakeObject<CFakeItem>();
  // The client comes before the store because the lifetime follows from its rate.
  m_tag->AddClientItem(activation, 0, item);
  m_clock.SetSecondsAfterStart(1.0);
  Store(1.0);
  m_clock.SetSecondsAfterStart(1.1999);
  m_tag->IsExpired(&expired);
  EXPECT_FALSE(expired);
  FILETIME interval{};
  m_tag->GetTimeToExpiry(0, &interval);
  // A FILETIME counts units of 100 ns, so the remaining 0.1 ms is 1000 of them.
  EXPECT_EQ(FileTimeValue(interval), 1000u);  // 0.1 ms left
  m_clock.SetSecondsAfterStart(1.2);
  m_tag->IsExpired(&expired);
  EXPECT_TRUE(expired);
  FILETIME stamp{};
  WORD quality = 0;
  Var value;
  // The same answer can be read as a value under the key kKeyExpired, as a VARIANT boolean, whose
  // true is VARIANT_TRUE and not 1.
  ASSERT_EQ(m_tag->Read(nullptr, kKeyExpired, &stamp, &quality, &value), S_OK);
  EXPECT_EQ(value->boolVal, VARIANT_TRUE);
  m_tag->RemoveClientItem(activation, 0, item);
}

// Goes through what Read answers by itself: a plain tag refuses keys 0 and 3, a property of the
// leaf is passed through, and the manual and simulated states each change the answer.
TEST_F(TagTest, ReadsOfTheToolkitTag) {
  FILETIME stamp{};
  WORD quality = 0;
  Var value;
  EXPECT_EQ(m_tag->Read(nullptr, 0, &stamp, &quality, &value), OPC_E_INVALID_PID);
  EXPECT_EQ(m_tag->Read(nullptr, 3, &stamp, &quality, &value), OPC_E_INVALID_PID);
  // A channel's read of an access path reaches a tag that is in no channel: refused.
  struct SContext {
    LPCWSTR text;
    HRESULT withoutChannel;
  };
  auto channel = MakeObject<CFakeChannel>();
  // Only the text that names a path of its own, "P2@500", gets E_INVALIDARG without a channel. An
  // empty path, or the default one with or without a rate, is refused like a read with no
  // operation.
  for (const SContext& context : {SContext{L"", OPC_E_INVALID_PID}, SContext{L"$$Default@500", OPC_E_INVALID_PID},
                                  SContext{L"@500", OPC_E_INVALID_PID}, SContext{L"P2@500", E_INVALIDARG}}) {
    SCOPED_TRACE(testing::Message() << "\"" << context.text << "\"");
    auto operation = MakeObject<COPCReadOperation>();
    ASSERT_EQ(operation->SetItemIDText(context.text), S_OK);
    IKeldaReadOperation* reader = operation;
    EXPECT_EQ(m_tag->Read(reader, 0, &stamp, &quality, &value), context.withoutChannel);
    // Once the tag is in a channel all four texts get the same refusal, so the difference above
    // comes from the missing channel alone.
    m_tag->SetChannel(channel);
    EXPECT_EQ(m_tag->Read(reader, 0, &stamp, &quality, &value), OPC_E_INVALID_PID);
    // Takes the channel away again, since the next round has to start with a tag in none.
    m_tag->SetChannel(nullptr);
  }
  ASSERT_EQ(m_tag->Read(nullptr, 101, &stamp, &quality, &value), S_OK);  // a property of the leaf
  EXPECT_EQ(value->lVal, 101);
  EXPECT_EQ(quality, 0xC0);

  const CComVariant manual(7.0);
  // The manual flag and the cached value are set separately; with both in place a read of key 2
  // returns the manual value.
  m_tag->SetManualFlag(TRUE);
  m_tag->SetCachedValue(&manual);
  ASSERT_EQ(m_tag->Read(nullptr, 2, &stamp, &quality, &value), S_OK);
  EXPECT_EQ(value->dblVal, 7.0);

  // Manual is switched off first, so that the read below shows the effect of simulation alone.
  m_tag->SetManualFlag(FALSE);
  m_tag->SetSimulate(TRUE);
  ASSERT_EQ(m_tag->Read(nullptr, 0, &stamp, &quality, &value), S_OK);
  EXPECT_EQ(quality, 4);  // simulating without a signal
  // Writing fails in this state too, although reading returned S_OK with a quality of 4.
  EXPECT_EQ(m_tag->Write(nullptr, 0, stamp, 0xC0, &manual), E_FAIL);
}

// Invalidate reaches the registered items at once, with quality 4 and without a store. Afterwards
// reads and writes are refused with different codes, E_INVALIDARG and E_ABORT, which callers can
// tell apart.
TEST_F(TagTest, InvalidatedTagRefusesAndTellsItsItems) {
  auto activation = Activation(1000);
  auto item = MakeObject<CFakeItem>();
  m_tag->AddClientItem(activation, 0, item);
  m_tag->Invalidate();
  EXPECT_EQ(item->lastQuality, 4);
  EXPECT_EQ(m_tag->IsInvalidated(), S_OK);
  FILETIME stamp{};
  WORD quality = 0;
  Var value;
  EXPECT_EQ(m_tag->Read(nullptr, 0, &stamp, &quality, &value), E_INVALIDARG);
  EXPECT_EQ(m_tag->Write(nullptr, 0, stamp, 0xC0, &value), E_ABORT);
  m_tag->RemoveClientItem(activation, 0, item);
}

// Follows 21 from the device to engineering units and back, first without a conversion, then with
// CDoubling, then simulated.
TEST_F(TagTest, EngineeringAndDeviceConversions) {
  const Var raw = I2(21);
  Var value;
  ASSERT_EQ(m_tag->ToEngineering(0, &raw, &value), S_OK);  // copied, then made canonical
  EXPECT_EQ(value->vt, VT_R8);
  EXPECT_EQ(value->dblVal, 21.0);

  m_tag->SetUseConversion(TRUE);
  EXPECT_EQ(m_tag->ToEngineering(0, &raw, &value), E_FAIL);  // flag set, no conversion

  auto doubling = MakeObject<CDoubling>();
  m_tag->SetConversion(doubling);
  // CDoubling makes 42.0 of the raw 21.
  ASSERT_EQ(m_tag->ToEngineering(0, &raw, &value), S_OK);
  EXPECT_EQ(value->dblVal, 42.0);
  Var device;
  // CDoubling hands back a double, 42.0 * 0.5, yet the result is a 16-bit integer: the tag changes
  // the type for the device after the conversion.
  ASSERT_EQ(m_tag->ToDevice(0, &value, &device), S_OK);
  EXPECT_EQ(device->vt, VT_I2);
  EXPECT_EQ(device->iVal, 21);

  m_tag->SetSimulate(TRUE);  // a simulating tag sends no converted value to a device
  ASSERT_EQ(m_tag->ToDevice(0, &value, &device), S_OK);
  // The value keeps its number, 42 instead of 21, but is still turned into an integer. In the
  // other direction the conversion stays in force, as the next check shows.
  EXPECT_EQ(device->iVal, 42);
  ASSERT_EQ(m_tag->ToEngineering(0, &raw, &value), S_OK);
  EXPECT_EQ(value->dblVal, 42.0);

  const Var text = Bstr(L"x");
  // A plain copy of the structure that owns nothing; only its type is used afterwards.
  const VARIANT before = value.Get();
  // A date as canonical type makes the change fail, since the text "x" cannot be read as one.
  m_space->canonicalType = VT_DATE;
  m_tag->SetUseConversion(FALSE);
  EXPECT_TRUE(FAILED(m_tag->ToEngineering(0, &text, &value)));
  EXPECT_EQ(value->vt, before.vt);  // a failed change leaves the out value alone
}

// The answer to a type request depends on the canonical type of the leaf and the strictness level.
// S_FALSE is the refusal, and being a success code it escapes a check with FAILED.
TEST_F(TagTest, RequestedTypesByStrictness) {
  m_space->canonicalType = VT_I4;
  EXPECT_EQ(m_tag->CheckRequestedType(0, VT_R4), S_OK);  // level 5 by default
  m_tag->SetConversionStrictness(3);
  // A VT_R4 has 24 significant bits, too few for every 32-bit integer, and level 3 refuses it. A
  // VT_R8 has 53 and is allowed.
  EXPECT_EQ(m_tag->CheckRequestedType(0, VT_R4), S_FALSE);
  EXPECT_EQ(m_tag->CheckRequestedType(0, VT_R8), S_OK);
  // A leaf without a canonical type gives nothing to compare with, so even at level 3 the request
  // is allowed.
  m_space->canonicalType = VT_EMPTY;
  EXPECT_EQ(m_tag->CheckRequestedType(0, VT_DATE), S_OK);

  Var value = Bstr(L"12.5");
  // The value is converted in place: the text goes in and the double comes out of the same
  // variable.
  ASSERT_EQ(m_tag->ConvertToRequested(&value, VT_R8), S_OK);
  EXPECT_EQ(value->dblVal, 12.5);
  Var text = Bstr(L"not a number");
  EXPECT_TRUE(FAILED(m_tag->ConvertToRequested(&text, VT_R8)));
  // VT_EMPTY asks for no particular type and succeeds.
  EXPECT_EQ(m_tag->ConvertToRequested(&value, VT_EMPTY), S_OK);
}

// Every level above 5 allows nothing, however large; the default level allows every type.
TEST_F(TagTest, StrictnessLevelsBeyondTheKnownOnesAllowNothing) {
  m_space->canonicalType = VT_I4;
  // 0x100 and 0x105 end in the bytes 0 and 5, both of which stand for levels that allow the type.
  // A level cut to one byte would therefore let these requests through.
  for (const DWORD level : {DWORD{6}, DWORD{0xFF}, DWORD{0x100}, DWORD{0x105}, DWORD{0xFFFFFFFF}}) {
    m_tag->SetConversionStrictness(level);
    EXPECT_EQ(m_tag->CheckRequestedType(0, VT_R4), S_FALSE) << level;
    // Even the canonical type of the leaf itself is refused at these levels.
    EXPECT_EQ(m_tag->CheckRequestedType(0, VT_I4), S_FALSE) << level;
  }
  // Level 0 selects the default again, so the refusals above are not permanent.
  m_tag->SetConversionStrictness(0);
  EXPECT_EQ(m_tag->CheckRequestedType(0, VT_R4), S_OK);
}

// A channel given to a tag without clients is kept until it is taken away; the first client moves
// the tag to the channel of its rate, and the last leaves the tag without one.
TEST_F(TagTest, AChannelWithoutClientsIsKeptUntilTakenAway) {
  auto given = MakeObject<CFakeChannel>();
  EXPECT_EQ(m_tag->SetChannel(given), S_OK);
  // Setting the channel the tag already has changes nothing and says so with S_FALSE, as does
  // taking away one that is not there.
  EXPECT_EQ(m_tag->SetChannel(given), S_FALSE);
  CComPtr<IKeldaChannel> channel;
  m_tag->GetChannelRef(&channel);
  EXPECT_EQ(channel.p, static_cast<IKeldaChannel*>(given.p));
  EXPECT_EQ(m_tag->SetChannel(nullptr), S_OK);
  m_tag->GetChannelRef(&channel);
  EXPECT_FALSE(channel);
  EXPECT_EQ(m_tag->SetChannel(nullptr), S_FALSE);

  m_tag->SetChannel(given);
  auto activation = Activation(250);
  auto item = MakeObject<CFakeItem>();
  // S_OK although a channel was set: a channel given from outside does not count as a client.
  ASSERT_EQ(m_tag->AddClientItem(activation, 0, item), S_OK);
  CFakeChannel* joined = m_scanner->Channel(L"$$Default@250");
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(joined->entries.count({m_tag, 0}), 1u);
  EXPECT_EQ(m_tag->RemoveClientItem(activation, 0, item), S_OK);
  EXPECT_TRUE(joined->entries.empty());
  m_tag->GetChannelRef(&channel);
  EXPECT_FALSE(channel);
  EXPECT_EQ(m_tag->IsForeground(), S_FALSE);
  // The tag still works as a client's after its block went.
  ASSERT_EQ(m_tag->AddClientItem(activation, 0, item), S_OK);
  // The scanner hands out the same channel for the same rate, so the pointer taken in the first
  // round still shows the entries of the second.
  EXPECT_EQ(joined->entries.count({m_tag, 0}), 1u);
  EXPECT_EQ(m_tag->IsForeground(), S_OK);
  EXPECT_EQ(m_tag->RemoveClientItem(activation, 0, item), S_OK);
}

// Sequences of registrations on keys 0..2 by three clients (1000 ms and 500 ms in the foreground,
// 250 ms in the background). After each step: the counts per key and in total, each key's rate,
// the foreground and background flags, the channel's rate and the keys it holds, and which items
// an update of each key reaches. A tag goes between no key, one key (kept in its client block) and
// several (kept apart) and back, with one client on a key or several. Each sequence runs with items
// that answer no activation of their own, the client of their own number, or another client, so
// that a sole registration is kept as its item alone only when its client is the item's own; once
// every client has left, each item is held by the test alone.
TEST_F(TagTest, RegistrationSequencesThroughOneKeyAndSeveral) {
  constexpr DWORD N = kNoRate;
  // One operation together with the complete state expected after it, so a step can be checked
  // without reference to the ones before. For 'c' the key field holds the new rate in milliseconds
  // and the item is not used.
  struct Step {
    char op;  // 'a' add, 'r' remove, 'c' the client's rate changes to key's value
    int client;
    DWORD key;
    int item;
    // S_OK marks the first registration on the tag and the removal that leaves none; S_FALSE means
    // that others are or remain registered.
    HRESULT result;
    // The last two are flags and not counts: two foreground clients still give 1.
    std::vector<DWORD> counts;  // keys 0, 1, 2, total, foreground, background
    // The channel's rate is the smallest of the key rates: keys at 500, 250 and 1000 ms give 250.
    std::vector<DWORD> rates;   // keys 0, 1, 2, then the channel's (0: none)
    std::vector<DWORD> joined;  // the keys in the channel
  };
  // Steps that run in order on one tag; the name appears in the trace of a failure.
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"one client",
       {{'a', 0, 0, 0, S_OK, {1, 0, 0, 1, 1, 0}, {1000, N, N, 1000}, {0}},
        {'r', 0, 0, 0, S_OK, {0, 0, 0, 0, 0, 0}, {N, N, N, 0}, {}}}},
      {"one client on a property key",
       {{'a', 2, 2, 0, S_OK, {0, 0, 1, 1, 0, 1}, {N, N, 250, 250}, {2}},
        {'r', 2, 2, 0, S_OK, {0, 0, 0, 0, 0, 0}, {N, N, N, 0}, {}}}},
      {"two clients on one key, then back to one",
       {{'a', 0, 0, 0, S_OK, {1, 0, 0, 1, 1, 0}, {1000, N, N, 1000}, {0}},
        {'a', 1, 0, 1, S_FALSE, {2, 0, 0, 2, 1, 0}, {500, N, N, 500}, {0}},
        {'r', 1, 0, 1, S_FALSE, {1, 0, 0, 1, 1, 0}, {1000, N, N, 1000}, {0}},
        {'r', 0, 0, 0, S_OK, {0, 0, 0, 0, 0, 0}, {N, N, N, 0}, {}}}},
      {"keys arriving below and between, then leaving back to one and growing again",
       {{'a', 0, 2, 0, S_OK, {0, 0, 1, 1, 1, 0}, {N, N, 1000, 1000}, {2}},
        {'a', 1, 0, 1, S_FALSE, {1, 0, 1, 2, 1, 0}, {500, N, 1000, 500}, {0, 2}},
        {'a', 2, 1, 2, S_FALSE, {1, 1, 1, 3, 1, 1}, {500, 250, 1000, 250}, {0, 1, 2}},
        {'r', 2, 1, 2, S_FALSE, {1, 0, 1, 2, 1, 0}, {500, N, 1000, 500}, {0, 2}},
        {'r', 1, 0, 1, S_FALSE, {0, 0, 1, 1, 1, 0}, {N, N, 1000, 1000}, {2}},
        {'a', 1, 1, 1, S_FALSE, {0, 1, 1, 2, 1, 0}, {N, 500, 1000, 500}, {1, 2}},
        {'r', 0, 2, 0, S_FALSE, {0, 1, 0, 1, 1, 0}, {N, 500, N, 500}, {1}},
        {'r', 1, 1, 1, S_OK, {0, 0, 0, 0, 0, 0}, {N, N, N, 0}, {}}}},
      {"one key of the first client leaves while another key is above it",
       {{'a', 0, 0, 0, S_OK, {1, 0, 0, 1, 1, 0}, {1000, N, N, 1000}, {0}},
        {'a', 0, 1, 1, S_FALSE, {1, 1, 0, 2, 1, 0}, {1000, 1000, N, 1000}, {0, 1}},
        {'r', 0, 0, 0, S_FALSE, {0, 1, 0, 1, 1, 0}, {N, 1000, N, 1000}, {1}},
        {'a', 1, 0, 2, S_FALSE, {1, 1, 0, 2, 1, 0}, {500, 1000, N, 500}, {0, 1}},
        {'r', 1, 0, 2, S_FALSE, {0, 1, 0, 1, 1, 0}, {N, 1000, N, 1000}, {1}},
        {'r', 0, 1, 1, S_OK, {0, 0, 0, 0, 0, 0}, {N, N, N, 0}, {}}}},
      {"rate changes on one key and on two",
       {{'a', 0, 0, 0, S_OK, {1, 0, 0, 1, 1, 0}, {1000, N, N, 1000}, {0}},
        {'c', 0, 200, 0, S_OK, {1, 0, 0, 1, 1, 0}, {200, N, N, 200}, {0}},
        {'c', 0, 2000, 0, S_OK, {1, 0, 0, 1, 1, 0}, {2000, N, N, 2000}, {0}},
        {'a', 1, 1, 1, S_FALSE, {1, 1, 0, 2, 1, 0}, {2000, 500, N, 500}, {0, 1}},
        {'c', 1, 3000, 0, S_OK, {1, 1, 0, 2, 1, 0}, {2000, 3000, N, 2000}, {0, 1}},
        {'c', 0, 100, 0, S_OK, {1, 1, 0, 2, 1, 0}, {100, 3000, N, 100}, {0, 1}},
        {'r', 0, 0, 0, S_FALSE, {0, 1, 0, 1, 1, 0}, {N, 3000, N, 3000}, {1}},
        {'r', 1, 1, 1, S_OK, {0, 0, 0, 0, 0, 0}, {N, N, N, 0}, {}}}},
      {"refused removals change nothing",
       {{'a', 0, 1, 0, S_OK, {0, 1, 0, 1, 1, 0}, {N, 1000, N, 1000}, {1}},
        {'r', 0, 0, 0, E_INVALIDARG, {0, 1, 0, 1, 1, 0}, {N, 1000, N, 1000}, {1}},
        {'r', 1, 1, 0, E_INVALIDARG, {0, 1, 0, 1, 1, 0}, {N, 1000, N, 1000}, {1}},
        {'r', 0, 1, 1, E_INVALIDARG, {0, 1, 0, 1, 1, 0}, {N, 1000, N, 1000}, {1}},
        {'r', 0, 1, 0, S_OK, {0, 0, 0, 0, 0, 0}, {N, N, N, 0}, {}},
        {'r', 0, 1, 0, E_INVALIDARG, {0, 0, 0, 0, 0, 0}, {N, N, N, 0}, {}}}},
      {"a background client alone on the value, then a foreground one",
       {{'a', 2, 0, 0, S_OK, {1, 0, 0, 1, 0, 1}, {250, N, N, 250}, {0}},
        {'a', 0, 0, 1, S_FALSE, {2, 0, 0, 2, 1, 1}, {250, N, N, 250}, {0}},
        {'r', 2, 0, 0, S_FALSE, {1, 0, 0, 1, 1, 0}, {1000, N, N, 1000}, {0}},
        {'r', 0, 0, 1, S_OK, {0, 0, 0, 0, 0, 0}, {N, N, N, 0}, {}}}},
      {"the value's one client, while others ask to leave or change their rate",
       {{'a', 0, 0, 0, S_OK, {1, 0, 0, 1, 1, 0}, {1000, N, N, 1000}, {0}},
        {'r', 1, 0, 0, E_INVALIDARG, {1, 0, 0, 1, 1, 0}, {1000, N, N, 1000}, {0}},
        {'r', 0, 1, 0, E_INVALIDARG, {1, 0, 0, 1, 1, 0}, {1000, N, N, 1000}, {0}},
        {'r', 0, 0, 1, E_INVALIDARG, {1, 0, 0, 1, 1, 0}, {1000, N, N, 1000}, {0}},
        {'c', 1, 100, 0, S_OK, {1, 0, 0, 1, 1, 0}, {1000, N, N, 1000}, {0}},
        {'r', 0, 0, 0, S_OK, {0, 0, 0, 0, 0, 0}, {N, N, N, 0}, {}},
        {'r', 0, 0, 0, E_INVALIDARG, {0, 0, 0, 0, 0, 0}, {N, N, N, 0}, {}},
        {'a', 0, 0, 0, S_OK, {1, 0, 0, 1, 1, 0}, {1000, N, N, 1000}, {0}},
        {'r', 0, 0, 0, S_OK, {0, 0, 0, 0, 0, 0}, {N, N, N, 0}, {}}}},
      // A repeated registration counts twice but holds the item once: its removal ends the key.
      {"one item registered twice",
       {{'a', 0, 0, 0, S_OK, {1, 0, 0, 1, 1, 0}, {1000, N, N, 1000}, {0}},
        {'a', 0, 0, 0, S_FALSE, {2, 0, 0, 2, 1, 0}, {1000, N, N, 1000}, {0}},
        {'r', 0, 0, 0, S_OK, {0, 0, 0, 0, 1, 0}, {N, N, N, 0}, {}}}},
  };

  // Which client an item answers as its own: none (-1), its number's, or the next one's.
  for (const int shift : {-1, 0, 1}) {
    // Each sequence starts with a new tag, new clients and new items. The clients have to be new
    // because a 'c' step overwrites their rate.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(shift);
      auto tag = MakeBoundTag(m_space, m_scanner);
      // The position is the client number used in the steps: 0 and 1 are in the foreground, 2 is
      // in the background.
      const std::vector<CComPtr<CComObject<CFakeActivation>>> clients = {Activation(1000), Activation(500),
                                                                         Activation(250, false)};
      const std::vector<CComPtr<CComObject<CFakeItem>>> items = {MakeObject<CFakeItem>(), MakeObject<CFakeItem>(),
                                                                 MakeObject<CFakeItem>()};
      // The number wraps around: with a shift of 1, item 2 answers with client 0. With -1 the
      // items keep no activation at all.
      if (shift >= 0)
        for (size_t i = 0; i < items.size(); ++i) items[i]->activation = clients[(i + shift) % clients.size()];
      // The test's own record of who should be updated, kept apart from the tag so that the two
      // can be compared after each step.
      std::multiset<std::pair<DWORD, int>> registered;  // (key, item)
      for (size_t at = 0; at < c.steps.size(); ++at) {
        const Step& step = c.steps[at];
        SCOPED_TRACE(at);
        IKeldaActivation* const client = clients[step.client];
        IKeldaItem* const item = items[step.item];
        if (step.op == 'a') {
          EXPECT_EQ(tag->AddClientItem(client, step.key, item), step.result);
          registered.insert({step.key, step.item});
        } else if (step.op == 'r') {
          EXPECT_EQ(tag->RemoveClientItem(client, step.key, item), step.result);
          // A key's item leaves with all its registrations.
          if (SUCCEEDED(step.result)) registered.erase({step.key, step.item});
        } else {
          // The client's own rate is changed before the tag is told, so both agree if the tag asks
          // the client later. A client without a registration may report a change too: it gets
          // S_OK and nothing moves.
          clients[step.client]->rate = step.key;
          EXPECT_EQ(tag->ChangeClientItemRate(client, step.key), step.result);
        }

        // The fourth rate stays 0 when the tag has no channel, which is how the tables write it.
        std::vector<DWORD> counts(4), rates(4);
        for (DWORD key = 0; key < 3; ++key) {
          tag->GetClientItemCount(key, &counts[key]);
          tag->GetKeyRate(key, &rates[key]);
        }
        tag->GetTotalClientItemCount(&counts[3]);
        counts.push_back(tag->IsForeground() == S_OK);
        counts.push_back(tag->IsBackground() == S_OK);
        // The channel belongs to a scanner shared by all the cases, so only entries of this tag
        // are taken. They come out in ascending key order, because the multiset sorts its pairs,
        // and a key that joined twice would be listed twice.
        std::vector<DWORD> joined;
        CComPtr<IKeldaChannel> channel;
        tag->GetChannelRef(&channel);
        if (channel) {
          channel->GetUpdateRate(&rates[3]);
          for (const auto& [member, key] : static_cast<CFakeChannel*>(channel.p)->entries)
            if (member == static_cast<IKeldaTag*>(tag.p)) joined.push_back(key);
        }
        EXPECT_EQ(counts, step.counts);
        EXPECT_EQ(rates, step.rates);
        EXPECT_EQ(joined, step.joined);

        // Keys without a registration are updated as well, to show that an update of one key does
        // not reach the items of another.
        for (DWORD key = 0; key < 3; ++key) {
          // Registering can itself deliver a cached entry, so the counters are reset to leave only
          // the update below. An item registered twice on a key still gets one.
          for (const auto& each : items) each->updates = 0;
          const CComVariant v(static_cast<double>(key));
          ASSERT_EQ(tag->UpdateCacheEntry(key, m_clock.Time(), m_clock.Time(), 0xC0, &v, S_OK), S_OK);
          for (int i = 0; i < 3; ++i)
            EXPECT_EQ(items[i]->updates, registered.count({key, i}) != 0 ? 1 : 0) << "key " << key << " item " << i;
        }
      }
      for (const auto& item : items) {
        // AddRef followed by Release is the way to read the reference count. A result of 1 is the
        // reference in the vector, so a tag that kept an item after its removal would show here.
        item->AddRef();
        EXPECT_EQ(item->Release(), 1u);
      }
    }
  }
}

// The settings that few tags have are made on first use, from the tag lock's side and the cache
// lock's side at once: whichever side makes them, nothing either side set is lost.
TEST_F(TagTest, RarelySetSettingsMadeFromBothLockSidesAtOnce) {
  auto doubling = MakeObject<CDoubling>();
  const CComVariant manual(7.0);
  // Both threads count down and then wait, so neither starts before the other is ready and the two
  // sides overlap as closely as possible.
  std::latch start(2);
  std::thread tagSide([&] {
    start.arrive_and_wait();
    m_tag->SetConversion(doubling);
    m_tag->SetAccessPath(L"path");
  });
  start.arrive_and_wait();
  ASSERT_EQ(m_tag->SetCachedValue(&manual), S_OK);
  // A second setting from the cache side: an entry under a property key, which is kept apart from
  // the tag's own value.
  Store(3.0, 0xC0, S_OK, 5000);
  // The thread has to end before the checks, which read what both sides wrote.
  tagSide.join();

  Var value;
  ASSERT_EQ(m_tag->GetCachedValue(&value), S_OK);
  EXPECT_EQ(value->dblVal, 7.0);
  FILETIME updated{}, stamped{};
  WORD quality = 0;
  HRESULT error = E_FAIL;
  ASSERT_EQ(m_tag->ReadCacheEntry(5000, &updated, &stamped, &quality, &value, &error), S_OK);
  EXPECT_EQ(value->dblVal, 3.0);
  LPWSTR path = nullptr;
  ASSERT_EQ(m_tag->GetAccessPath(&path), S_OK);
  EXPECT_STREQ(path, L"path");
  // GetAccessPath returns a string that belongs to the caller and is released with CoTaskMemFree.
  CoTaskMemFree(path);
  // The conversion set by the other thread shows only when it is used: 21.0 becomes 42.0 if it was
  // kept.
  m_tag->SetUseConversion(TRUE);
  const Var raw = R8(21.0);
  ASSERT_EQ(m_tag->ToEngineering(0, &raw, &value), S_OK);
  EXPECT_EQ(value->dblVal, 42.0);
}

// A new tag's settings set in one call leave the tag as the setters one by one would, over a tag
// set up before with every setting and over a plain one.
TEST_F(TagTest, LeafSettingsInOneCallAsTheSettersOneByOne) {
  auto signal = MakeObject<COPCSignal>();
  auto doubling = MakeObject<CDoubling>();
  const CComVariant manualValue(7.0);
  const CComVariant empty;
  // The order is simulate, signal, use of the conversion, conversion, manual flag and manual
  // value. This set also serves as the earlier state that the other cases have to replace.
  const SKeldaLeafSettings full{TRUE, signal, TRUE, doubling, TRUE, &manualValue};
  const struct {
    const char* name;
    SKeldaLeafSettings settings;
  } cases[] = {
      {"none", {}},
      {"simulated without a signal", {TRUE, nullptr, FALSE, nullptr, FALSE, nullptr}},
      {"simulated by a signal, converted", {TRUE, signal, TRUE, doubling, FALSE, nullptr}},
      {"a conversion not in use", {FALSE, nullptr, FALSE, doubling, FALSE, nullptr}},
      {"manual with a value", {FALSE, nullptr, FALSE, nullptr, TRUE, &manualValue}},
      {"manual without a value", {FALSE, nullptr, FALSE, nullptr, TRUE, &empty}},
      {"a value but not manual", {FALSE, nullptr, FALSE, nullptr, FALSE, &manualValue}},
      {"everything", full},
  };
  // Defines what the single call has to equal. The manual value is passed on only when the manual
  // flag is set and the value is present and not empty; otherwise the cached value stays as it
  // was.
  const auto bySetters = [](IKeldaTag* tag, const SKeldaLeafSettings& s) {
    tag->SetSimulate(s.simulate);
    tag->SetSignal(s.signal);
    tag->SetUseConversion(s.useConversion);
    tag->SetConversion(s.conversion);
    tag->SetManualFlag(s.manual);
    if (s.manual && s.manualValue != nullptr && s.manualValue->vt != VT_EMPTY) tag->SetCachedValue(s.manualValue);
  };
  // What the settings decide: the manual flag and value, the signal, reads and conversions.
  const auto answers = [](IKeldaTag* tag) {
    std::vector<std::wstring> out;
    BOOL manual = FALSE;
    tag->GetManualFlag(&manual);
    Var value;
    tag->GetCachedValue(&value);
    CComPtr<IKeldaSignal> kept;
    // The signal is compared by its address, so both tags must hold the very same object and not
    // merely one each.
    const HRESULT hasSignal = tag->GetSignal(&kept);
    out.push_back(std::to_wstring(manual) + L" " + Describe(value.Get()) + L" " + std::to_wstring(hasSignal) +
                  L" " + std::to_wstring(reinterpret_cast<std::uintptr_t>(kept.p)));
    FILETIME stamp{};
    WORD quality = 0;
    Var read;
    const HRESULT hr = tag->Read(nullptr, 0, &stamp, &quality, &read);
    out.push_back(std::to_wstring(hr) + L" " + std::to_wstring(quality) + L" " + Describe(read.Get()));
    // With the doubling in use the raw 21 gives 42, and the 42 sent to the device below gives 21,
    // so a conversion in use shows in either direction.
    const Var raw = I2(21);
    Var engineering, device;
    out.push_back(std::to_wstring(tag->ToEngineering(0, &raw, &engineering)) + L" " +
                  Describe(engineering.Get()));
    const Var eu = R8(42.0);
    out.push_back(std::to_wstring(tag->ToDevice(0, &eu, &device)) + L" " + Describe(device.Get()));
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second pass starts from a tag with everything set, so a case must also switch off what
    // it does not name: "none" has to end simulation, conversion and manual mode.
    for (const bool setUpBefore : {false, true}) {
      auto inOne = MakeBoundTag(m_space, m_scanner);
      auto oneByOne = MakeBoundTag(m_space, m_scanner);
      if (setUpBefore) {
        ASSERT_EQ(inOne->SetLeafSettings(full), S_OK);
        bySetters(oneByOne, full);
      }
      ASSERT_EQ(inOne->SetLeafSettings(c.settings), S_OK);
      bySetters(oneByOne, c.settings);
      EXPECT_EQ(answers(inOne), answers(oneByOne)) << "set up before: " << setUpBefore;
    }
  }
}

}  // namespace
